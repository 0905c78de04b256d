// Where the tests find the source tree (fixtures, the panel file) and the build tree.
#pragma once

#include <string>

namespace testpaths {
std::string sourceDir(); // KORVANT_SOURCE_DIR, set by CTest
std::string buildDir();  // KORVANT_BUILD_DIR, set by CTest
std::string panelFile(); // resources/KORVANTScopeV301.ui of the source tree
// A fresh, empty directory under the system's temporary directory, removed at exit.
std::string tempDir();
} // namespace testpaths
