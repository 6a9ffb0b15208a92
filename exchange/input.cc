#include "exchange/input.h"

#include <algorithm>
#include <cstring>

namespace kw::exchange {

bool Input::fill() {
  if (!f_) return false;
  len_ = std::fread(buf_.data(), 1, buf_.size(), f_);
  at_ = 0;
  if (len_ == 0) {
    if (std::ferror(f_)) failed_ = true;
    f_ = nullptr;
    return false;
  }
  return true;
}

bool Input::line(std::string& out, std::size_t max, bool& long_line) {
  out.clear();
  long_line = false;
  bool any = false;
  std::size_t total = 0;
  for (;;) {
    if (at_ == len_ && !fill()) {
      if (!any) return false;
      break;
    }
    any = true;
    const char* start = buf_.data() + at_;
    const void* nl = std::memchr(start, '\n', len_ - at_);
    std::size_t n =
        nl ? static_cast<std::size_t>(static_cast<const char*>(nl) - start) : len_ - at_;
    if (out.size() < max) out.append(start, std::min(n, max - out.size()));
    total += n;
    at_ += n;
    if (nl) {
      ++at_;
      break;
    }
  }
  long_line = total > max;
  if (!out.empty() && out.back() == '\r') out.pop_back();
  return true;
}

}  // namespace kw::exchange
