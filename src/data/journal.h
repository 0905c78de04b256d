// The event journal: alarms, acknowledgements, rule violations, the link's losses and
// returns, time-outs, parameter writes and pieces, as CSV lines `time_utc,kind,value,detail`.
// Kept in memory (the newest entries, for the page) and appended to a file when one is
// given: an existing journal is never truncated. Plain C++.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>

namespace data {

struct JournalEntry {
    std::int64_t utcMs = 0;
    std::string kind;
    std::string value;
    std::string detail;
};

// The column line, and one entry as a CSV line (fields with a comma, quote or line break
// quoted, quotes doubled); both end in '\n'.
std::string JournalColumns();
std::string JournalLine(const JournalEntry& e);

class Journal {
  public:
    static constexpr std::size_t kKept = 200; // entries kept for the page

    Journal() = default;
    ~Journal();
    Journal(const Journal&) = delete;
    Journal& operator=(const Journal&) = delete;

    // Appends to `path` from now on; a new or empty file gets the column line first. False
    // with the reason; a path that is not a regular file is refused.
    bool open(const std::string& path, std::string* error);
    bool isOpen() const { return fd_ >= 0; }
    const std::string& path() const { return path_; }
    void close();

    // Keeps the entry and writes it to the file. False with the reason when the file took
    // it not whole (the file is cut back to its last whole line; later entries try again).
    bool add(const JournalEntry& e, std::string* error);
    const std::deque<JournalEntry>& recent() const { return recent_; }
    std::uint64_t total() const { return total_; }
    std::uint64_t unwritten() const { return unwritten_; } // entries the file refused
    // Forgets the entries and the counts (a new session).
    void clearRecent() {
        recent_.clear();
        total_ = unwritten_ = 0;
    }

  private:
    int fd_ = -1;
    std::string path_;
    std::deque<JournalEntry> recent_;
    std::uint64_t total_ = 0;
    std::uint64_t unwritten_ = 0;
};

} // namespace data
