/*
 * Resolves test paths from environment variables and hands out temporary directories. A missing or
 * empty variable throws. Created directories are recorded in one shared list, whose destructor
 * deletes them at normal exit.
 */
#include "test_paths.h"

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <unistd.h>
#include <vector>

namespace testpaths {
namespace {
std::string fromEnv(const char* name) {
    const char* v = std::getenv(name);
    if (!v || !*v) throw std::runtime_error(std::string(name) + " is not set; run through ctest");
    return v;
}

struct TempDirs {
    std::vector<std::filesystem::path> dirs;
    ~TempDirs() {
        // With an error code, remove_all does not throw on a failed removal, so the loop goes on.
        std::error_code ec;
        for (auto& d : dirs) std::filesystem::remove_all(d, ec);
    }
};
TempDirs& temps() {
    static TempDirs t;
    return t;
}
} // namespace

std::string sourceDir() {
    return fromEnv("KORVANT_SOURCE_DIR");
}
std::string buildDir() {
    return fromEnv("KORVANT_BUILD_DIR");
}
std::string panelFile() {
    return sourceDir() + "/resources/KORVANTScopeV301.ui";
}

std::string tempDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "korvant-test-XXXXXX").string();
    // mkdtemp overwrites the XXXXXX in place, so it needs a writable, null-terminated copy.
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    if (!mkdtemp(buf.data())) throw std::runtime_error("mkdtemp failed");
    temps().dirs.emplace_back(buf.data());
    return buf.data();
}
} // namespace testpaths
