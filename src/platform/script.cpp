// Scripted sessions: a session played as a person would, one line a step, on the event loop.
// Every step schedules its successor before it acts, so that an action whose callback runs a
// nested loop lets the script go on from inside that loop.
#include <QAbstractButton>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QBuffer>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QKeySequence>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPixmap>
#include <QPointer>
#include <QRadioButton>
#include <QScrollArea>
#include <QSpinBox>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTest>
#include <QTimer>
#include <QWindow>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/checked_file.h"
#include "platform/internal.h"
#include "platform/report.h"
#include "platform/runtime.h"
#include "platform/script_parse.h"
#include "platform/session.h"
#include "platform/timing.h"
#include "platform/ui_panels.h"
#include "platform/ui_popups.h"
#include "platform/ui_script.h"

namespace platform {
using namespace detail;
namespace {

// Exit code for whatever ends a script early except a wait-status that runs out: an unreadable
// script, a malformed line, an unknown control, a file that cannot be written.
constexpr int kExitBadLine = 2;
constexpr int kExitStatusTimeout = 3;
// Far beyond any session a person writes.
constexpr std::size_t kMaxScriptBytes = 16 * 1024 * 1024;
constexpr std::size_t kMaxScriptLineBytes = 64 * 1024;
// Between a synthetic press and its release, as a person's click takes a moment.
constexpr int kClickPauseMs = 40;

// _Exit runs no destructors and no atexit handlers, so a script can end from deep inside a nested
// event loop without unwinding it. It need not flush stdio either, hence the two flushes first.
[[noreturn]] void endProcess(int code) {
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(code);
}

void printErr(const QString& text) {
    std::fputs(text.toUtf8().constData(), stderr);
    std::fputc('\n', stderr);
    std::fflush(stderr);
}

using Line = ScriptLine;

// "F5", "Ctrl+G", "Ctrl+X, Ctrl+C"; nothing for a text that names no key.
std::optional<QKeySequence> parseKeys(const QString& text) {
    const QKeySequence keys = QKeySequence::fromString(text, QKeySequence::PortableText);
    if (keys.isEmpty()) return std::nullopt;
    // A sequence holds several combinations; one unknown key among them rejects the whole text.
    for (int i = 0; i < keys.count(); ++i)
        if (keys[i].key() == Qt::Key_unknown) return std::nullopt;
    return keys;
}

// Compares class names through the meta-object, so the chart's own header is not needed. A null
// widget is no chart.
bool isChart(const QWidget* w) {
    return w && w->inherits("ChartControl");
}

// Seconds on the clock the program runs on: the virtual one with the simulated back end.
void callAfter(QObject* context, double seconds, std::function<void()> fn) {
    // Only a real delay goes to virtual time. A delay of zero takes the Qt timer below with either
    // back end, so the step still comes from the event loop and not from inside the caller.
    if (seconds > 0 && SimulatedBackendActive()) {
        // The QPointer turns null when the context is destroyed, which makes a late callback do
        // nothing. The QTimer branch gets the same from its context argument.
        QPointer<QObject> guard(context);
        SimAt(Timer() + seconds, [guard, fn] {
            if (guard) fn();
        });
        wakeEventLoop();
        return;
    }
    // The cap keeps the cast inside int: 3000000 seconds would be 3.0e9 ms, above the int limit of
    // about 2.147e9, and becomes 2.0e9 ms, some 23 days.
    const auto ms = static_cast<int>(std::min(seconds * 1000.0, 2.0e9));
    QTimer::singleShot(ms, Qt::PreciseTimer, context, std::move(fn));
}

// Plays the lines as a chain: playNext starts one line, and that line's handler schedules exactly
// one successor or ends the process. A second scheduleNext for the same line would make two chains
// run through the script at once. A wait-status is the one line that may leave the chain without a
// scheduled successor, until checkStatus finds its text or the deadline passes.
class Player : public QObject, public detail::SessionPlayer {
  public:
    explicit Player(std::vector<Line> lines) : lines_(std::move(lines)) {}

    // Checks the whole script before the first line acts, so a mistake in the last line stops it
    // before anything was clicked. The panels must be loaded by now, since checkNames looks the
    // controls up. The handlers rely on these checks when they dereference ParseScriptSeconds and
    // parseKeys untested.
    void start() override {
        for (const Line& l : lines_) {
            if (const auto why = ScriptLineShapeError(l)) fail(l, *why);
            if (l.command == QLatin1String("key") && !parseKeys(l.rest))
                fail(l, QStringLiteral("expects keys such as F5, Esc or Ctrl+G"));
            checkNames(l);
        }
        scheduleNext(0);
    }

    // next_ moves past a line before the line acts, so an open wait-status on the last line has to
    // be asked for separately.
    bool finished() const override { return next_ >= lines_.size() && !waitingStatus_; }

    // The check is put off to the event loop because it may end the process, which should not
    // happen in the middle of the caller's status update. Several checks may queue up; checkStatus
    // ignores those that come after the wait is over.
    void statusChanged() override {
        if (waitingStatus_) QTimer::singleShot(0, this, [this] { checkStatus(false); });
    }

  private:
    // Never returns, and callers count on it: they use an optional or a number right after the
    // test that would have failed.
    [[noreturn]] void fail(const Line& l, const QString& why, int code = kExitBadLine) {
        printErr(QStringLiteral("script line %1: %2: %3").arg(l.number).arg(why, l.text));
        endProcess(code);
    }

    // For a line that a person could also try in vain: it is reported and the script goes on,
    // unlike after fail.
    void note(const Line& l, const QString& what) {
        printErr(QStringLiteral("script line %1: note: %2").arg(l.number).arg(what));
    }

    struct Target {
        int panel = -1;
        int control = -1;
        QString ref;
    };

    // Splits at the first dot, so "MAIN.A.B" means control "A.B" on panel "MAIN". The control is
    // looked up only once the panel is known, because its id belongs to that panel.
    std::optional<Target> resolve(const QString& ref) const {
        const qsizetype dot = ref.indexOf(QLatin1Char('.'));
        Target t;
        t.ref = ref;
        t.panel = panelHandleByName(ref.left(dot));
        if (t.panel < 0) return std::nullopt;
        t.control = ctrlIdByName(t.panel, ref.mid(dot + 1));
        if (t.control < 0) return std::nullopt;
        return t;
    }

    void checkNames(const Line& l) {
        QString ref;
        if (l.command == QLatin1String("click") || l.command == QLatin1String("get"))
            ref = l.rest;
        else if (l.command == QLatin1String("set") || l.command == QLatin1String("export"))
            ref = SplitFirstWord(l.rest).first;
        // Commands that name no control leave ref empty and have nothing to check here.
        if (ref.isEmpty()) return;
        const auto t = resolve(ref);
        if (!t) fail(l, QStringLiteral("no control %1").arg(ref));
        if (l.command == QLatin1String("export") && !isChart(ctrlWidget(t->panel, t->control)))
            fail(l, QStringLiteral("%1 is no graph or strip chart").arg(ref));
    }

    // Looks the name up again when the line plays instead of keeping the result of checkNames,
    // because callbacks may have changed the panels since. A control that is gone by then ends the
    // script.
    Target target(const Line& l, const QString& ref) {
        const auto t = resolve(ref);
        if (!t) fail(l, QStringLiteral("no control %1").arg(ref));
        return *t;
    }

    void scheduleNext(double seconds) {
        callAfter(this, seconds, [this] { playNext(); });
    }

    void playNext() {
        if (next_ >= lines_.size()) return;
        // The index advances before the line acts, so a nested loop started by the action plays
        // the following line and not this one again. The reference stays valid throughout because
        // lines_ is not changed after construction.
        const Line& l = lines_[next_++];
        // Shifts the marks by one line: lineMark_ gets the point where the previous line began. If
        // the status history stood at 7 when a click began and at 9 when the wait-status after it
        // begins, lineMark_ is 7, so texts the click brought up count even if they were replaced
        // already.
        lineMark_ = lineStartMark;
        lineStartMark = historyEnd();
        const QString& c = l.command;
        if (c == QLatin1String("click"))
            click(l);
        else if (c == QLatin1String("set"))
            set(l);
        else if (c == QLatin1String("get"))
            get(l);
        else if (c == QLatin1String("wait"))
            scheduleNext(*ParseScriptSeconds(l.rest));
        else if (c == QLatin1String("wait-status"))
            waitStatus(l);
        else if (c == QLatin1String("answer-popup"))
            answerPopup(l);
        else if (c == QLatin1String("answer-file"))
            answerFile(l);
        else if (c == QLatin1String("dump"))
            dump(l);
        else if (c == QLatin1String("screenshot"))
            screenshot(l);
        else if (c == QLatin1String("export"))
            exportChart(l);
        else if (c == QLatin1String("report"))
            writeReport(l);
        else if (c == QLatin1String("close"))
            closeMain(l);
        else if (c == QLatin1String("key"))
            key(l);
        else
            fail(l, QStringLiteral("unknown command"));
    }

    // Whether a person could reach the control now, and why not.
    std::optional<QString> unreachable(QWidget* w) const {
        // Both tests take in the parents: a control on a hidden or dimmed parent is itself hidden
        // or dimmed.
        if (!w->isVisible()) return QStringLiteral("is hidden");
        if (!w->isEnabled()) return QStringLiteral("is dimmed");
        // A modal dialog blocks the other windows; controls inside the dialog itself pass.
        QWidget* modal = QApplication::activeModalWidget();
        if (modal && modal != w->window()) return QStringLiteral("is behind an open dialog");
        return std::nullopt;
    }

    // A control outside the visible part of a scrolled window is scrolled to, as a person does.
    static void scrollTo(QWidget* w) {
        for (QWidget* p = w->parentWidget(); p; p = p->parentWidget())
            if (auto* area = qobject_cast<QScrollArea*>(p)) {
                // The whole control (ensureWidgetVisible stops at a box's text cursor).
                const QPoint at = w->mapTo(area->widget(), w->rect().center());
                // The margins are measured from the centre: a control 100 wide and 30 high gets 58
                // and 23, which shows all of it with 8 pixels to spare on each side.
                area->ensureVisible(at.x(), at.y(), w->width() / 2 + 8, w->height() / 2 + 8);
                return;
            }
    }

    // Leaves the active window alone while a modal dialog is open, so that the dialog keeps the
    // keyboard.
    void activate(QWidget* w) {
        scrollTo(w);
        QWidget* window = w->window();
        if (!QApplication::activeModalWidget() && QApplication::activeWindow() != window)
            QApplication::setActiveWindow(window);
    }

    // A press and, a moment later, the release where a person clicks; then the next line.
    void clickWidget(const Line& l, const Target& t, QWidget* w) {
        if (const auto why = unreachable(w)) {
            note(l, QStringLiteral("%1 %2; the click reaches nothing").arg(t.ref, *why));
            scheduleNext(0);
            return;
        }
        // Scrolling comes before the hit test, since it moves the control within the window and
        // childAt works with current positions.
        scrollTo(w);
        QWidget* window = w->window();
        const QPoint inWindow = w->mapTo(window, personClickPoint(w));
        // childAt gives null where only the window's own background lies, so the window itself
        // takes the hit.
        QWidget* hit = window->childAt(inWindow);
        if (!hit) hit = window;
        // A child of the control, such as the edit field inside a spin box, counts as a hit. Any
        // other widget at that point lies on top and would take the click.
        if (hit != w && !w->isAncestorOf(hit)) {
            note(l, QStringLiteral("%1 is covered by %2; the click reaches nothing")
                        .arg(t.ref, hit->objectName()));
            scheduleNext(0);
            return;
        }
        activate(w);
        // The press may run callbacks that delete the widget before the release is due; the
        // pointer is null then and the release is dropped.
        QPointer<QWidget> target(hit);
        const QPoint local = hit->mapFrom(window, inWindow);
        // Set up before the press, because a press that opens a nested loop returns only when that
        // loop ends; the release then arrives from inside it. The next line is likewise scheduled
        // before the release, whose callback may open a dialog that this next line has to answer.
        QTimer::singleShot(kClickPauseMs, Qt::PreciseTimer, this, [this, target, local] {
            scheduleNext(0);
            if (target) sendPersonMouse(target, QEvent::MouseButtonRelease, local);
        });
        sendPersonMouse(hit, QEvent::MouseButtonPress, local);
    }

    void click(const Line& l) {
        const Target t = target(l, l.rest);
        clickWidget(l, t, ctrlWidget(t.panel, t.control));
    }

    // Selecting the old content first makes the typed text replace it. Return then commits the
    // entry, and as its callback may run a nested loop, the next line is scheduled just before it.
    void typeInto(QWidget* w, const QString& text, const std::function<void()>& selectAll) {
        activate(w);
        w->setFocus(Qt::TabFocusReason);
        selectAll();
        QTest::keyClicks(w, text);
        scheduleNext(0);
        QTest::keyClick(w, Qt::Key_Return);
    }

    // Enters a value by the means a person has for each kind of control. In the switch, return
    // means the entry was made or handed to clickWidget, and break means the control is out of
    // reach, which leads to the note at the end. A value the control cannot take ends the script.
    void set(const Line& l) {
        const auto [ref, value] = SplitFirstWord(l.rest);
        const Target t = target(l, ref);
        const CtrlRecord* rec = ctrlRecord(t.panel, t.control);
        QWidget* w = rec->widget;
        const auto number = [&]() {
            bool ok = false;
            const double v = value.toDouble(&ok);
            if (!ok || !std::isfinite(v)) fail(l, QStringLiteral("%1 is no number").arg(value));
            return v;
        };

        switch (rec->kind) {
        case CtrlKind::Toggle:
        case CtrlKind::Switch:
        case CtrlKind::Check:
        case CtrlKind::Radio: {
            if (value != QLatin1String("0") && value != QLatin1String("1"))
                fail(l, QStringLiteral("%1 takes 0 or 1").arg(ref));
            // A click flips the state, so it is sent only when the state differs from the wanted
            // one.
            if (static_cast<QAbstractButton*>(w)->isChecked() == (value == QLatin1String("1"))) {
                scheduleNext(0);
                return;
            }
            clickWidget(l, t, w);
            return;
        }
        case CtrlKind::IntNumeric:
        case CtrlKind::DoubleNumeric: {
            auto* box = static_cast<QAbstractSpinBox*>(w);
            // Ends the script instead of leaving a note: an indicator takes no entry from a person
            // at all, while a dimmed control may do so later.
            if (box->isReadOnly()) fail(l, QStringLiteral("%1 is an indicator").arg(ref));
            const double v = number();
            if (unreachable(w)) break;
            // A number beyond the range is entered as the nearest one the box takes: its
            // validator refuses the keys of a larger number digit by digit.
            QString text;
            if (auto* dbl = qobject_cast<QDoubleSpinBox*>(w))
                text = QString::number(std::clamp(v, dbl->minimum(), dbl->maximum()), 'f',
                                       dbl->decimals())
                           .replace(QLatin1Char('.'), box->locale().decimalPoint());
            else {
                auto* spin = static_cast<QSpinBox*>(w);
                // Clamping before rounding keeps the result within int. A half rounds away from
                // zero: 2.5 is typed as 3.
                text = QString::number(
                    std::llround(std::clamp<double>(v, spin->minimum(), spin->maximum())));
            }
            typeInto(w, text, [box] { box->selectAll(); });
            return;
        }
        case CtrlKind::TextEdit: {
            auto* edit = static_cast<QLineEdit*>(w);
            if (edit->isReadOnly()) fail(l, QStringLiteral("%1 is an indicator").arg(ref));
            if (unreachable(w)) break;
            // The value comes trimmed and is not empty, as the shape check asks for one, so a set
            // line replaces a text but cannot clear it.
            typeInto(w, value, [edit] { edit->selectAll(); });
            return;
        }
        case CtrlKind::Ring: {
            auto* box = static_cast<QComboBox*>(w);
            // An item's label goes before its number: among "5", "10" and "20" the value 10 picks
            // the item with that label, not one counted by position.
            int index = box->findText(value, Qt::MatchExactly);
            if (index < 0) {
                bool ok = false;
                const int v = value.toInt(&ok);
                const int base = w->property("valueBase").toInt();
                // With a valueBase of 1 and three items, 2 picks index 1, while 4 gives index 3,
                // which is past the end, and the script fails. A control without the property
                // counts from 0.
                if (ok && v - base >= 0 && v - base < box->count()) index = v - base;
            }
            if (index < 0) fail(l, QStringLiteral("%1 has no item %2").arg(ref, value));
            if (unreachable(w)) break;
            box->hidePopup();
            activate(w);
            scheduleNext(0);
            // setCurrentIndex does not send the signals that mark a choice by the user, so they
            // are emitted by hand. They go out even when the item was already the current one, as
            // when a person picks it again.
            box->setCurrentIndex(index);
            emit box->activated(index);
            emit box->textActivated(box->itemText(index));
            return;
        }
        case CtrlKind::Slider: {
            const double v = number();
            if (unreachable(w)) break;
            auto* slider = static_cast<QAbstractSlider*>(w);
            // With a range of 0 to 100, 42.6 goes to 43 and 150 to 100. The clamp comes before the
            // cast, so a huge number cannot overflow int.
            const int pos = static_cast<int>(
                std::clamp<double>(std::round(v), slider->minimum(), slider->maximum()));
            activate(w);
            scheduleNext(0);
            // The same signals as a drag of the handle: moves while down, then the release.
            slider->setSliderDown(true);
            // With tracking on, the value changes here while the handle is down; with tracking
            // off, it changes at the release below.
            slider->setSliderPosition(pos);
            slider->setSliderDown(false);
            return;
        }
        default:
            fail(l, QStringLiteral("%1 takes no value from a person").arg(ref));
        }
        // Reached only by break. Nothing has changed the control since the test that led here, so
        // unreachable gives its reason again and can be dereferenced.
        note(l, QStringLiteral("%1 %2; nothing is entered").arg(ref, *unreachable(w)));
        scheduleNext(0);
    }

    // Prints PANEL.CTRL=VALUE on standard output, apart from notes and errors, which go to
    // standard error.
    void get(const Line& l) {
        const Target t = target(l, l.rest);
        const QJsonValue v = ctrlValueJson(*ctrlRecord(t.panel, t.control));
        QString text;
        if (v.isString())
            text = v.toString();
        else if (v.isDouble()) {
            const double d = v.toDouble();
            // Whole numbers print without a point or exponent: 1000000.0 gives 1000000. The limit
            // of 9.0e15 lies just under 2^53, up to which a double holds each integer exactly.
            // Other values take the shortest text that reads back as the same number.
            text = (d == std::trunc(d) && std::fabs(d) < 9.0e15)
                       ? QString::number(static_cast<long long>(d))
                       : QString::number(d, 'g', QLocale::FloatingPointShortest);
        } else
            fail(l, QStringLiteral("%1 has no value").arg(t.ref));
        const QByteArray out = QStringLiteral("%1=%2\n").arg(t.ref, text).toUtf8();
        std::fwrite(out.constData(), 1, static_cast<std::size_t>(out.size()), stdout);
        // Lets a program reading through a pipe see each value as soon as its line has played.
        std::fflush(stdout);
        scheduleNext(0);
    }

    // Texts the status line showed since the previous line began, the current one last.
    std::vector<std::string> shownSinceMark() const {
        std::vector<std::string> out = StatusHistorySince(statusMark_);
        const std::string now = CurrentStatusText();
        // Adds the current text if the history does not end with it, so a text set before the mark
        // and still showing counts too, and the result is never empty.
        if (out.empty() || out.back() != now) out.push_back(now);
        return out;
    }

    // Schedules no successor itself: checkStatus does that once the text is found. The wait's
    // state is stored before the timer is set and before the first check, as both use it.
    void waitStatus(const Line& l) {
        const auto [seconds, text] = SplitFirstWord(l.rest);
        waitingStatus_ = true;
        statusLine_ = l;
        statusText_ = text.toStdString();
        statusMark_ = lineMark_;
        // Marks this wait, so that the deadline of an earlier one cannot end it. If a 10 second
        // wait is met after 1 second and another starts, the first deadline still fires, but with
        // token 1 against 2, and does nothing.
        const int token = ++statusToken_;
        callAfter(this, *ParseScriptSeconds(seconds), [this, token] {
            if (waitingStatus_ && token == statusToken_) checkStatus(true);
        });
        // The previous line may have brought up the text already, in which case no further status
        // change need come.
        checkStatus(false);
    }

    // Compares whole texts, not parts of them. The deadline makes one last comparison before it
    // fails, so a text that arrived just in time still counts.
    void checkStatus(bool deadline) {
        if (!waitingStatus_) return;
        const auto shown = shownSinceMark();
        for (const std::string& s : shown) {
            if (s == statusText_) {
                // Cleared before the next line is scheduled, so checks still queued return at the
                // top and cannot schedule a second successor.
                waitingStatus_ = false;
                scheduleNext(0);
                return;
            }
        }
        if (!deadline) return;
        QStringList seen;
        for (const std::string& s : shown)
            seen << QLatin1Char('"') + QString::fromStdString(s) + QLatin1Char('"');
        fail(statusLine_,
             QStringLiteral("the status line did not show \"%1\" in time; it showed %2")
                 .arg(QString::fromStdString(statusText_), seen.join(QStringLiteral(", "))),
             kExitStatusTimeout);
    }

    // Answers a popup that is open now, else queues the answer for a later one, so the line may
    // stand before or after the action that opens the popup. The next line is scheduled first
    // because answering lets the waiting program code go on.
    void answerPopup(const Line& l) {
        const bool yes = l.rest == QLatin1String("yes");
        scheduleNext(0);
        if (!answerOpenPopup(yes)) popupAnswers.push_back(yes);
    }

    void answerFile(const Line& l) {
        // The bare word cancel dismisses the dialog; a file of that name has to be given with a
        // path, such as ./cancel.
        const bool cancel = l.rest == QLatin1String("cancel");
        scheduleNext(0);
        if (!answerOpenFileDialog(l.rest, cancel)) fileAnswers.push_back({l.rest, cancel});
    }

    void dump(const Line& l) {
        QJsonObject root;
        for (int h : panelHandles()) {
            const PanelRecord* p = panelRecord(h);
            QString key = p->name;
            // Two panels may share a name, and a second insert would replace the first. The later
            // one gets its handle added: "MAIN" with handle 7 becomes "MAIN#7".
            if (root.contains(key)) key += QStringLiteral("#%1").arg(h);
            root.insert(key, panelToJson(h));
        }
        root.insert(QStringLiteral("status"), QString::fromStdString(CurrentStatusText()));
        writeWhole(l, QJsonDocument(root).toJson(QJsonDocument::Indented));
        scheduleNext(0);
    }

    void screenshot(const Line& l) {
        QWidget* main = topLevelPanelWidget();
        if (!main) fail(l, QStringLiteral("no main window"));
        // grab renders the widget itself, not the screen, so other windows lying over it do not
        // show in the picture.
        const QPixmap shot = main->grab();
        QByteArray png;
        // The image is made in memory first, so a failed encoding leaves an existing file
        // untouched.
        QBuffer buffer(&png);
        if (!buffer.open(QIODevice::WriteOnly) || !shot.save(&buffer, "PNG"))
            fail(l, QStringLiteral("cannot write %1: the image could not be made").arg(l.rest));
        writeWhole(l, png);
        scheduleNext(0);
    }

    // The old file stays whole until the new one is on the disk; a pipe or a device is refused.
    void writeWhole(const Line& l, const QByteArray& bytes) {
        std::string why;
        // The file name goes out in the system's file name encoding, and the reason is read back
        // in the local 8-bit one. A failure ends the script, so callers go on only after a
        // complete write.
        if (!ReplaceFileContent(
                QFile::encodeName(l.rest).toStdString(),
                std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())), &why))
            fail(l, QStringLiteral("cannot write %1: %2")
                        .arg(l.rest, QString::fromLocal8Bit(why.c_str())));
    }

    void exportChart(const Line& l) {
        const auto [ref, path] = SplitFirstWord(l.rest);
        const Target t = target(l, ref);
        QString why;
        if (!chartExport(ctrlWidget(t.panel, t.control), path, &why))
            fail(l, QStringLiteral("cannot write %1: %2").arg(path, why));
        scheduleNext(0);
    }

    void writeReport(const Line& l) {
        std::string error;
        if (!CallReportWriter(l.rest.toStdString(), &error))
            fail(l,
                 QStringLiteral("cannot write %1: %2").arg(l.rest, QString::fromStdString(error)));
        scheduleNext(0);
    }

    void closeMain(const Line& l) {
        QWidget* main = topLevelPanelWidget();
        if (!main) fail(l, QStringLiteral("no main window"));
        // Scheduled before the close, whose callback may ask a question in a nested loop that the
        // next line has to answer.
        scheduleNext(0);
        // The window system's close, as the window's close button gives it.
        if (QWindow* handle = main->windowHandle())
            handle->close();
        else
            main->close();
    }

    // Where a person's key goes: to an open popup list or dialog, else to the focused
    // control of the active window, else to that window; the main window is activated first
    // when no window is.
    static QWidget* keyTarget() {
        // A popup goes before a modal dialog, as it may have been opened from that dialog and
        // holds the keyboard while it shows.
        for (QWidget* top : {QApplication::activePopupWidget(), QApplication::activeModalWidget()})
            if (top) return top->focusWidget() ? top->focusWidget() : top;
        QWidget* main = topLevelPanelWidget();
        if (!QApplication::activeWindow() && !QApplication::activeModalWidget() && main)
            QApplication::setActiveWindow(main);
        if (QWidget* focus = QApplication::focusWidget()) return focus;
        if (QWidget* active = QApplication::activeWindow()) return active;
        return main;
    }

    void key(const Line& l) {
        const QKeySequence keys = *parseKeys(l.rest);
        if (!keyTarget()) fail(l, QStringLiteral("no window"));
        scheduleNext(0);
        // One combination after the other, each to wherever the previous one left the focus.
        for (int i = 0; i < keys.count(); ++i) {
            // Asked again for each combination; the previous one may have moved the focus or
            // closed the last window, and then the rest is dropped.
            QWidget* target = keyTarget();
            if (!target) break;
            QTest::keyClick(target, keys[i].key(), keys[i].keyboardModifiers());
        }
    }

    std::vector<Line> lines_;
    std::size_t next_ = 0;
    // Where the status history stood when the line before the current one began; a wait-status
    // looks back to here.
    std::size_t lineMark_ = 0;
    // True while a wait-status holds up the script.
    bool waitingStatus_ = false;
    Line statusLine_;
    std::string statusText_;
    std::size_t statusMark_ = 0;
    int statusToken_ = 0;
};

// Returns only with a script that could be read; otherwise it reports why and ends the process.
std::vector<Line> readScript(const std::string& path) {
    // A script is typed by hand: a pipe, a device or a file without end is refused unread.
    std::string text;
    std::string why;
    // The line lengths are checked only after a successful read, so why holds the reason of
    // whichever check failed first.
    if (!ReadWholeFile(path, kMaxScriptBytes, &text, &why) ||
        !CheckLineLengths(text, kMaxScriptLineBytes, &why)) {
        printErr(QStringLiteral("script %1: cannot read it: %2")
                     .arg(QString::fromStdString(path), QString::fromLocal8Bit(why.c_str())));
        endProcess(kExitBadLine);
    }
    return ParseScript(QByteArray(text.data(), static_cast<qsizetype>(text.size())));
}

} // namespace

// Stores the path and a way to make the player; the file is read only when makePlayer is called. A
// second call before the start replaces the path, and one after it changes nothing. The factory
// hands out Player, which is local to this file, through its SessionPlayer interface.
void SetSessionScript(const std::string& path) {
    if (detail::scriptStarted) return;
    detail::scriptPath = path;
    detail::makePlayer = [](const std::string& script) -> std::unique_ptr<detail::SessionPlayer> {
        return std::make_unique<Player>(readScript(script));
    };
}

} // namespace platform
