// Confirmation popups and file dialogs, or the answers a scripted session queued for them.
#include <QAbstractButton>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QTableWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <optional>
#include <vector>

#include "platform/files.h"
#include "platform/internal.h"
#include "platform/settings.h"
#include "platform/ui.h"
#include "platform/ui_access.h"
#include "platform/ui_popups.h"

namespace platform {
namespace {

// A file dialog that is running now. It lives on the stack of its FileSelectPopup call, and the
// list below holds it only while that dialog's loop runs.
struct OpenFileDialog {
    // Turns null by itself if the dialog is destroyed.
    QPointer<QFileDialog> dialog;
    // The absolute start directory, against which a relative answer is resolved.
    QString directory;
    std::optional<QString> answer; // set by a script line; empty string = cancelled
};

// Innermost last: a popup can open inside a callback that runs inside another one.
std::vector<QPointer<QDialog>> openPopups;
// Innermost last, like the popups. The entries point at locals of calls still running, so each
// must be removed before its call returns.
std::vector<OpenFileDialog*> openFileDialogs;

// Cancel, Escape and the window's close button only mark it cancelled: the action that
// opened it finishes its step and closes it.
class ProgressPopup : public QDialog {
  public:
    ProgressPopup(QWidget* parent, const QString& title, const QString& text, int steps)
        : QDialog(parent) {
        setObjectName(QStringLiteral("progressPopup"));
        setWindowTitle(title);
        // Blocks input to the program's other windows. OpenProgressPopup uses show() and not
        // exec(), so the caller's work goes on meanwhile.
        setWindowModality(Qt::ApplicationModal);
        auto* layout = new QVBoxLayout(this);
        label_ = new QLabel(text, this);
        label_->setTextFormat(Qt::PlainText);
        label_->setMinimumWidth(320);
        bar_ = new QProgressBar(this);
        // A range of 0 to 0 would turn the bar into a busy indicator without progress, so zero or
        // negative steps count as one.
        bar_->setRange(0, std::max(steps, 1));
        bar_->setValue(0);
        auto* buttons = new QDialogButtonBox(QDialogButtonBox::Cancel, this);
        cancel_ = buttons->button(QDialogButtonBox::Cancel);
        cancel_->setObjectName(QStringLiteral("cancel"));
        connect(buttons, &QDialogButtonBox::rejected, this, &ProgressPopup::reject);
        layout->addWidget(label_);
        layout->addWidget(bar_);
        layout->addWidget(buttons);
    }

    // Leaves out QDialog::reject(), which would hide the window. The disabled button shows that
    // the request was taken, and the flag stays set for the rest of the popup's life.
    void reject() override {
        cancelled_ = true;
        cancel_->setEnabled(false);
    }
    bool cancelled() const { return cancelled_; }
    void update(int step, const QString& text) {
        // QProgressBar ignores a value outside its range. With 5 steps, step 7 is shown as 5
        // instead of leaving the bar where it was.
        bar_->setValue(std::clamp(step, bar_->minimum(), bar_->maximum()));
        label_->setText(text);
    }

  private:
    QLabel* label_ = nullptr;
    QProgressBar* bar_ = nullptr;
    QPushButton* cancel_ = nullptr;
    bool cancelled_ = false;
};

// The one progress popup that may be open, null when there is none. It also turns null if the
// widget is destroyed along with its parent.
QPointer<ProgressPopup> openProgress;

QString programDirectory() {
    std::array<char, 4096> dir{};
    // A non-zero result means there is no project directory to use, so the current directory
    // stands in.
    if (GetProjectDir(dir.data(), dir.size()) != 0) return QDir::currentPath();
    return QString::fromUtf8(dir.data());
}

// Splits a filter at semicolons and drops blank parts: "*.cfg; *.txt;" gives "*.cfg" and "*.txt".
// A null filter gives an empty list.
QStringList patternsOf(const char* filter) {
    QStringList out;
    for (const QString& p :
         QString::fromUtf8(filter ? filter : "").split(QLatin1Char(';'), Qt::SkipEmptyParts))
        if (!p.trimmed().isEmpty()) out << p.trimmed();
    return out;
}

// "cfg" for "*.cfg"; nothing for patterns without one plain extension.
QString extensionOf(const QStringList& patterns) {
    if (patterns.isEmpty()) return {};
    // Only the first pattern counts: "*.cfg;*.txt" gives "cfg".
    const QString& p = patterns.first();
    if (!p.startsWith(QLatin1String("*."))) return {};
    const QString ext = p.mid(2);
    // "*.*" leaves "*" here, which cannot be added to a file name.
    if (ext.isEmpty() || ext.contains(QLatin1Char('*')) || ext.contains(QLatin1Char('?')))
        return {};
    return ext;
}

// True only for a direct child of the directory: "/data/a.cfg" is inside "/data", while
// "/data/sub/a.cfg" is not. Both sides are compared as QDir objects, not as strings.
bool insideDirectory(const QString& path, const QString& directory) {
    return QFileInfo(path).absoluteDir() == QDir(directory);
}

// A dialog with its title and its message as plain, wrapped text on top.
QVBoxLayout* messageDialogLayout(QDialog& dialog, const char* title, const char* message) {
    dialog.setWindowTitle(QString::fromUtf8(title ? title : ""));
    // The dialog owns the layout and the label, so callers just add their widgets below the
    // message.
    auto* layout = new QVBoxLayout(&dialog);
    auto* text = new QLabel(QString::fromUtf8(message ? message : ""), &dialog);
    text->setTextFormat(Qt::PlainText);
    text->setWordWrap(true);
    layout->addWidget(text);
    return layout;
}

// Runs the dialog where a scripted answer can reach it.
int execAnswerable(QDialog& dialog) {
    openPopups.emplace_back(&dialog);
    const int result = dialog.exec();
    // Removes by value and not from the end, so this dialog's entry goes wherever it stands in the
    // list. It has to go before the caller's dialog leaves scope.
    openPopups.erase(std::remove(openPopups.begin(), openPopups.end(), &dialog), openPopups.end());
    return result;
}

} // namespace

// Answers the innermost popup and returns false when there is nothing to answer. Entries at the
// end whose dialog is gone are dropped first. The progress popup gets the answer only when no
// other popup is open, so a question asked during a long action is answered before the action
// itself can be cancelled.
bool answerOpenPopup(bool yes) {
    while (!openPopups.empty() && !openPopups.back()) openPopups.pop_back();
    if (openPopups.empty() && openProgress) {
        // Yes lets the action go on; no is its Cancel.
        if (!yes) openProgress->reject();
        return true;
    }
    if (openPopups.empty()) return false;
    QDialog* dialog = openPopups.back();
    auto* box = qobject_cast<QMessageBox*>(dialog);
    // Table and password dialogs have no Yes or No button, so they end with a plain result code.
    // For PasswordPopup, yes accepts whatever is in the field at that moment.
    if (!box) {
        dialog->done(yes ? QDialog::Accepted : QDialog::Rejected);
        return true;
    }
    // The button is clicked instead of ending the box with done(), because ConfirmPopup reads
    // clickedButton() to learn the answer.
    if (QAbstractButton* b = box->button(yes ? QMessageBox::Yes : QMessageBox::No))
        b->click();
    else
        box->done(yes ? QMessageBox::Yes : QMessageBox::No);
    return true;
}

// Hands an answer to the innermost file dialog. False means that none is open, or that its widget
// is already gone.
bool answerOpenFileDialog(const QString& path, bool cancelled) {
    if (openFileDialogs.empty()) return false;
    OpenFileDialog* open = openFileDialogs.back();
    if (!open->dialog) return false;
    // A relative path is resolved against the start directory: "sub/a.cfg" with "/data" gives
    // "/data/sub/a.cfg", and an absolute path stays as it is. A cancel stores an empty string,
    // which still counts as an answer, unlike an optional that was never set.
    open->answer = cancelled ? QString() : QDir(open->directory).absoluteFilePath(path);
    // The answer is taken from `answer`; reject() only ends the dialog's loop.
    open->dialog->reject();
    return true;
}

// Asks where to save a chart and returns the path, or an empty string if nothing was selected or
// replacing an existing file was refused.
QString chooseChartFile(const QString& title, const QString& suggested) {
    std::array<char, 4096> path{};
    const QByteArray name = suggested.toUtf8();
    // The suggested name's suffix becomes the only filter. For "chart.png" it is "*.png", so a
    // typed "run1" comes back as "run1.png".
    const QByteArray filter = "*." + QFileInfo(suggested).suffix().toUtf8();
    const QByteArray caption = title.toUtf8();
    const QByteArray dir = QDir::currentPath().toUtf8();
    const int r =
        FileSelectPopup(dir.constData(), name.constData(), filter.constData(), caption.constData(),
                        VAL_SAVE_BUTTON, 0, 1, 1, 1, path.data(), path.size());
    if (r == VAL_NO_FILE_SELECTED) return {};
    const QString chosen = QString::fromUtf8(path.data());
    const QByteArray question = QStringLiteral("%1 exists. Replace it?").arg(chosen).toUtf8();
    // FileSelectPopup turns off the dialog's own overwrite question and only reports that the file
    // exists, so the question is asked here.
    if (r == VAL_EXISTING_FILE_SELECTED && !ConfirmPopup(caption.constData(), question.constData()))
        return {};
    return chosen;
}

} // namespace platform

using namespace platform;

int ConfirmPopup(const char* title, const char* message) {
    bool yes = false;
    // A queued answer is used up without showing a window.
    if (takeQueuedPopupAnswer(&yes)) return yes ? 1 : 0;

    QMessageBox box(QMessageBox::Question, QString::fromUtf8(title ? title : ""),
                    QString::fromUtf8(message ? message : ""), QMessageBox::Yes | QMessageBox::No,
                    topLevelPanelWidget());
    box.setTextFormat(Qt::PlainText);
    // Enter answers Yes; Escape or closing the window answers No.
    box.setDefaultButton(QMessageBox::Yes);
    box.setEscapeButton(QMessageBox::No);
    execAnswerable(box);
    return box.clickedButton() == box.button(QMessageBox::Yes) ? 1 : 0;
}

int TablePopup(const char* title, const char* message, const std::vector<std::string>& header,
               const std::vector<std::vector<std::string>>& rows,
               const std::vector<std::string>& rowTips) {
    bool yes = false;
    // The popup only informs, so a queued yes and a queued no both just take the place of closing
    // it.
    if (takeQueuedPopupAnswer(&yes)) return 0;

    QDialog dialog(topLevelPanelWidget());
    auto* layout = messageDialogLayout(dialog, title, message);
    // Without rows the dialog is just the message and the Close button.
    if (!rows.empty()) {
        auto* table = new QTableWidget(static_cast<int>(rows.size()),
                                       static_cast<int>(header.size()), &dialog);
        QStringList labels;
        for (const std::string& h : header) labels << QString::fromStdString(h);
        table->setHorizontalHeaderLabels(labels);
        // The header fixes the number of columns: cells past it are dropped, and a shorter row
        // leaves its last cells empty.
        for (std::size_t r = 0; r < rows.size(); ++r)
            for (std::size_t c = 0; c < rows[r].size() && c < header.size(); ++c) {
                auto* item = new QTableWidgetItem(QString::fromStdString(rows[r][c]));
                // The tip belongs to the row but is attached to its first cell only. A list of
                // tips shorter than the rows is fine.
                if (c == 0 && r < rowTips.size() && !rowTips[r].empty())
                    item->setToolTip(QString::fromStdString(rowTips[r]));
                table->setItem(static_cast<int>(r), static_cast<int>(c), item);
            }
        table->setEditTriggers(QAbstractItemView::NoEditTriggers);
        table->setSelectionMode(QAbstractItemView::NoSelection);
        table->verticalHeader()->hide();
        table->horizontalHeader()->setStretchLastSection(true);
        table->resizeColumnsToContents();
        table->setMinimumWidth(420);
        // However small the dialog is made, the header and about three rows stay visible. Row 0
        // exists because this branch needs at least one row.
        table->setMinimumHeight(table->horizontalHeader()->height() + 3 * table->rowHeight(0));
        table->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        layout->addWidget(table, 1);
        // Opens showing every row where the screen has room for them; beyond that it scrolls.
        int wanted = table->horizontalHeader()->height() + 2 * table->frameWidth();
        for (int r = 0; r < table->rowCount(); ++r) wanted += table->rowHeight(r);
        // Counts the scroll bar's width even if it stays hidden, so that its appearance does not
        // cover part of the last column.
        int width = 2 * table->frameWidth() + table->verticalScrollBar()->sizeHint().width();
        for (int c = 0; c < table->columnCount(); ++c) width += table->columnWidth(c);
        const QRect screen = dialog.screen() ? dialog.screen()->availableGeometry() : QRect();
        // Taken after the table joined the layout, because the height below swaps the table's own
        // share of this hint for the wanted one. With a hint of 300, a table hint of 192 and 500
        // wanted, the dialog gets 300 - 192 + 500 = 608.
        const QSize hint = dialog.sizeHint();
        QSize size(std::max(hint.width(), width + 40),
                   hint.height() - table->sizeHint().height() + wanted);
        // At most four fifths of the free screen area each way: 1000 pixels of height allow 800.
        // Without a known screen there is no limit.
        if (screen.isValid()) size = size.boundedTo(screen.size() * 4 / 5);
        dialog.resize(size);
    }
    dialog.setSizeGripEnabled(true);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, &dialog);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    layout->addWidget(buttons);

    // Registered like the other popups, so that answerOpenPopup can close it. Either answer ends
    // it, and the result code is not used.
    openPopups.emplace_back(&dialog);
    dialog.exec();
    openPopups.erase(std::remove(openPopups.begin(), openPopups.end(), &dialog), openPopups.end());
    return 0;
}

// Opens the progress popup and returns at once, without waiting for a person. Only one can be
// open: a second call gives -1 and leaves the first as it is.
int OpenProgressPopup(const char* title, const char* text, int steps) {
    if (openProgress) return -1;
    auto* popup = new ProgressPopup(topLevelPanelWidget(), QString::fromUtf8(title ? title : ""),
                                    QString::fromUtf8(text ? text : ""), steps);
    openProgress = popup;
    bool yes = true;
    // A queued no marks the popup cancelled before it is even shown, so the action finds the
    // cancel at its first check. A queued yes, or no queued answer, lets it run.
    if (takeQueuedPopupAnswer(&yes) && !yes) popup->reject();
    popup->show();
    popup->raise();
    popup->activateWindow();
    return 0;
}

// Moves the bar and replaces the text, also after a cancel. Gives -1 when no progress popup is
// open.
int UpdateProgressPopup(int step, const char* text) {
    if (!openProgress) return -1;
    openProgress->update(step, QString::fromUtf8(text ? text : ""));
    return 0;
}

// Gives 0 both for a popup that was not cancelled and when none is open, so the caller has to ask
// before CloseProgressPopup.
int ProgressPopupCancelled() {
    return openProgress && openProgress->cancelled() ? 1 : 0;
}

int CloseProgressPopup() {
    if (!openProgress) return -1;
    ProgressPopup* popup = openProgress;
    // Cleared at once, because the widget itself lives on until the event loop deletes it. A new
    // progress popup can therefore be opened right after this call.
    openProgress = nullptr;
    popup->hide();
    // Deferred, so that closing from code called by one of the popup's own signals does not
    // destroy a widget still in use.
    popup->deleteLater();
    return 0;
}

// Gets a path from a queued answer, an answer sent to the open dialog, or a person, then puts all
// three through the same checks. The buffer is written only once the path has passed them, so on
// VAL_NO_FILE_SELECTED it still holds what the caller had in it.
int FileSelectPopup(const char* directory, const char* defaultName, const char* filter,
                    const char* title, int buttonKind, int restrictDirectory, int restrictExtension,
                    int allowCancel, int allowMakeDirectory, char* path, std::size_t pathSize) {
    (void)allowCancel; // closing the dialog always cancels; nothing is forced on a person
    if (!path || pathSize == 0) return VAL_NO_FILE_SELECTED;

    QString startDir = QString::fromUtf8(directory ? directory : "");
    // No directory given means the project directory, or the current one if there is none.
    if (startDir.isEmpty()) startDir = programDirectory();
    const std::string dialogTitle = title ? title : "";
    // A dialog kept to its directory starts there; the others where the person was last.
    if (!restrictDirectory)
        startDir = QString::fromStdString(
            RememberedDialogFolder(dialogTitle, QDir(startDir).absolutePath().toStdString()));
    // Made absolute because the folder check, the queued answers and OpenFileDialog all compare
    // with it or build on it.
    startDir = QDir(startDir).absolutePath();
    const QStringList patterns = patternsOf(filter);
    // Stays empty when any extension is allowed, which also turns off adding a suffix below.
    const QString ext = restrictExtension ? extensionOf(patterns) : QString();

    QString chosen;
    QString queued;
    bool cancelled = false;
    if (takeQueuedFileAnswer(&queued, &cancelled)) {
        if (cancelled) return VAL_NO_FILE_SELECTED;
        chosen = QDir(startDir).absoluteFilePath(queued);
    } else {
        QFileDialog dialog(topLevelPanelWidget(), QString::fromUtf8(title ? title : ""), startDir);
        // Set before the other properties, as Qt asks for this option.
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        const bool save = buttonKind == VAL_SAVE_BUTTON;
        dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
        // Load accepts only a file that exists; the other kinds also take a new name.
        dialog.setFileMode(buttonKind == VAL_LOAD_BUTTON ? QFileDialog::ExistingFile
                                                         : QFileDialog::AnyFile);
        // The program asks its own overwrite question.
        if (save) dialog.setOption(QFileDialog::DontConfirmOverwrite);
        if (!allowMakeDirectory) dialog.setOption(QFileDialog::ReadOnly);
        QStringList nameFilters;
        // All patterns form a single entry: "*.cfg;*.txt" becomes "*.cfg *.txt". The "*" entry is
        // added when other extensions are allowed, or when there would be no filter at all.
        if (!patterns.isEmpty()) nameFilters << patterns.join(QLatin1Char(' '));
        if (!restrictExtension || patterns.isEmpty()) nameFilters << QStringLiteral("*");
        dialog.setNameFilters(nameFilters);
        if (!ext.isEmpty()) dialog.setDefaultSuffix(ext);
        if (defaultName && *defaultName) dialog.selectFile(QString::fromUtf8(defaultName));
        switch (buttonKind) {
        case VAL_SAVE_BUTTON:
            dialog.setLabelText(QFileDialog::Accept, QObject::tr("Save"));
            break;
        case VAL_LOAD_BUTTON:
            dialog.setLabelText(QFileDialog::Accept, QObject::tr("Load"));
            break;
        case VAL_SELECT_BUTTON:
            dialog.setLabelText(QFileDialog::Accept, QObject::tr("Select"));
            break;
        default:
            dialog.setLabelText(QFileDialog::Accept, QObject::tr("OK"));
            break;
        }
        // Entering any other folder puts the dialog back in the start directory. A path typed by
        // hand does not pass through here, so the chosen file is checked again after the dialog.
        if (restrictDirectory)
            QObject::connect(&dialog, &QFileDialog::directoryEntered, &dialog,
                             [&dialog, startDir](const QString& dir) {
                                 if (QDir(dir) != QDir(startDir)) dialog.setDirectory(startDir);
                             });

        OpenFileDialog open{&dialog, startDir, std::nullopt};
        // From here until the erase below, answerOpenFileDialog can reach this dialog.
        openFileDialogs.push_back(&open);
        const int result = dialog.exec();
        openFileDialogs.erase(std::remove(openFileDialogs.begin(), openFileDialogs.end(), &open),
                              openFileDialogs.end());
        // Looked at before the result code: a scripted answer ends the dialog with reject(), so
        // the code says rejected even when a path was given.
        if (open.answer)
            chosen = *open.answer;
        else if (result == QDialog::Accepted)
            chosen = dialog.selectedFiles().value(0);
        if (chosen.isEmpty()) return VAL_NO_FILE_SELECTED;
    }

    // Needed for scripted answers, which do not get the dialog's default suffix. With "cfg", "run"
    // becomes "run.cfg", while "run.txt" keeps its own suffix.
    if (!ext.isEmpty() && QFileInfo(chosen).suffix().isEmpty()) chosen += QLatin1Char('.') + ext;
    const QFileInfo info(chosen);
    // Applies to queued and typed paths alike; one that leads out of the directory counts as
    // nothing selected.
    if (restrictDirectory && !insideDirectory(chosen, startDir)) return VAL_NO_FILE_SELECTED;

    // The length is measured in UTF-8 bytes, since that is what the caller's buffer receives.
    const QByteArray bytes = QDir::toNativeSeparators(info.absoluteFilePath()).toUtf8();
    // A path that does not fit the caller's buffer would be cut into another file's name.
    if (static_cast<std::size_t>(bytes.size()) >= pathSize) {
        const QString why = QObject::tr("%1: the path is %2 bytes long; no more than %3 can be "
                                        "used here.")
                                .arg(QString::fromUtf8(bytes.left(200)) + QStringLiteral("..."))
                                .arg(bytes.size())
                                .arg(pathSize - 1);
        std::fprintf(stderr, "korvant-scope: %s\n", why.toUtf8().constData());
        // A path from the queue is reported on stderr only, so no message box waits for a person
        // who may not be there.
        if (queued.isEmpty())
            QMessageBox::warning(topLevelPanelWidget(), QString::fromUtf8(title ? title : ""), why);
        return VAL_NO_FILE_SELECTED;
    }
    std::memcpy(path, bytes.constData(), static_cast<std::size_t>(bytes.size()));
    path[bytes.size()] = '\0';
    // The path has been written by now, but a directory is reported as such and its parent is not
    // remembered.
    if (info.isDir()) return VAL_DIRECTORY_SELECTED;
    // Stored under the same title that the lookup above uses, so each title has its own last
    // folder. Dialogs kept to one directory neither read nor change it.
    if (!restrictDirectory) RememberDialogFolder(dialogTitle, info.absolutePath().toStdString());
    return info.exists() ? VAL_EXISTING_FILE_SELECTED : VAL_NEW_FILE_SELECTED;
}

// Returns 1 with the typed text in the buffer, or 0 when cancelled. An accepted empty field also
// gives 1, so the caller must tell an empty password from a cancel by the return value.
int PasswordPopup(const char* title, const char* message, char* password, std::size_t size) {
    if (!password || size == 0) return 0;
    // Emptied before anything else, so that each later return of 0 leaves an empty string and no
    // old content.
    password[0] = '\0';
    bool yes = false;
    // A queued answer carries yes or no but no text, so either one is used up and counts as a
    // cancel.
    if (takeQueuedPopupAnswer(&yes)) return 0;
    QDialog dialog(topLevelPanelWidget());
    auto* layout = messageDialogLayout(dialog, title, message);
    auto* edit = new QLineEdit(&dialog);
    edit->setEchoMode(QLineEdit::Password);
    edit->setObjectName(QStringLiteral("password"));
    layout->addWidget(edit);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    layout->addWidget(buttons);
    // Run through the shared list, so a script can accept or cancel the dialog while it is open.
    const int result = execAnswerable(dialog);
    if (result != QDialog::Accepted) return 0;
    const QByteArray typed = edit->text().toUtf8();
    // Leaves room for the ending zero: with a size of 8, at most 7 bytes are copied.
    const std::size_t n = std::min(static_cast<std::size_t>(typed.size()), size - 1);
    std::memcpy(password, typed.constData(), n);
    password[n] = '\0';
    return 1;
}
