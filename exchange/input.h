// A file read in large blocks, line by line, with the line numbers the
// messages name. Memory stays bounded: a line longer than the limit is
// handed out cut, and marked so.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace kw::exchange {

class Input {
 public:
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
  // The next line without its CR LF or LF; false at the end. A line over
  // max bytes is cut there and long is set (the rest is read past).
  bool line(std::string& out, std::size_t max, bool& long_line);
  bool failed() const { return failed_; }

 private:
  bool fill();
  std::FILE* f_;
  std::string buf_ = std::string(1 << 20, '\0');
  std::size_t at_ = 0, len_ = 0;
  bool failed_ = false;
};

}  // namespace kw::exchange
