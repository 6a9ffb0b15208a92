/*
 * Hands out a file or a text in memory line by line from one buffer. line() scans the unread bytes
 * and has fill() replace them with the next block when they run out, so a line may span blocks.
 * After the end or a failed read, no further read is tried.
 */
#include "exchange/input.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace kw::exchange {

bool Input::fill() {
  if (!f_) return false;
  buf_.resize(kBlock);
  const int64_t got = f_->read_at(off_, buf_.data(), buf_.size());
  at_ = 0;
  len_ = got > 0 ? static_cast<std::size_t>(got) : 0;
  if (len_ == 0) {
    if (got < 0) failed_ = true, error_ = errno;
    f_ = nullptr;
    return false;
  }
  off_ += len_;
  return true;
}

bool Input::line(std::string& out, bool& long_line) {
  out.clear();
  long_line = false;
  bool any = false;
  std::size_t total = 0;
  for (;;) {
    if (at_ == len_ && !fill()) {
      if (!any || failed_) return false;  // a line cut off by a failed read is none
      break;
    }
    any = true;
    const char* start = buf_.data() + at_;
    const char* end = buf_.data() + len_;
    const char* eol = std::find_if(start, end, [](char c) { return c == '\n' || c == '\r'; });
    std::size_t n = static_cast<std::size_t>(eol - start);
    if (out.size() < kMaxLine) out.append(start, std::min(n, kMaxLine - out.size()));
    total += n;
    at_ += n;
    if (total > kMaxLine) {
      long_line = true;
      stop();
      return true;
    }
    if (eol != end) {
      ++at_;
      // *eol must be read before peek() is called, which may refill the buffer that eol points
      // into.
      if (*eol == '\r' && peek() == '\n') ++at_;  // CR LF
      break;
    }
  }
  return true;
}

}  // namespace kw::exchange
