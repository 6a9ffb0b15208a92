// A file read in large blocks, line by line, with the line numbers the
// messages name. CR LF, LF and a CR alone (older spreadsheets) end a line.
// Memory and time stay bounded: a line longer than kMaxLine is handed out
// cut, marked so, and nothing after it is read (/dev/zero has no line end
// to read past to).
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace kw::exchange {

class Input {
 public:
  static constexpr std::size_t kMaxLine = 1u << 20;  // bytes of one line, 1 MiB

  explicit Input(std::FILE* f) : f_(f) {}
  // The next byte, or -1 at the end (a read error counts as the end and is
  // told by failed()).
  int get() {
    if (at_ == len_ && !fill()) return -1;
    return static_cast<unsigned char>(buf_[at_++]);
  }
  int peek() {
    if (at_ == len_ && !fill()) return -1;
    return static_cast<unsigned char>(buf_[at_]);
  }
  // The next line without its line end; false at the end. A line over
  // kMaxLine bytes is cut there, long_line set, and the input stopped.
  bool line(std::string& out, bool& long_line);
  // Nothing more is read: what follows counts as the end.
  void stop() {
    f_ = nullptr;
    at_ = len_ = 0;
    stopped_ = true;
  }
  // Whether the end came from stop() rather than from the file.
  bool stopped() const { return stopped_; }
  bool failed() const { return failed_; }

 private:
  bool fill();
  std::FILE* f_;
  std::string buf_ = std::string(1 << 20, '\0');
  std::size_t at_ = 0, len_ = 0;
  bool failed_ = false;
  bool stopped_ = false;
};

}  // namespace kw::exchange
