// Scripted sessions: a session played as a person would, one line a step, on the event loop.
// Every step schedules its successor before it acts, so that an action whose callback runs a
// nested loop lets the script go on from inside that loop.
#include <QAbstractButton>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPixmap>
#include <QPointer>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSaveFile>
#include <QSpinBox>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTest>
#include <QTimer>
#include <QWindow>
#include <QtTest/qtestspontaneevent.h>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "platform/internal.h"
#include "platform/runtime.h"
#include "platform/timing.h"
#include "platform/ui_panels.h"
#include "platform/ui_popups.h"
#include "platform/ui_script.h"

namespace platform {
namespace {

constexpr int kExitBadLine = 2;
constexpr int kExitStatusTimeout = 3;
// Between a synthetic press and its release, as a person's click takes a moment.
constexpr int kClickPauseMs = 40;

struct FileAnswer {
    QString path;
    bool cancelled = false;
};

std::string scriptPath;
bool scriptStarted = false;
std::vector<std::string> statusHistory;
// History size when the last script line began: the start of what the next line may look at.
std::size_t lineStartMark = 0;
std::deque<bool> popupAnswers;
std::deque<FileAnswer> fileAnswers;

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

struct Line {
    int number = 0;
    QString text;
    QString command;
    QString rest; // everything after the command, trimmed
};

// The first word and the rest of a text.
std::pair<QString, QString> splitFirst(const QString& text) {
    const QString t = text.trimmed();
    const qsizetype space = t.indexOf(QRegularExpression(QStringLiteral("\\s")));
    if (space < 0) return {t, QString()};
    return {t.left(space), t.mid(space).trimmed()};
}

std::optional<double> parseSeconds(const QString& text) {
    bool ok = false;
    const double v = text.toDouble(&ok);
    if (!ok || !std::isfinite(v) || v < 0) return std::nullopt;
    return v;
}

bool isChart(const QWidget* w) {
    return w && w->inherits("ChartControl");
}

bool isCtrlRef(const QString& text) {
    const qsizetype dot = text.indexOf(QLatin1Char('.'));
    return dot > 0 && dot < text.size() - 1 &&
           !text.contains(QRegularExpression(QStringLiteral("\\s")));
}

// Why the line's shape is wrong, or nothing when it is right.
std::optional<QString> shapeError(const Line& l) {
    const auto [first, second] = splitFirst(l.rest);
    const QString& c = l.command;
    if (c == QLatin1String("click") || c == QLatin1String("get")) {
        if (!isCtrlRef(l.rest)) return QStringLiteral("expects PANEL.CTRL");
    } else if (c == QLatin1String("set")) {
        if (!isCtrlRef(first) || second.isEmpty())
            return QStringLiteral("expects PANEL.CTRL VALUE");
    } else if (c == QLatin1String("wait")) {
        if (!parseSeconds(l.rest)) return QStringLiteral("expects SECONDS");
    } else if (c == QLatin1String("wait-status")) {
        if (!parseSeconds(first) || second.isEmpty()) return QStringLiteral("expects SECONDS TEXT");
    } else if (c == QLatin1String("answer-popup")) {
        if (l.rest != QLatin1String("yes") && l.rest != QLatin1String("no"))
            return QStringLiteral("expects yes or no");
    } else if (c == QLatin1String("answer-file") || c == QLatin1String("dump") ||
               c == QLatin1String("screenshot")) {
        if (l.rest.isEmpty()) return QStringLiteral("expects a file");
    } else if (c == QLatin1String("export")) {
        if (!isCtrlRef(first) || second.isEmpty()) return QStringLiteral("expects PANEL.CTRL FILE");
        if (!second.endsWith(QLatin1String(".png"), Qt::CaseInsensitive) &&
            !second.endsWith(QLatin1String(".csv"), Qt::CaseInsensitive))
            return QStringLiteral("expects a file ending in .png or .csv");
    } else if (c == QLatin1String("close")) {
        if (!l.rest.isEmpty()) return QStringLiteral("takes no argument");
    } else {
        return QStringLiteral("unknown command");
    }
    return std::nullopt;
}

quint64 mouseClock = 0;

void sendMouse(QWidget* target, QEvent::Type type, QPoint local) {
    const bool press = type == QEvent::MouseButtonPress;
    mouseClock += press ? 1 : static_cast<quint64>(kClickPauseMs);
    QMouseEvent ev(type, QPointF(local), QPointF(target->mapToGlobal(local)), Qt::LeftButton,
                   press ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier,
                   QPointingDevice::primaryPointingDevice());
    ev.setTimestamp(mouseClock);
    if (!press) mouseClock += 1000; // never a double click
    QSpontaneKeyEvent::setSpontaneous(&ev);
    QApplication::instance()->notify(target, &ev);
}

// Seconds on the clock the program runs on: the virtual one with the simulated back end.
void callAfter(QObject* context, double seconds, std::function<void()> fn) {
    if (seconds > 0 && SimulatedBackendActive()) {
        QPointer<QObject> guard(context);
        SimAt(Timer() + seconds, [guard, fn] {
            if (guard) fn();
        });
        wakeEventLoop();
        return;
    }
    const auto ms = static_cast<int>(std::min(seconds * 1000.0, 2.0e9));
    QTimer::singleShot(ms, Qt::PreciseTimer, context, std::move(fn));
}

class Player : public QObject {
  public:
    explicit Player(std::vector<Line> lines) : lines_(std::move(lines)) {}

    void start() {
        for (const Line& l : lines_) {
            if (const auto why = shapeError(l)) fail(l, *why);
            checkNames(l);
        }
        scheduleNext(0);
    }

    bool finished() const { return next_ >= lines_.size() && !waitingStatus_; }

    // The oldest place in the status history a line may still look back to.
    std::size_t oldestMark() const { return std::min(lineMark_, statusMark_); }
    void historyDropped(std::size_t n) {
        lineMark_ -= std::min(lineMark_, n);
        statusMark_ -= std::min(statusMark_, n);
    }

    void statusChanged() {
        if (waitingStatus_) QTimer::singleShot(0, this, [this] { checkStatus(false); });
    }

  private:
    [[noreturn]] void fail(const Line& l, const QString& why, int code = kExitBadLine) {
        printErr(QStringLiteral("script line %1: %2: %3").arg(l.number).arg(why, l.text));
        endProcess(code);
    }

    void note(const Line& l, const QString& what) {
        printErr(QStringLiteral("script line %1: note: %2").arg(l.number).arg(what));
    }

    struct Target {
        int panel = -1;
        int control = -1;
        QString ref;
    };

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
            ref = splitFirst(l.rest).first;
        if (ref.isEmpty()) return;
        const auto t = resolve(ref);
        if (!t) fail(l, QStringLiteral("no control %1").arg(ref));
        if (l.command == QLatin1String("export") && !isChart(ctrlWidget(t->panel, t->control)))
            fail(l, QStringLiteral("%1 is no graph or strip chart").arg(ref));
    }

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
        const Line& l = lines_[next_++];
        lineMark_ = lineStartMark;
        lineStartMark = statusHistory.size();
        const QString& c = l.command;
        if (c == QLatin1String("click"))
            click(l);
        else if (c == QLatin1String("set"))
            set(l);
        else if (c == QLatin1String("get"))
            get(l);
        else if (c == QLatin1String("wait"))
            scheduleNext(*parseSeconds(l.rest));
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
        else if (c == QLatin1String("close"))
            closeMain(l);
        else
            fail(l, QStringLiteral("unknown command"));
    }

    // Whether a person could reach the control now, and why not.
    std::optional<QString> unreachable(QWidget* w) const {
        if (!w->isVisible()) return QStringLiteral("is hidden");
        if (!w->isEnabled()) return QStringLiteral("is dimmed");
        QWidget* modal = QApplication::activeModalWidget();
        if (modal && modal != w->window()) return QStringLiteral("is behind an open dialog");
        return std::nullopt;
    }

    void activate(QWidget* w) {
        QWidget* window = w->window();
        if (!QApplication::activeModalWidget() && QApplication::activeWindow() != window)
            QApplication::setActiveWindow(window);
    }

    // Where a person clicks a control: its centre, or for a check box or radio button the
    // centre of the box and its text, which may be narrower than the widget.
    static QPoint clickPoint(QWidget* w) {
        auto* button = qobject_cast<QAbstractButton*>(w);
        const bool check = qobject_cast<QCheckBox*>(w) != nullptr;
        if (!button || (!check && !qobject_cast<QRadioButton*>(w))) return w->rect().center();
        QStyleOptionButton opt;
        opt.initFrom(w);
        opt.text = button->text();
        opt.icon = button->icon();
        opt.iconSize = button->iconSize();
        const QRect area = w->style()->subElementRect(
            check ? QStyle::SE_CheckBoxClickRect : QStyle::SE_RadioButtonClickRect, &opt, w);
        return area.isValid() ? area.center() : w->rect().center();
    }

    // A press and, a moment later, the release where a person clicks; then the next line.
    void clickWidget(const Line& l, const Target& t, QWidget* w) {
        if (const auto why = unreachable(w)) {
            note(l, QStringLiteral("%1 %2; the click reaches nothing").arg(t.ref, *why));
            scheduleNext(0);
            return;
        }
        QWidget* window = w->window();
        const QPoint inWindow = w->mapTo(window, clickPoint(w));
        QWidget* hit = window->childAt(inWindow);
        if (!hit) hit = window;
        if (hit != w && !w->isAncestorOf(hit)) {
            note(l, QStringLiteral("%1 is covered by %2; the click reaches nothing")
                        .arg(t.ref, hit->objectName()));
            scheduleNext(0);
            return;
        }
        activate(w);
        QPointer<QWidget> target(hit);
        const QPoint local = hit->mapFrom(window, inWindow);
        QTimer::singleShot(kClickPauseMs, Qt::PreciseTimer, this, [this, target, local] {
            scheduleNext(0);
            if (target) sendMouse(target, QEvent::MouseButtonRelease, local);
        });
        sendMouse(hit, QEvent::MouseButtonPress, local);
    }

    void click(const Line& l) {
        const Target t = target(l, l.rest);
        clickWidget(l, t, ctrlWidget(t.panel, t.control));
    }

    void typeInto(QWidget* w, const QString& text, const std::function<void()>& selectAll) {
        activate(w);
        w->setFocus(Qt::TabFocusReason);
        selectAll();
        QTest::keyClicks(w, text);
        scheduleNext(0);
        QTest::keyClick(w, Qt::Key_Return);
    }

    void set(const Line& l) {
        const auto [ref, value] = splitFirst(l.rest);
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
            typeInto(w, value, [edit] { edit->selectAll(); });
            return;
        }
        case CtrlKind::Ring: {
            auto* box = static_cast<QComboBox*>(w);
            int index = box->findText(value, Qt::MatchExactly);
            if (index < 0) {
                bool ok = false;
                const int v = value.toInt(&ok);
                const int base = w->property("valueBase").toInt();
                if (ok && v - base >= 0 && v - base < box->count()) index = v - base;
            }
            if (index < 0) fail(l, QStringLiteral("%1 has no item %2").arg(ref, value));
            if (unreachable(w)) break;
            box->hidePopup();
            activate(w);
            scheduleNext(0);
            box->setCurrentIndex(index);
            emit box->activated(index);
            emit box->textActivated(box->itemText(index));
            return;
        }
        case CtrlKind::Slider: {
            const double v = number();
            if (unreachable(w)) break;
            auto* slider = static_cast<QAbstractSlider*>(w);
            const int pos = static_cast<int>(
                std::clamp<double>(std::round(v), slider->minimum(), slider->maximum()));
            activate(w);
            scheduleNext(0);
            // The same signals as a drag of the handle: moves while down, then the release.
            slider->setSliderDown(true);
            slider->setSliderPosition(pos);
            slider->setSliderDown(false);
            return;
        }
        default:
            fail(l, QStringLiteral("%1 takes no value from a person").arg(ref));
        }
        note(l, QStringLiteral("%1 %2; nothing is entered").arg(ref, *unreachable(w)));
        scheduleNext(0);
    }

    void get(const Line& l) {
        const Target t = target(l, l.rest);
        const QJsonValue v = ctrlValueJson(*ctrlRecord(t.panel, t.control));
        QString text;
        if (v.isString())
            text = v.toString();
        else if (v.isDouble()) {
            const double d = v.toDouble();
            text = (d == std::trunc(d) && std::fabs(d) < 9.0e15)
                       ? QString::number(static_cast<long long>(d))
                       : QString::number(d, 'g', QLocale::FloatingPointShortest);
        } else
            fail(l, QStringLiteral("%1 has no value").arg(t.ref));
        const QByteArray out = QStringLiteral("%1=%2\n").arg(t.ref, text).toUtf8();
        std::fwrite(out.constData(), 1, static_cast<std::size_t>(out.size()), stdout);
        std::fflush(stdout);
        scheduleNext(0);
    }

    // Texts the status line showed since the previous line began, the current one last.
    std::vector<std::string> shownSinceMark() const {
        std::vector<std::string> out(
            statusHistory.begin() + static_cast<long>(std::min(statusMark_, statusHistory.size())),
            statusHistory.end());
        const std::string now = CurrentStatusText();
        if (out.empty() || out.back() != now) out.push_back(now);
        return out;
    }

    void waitStatus(const Line& l) {
        const auto [seconds, text] = splitFirst(l.rest);
        waitingStatus_ = true;
        statusLine_ = l;
        statusText_ = text.toStdString();
        statusMark_ = lineMark_;
        const int token = ++statusToken_;
        callAfter(this, *parseSeconds(seconds), [this, token] {
            if (waitingStatus_ && token == statusToken_) checkStatus(true);
        });
        checkStatus(false);
    }

    void checkStatus(bool deadline) {
        if (!waitingStatus_) return;
        const auto shown = shownSinceMark();
        for (const std::string& s : shown) {
            if (s == statusText_) {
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

    void answerPopup(const Line& l) {
        const bool yes = l.rest == QLatin1String("yes");
        scheduleNext(0);
        if (!answerOpenPopup(yes)) popupAnswers.push_back(yes);
    }

    void answerFile(const Line& l) {
        const bool cancel = l.rest == QLatin1String("cancel");
        scheduleNext(0);
        if (!answerOpenFileDialog(l.rest, cancel)) fileAnswers.push_back({l.rest, cancel});
    }

    void dump(const Line& l) {
        QJsonObject root;
        for (int h : panelHandles()) {
            const PanelRecord* p = panelRecord(h);
            QString key = p->name;
            if (root.contains(key)) key += QStringLiteral("#%1").arg(h);
            root.insert(key, panelToJson(h));
        }
        root.insert(QStringLiteral("status"), QString::fromStdString(CurrentStatusText()));
        QSaveFile file(l.rest);
        if (!file.open(QIODevice::WriteOnly) ||
            file.write(QJsonDocument(root).toJson(QJsonDocument::Indented)) < 0 || !file.commit())
            fail(l, QStringLiteral("cannot write %1: %2").arg(l.rest, file.errorString()));
        scheduleNext(0);
    }

    void screenshot(const Line& l) {
        QWidget* main = topLevelPanelWidget();
        if (!main) fail(l, QStringLiteral("no main window"));
        const QPixmap shot = main->grab();
        QSaveFile file(l.rest);
        if (!file.open(QIODevice::WriteOnly) || !shot.save(&file, "PNG") || !file.commit())
            fail(l, QStringLiteral("cannot write %1: %2").arg(l.rest, file.errorString()));
        scheduleNext(0);
    }

    void exportChart(const Line& l) {
        const auto [ref, path] = splitFirst(l.rest);
        const Target t = target(l, ref);
        QString why;
        if (!chartExport(ctrlWidget(t.panel, t.control), path, &why))
            fail(l, QStringLiteral("cannot write %1: %2").arg(path, why));
        scheduleNext(0);
    }

    void closeMain(const Line& l) {
        QWidget* main = topLevelPanelWidget();
        if (!main) fail(l, QStringLiteral("no main window"));
        scheduleNext(0);
        // The window system's close, as the window's close button gives it.
        if (QWindow* handle = main->windowHandle())
            handle->close();
        else
            main->close();
    }

    std::vector<Line> lines_;
    std::size_t next_ = 0;
    std::size_t lineMark_ = 0;
    bool waitingStatus_ = false;
    Line statusLine_;
    std::string statusText_;
    std::size_t statusMark_ = 0;
    int statusToken_ = 0;
};

std::unique_ptr<Player> player;

std::vector<Line> readScript(const std::string& path) {
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::ReadOnly)) {
        printErr(QStringLiteral("script %1: cannot read it: %2")
                     .arg(QString::fromStdString(path), file.errorString()));
        endProcess(kExitBadLine);
    }
    std::vector<Line> lines;
    const QStringList texts = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    for (qsizetype i = 0; i < texts.size(); ++i) {
        const QString text = texts[i].trimmed();
        if (text.isEmpty() || text.startsWith(QLatin1Char('#'))) continue;
        Line l;
        l.number = static_cast<int>(i + 1);
        l.text = text;
        std::tie(l.command, l.rest) = splitFirst(text);
        lines.push_back(std::move(l));
    }
    return lines;
}

} // namespace

void startSessionScriptIfAny() {
    if (scriptPath.empty() || scriptStarted) return;
    scriptStarted = true;
    player = std::make_unique<Player>(readScript(scriptPath));
    player->start();
}

bool sessionScriptActive() {
    if (scriptPath.empty()) return false;
    return !scriptStarted || (player && !player->finished());
}

bool takeQueuedPopupAnswer(bool* yes) {
    if (popupAnswers.empty()) return false;
    if (yes) *yes = popupAnswers.front();
    popupAnswers.pop_front();
    return true;
}

bool takeQueuedFileAnswer(QString* path, bool* cancelled) {
    if (fileAnswers.empty()) return false;
    const FileAnswer a = fileAnswers.front();
    fileAnswers.pop_front();
    if (path) *path = a.path;
    if (cancelled) *cancelled = a.cancelled;
    return true;
}

namespace {
// The video loop shows a text for every block it reads: kept whole, the history grew by some
// 150 KiB a minute. What no line can look back to any more is dropped, in large steps.
constexpr std::size_t kStatusHistoryKept = 1024;

void trimStatusHistory() {
    if (statusHistory.size() <= 2 * kStatusHistoryKept) return;
    std::size_t drop = statusHistory.size() - kStatusHistoryKept;
    if (player) drop = std::min({drop, lineStartMark, player->oldestMark()});
    if (drop == 0) return;
    statusHistory.erase(statusHistory.begin(), statusHistory.begin() + static_cast<long>(drop));
    lineStartMark -= std::min(lineStartMark, drop);
    if (player) player->historyDropped(drop);
}
} // namespace

void noteStatusText(const QString& text) {
    std::string s = text.toStdString();
    // A text set again before any line looked is the same moment on the line.
    if (!statusHistory.empty() && statusHistory.back() == s && lineStartMark < statusHistory.size())
        return;
    statusHistory.push_back(std::move(s));
    trimStatusHistory();
    if (player) player->statusChanged();
}

void queuePopupAnswer(bool yes) {
    popupAnswers.push_back(yes);
}
void queueFileAnswer(const QString& path, bool cancelled) {
    fileAnswers.push_back({path, cancelled});
}

void resetSessionState() {
    player.reset();
    scriptPath.clear();
    scriptStarted = false;
    statusHistory.clear();
    lineStartMark = 0;
    popupAnswers.clear();
    fileAnswers.clear();
}

void SetSessionScript(const std::string& path) {
    if (!scriptStarted) scriptPath = path;
}

const std::vector<std::string>& StatusHistory() {
    return statusHistory;
}

std::string CurrentStatusText() {
    for (int h : panelHandles()) {
        const PanelRecord* p = panelRecord(h);
        for (const auto& [id, rec] : p->controls)
            if (rec.widget && isStatusLine(rec.widget))
                return ctrlValueJson(rec).toString().toStdString();
    }
    return statusHistory.empty() ? std::string() : statusHistory.back();
}

} // namespace platform
