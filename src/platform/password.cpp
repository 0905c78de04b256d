/*
 * Turns passwords into storable PBKDF2 text, checks a password against such text, and reads a
 * password from standard input. Hashing and checking go through the same key derivation: the
 * scheme name, iteration count and salt written by one are parsed back by the other to repeat the
 * computation. Nothing is kept between calls, and reading does not depend on hashing.
 */
#include "platform/password.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QPasswordDigestor>
#include <QRandomGenerator>
#include <QStringList>
#include <cstdio>
#include <iostream>
#include <termios.h>
#include <unistd.h>

namespace platform {
namespace {
constexpr int kSaltBytes = 16;
// Also the exact decoded length a stored hash must have, so a change here makes hashes stored
// earlier fail to match.
constexpr int kHashBytes = 32;
constexpr const char* kScheme = "pbkdf2-sha256";
} // namespace

std::string Pbkdf2Sha256(const std::string& password, const std::string& salt, int iterations,
                         int length) {
    const QByteArray key = QPasswordDigestor::deriveKeyPbkdf2(
        QCryptographicHash::Sha256, QByteArray::fromStdString(password),
        QByteArray::fromStdString(salt), iterations, static_cast<quint64>(length));
    return key.toStdString();
}

std::string HashPassword(const std::string& password, int iterations) {
    QByteArray salt(kSaltBytes, '\0');
    QRandomGenerator::system()->generate(salt.begin(), salt.end());
    const std::string key = Pbkdf2Sha256(password, salt.toStdString(), iterations, kHashBytes);
    // Base64 has no '$', so splitting on it gives back exactly four fields. With 600000 iterations
    // the text is 13 + 1 + 6 + 1 + 24 + 1 + 44 = 90 characters.
    return std::string(kScheme) + "$" + std::to_string(iterations) + "$" +
           salt.toBase64().toStdString() + "$" +
           QByteArray::fromStdString(key).toBase64().toStdString();
}

bool PasswordMatches(const std::string& password, const std::string& stored) {
    const QStringList fields = QString::fromStdString(stored).split(QLatin1Char('$'));
    if (fields.size() != 4 || fields[0] != QLatin1String(kScheme)) return false;
    bool ok = false;
    const int iterations = fields[1].toInt(&ok);
    // Bounded, so that a settings file cannot make a check take hours.
    if (!ok || iterations < 1 || iterations > 10'000'000) return false;
    const auto salt = QByteArray::fromBase64Encoding(fields[2].toLatin1(),
                                                     QByteArray::AbortOnBase64DecodingErrors);
    const auto hash = QByteArray::fromBase64Encoding(fields[3].toLatin1(),
                                                     QByteArray::AbortOnBase64DecodingErrors);
    // The length test also keeps the comparison loop below inside the decoded hash.
    if (!salt || !hash || salt.decoded.isEmpty() || hash.decoded.size() != kHashBytes) return false;
    const std::string key =
        Pbkdf2Sha256(password, salt.decoded.toStdString(), iterations, kHashBytes);
    // Collects the differing bits of every byte and stops nowhere early, so the time taken does
    // not show where the first mismatch is.
    unsigned char diff = 0;
    for (int i = 0; i < kHashBytes; ++i)
        diff |= static_cast<unsigned char>(key[static_cast<std::size_t>(i)] ^ hash.decoded[i]);
    return diff == 0;
}

bool InputIsTerminal() {
    return isatty(STDIN_FILENO) == 1;
}

bool ReadPassword(const char* prompt, std::string* password) {
    password->clear();
    if (!InputIsTerminal()) {
        if (!std::getline(std::cin, *password)) return false;
        // Input with CRLF line ends leaves the '\r' behind, which would otherwise count as part of
        // the password.
        if (!password->empty() && password->back() == '\r') password->pop_back();
        return true;
    }
    std::fputs(prompt, stderr);
    std::fflush(stderr);
    termios saved{};
    const bool haveTerm = tcgetattr(STDIN_FILENO, &saved) == 0;
    if (haveTerm) {
        termios quiet = saved;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        // With ECHO off, ECHONL still shows the Enter key's newline, so later output starts on a
        // fresh line.
        quiet.c_lflag |= ECHONL;
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
    }
    const bool got = static_cast<bool>(std::getline(std::cin, *password));
    // Runs before the result is looked at, so echo comes back after a failed read too.
    if (haveTerm) tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
    return got;
}

} // namespace platform
