// Checked file access on its own: limits that hold whatever the size says, kinds of path
// refused without waiting and left as they are, whole-file writes that keep the old file's
// mode, its link and its folder clean.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/checked_file.h"
#include "process.h"
#include "test_paths.h"

namespace fs = std::filesystem;

namespace {

// stat follows symbolic links, so a link reports its target's mode. The mask 07777 keeps the
// permission, set-ID and sticky bits and drops the file type bits that share st_mode.
unsigned modeOf(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
}

// Counts the names directly in dir, without descending. The iterator leaves out "." and "..", so
// one leftover temporary file raises the result by exactly one.
std::size_t entries(const std::string& dir) {
    std::size_t n = 0;
    for (const auto& e : fs::directory_iterator(dir)) n += e.path().empty() ? 0 : 1;
    return n;
}

TEST(CheckedFile, ReadsUpToItsLimitAndNoFurther) {
    const std::string dir = testpaths::tempDir();
    const std::string path = dir + "/f.txt";
    testproc::writeFile(path, std::string(1024, 'a'));
    std::string text, error;
    EXPECT_TRUE(platform::ReadWholeFile(path, 1024, &text, &error)) << error;
    EXPECT_EQ(text.size(), 1024u);
    // The limit is inclusive: 1024 bytes pass at 1024 and fail at 1023.
    EXPECT_FALSE(platform::ReadWholeFile(path, 1023, &text, &error));
    EXPECT_EQ(error, "it is larger than 1023 bytes");
    // A file that says it is empty and is not: the limit holds on what is read.
    EXPECT_TRUE(platform::ReadWholeFile("/proc/self/status", 1 << 20, &text, &error)) << error;
    EXPECT_NE(text.find("Pid:"), std::string::npos);
    EXPECT_FALSE(platform::ReadWholeFile("/proc/self/status", 16, &text, &error));
    EXPECT_EQ(error, "it is larger than 16 bytes");
}

TEST(CheckedFile, RefusesWhatIsNoRegularFileWithoutWaiting) {
    const std::string dir = testpaths::tempDir();
    const std::string fifo = dir + "/fifo";
    // No process opens the other end, so an open that waits for a partner would hang the test here
    // instead of failing it.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
    const struct {
        std::string path;
        const char* why;
    } cases[] = {
        {fifo, "it is a named pipe"},
        {"/dev/zero", "it is a device"},
        {dir, "it is a folder"},
        {dir + "/missing", "No such file or directory"},
    };
    for (const auto& c : cases) {
        // The string starts with known text because a refused read must leave the caller's string
        // as it was.
        std::string text = "kept", error;
        EXPECT_FALSE(platform::ReadWholeFile(c.path, 1 << 20, &text, &error)) << c.path;
        EXPECT_EQ(error, c.why) << c.path;
        EXPECT_EQ(text, "kept");
        // ReplaceFileContent creates a file that is missing, so the refusals below do not apply to
        // this case.
        if (c.path.find("missing") != std::string::npos) continue;
        // For writing, /dev/null takes the place of /dev/zero. Both are character devices, so the
        // expected message stays the same.
        EXPECT_EQ(
            platform::OpenOutputFile(c.path == "/dev/zero" ? "/dev/null" : c.path, false, &error),
            -1)
            << c.path;
        EXPECT_EQ(error, c.why) << c.path;
        EXPECT_FALSE(platform::ReplaceFileContent(c.path == "/dev/zero" ? "/dev/null" : c.path,
                                                  "new", &error));
        EXPECT_EQ(error, c.why) << c.path;
    }
    // lstat looks at the path itself, so these checks would notice a regular file renamed over the
    // pipe or the device.
    struct stat st {};
    ASSERT_EQ(::lstat(fifo.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    ASSERT_EQ(::lstat("/dev/null", &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode));
    EXPECT_EQ(entries(dir), 1u); // the pipe, and no temporary file
}

TEST(CheckedFile, ReplacingKeepsTheModeTheLinkAndTheFolderClean) {
    const std::string dir = testpaths::tempDir();
    const std::string file = dir + "/data.csv", link = dir + "/link.csv";
    testproc::writeFile(file, "old\n");
    ASSERT_EQ(::chmod(file.c_str(), 0640), 0);
    // The target is relative, so it resolves against the link's own folder and not the working
    // directory.
    fs::create_symlink("data.csv", link);
    std::string error;
    ASSERT_TRUE(platform::ReplaceFileContent(link, "new\n", &error)) << error;
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(testproc::readFile(file), "new\n");
    EXPECT_EQ(modeOf(file), 0640u);
    // data.csv and link.csv; a third name would be a leftover temporary file.
    EXPECT_EQ(entries(dir), 2u);

    // A new file gets what the umask leaves of rw-rw-rw-.
    const mode_t mask = ::umask(027);
    // 0666 without the bits of 027 is 0640. The common umask 022 would give 0644, so the result
    // shows that the umask set here was applied.
    ASSERT_TRUE(platform::ReplaceFileContent(dir + "/new.csv", "x", &error)) << error;
    ::umask(mask);
    EXPECT_EQ(modeOf(dir + "/new.csv"), 0640u);

    fs::create_symlink("nowhere.csv", dir + "/dangling.csv");
    EXPECT_FALSE(platform::ReplaceFileContent(dir + "/dangling.csv", "x", &error));
    EXPECT_EQ(error, "it is a symbolic link to nothing");
    EXPECT_FALSE(fs::exists(dir + "/nowhere.csv"));
}

// Up to the 4095 bytes Linux opens; the temporary file beside it has a short name.
TEST(CheckedFile, APathNearTheLimitIsWritten) {
    std::string dir = testpaths::tempDir();
    while (dir.size() < 3800) dir += "/" + std::string(200, 'p');
    fs::create_directories(dir);
    // A slash and 4090 - dir.size() further bytes make the path 4091 bytes long, whatever the
    // length of the temporary folder. The ten bytes added below make 4101, which is past the
    // limit.
    const std::string path = dir + "/" + std::string(4090 - dir.size(), 'n');
    ASSERT_LT(path.size(), platform::kMaxPathBytes);
    std::string error;
    ASSERT_TRUE(platform::ReplaceFileContent(path, "long\n", &error)) << error;
    EXPECT_EQ(testproc::readFile(path), "long\n");
    EXPECT_EQ(entries(dir), 1u);
    EXPECT_FALSE(platform::ReplaceFileContent(path + std::string(10, 'x'), "x", &error));
    EXPECT_EQ(error, "File name too long");
}

TEST(CheckedFile, AnOutputIsEmptiedOnlyOnceItIsARegularFile) {
    const std::string dir = testpaths::tempDir();
    const std::string path = dir + "/log.csv";
    testproc::writeFile(path, "old rows\n");
    std::string error;
    // With true the old rows stay and writes land after them. With false, further down, the open
    // alone empties the file, before anything is written. The caller closes the descriptor in both
    // cases.
    int fd = platform::OpenOutputFile(path, true, &error);
    ASSERT_GE(fd, 0) << error;
    EXPECT_TRUE(platform::WriteAllTo(fd, "more\n", &error));
    ::close(fd);
    EXPECT_EQ(testproc::readFile(path), "old rows\nmore\n");
    fd = platform::OpenOutputFile(path, false, &error);
    ASSERT_GE(fd, 0) << error;
    ::close(fd);
    EXPECT_EQ(testproc::readFile(path), "");
}

TEST(CheckedFile, LineLengths) {
    std::string error;
    EXPECT_TRUE(platform::CheckLineLengths("abc\nde\n", 3, &error));
    EXPECT_TRUE(platform::CheckLineLengths("", 0, &error));
    // The last line counts although no newline ends it. The newline itself is not counted, which
    // is why "abc" passes at 3 above.
    EXPECT_FALSE(platform::CheckLineLengths("abc\nabcd", 3, &error));
    EXPECT_EQ(error, "line 2 is longer than 3 bytes");
    // A limit of 1024 is worded as 1 KiB, while smaller ones such as 3 are given in bytes.
    EXPECT_FALSE(platform::CheckLineLengths(std::string(2048, 'x'), 1024, &error));
    EXPECT_EQ(error, "line 1 is longer than 1 KiB");
}

} // namespace
