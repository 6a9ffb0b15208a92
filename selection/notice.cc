/*
 * Builds a notice of at most eight lines around a reason of any length, which gets the rows that
 * head, file and tail leave over.
 */
#include "selection/notice.h"

#include "runtime/text/text.h"

namespace kw {

using namespace kw::literals;

namespace {
constexpr std::size_t kWidth = 44;  // a line of the message window
}  // namespace

std::vector<std::string> failure_lines(const std::vector<std::string>& head,
                                       const std::string& file, const std::string& reason_utf8,
                                       const std::vector<std::string>& tail) {
  std::vector<std::string> out = head;
  out.push_back("Datei: " + file);
  const std::string lead = "Grund: ";
  std::string rest = text::trim(text::from_utf8(reason_utf8));
  const std::size_t room = kWidth - lead.size();
  std::size_t used = out.size() + tail.size();
  // Two head lines, the file line and one tail line make used 4, which leaves 4 rows for the
  // reason.
  std::size_t max_reason = used < 8 ? 8 - used : 1;
  for (std::size_t n = 0; n < max_reason && !rest.empty(); ++n) {
    std::size_t cut = rest.size();
    if (cut > room) {
      cut = rest.rfind(' ', room);
      // A word longer than the 37 columns of room is cut hard, so each round takes something off
      // rest.
      if (cut == std::string::npos || cut == 0) cut = room;
    }
    out.push_back((n == 0 ? lead : std::string(lead.size(), ' ')) + rest.substr(0, cut));
    rest = text::trim(rest.substr(cut));
  }
  for (const auto& t : tail) out.push_back(t);
  if (out.size() > 8) out.resize(8);
  return out;
}

}  // namespace kw
