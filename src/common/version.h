// The programs' version text.
#pragma once

#include <string>

std::string VersionText();
