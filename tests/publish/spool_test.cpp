// The spool: order, delivery across connections and runs, a kill, the bound.
#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "publish/spool.h"
#include "test_paths.h"

using publish::Spool;

namespace {

// Takes records until next() finds none and turns each into one string: kind, seq and payload run
// together, so value 2 with payload {"n": 2} reads v2{"n": 2}. With ack set, each record is
// acknowledged up to its end before the next is taken, which leaves nothing pending.
std::vector<std::string> drain(Spool& s, bool ack = true) {
    std::vector<std::string> out;
    Spool::Record r;
    while (s.next(r)) {
        out.push_back(std::string(1, r.kind) + std::to_string(r.seq) + r.payload);
        if (ack) s.ack(r.end, 1);
    }
    return out;
}

// The payload repeats the seq, so a record whose payload got mixed up with another's shows in a
// comparison. A failed append ends only this helper; the calling test runs on, marked as failed.
void add(Spool& s, char kind, std::uint64_t seq) {
    std::string error;
    ASSERT_TRUE(s.append(kind, seq, "{\"n\": " + std::to_string(seq) + "}", error)) << error;
}

// A path that cannot be examined counts as 0 bytes.
std::uint64_t fileSize(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
}

} // namespace

TEST(PublishSpool, InOrderAndWhatWasNotTakenGoesAgain) {
    // The test does not create a/b itself, so open() has to cope with a nested directory that is
    // not there yet.
    const std::string dir = testpaths::tempDir() + "/a/b";
    Spool s;
    std::string error;
    ASSERT_TRUE(s.open(dir, "left", 1 << 20, error)) << error;
    for (int i = 1; i <= 3; ++i) add(s, 'v', i);
    add(s, 'e', 0);
    Spool::Record r1, r2;
    ASSERT_TRUE(s.next(r1));
    ASSERT_TRUE(s.next(r2));
    EXPECT_EQ(r1.seq, 1u);
    EXPECT_EQ(r2.payload, "{\"n\": 2}");
    s.ack(r1.end, 1); // r2 was sent, not taken: the connection ends
    // rewind() goes back to the first record without an acknowledgement. Records 1 and 2 were read
    // but only 1 was acknowledged, so 2 comes again, followed by the never read 3 and the event.
    s.rewind();
    EXPECT_EQ(drain(s), (std::vector<std::string>{"v2{\"n\": 2}", "v3{\"n\": 3}", "e0{\"n\": 0}"}));
    EXPECT_EQ(s.pending(), 0u);
    EXPECT_FALSE(s.hasUnsent());
}

TEST(PublishSpool, ANextRunDeliversTheRestAndGoesOnWithTheSeq) {
    const std::string dir = testpaths::tempDir();
    std::string error;
    {
        // The scope ends the first run: its Spool must be gone before the second open, because a
        // spool still held by one object refuses another.
        Spool s;
        ASSERT_TRUE(s.open(dir, "x", 1 << 20, error)) << error;
        for (int i = 1; i <= 5; ++i) add(s, 'v', i);
        Spool::Record r;
        ASSERT_TRUE(s.next(r));
        s.ack(r.end, 1);
        ASSERT_TRUE(s.sync(error)) << error;
    }
    Spool s;
    ASSERT_TRUE(s.open(dir, "x", 1 << 20, error)) << error;
    // Five appended less one acknowledged leaves four, while the last seq counts all five.
    EXPECT_EQ(s.pending(), 4u);
    EXPECT_EQ(s.lastSeq(), 5u);
    EXPECT_EQ(drain(s).front(), "v2{\"n\": 2}");
    // All delivered: the file is cut back to its header, the seq is remembered.
    ASSERT_TRUE(s.sync(error));
    // The five payloads alone take 40 bytes, so a size below 30 proves that the records are gone.
    EXPECT_LT(fileSize(s.path()), 30u);
    s.close();
    ASSERT_TRUE(s.open(dir, "x", 1 << 20, error)) << error;
    // No record is left in the file to read a seq from, so the 5 has to come from what was stored
    // beside the records.
    EXPECT_EQ(s.lastSeq(), 5u);
    EXPECT_EQ(s.pending(), 0u);
}

TEST(PublishSpool, AKilledWriterLosesNothingAndACutRecordIsDropped) {
    const std::string dir = testpaths::tempDir();
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // The child leaves through _exit or a signal, so it never runs the rest of the test
        // program. Codes 3, 4 and 5 tell a failed open, a failed append and a kill that did not
        // happen apart in the message below.
        Spool s;
        std::string error;
        if (!s.open(dir, "k", 1 << 20, error)) _exit(3);
        for (int i = 1; i <= 100; ++i)
            if (!s.append('v', static_cast<std::uint64_t>(i), "{}", error)) _exit(4);
        ::raise(SIGKILL); // no sync, no close
        _exit(5);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status)) << "child exit " << WEXITSTATUS(status);
    // A record cut short, as a kill in the middle of a write would leave it.
    std::ofstream(dir + "/k.spool", std::ios::app) << "v 101 {\"cut";
    Spool s;
    std::string error;
    ASSERT_TRUE(s.open(dir, "k", 1 << 20, error)) << error;
    const std::vector<std::string> got = drain(s);
    // The 100 whole records survive although sync() was never called; the cut one with seq 101 is
    // neither delivered nor counted in lastSeq().
    ASSERT_EQ(got.size(), 100u);
    for (int i = 0; i < 100; ++i) EXPECT_EQ(got[i], "v" + std::to_string(i + 1) + "{}");
    EXPECT_EQ(s.lastSeq(), 100u);
    // Seq 101 is used again on purpose: had the cut tail stayed in the file, the new record would
    // be joined to it and not read back whole.
    add(s, 'v', 101);
    EXPECT_EQ(drain(s), (std::vector<std::string>{"v101{\"n\": 101}"}));
}

TEST(PublishSpool, TheBoundDropsTheOldestValuesAndKeepsEvents) {
    const std::string dir = testpaths::tempDir();
    Spool s;
    std::string error;
    ASSERT_TRUE(s.open(dir, "b", 1000, error)) << error;
    add(s, 'e', 0);
    for (int i = 1; i <= 100; ++i) add(s, 'v', i); // about 15 bytes each
    // append() lets the spool grow past its bound; only enforceBound() brings it back.
    ASSERT_GT(s.undeliveredBytes(), 1000u);
    const std::uint64_t dropped = s.enforceBound(error);
    EXPECT_TRUE(error.empty()) << error;
    EXPECT_GT(dropped, 0u);
    EXPECT_LE(s.undeliveredBytes(), 1000u);
    // 101 is one event plus 100 values.
    EXPECT_EQ(s.pending(), 101 - dropped);
    const std::vector<std::string> got = drain(s);
    ASSERT_EQ(got.size(), 101 - dropped);
    EXPECT_EQ(got[0], "e0{\"n\": 0}");
    // Values go oldest first, so the first one kept follows the last one dropped: with 40 dropped
    // it would be v41. The event is older than all of them and still comes first.
    EXPECT_EQ(got[1],
              "v" + std::to_string(dropped + 1) + "{\"n\": " + std::to_string(dropped + 1) + "}");
    EXPECT_EQ(got.back(), "v100{\"n\": 100}");
    // The rewritten file is what a next run finds.
    ASSERT_TRUE(s.sync(error));
    s.close();
    ASSERT_TRUE(s.open(dir, "b", 1000, error)) << error;
    EXPECT_EQ(s.pending(), 0u);
    EXPECT_EQ(s.lastSeq(), 100u);
}

TEST(PublishSpool, RewrittenFileAndAnOldPositionAgree) {
    // A rewrite followed by a crash before the position is written: the old position is of
    // another generation and is not applied to the new file.
    const std::string dir = testpaths::tempDir();
    std::string error;
    {
        Spool s;
        ASSERT_TRUE(s.open(dir, "g", 400, error)) << error;
        for (int i = 1; i <= 60; ++i) add(s, 'v', i);
        ASSERT_TRUE(s.sync(error));
        ASSERT_GT(s.enforceBound(error), 0u);
    }
    std::ofstream(dir + "/g.pos") << "1 40 60\n";
    Spool s;
    ASSERT_TRUE(s.open(dir, "g", 400, error)) << error;
    const std::vector<std::string> got = drain(s);
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got.back(), "v60{\"n\": 60}");
    // Checks for gaps: if the first record left is v25, then 60 - 25 + 1 = 36 records must follow
    // one another. substr(1) skips the kind, and stoul stops at the brace of the payload.
    EXPECT_EQ(got.size(), s.lastSeq() - std::stoul(got.front().substr(1)) + 1);
}

TEST(PublishSpool, OnePublisherPerSpoolAndOnlySpoolFiles) {
    const std::string dir = testpaths::tempDir();
    Spool a, b;
    std::string error;
    ASSERT_TRUE(a.open(dir, "s", 1 << 20, error)) << error;
    // The lock holds between two objects of one process too, for as long as the first stays open.
    EXPECT_FALSE(b.open(dir, "s", 1 << 20, error));
    EXPECT_EQ(error, dir + "/s.spool: in use by another publisher");
    // The temporary stream is closed at the end of the statement, so the text is on file before
    // open() reads it.
    std::ofstream(dir + "/t.spool") << "hello\n";
    EXPECT_FALSE(b.open(dir, "t", 1 << 20, error));
    EXPECT_NE(error.find("not a spool file"), std::string::npos) << error;
    std::ofstream(dir + "/plainfile") << "x";
    // A regular file stands where the directory should be; the message has to name it.
    EXPECT_FALSE(b.open(dir + "/plainfile", "u", 1 << 20, error));
    EXPECT_NE(error.find("plainfile"), std::string::npos) << error;
}
