/*
 * Keeps an append-only file of records, with a small second file for the delivered position and
 * the highest seq. append() writes at the end, next() reads ahead through a buffer, and ack()
 * moves the delivered offset up to where a record ended; rewind() takes reading back to that
 * offset. Normally header_ <= acked_ <= read_ <= size_ holds. sync() flushes both files and
 * empties a fully delivered spool, while enforceBound() rewrites the file under a new generation
 * number, which tells an old position from a current one. open() must succeed before records are
 * appended or read.
 */
#include "publish/spool.h"

#include <cerrno>
#include <charconv>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace publish {
namespace {

constexpr const char* kMagic = "KORVANT-SPOOL 1 ";
// Room for three 20-digit numbers, the longest a 64-bit value can be, with two spaces, one space
// of padding and a newline: 62 + 1 + 1.
constexpr std::size_t kPosLen = 64;

// Reads errno, so it must be called before another system call can change it.
std::string sys(const std::string& what) {
    return what + ": " + std::strerror(errno);
}

// Creates the path one level at a time: "a/b/c" tries "a", "a/b" and "a/b/c". An existing name is
// accepted on the way, whatever it is, so the check at the end finds a file standing in for the
// folder. Empty parts, as from a leading slash, are skipped.
bool makeDirs(const std::string& dir, std::string& error) {
    std::string at;
    std::size_t i = 0;
    while (i <= dir.size()) {
        const std::size_t slash = dir.find('/', i);
        const std::size_t end = slash == std::string::npos ? dir.size() : slash;
        at = dir.substr(0, end);
        i = end + 1;
        if (at.empty()) continue;
        if (::mkdir(at.c_str(), 0700) != 0 && errno != EEXIST) {
            error = sys(at);
            return false;
        }
    }
    struct stat st {};
    if (::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        error = dir + ": not a folder";
        return false;
    }
    return true;
}

// write() may take part of the data or be interrupted by a signal, so it goes on from where it
// stopped. On failure some bytes may already be in the file; append() cuts them off again.
bool writeAll(int fd, const char* data, std::size_t len) {
    while (len > 0) {
        const ssize_t n = ::write(fd, data, len);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        len -= static_cast<std::size_t>(n);
    }
    return true;
}

std::string headerLine(std::uint64_t gen) {
    return kMagic + std::to_string(gen) + "\n";
}

// A rename lasts through a power loss once the folder itself is flushed. Failure is ignored, as
// the new file is already in use by name.
void syncDir(const std::string& dir) {
    const int d = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (d >= 0) {
        ::fsync(d);
        ::close(d);
    }
}

} // namespace

Spool::~Spool() {
    close();
}

// Syncs first, so the delivered position is saved. Closing the descriptor also gives up the lock,
// and the -1 makes a second call harmless.
void Spool::close() {
    if (fd_ >= 0) {
        std::string ignored;
        sync(ignored);
        ::close(fd_);
    }
    if (posFd_ >= 0) ::close(posFd_);
    fd_ = posFd_ = -1;
}

void Spool::resetBuffer() {
    buf_.clear();
    bufStart_ = read_;
}

// The form is a kind letter, a space, the seq, a space and the payload: `v 42 {"a": 1}` gives kind
// v, seq 42 and the rest as payload, spaces included. The shortest record has five characters,
// such as `v 1 x`.
bool Spool::parseLine(std::string_view line, Record& r) const {
    if (line.size() < 5 || (line[0] != 'v' && line[0] != 'e') || line[1] != ' ') return false;
    unsigned long long seq = 0;
    const char* const last = line.data() + line.size();
    const auto [end, ec] = std::from_chars(line.data() + 2, last, seq);
    if (ec != std::errc() || end == last || *end != ' ') return false;
    r.kind = line[0];
    r.seq = seq;
    r.payload.assign(end + 1, last);
    return !r.payload.empty();
}

bool Spool::open(const std::string& dir, const std::string& id, std::uint64_t maxBytes,
                 std::string& error) {
    close();
    dir_ = dir;
    id_ = id;
    maxBytes_ = maxBytes;
    if (!makeDirs(dir, error)) return false;
    path_ = dir + "/" + id + ".spool";
    posPath_ = dir + "/" + id + ".pos";
    // O_APPEND matters after a truncation: the next write lands at the new end instead of leaving
    // a hole. O_NOFOLLOW refuses a symbolic link in place of the file.
    fd_ = ::open(path_.c_str(), O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd_ < 0) {
        error = sys(path_);
        return false;
    }
    // Does not wait for the lock. It belongs to this open file, so a second spool with the same
    // folder and id is refused even within one process.
    if (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
        error = path_ + ": in use by another publisher";
        ::close(fd_);
        fd_ = -1;
        return false;
    }
    struct stat st {};
    if (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) {
        error = path_ + ": not a regular file";
        close();
        return false;
    }
    // The whole file is read once: the header, where the last run stopped, the last seq.
    std::string text;
    {
        text.resize(static_cast<std::size_t>(st.st_size));
        std::size_t got = 0;
        while (got < text.size()) {
            const ssize_t n =
                ::pread(fd_, text.data() + got, text.size() - got, static_cast<off_t>(got));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            got += static_cast<std::size_t>(n);
        }
        text.resize(got);
    }
    if (text.empty()) {
        const std::string h = headerLine(gen_ = 1);
        if (!writeAll(fd_, h.data(), h.size())) {
            error = sys(path_);
            close();
            return false;
        }
        ::fdatasync(fd_);
        text = h;
    }
    const std::size_t nl = text.find('\n');
    if (text.rfind(kMagic, 0) != 0 || nl == std::string::npos) {
        error =
            path_ + ": not a spool file (its first line is not \"" + std::string(kMagic) + "N\")";
        close();
        return false;
    }
    // The number after the magic text is the generation. Its digits count towards header_:
    // generation 1 gives a header of 18 bytes, generation 10 one of 19.
    gen_ = std::strtoull(text.c_str() + std::strlen(kMagic), nullptr, 10);
    header_ = nl + 1;
    // A record cut short by a crash is no record.
    const std::size_t lastNl = text.rfind('\n');
    // With "header\nv 1 x\nv 2" the tail "v 2" is cut off, so the next append starts on a line of
    // its own.
    if (lastNl + 1 != text.size()) {
        if (::ftruncate(fd_, static_cast<off_t>(lastNl + 1)) != 0) {
            error = sys(path_);
            close();
            return false;
        }
        text.resize(lastNl + 1);
    }
    size_ = text.size();

    posFd_ = ::open(posPath_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (posFd_ < 0) {
        error = sys(posPath_);
        close();
        return false;
    }
    char pos[kPosLen + 1] = {};
    const ssize_t n = ::pread(posFd_, pos, kPosLen, 0);
    unsigned long long pgen = 0, poff = 0, pseq = 0;
    acked_ = header_;
    // The seq is taken over even if the offset is not, because an emptied spool holds no records
    // to learn it from. An offset that does not fit the file falls back to the header, which sends
    // records again rather than skipping them.
    if (n > 0 && std::sscanf(pos, "%llu %llu %llu", &pgen, &poff, &pseq) == 3) {
        lastSeq_ = pseq;
        // A position of another generation belongs to the file before a rewrite.
        if (pgen == gen_ && poff >= header_ && poff <= size_) acked_ = poff;
    }
    // The offset must fall on a record's start.
    if (acked_ > header_ && text[acked_ - 1] != '\n') acked_ = header_;
    pending_ = 0;
    // Delivered records are scanned too, for their seq: the file may hold a higher one than the
    // position file last saved.
    for (std::size_t at = header_; at < text.size();) {
        const std::size_t e = text.find('\n', at);
        Record r;
        if (parseLine(std::string_view(text).substr(at, e - at), r) && r.kind == 'v' &&
            r.seq > lastSeq_)
            lastSeq_ = r.seq;
        if (at >= acked_) ++pending_;
        at = e + 1;
    }
    read_ = acked_;
    resetBuffer();
    // A value no real offset reaches, so writePos() below writes at once instead of finding
    // nothing changed.
    syncedAcked_ = syncedSeq_ = ~0ull;
    return writePos(error);
}

// The payload must hold no newline, as that ends a record. The data is not yet flushed; dirty_
// leaves that to the next sync(), so one flush covers many records.
bool Spool::append(char kind, std::uint64_t seq, const std::string& payload, std::string& error) {
    std::string line;
    line.reserve(payload.size() + 24);
    line += kind;
    line += ' ';
    line += std::to_string(seq);
    line += ' ';
    line += payload;
    line += '\n';
    // One write() a record: a kill leaves whole records, or a last one cut short that
    // open() drops.
    if (!writeAll(fd_, line.data(), line.size())) {
        error = sys(path_);
        // Whatever part was written is cut off again, so the next record starts a line.
        if (::ftruncate(fd_, static_cast<off_t>(size_)) != 0) {
        }
        return false;
    }
    // Moves on after a complete write, so size_ stays a record boundary to cut back to.
    size_ += line.size();
    ++pending_;
    if (kind == 'v' && seq > lastSeq_) lastSeq_ = seq;
    dirty_ = true;
    return true;
}

bool Spool::next(Record& r) {
    while (read_ < size_) {
        // After a rewind the read position can lie before the buffer, which then starts anew at
        // that position.
        if (read_ < bufStart_ || read_ > bufStart_ + buf_.size()) resetBuffer();
        std::size_t nl = buf_.find('\n', static_cast<std::size_t>(read_ - bufStart_));
        while (nl == std::string::npos) {
            // Drops the consumed part and reads on until a newline turns up, so a record longer
            // than one chunk is put together from several.
            buf_.erase(0, static_cast<std::size_t>(read_ - bufStart_));
            bufStart_ = read_;
            char chunk[65536];
            const std::uint64_t off = bufStart_ + buf_.size();
            if (off >= size_) return false;
            const ssize_t n = ::pread(fd_, chunk, sizeof chunk, static_cast<off_t>(off));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return false;
            const std::size_t before = buf_.size();
            buf_.append(chunk, static_cast<std::size_t>(n));
            // The bytes before this point are known to hold no newline, so the search starts at
            // the new ones.
            nl = buf_.find('\n', before);
        }
        const std::size_t start = static_cast<std::size_t>(read_ - bufStart_);
        const std::string_view line(buf_.data() + start, nl - start);
        read_ = bufStart_ + nl + 1;
        if (parseLine(line, r)) {
            // The offset just past the newline is what the caller later hands to ack().
            r.end = read_;
            return true;
        }
        // A line that is no record (edited by hand): passed over, and taken as delivered
        // with the records around it.
    }
    return false;
}

// The offset moves forward only, so an old or repeated acknowledgement cannot bring records back.
// The count stops at 0 instead of wrapping around.
void Spool::ack(std::uint64_t end, std::uint64_t records) {
    if (end > acked_ && end <= size_) acked_ = end;
    pending_ = records > pending_ ? 0 : pending_ - records;
}

void Spool::rewind() {
    read_ = acked_;
}

// The record has a fixed length and is written at offset 0, so a new position covers the old one
// completely, whatever its digits. If neither number changed since the last write, nothing is
// written.
bool Spool::writePos(std::string& error) {
    if (acked_ == syncedAcked_ && lastSeq_ == syncedSeq_) return true;
    char pos[kPosLen + 1];
    std::snprintf(pos, sizeof pos, "%20llu %20llu %20llu", static_cast<unsigned long long>(gen_),
                  static_cast<unsigned long long>(acked_),
                  static_cast<unsigned long long>(lastSeq_));
    const std::size_t len = std::strlen(pos);
    std::memset(pos + len, ' ', kPosLen - 1 - len);
    pos[kPosLen - 1] = '\n';
    if (::pwrite(posFd_, pos, kPosLen, 0) != static_cast<ssize_t>(kPosLen)) {
        error = sys(posPath_);
        return false;
    }
    syncedAcked_ = acked_;
    syncedSeq_ = lastSeq_;
    return true;
}

bool Spool::sync(std::string& error) {
    if (fd_ < 0) return true;
    bool ok = true;
    if (dirty_) {
        if (::fdatasync(fd_) != 0) {
            error = sys(path_);
            ok = false;
        }
        dirty_ = false;
    }
    // All delivered: the file starts again after its header (the position says so next).
    if (acked_ == size_ && size_ > header_ && read_ == size_) {
        if (::ftruncate(fd_, static_cast<off_t>(header_)) == 0) {
            size_ = read_ = acked_ = header_;
            pending_ = 0;
            resetBuffer();
        }
    }
    if (!writePos(error)) ok = false;
    return ok;
}

// Copies the undelivered records to a new file and puts it in place of the old one. Values are
// left out from the oldest on until `dropBytes` is reached; events are kept. The caller must have
// nothing in flight, as the old offsets mean nothing afterwards.
bool Spool::rewriteLive(std::uint64_t dropBytes, std::uint64_t& dropped, std::string& error) {
    const std::string tmp = path_ + ".new";
    const int out =
        ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (out < 0) {
        error = sys(tmp);
        return false;
    }
    // If the process ends after the rename but before the position is saved, the old position
    // names the old generation. open() then starts at the new header, which is right because the
    // new file holds undelivered records only.
    const std::uint64_t newGen = gen_ + 1;
    std::string outText = headerLine(newGen);
    const std::uint64_t newHeader = outText.size();
    std::uint64_t kept = 0, freed = 0;
    read_ = acked_;
    resetBuffer();
    Record r;
    std::uint64_t start = read_;
    while (next(r)) {
        // Measured from the end of the previous record, so the kind, the seq and the newline count
        // as well as the payload.
        const std::uint64_t len = r.end - start;
        start = r.end;
        if (r.kind == 'v' && freed < dropBytes) {
            freed += len;
            ++dropped;
            continue;
        }
        outText += r.kind;
        outText += ' ' + std::to_string(r.seq) + ' ' + r.payload + '\n';
        ++kept;
        if (outText.size() > (1u << 20)) {
            if (!writeAll(out, outText.data(), outText.size())) break;
            outText.clear();
        }
    }
    // Flushed before the rename, so the name does not come to stand for a file whose data is not
    // on disk yet.
    bool ok = writeAll(out, outText.data(), outText.size()) && ::fdatasync(out) == 0;
    ::close(out);
    if (!ok || ::rename(tmp.c_str(), path_.c_str()) != 0) {
        error = sys(tmp);
        ::unlink(tmp.c_str());
        read_ = acked_;
        resetBuffer();
        return false;
    }
    syncDir(dir_);
    // The lock stays with the old descriptor's file until it is closed: take it on the new
    // one first.
    const int fd = ::open(path_.c_str(), O_RDWR | O_APPEND | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0 || ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        error = sys(path_);
        if (fd >= 0) ::close(fd);
        return false;
    }
    ::close(fd_);
    fd_ = fd;
    struct stat st {};
    ::fstat(fd_, &st);
    gen_ = newGen;
    header_ = newHeader;
    size_ = static_cast<std::uint64_t>(st.st_size);
    acked_ = read_ = header_;
    pending_ = kept;
    resetBuffer();
    // The new offset can equal the old one, for example 18 in both generations, and writePos()
    // would then skip the write the new generation needs.
    syncedAcked_ = ~0ull;
    return writePos(error);
}

std::uint64_t Spool::enforceBound(std::string& error) {
    if (fd_ < 0) return 0;
    std::uint64_t dropped = 0;
    if (undeliveredBytes() > maxBytes_) {
        // Cuts to three quarters of the limit, so the next few records do not force another
        // rewrite. With a limit of 1000 and 1200 bytes undelivered, the target is 750 and at least
        // 450 bytes of values go, if there are that many.
        const std::uint64_t target = maxBytes_ - maxBytes_ / 4;
        if (!rewriteLive(undeliveredBytes() - target, dropped, error)) return 0;
    } else if (acked_ - header_ > (4u << 20) && read_ == acked_) {
        // A file never all delivered at a sync (steady traffic) is cut back here.
        rewriteLive(0, dropped, error);
    }
    return dropped;
}

} // namespace publish
