// A file read in large blocks, line by line, with the line numbers the
// messages name. CR LF, LF and a CR alone (older spreadsheets) end a line.
// Memory and time stay bounded: a line longer than kMaxLine is handed out
// cut, marked so, and nothing after it is read (/dev/zero has no line end
// to read past to).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "runtime/file.h"

namespace kw::exchange {

class Input {
 public:
  static constexpr std::size_t kMaxLine = 1u << 20;  // bytes of one line, 1 MiB

  // The file from its start, in order.
  explicit Input(File& f) : f_(&f) {}
  // Text held in memory.
  explicit Input(std::string text) : buf_(std::move(text)), len_(buf_.size()) {}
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
  // The bytes read but not yet handed out, a block read first when there
  // are none (to tell a file's format by its start); empty at the end.
  std::string_view ahead() {
    if (at_ == len_) fill();
    return std::string_view(buf_).substr(at_, len_ - at_);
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
  int error() const { return error_; }  // errno of the read that failed

 private:
  static constexpr std::size_t kBlock = 1u << 20;
  bool fill();
  File* f_ = nullptr;
  uint64_t off_ = 0;  // of the file, read so far
  std::string buf_;
  std::size_t at_ = 0, len_ = 0;
  bool failed_ = false;
  int error_ = 0;
  bool stopped_ = false;
};

}  // namespace kw::exchange
