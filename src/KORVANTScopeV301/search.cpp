/*
 * Borrows the tool's single Link to try the listed ports one after another. SearchForSensor notes
 * the port state, status text and tooltips, closes the link, and has probe open and close each
 * port; the outcome gives the tooltip and decides whether the loop goes on. A good echo hands the
 * port to InitRS232, otherwise the noted state is put back. The waits process system events, so
 * another button press can arrive in mid-search; the searching flag turns such a nested call away.
 */
#include "KORVANTScopeV301/search.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "KORVANTScopeV301/connect.h"
#include "KORVANTScopeV301/reconnect.h"
#include "com232/frames.h"
#include "com232/link.h"
#include "com232/record.h"
#include "com232/rs232.h"
#include "common/state.h"
#include "panel_ids.h"
#include "platform/com.h"
#include "platform/runtime.h"
#include "platform/timing.h"
#include "platform/ui.h"
#include "platform/ui_lists.h"

namespace {

// Past the deadline by this much, so that a wait on the virtual clock lands beyond it.
constexpr double kDeadlineSlack = 0.0005;

bool searching = false;

enum class Outcome { GoodEcho, OpenFailed, NoAnswer, BadEcho, Lost, Cancelled };

struct Probe {
    // openCode holds the link's negative error code and has a meaning only with OpenFailed.
    Outcome outcome;
    int openCode = 0;
};

// The echo check as the connect sequence makes it (command 5 carrying parameter set 1),
// but on a request of its own: pp, szStatus and the status line stay as they are, and a
// Cancel ends the wait at once.
Probe probe(int port) {
    const int rc = Link().open(port, TIMEOUT);
    if (rc < 0) return {Outcome::OpenFailed, rc};
    std::array<std::uint16_t, FRAME_DATA_WORDS> words{};
    for (std::size_t k = 0; k < words.size(); ++k) words[k] = parameter.set1.*kSet1Words[k];
    std::array<std::uint8_t, FRAME_LEN> frame{};
    EncodeRequest(frame.data(), CMD_ECHO, 0, words.data());

    Probe result{Outcome::NoAnswer};
    {
        // The request lives in its own block so that it is gone before the link is closed.
        LinkRequest request(Link(), ReplyKind::Frame);
        request.send(frame.data());
        const double deadline = request.sentAt() + TIMEOUT;
        // A reply taken in during the pass that crosses the deadline still counts.
        while (request.waiting() && !ProgressPopupCancelled() && Timer() <= deadline)
            ProcessSystemEventsUntil(deadline + kDeadlineSlack);
        // The order matters: a reply that came in counts even if the port was lost or Cancel
        // pressed in the same pass. If none of the three holds, the outcome stays NoAnswer.
        if (request.answered())
            result.outcome =
                WordAt(request.bytes(), 0) == REPLY_SYNC ? Outcome::GoodEcho : Outcome::BadEcho;
        else if (Link().lost())
            result.outcome = Outcome::Lost;
        else if (ProgressPopupCancelled())
            result.outcome = Outcome::Cancelled;
    }
    Link().close();
    return result;
}

std::string tooltipFor(const Probe& p) {
    switch (p.outcome) {
    case Outcome::GoodEcho:
        return "Search: the sensor answered the echo check";
    case Outcome::OpenFailed:
        if (p.openCode == COM_ERR_CANNOT_OPEN)
            return std::string("Search: ") + OpenErrorText(p.openCode) +
                   " (in use, or no permission)";
        return std::string("Search: ") + OpenErrorText(p.openCode);
    case Outcome::NoAnswer:
        return "Search: no answer to the echo check";
    case Outcome::BadEcho:
        return "Search: answered, but not with a good echo";
    case Outcome::Lost:
        return "Search: the port went away during the echo check";
    case Outcome::Cancelled:
        // Gives an empty text, which the search loop never shows because it leaves on a cancel
        // before setting the tooltip.
        break;
    }
    return {};
}

// Clears the flag on every way out of the search, early returns included.
struct Searching {
    Searching() { searching = true; }
    ~Searching() { searching = false; }
    Searching(const Searching&) = delete;
    Searching& operator=(const Searching&) = delete;
};

} // namespace

int CC_BTNSearch(int panel, int control, int event, void*, int, int) {
    if (event != EVENT_COMMIT) return 0;
    // Set before queueing, so that the loop the queued press waits for is told to end.
    if (Link().loopRunning()) stop_flag = 1;
    if (QueueWhileLoopRuns(CC_BTNSearch, panel, control, event)) return 0;
    SearchForSensor();
    return 0;
}

void SearchForSensor() {
    if (searching) return;
    // A copy, so the count, the names and the saved tooltips keep matching even if the port list
    // changes during the search.
    const std::vector<platform::ComPortEntry> ports = platform::ComPortList();
    const int count = static_cast<int>(ports.size());
    if (count == 0) {
        ShowStatusText(OpenErrorText(COM_ERR_NO_PORTS));
        return;
    }
    const Searching guard;
    // Ports probed here may go away under the probe: that is an outcome, not a loss.
    const ReconnectPause quiet;

    // The selected port and the open port are noted apart, since a port can be selected without
    // being open. An openBefore of 0 means there is nothing to reopen.
    const int before = com;
    const int openBefore = Link().isOpen() ? Link().port() : 0;
    const bool wasWatching = ReconnectWatching();
    const std::string statusBefore = platform::CurrentStatusText();
    std::vector<std::string> tipsBefore(ports.size());
    for (int i = 0; i < count; ++i) {
        std::array<char, 256> tip{};
        GetListItemTooltip(pHandle, PANEL_DropDCom, i, tip.data(), tip.size());
        tipsBefore[static_cast<std::size_t>(i)] = tip.data();
    }

    // The watch opens port com by itself when its device returns; it must not do so while the
    // search has the link closed between two probes.
    StopReconnectWatch();
    stop_flag = 1;
    Link().close();
    ShowStatusText("Searching for the sensor ...");
    OpenProgressPopup("Search for the sensor", "", count);

    int found = 0;
    bool cancelled = false;
    for (int port = 1; port <= count; ++port) {
        const std::string name =
            platform::ComPortName(ports[static_cast<std::size_t>(port) - 1].device);
        const std::string step = "Echo check on " + name + " (" + std::to_string(port) + " of " +
                                 std::to_string(count) + ") ...";
        // The bar counts finished ports while the text names the current one: on the third of four
        // it shows 2 beside "3 of 4".
        UpdateProgressPopup(port - 1, step.c_str());
        cancelled = ProgressPopupCancelled() != 0;
        if (cancelled) break;
        const Probe p = probe(port);
        // Cancel is asked again after the probe, so a press that arrives together with a good echo
        // still cancels.
        cancelled = p.outcome == Outcome::Cancelled || ProgressPopupCancelled() != 0;
        if (cancelled) break;
        // List items count from 0 and ports from 1. Ports after a good echo are not probed and
        // keep their old tooltips.
        SetListItemTooltip(pHandle, PANEL_DropDCom, port - 1, tooltipFor(p).c_str());
        if (p.outcome == Outcome::GoodEcho) {
            found = port;
            break;
        }
    }
    CloseProgressPopup();

    if (found > 0) {
        // com and the selector are set before the connect sequence, which opens the port anew
        // because probe has closed it.
        com = found;
        SetCtrlVal(pHandle, PANEL_DropDCom, com);
        const std::string text =
            "Sensor found on " +
            platform::ComPortName(ports[static_cast<std::size_t>(found) - 1].device);
        ShowStatusText(text.c_str());
        InitRS232(com);
        return;
    }

    // Nothing found or cancelled: the port in use as it was, without a new connect sequence.
    if (cancelled)
        for (int i = 0; i < count; ++i)
            SetListItemTooltip(pHandle, PANEL_DropDCom, i,
                               tipsBefore[static_cast<std::size_t>(i)].c_str());
    // With no port open before, this stays 0 and counts as success. A failed reopening is reported
    // even after a cancel, in place of the old status text.
    const int reopened = openBefore > 0 ? Link().open(openBefore, TIMEOUT) : 0;
    if (reopened < 0)
        ShowStatusText(OpenErrorText(reopened));
    else if (cancelled)
        ShowStatusText(statusBefore.c_str());
    else
        ShowStatusText(("No sensor answered the echo check on the " + std::to_string(count) +
                        (count == 1 ? " listed port" : " listed ports"))
                           .c_str());
    // com has not changed on this path, so the watch resumes for the port it was stopped on.
    if (wasWatching) StartReconnectWatch(before);
}

void ResetSearchState() {
    searching = false;
}
