/*
 * Gives the version text as one line, newline included.
 */
#include "common/version.h"

std::string VersionText() {
    return "KORVANT-Scope Version 3.01\n";
}
