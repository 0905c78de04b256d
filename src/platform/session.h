// What the panels share with the scripted-session player: the queued answers, the status
// history, and the player itself once a script is set. The player (script.cpp, the only
// user of QtTest) lives in a library of its own above the panels and hooks in here.
#pragma once

#include <QString>

#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <string>

namespace platform::detail {

struct FileAnswer {
    QString path;
    bool cancelled = false;
};

class SessionPlayer {
  public:
    virtual ~SessionPlayer() = default;
    virtual void start() = 0;
    virtual bool finished() const = 0;
    virtual void statusChanged() = 0;
};

extern std::string scriptPath;
extern bool scriptStarted;
// Makes the player for a script path; set by SetSessionScript.
extern std::function<std::unique_ptr<SessionPlayer>(const std::string& path)> makePlayer;
extern std::unique_ptr<SessionPlayer> player;

// Texts the status line showed, for wait-status. Kept only while a script plays (or a test
// asks for it), and only the newest: a tool that runs for days must not grow with it.
constexpr std::size_t kHistoryLimit = 1024;
extern bool historyOn;
extern std::deque<std::string> statusHistory;
extern std::size_t historyDropped; // texts that fell off the front
inline std::size_t historyEnd() {
    return historyDropped + statusHistory.size();
}
// History mark when the last script line began: the start of what the next line may look at.
extern std::size_t lineStartMark;
extern std::deque<bool> popupAnswers;
extern std::deque<FileAnswer> fileAnswers;

} // namespace platform::detail
