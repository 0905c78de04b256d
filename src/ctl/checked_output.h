// Standard output that remembers why it could not be written (a full disk, /dev/full, a
// file-size limit), so that korvant-ctl reports it instead of ending as if all was said.
#pragma once

#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstring>
#include <streambuf>
#include <string>
#include <unistd.h>

namespace ctl {

class CheckedOutput final : public std::streambuf {
  public:
    explicit CheckedOutput(int fd) : fd_(fd) { setp(buffer_, buffer_ + sizeof buffer_); }
    ~CheckedOutput() override { sync(); }
    CheckedOutput(const CheckedOutput&) = delete;
    CheckedOutput& operator=(const CheckedOutput&) = delete;

    // 0 while every byte went out; else the first error.
    int error() const { return error_; }
    std::string errorText() const { return std::strerror(error_); }

    // Ends as a closed pipe ends a program that writes to it: quietly, by SIGPIPE.
    void endOnClosedPipe() const {
        if (error_ != EPIPE) return;
        std::signal(SIGPIPE, SIG_DFL);
        std::raise(SIGPIPE);
    }

  protected:
    int_type overflow(int_type c) override {
        if (sync() != 0) return traits_type::eof();
        if (!traits_type::eq_int_type(c, traits_type::eof())) {
            *pptr() = traits_type::to_char_type(c);
            pbump(1);
        }
        return traits_type::not_eof(c);
    }

    int sync() override {
        const char* p = pbase();
        const char* end = pptr();
        setp(buffer_, buffer_ + sizeof buffer_);
        if (error_ != 0) return -1;
        while (p < end) {
            const ssize_t n = ::write(fd_, p, static_cast<std::size_t>(end - p));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                error_ = n < 0 ? errno : ENOSPC;
                return -1;
            }
            p += n;
        }
        return 0;
    }

  private:
    int fd_;
    int error_ = 0;
    char buffer_[4096];
};

} // namespace ctl
