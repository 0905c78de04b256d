// The panels' side of scripted sessions: queued answers, the status history, a person's
// clicks. The player itself is script.cpp's.
#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QMouseEvent>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionButton>

#include "platform/internal.h"
#include "platform/runtime.h"
#include "platform/session.h"
#include "platform/ui_panels.h"
#include "platform/ui_popups.h"
#include "platform/ui_script.h"

// The one class Qt lets mark an event as the window system's (QEvent names it a friend), so
// that a click made here passes for a person's; token for token as QtTest declares it, so
// the definitions agree where a test includes both.
// clang-format off
class QSpontaneKeyEvent
{
public:
    static inline void setSpontaneous(QEvent *ev)
    {
        ev->setSpontaneous();
    }
};
// clang-format on

namespace platform {
namespace detail {
std::string scriptPath;
bool scriptStarted = false;
std::function<std::unique_ptr<SessionPlayer>(const std::string& path)> makePlayer;
std::unique_ptr<SessionPlayer> player;
bool historyOn = false;
std::deque<std::string> statusHistory;
std::size_t historyDropped = 0;
std::size_t lineStartMark = 0;
std::deque<bool> popupAnswers;
std::deque<FileAnswer> fileAnswers;
} // namespace detail

using namespace detail;

namespace {
// Between a synthetic press and its release, as a person's click takes a moment.
constexpr int kClickPauseMs = 40;
quint64 mouseClock = 0;
} // namespace

void sendPersonMouse(QWidget* target, QEvent::Type type, QPoint local) {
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

QPoint personClickPoint(QWidget* w) {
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

void startSessionScriptIfAny() {
    if (scriptPath.empty() || scriptStarted) return;
    if (!makePlayer) return; // no player linked: the script is not played
    scriptStarted = true;
    player = makePlayer(scriptPath);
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

void noteStatusText(const QString& text) {
    if (!historyOn && scriptPath.empty()) return;
    std::string s = text.toStdString();
    // A text set again before any line looked is the same moment on the line.
    if (!statusHistory.empty() && statusHistory.back() == s && lineStartMark < historyEnd()) return;
    statusHistory.push_back(std::move(s));
    while (statusHistory.size() > kHistoryLimit) {
        statusHistory.pop_front();
        ++historyDropped;
    }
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
    historyDropped = 0;
    historyOn = false;
    lineStartMark = 0;
    popupAnswers.clear();
    fileAnswers.clear();
}

void RecordStatusHistory(bool on) {
    historyOn = on;
}

std::size_t StatusHistoryMark() {
    return historyEnd();
}

std::vector<std::string> StatusHistorySince(std::size_t mark) {
    const std::size_t from = mark > historyDropped ? mark - historyDropped : 0;
    if (from >= statusHistory.size()) return {};
    return {statusHistory.begin() + static_cast<long>(from), statusHistory.end()};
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
