// An X server of its own for a test: Xvfb on the first free display, ended by its PID.
#pragma once

#include <optional>
#include <string>

#include "process.h"

namespace testproc {

class Xvfb {
  public:
    // A screen of width x height at 24 bits. Throws when Xvfb cannot start (with what to
    // install when it is missing).
    Xvfb(int width, int height);
    ~Xvfb();
    Xvfb(const Xvfb&) = delete;
    Xvfb& operator=(const Xvfb&) = delete;
    const std::string& display() const { return display_; } // ":N"

  private:
    Child server_;
    std::string display_;
};

// Sets an environment variable for the life of the object (nullptr: unsets it).
class EnvFor {
  public:
    EnvFor(const char* name, const char* value);
    ~EnvFor();
    EnvFor(const EnvFor&) = delete;
    EnvFor& operator=(const EnvFor&) = delete;

  private:
    const char* name_;
    std::optional<std::string> old_;
};

// Runs a program to its end and returns its standard output ("" when it fails).
std::string output(const std::vector<std::string>& argv, double seconds = 20);

} // namespace testproc
