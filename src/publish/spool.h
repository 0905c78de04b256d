// The spool of one sensor: every value and event message is appended to a file before it
// goes out, and leaves it once the broker has taken it. So a broker that is away, or a
// publisher that is killed, loses nothing: the next connection delivers the file's
// messages in order before new ones.
//
// DIR/ID.spool: a header line, then one record a line ("v SEQ JSON" or "e 0 JSON").
// DIR/ID.pos: the generation and the offset up to which the broker has taken the records,
// and the last value seq. Both are written in batches (sync()); after a crash the records
// since the last batch are sent again, which QoS 1 allows (the seq tells them apart).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace publish {

class Spool {
  public:
    struct Record {
        char kind = 0;         // 'v' value, 'e' event
        std::uint64_t seq = 0; // the value's seq, 0 for events
        std::string payload;
        std::uint64_t end = 0; // file offset after the record
    };

    Spool() = default;
    ~Spool();
    Spool(const Spool&) = delete;
    Spool& operator=(const Spool&) = delete;

    // Creates DIR (mode 0700) when missing, takes the files of `id` (locked against a second
    // publisher) and reads what a previous run left. `maxBytes`: the bound of the records
    // not yet delivered.
    bool open(const std::string& dir, const std::string& id, std::uint64_t maxBytes,
              std::string& error);
    void close();

    bool append(char kind, std::uint64_t seq, const std::string& payload, std::string& error);
    // The next record after the read cursor; false when all are out.
    bool next(Record& r);
    // The broker has taken the records up to `end` (`records` of them, in order).
    void ack(std::uint64_t end, std::uint64_t records);
    // The connection is gone: what was sent but not taken goes again.
    void rewind();
    // Makes the appended records durable and writes the delivered offset; an all-delivered
    // file is cut back to its header.
    bool sync(std::string& error);
    // With nothing in flight: when the undelivered records exceed the bound, the oldest
    // values are dropped (a quarter of the bound is freed). Returns how many were dropped.
    std::uint64_t enforceBound(std::string& error);

    std::uint64_t pending() const { return pending_; } // records not yet taken
    std::uint64_t undeliveredBytes() const { return size_ - acked_; }
    std::uint64_t lastSeq() const { return lastSeq_; } // the highest value seq ever spooled
    bool hasUnsent() const { return read_ < size_; }
    const std::string& path() const { return path_; }

  private:
    bool parseLine(std::string_view line, Record& r) const;
    bool writePos(std::string& error);
    bool rewriteLive(std::uint64_t dropBytes, std::uint64_t& dropped, std::string& error);
    void resetBuffer();

    std::string dir_, id_, path_, posPath_;
    int fd_ = -1;
    int posFd_ = -1;
    std::uint64_t gen_ = 1;
    std::uint64_t header_ = 0; // length of the header line
    std::uint64_t size_ = 0;
    std::uint64_t read_ = 0;
    std::uint64_t acked_ = 0;
    std::uint64_t pending_ = 0;
    std::uint64_t lastSeq_ = 0;
    std::uint64_t maxBytes_ = 0;
    std::uint64_t syncedAcked_ = ~0ull;
    std::uint64_t syncedSeq_ = ~0ull;
    bool dirty_ = false;
    std::string buf_; // file bytes from bufStart_
    std::uint64_t bufStart_ = 0;
};

} // namespace publish
