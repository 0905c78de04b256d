// The engineer's password, kept only as a salted PBKDF2-HMAC-SHA256 hash:
// "pbkdf2-sha256$ITERATIONS$SALT$HASH" with salt and hash in base64. Plain C++.
#pragma once

#include <string>

namespace platform {

constexpr int kPasswordIterations = 600000;

// A hash of `password` under a fresh random salt.
std::string HashPassword(const std::string& password, int iterations = kPasswordIterations);
// Whether `password` gives `stored` (compared in constant time). False for a text that is no
// such hash.
bool PasswordMatches(const std::string& password, const std::string& stored);
// PBKDF2-HMAC-SHA256 itself, `length` bytes (for the known test vectors).
std::string Pbkdf2Sha256(const std::string& password, const std::string& salt, int iterations,
                         int length);

// Reads a password from the terminal without echo (the prompt goes to the terminal), or one
// line from standard input when that is no terminal. False at the end of input.
bool ReadPassword(const char* prompt, std::string* password);
// Whether standard input is a terminal.
bool InputIsTerminal();

} // namespace platform
