// Files that grow by whole lines, and files replaced in one step.
#include "test_paths.h"

#include "platform/linefile.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/resource.h>

namespace {

// Checks what two ways of writing leave on disk: LineFile, which collects lines until they are
// flushed, and WriteWholeFile, which replaces a file. The result is read back through slurp, which
// opens the file separately and so sees only what has really been written. FileSizeLimit makes a
// write fail at a chosen byte for the length of a scope, which lets the tests look at the state
// after a failure.
std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Lowers the file size limit of the whole process and restores it on leaving the scope. Every file
// the process writes is affected meanwhile, so the scope should hold only the write that is to
// fail. A write past the limit raises SIGXFSZ, which ends the process unless it is ignored or
// handled.
class FileSizeLimit {
  public:
    explicit FileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &old_);
        rlimit limit = old_;
        // Only the soft limit changes; with the hard limit untouched, the destructor may raise it
        // again without privileges.
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit() { setrlimit(RLIMIT_FSIZE, &old_); }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

  private:
    rlimit old_{};
};

TEST(LineFile, LinesReachTheFileOnlyWhenFlushed) {
    const std::string path = testpaths::tempDir() + "/a.txt";
    platform::LineFile f;
    std::string error;
    ASSERT_TRUE(f.open(path, &error)) << error;
    f.append("one\ntwo\n");
    EXPECT_EQ(slurp(path), "");
    // Pending counts bytes, newlines included: 4 for each of the two lines.
    EXPECT_EQ(f.pending(), 8u);
    ASSERT_TRUE(f.flush(&error));
    EXPECT_EQ(slurp(path), "one\ntwo\n");
    EXPECT_EQ(f.lines(), 2u);
    // This line is never flushed explicitly, so its arrival shows that close writes what is
    // pending.
    f.append("three\n");
    ASSERT_TRUE(f.close(&error));
    EXPECT_EQ(slurp(path), "one\ntwo\nthree\n");
    EXPECT_FALSE(f.isOpen());
}

// The limit ends the write inside the third line: that part is taken back.
TEST(LineFile, ARefusingDiskCutsTheFileBackToItsLastWholeLineAndSaysWhy) {
    const std::string path = testpaths::tempDir() + "/b.txt";
    platform::LineFile f;
    std::string error;
    ASSERT_TRUE(f.open(path, &error)) << error; // also keeps SIGXFSZ from killing us
    {
        // Each line takes 10 bytes, so 25 bytes admit two lines and half of the third; cutting
        // back leaves 20.
        const FileSizeLimit limit(25);
        f.append("123456789\n123456789\n123456789\n");
        EXPECT_FALSE(f.flush(&error));
    }
    EXPECT_EQ(error, "File too large");
    EXPECT_FALSE(f.isOpen());
    EXPECT_EQ(slurp(path), "123456789\n123456789\n");
    EXPECT_EQ(f.lines(), 2u);
    EXPECT_EQ(f.written(), 20u);
    // std::signal returns the previous handler, which tells whether SIGXFSZ was already being
    // ignored.
    EXPECT_EQ(std::signal(SIGXFSZ, SIG_IGN), SIG_IGN);
}

TEST(LineFile, AFileThatCannotBeCreatedSaysWhy) {
    platform::LineFile f;
    std::string error;
    EXPECT_FALSE(f.open(testpaths::tempDir() + "/no-dir/c.txt", &error));
    EXPECT_EQ(error, "No such file or directory");
}

TEST(WholeFile, AFailedReplacementKeepsTheOldFile) {
    const std::string dir = testpaths::tempDir();
    const std::string path = dir + "/d.txt";
    // The temporary stream closes at the end of this statement, so the old text is on disk before
    // the replacement starts.
    std::ofstream(path) << "old\n";
    std::string error;
    ASSERT_TRUE(platform::WriteWholeFile(path, "new\n", &error)) << error;
    EXPECT_EQ(slurp(path), "new\n");
    {
        const FileSizeLimit limit(8);
        EXPECT_FALSE(platform::WriteWholeFile(path, std::string(64, 'x'), &error));
    }
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(slurp(path), "new\n");
    // One directory entry means that neither replacement, the successful or the failed one, left a
    // second file behind.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir),
                            std::filesystem::directory_iterator()),
              1);
}

} // namespace
