#include "selection/notice.h"

#include <cerrno>
#include <system_error>

#include "runtime/text/text.h"
#include "screen/windows.h"

namespace kw {

using namespace kw::literals;

namespace {
constexpr std::size_t kWidth = 44;  // a line of the message window

// The system's texts for the failures a user can do something about, in
// the program's language.
std::string in_german(std::string reason) {
  static const std::pair<int, const char*> kTexts[] = {
      {ENOSPC, "Datenträger voll"},
      {EDQUOT, "Speicherkontingent erschöpft"},
      {EFBIG, "Datei zu groß"},
      {EROFS, "Datenträger schreibgeschützt"},
      {EACCES, "keine Berechtigung"},
      {EPERM, "nicht erlaubt"},
      {EIO, "Ein-/Ausgabefehler des Datenträgers"},
  };
  for (const auto& [err, german] : kTexts) {
    const std::string os = std::generic_category().message(err);
    std::size_t at = reason.find(os);
    if (at != std::string::npos) reason.replace(at, os.size(), german);
  }
  return reason;
}
}  // namespace

void notice(Runtime& rt, const std::vector<std::string>& lines) {
  Frame frame(rt.vars);
  SAVESCR2(rt);
  rt.vars.set("MASKBEZ", "S Y S T E M M E L D U N G");
  rt.vars.set("EX", 2);
  rt.vars.set("EY", 19);
  EFFEKT1(rt);
  rt.screen.set_color(rt.vars.text("FARBE1"));
  rt.out.say(3, 21, rt.vars.text("MASKBEZ"));
  rt.screen.set_color("13");
  for (std::size_t i = 0; i < 8; ++i) {
    std::string l = i < lines.size() ? lines[i] : std::string();
    rt.out.say(4 + static_cast<int>(i), 20, text::pad(l, kWidth));
  }
  rt.tables.select(rt.vars.text("SELBER"));
  rt.out.set_console(false);
  rt.vars.set("WAHL", rt.keyboard.wait());
  rt.out.set_console(true);
  RESTSCR2(rt);
}

std::vector<std::string> failure_lines(const std::vector<std::string>& head,
                                       const std::string& file, const std::string& reason_utf8,
                                       const std::vector<std::string>& tail) {
  std::vector<std::string> out = head;
  out.push_back("Datei: " + file);
  const std::string lead = "Grund: ";
  std::string rest = text::trim(text::from_utf8(in_german(reason_utf8)));
  const std::size_t room = kWidth - lead.size();
  std::size_t used = out.size() + tail.size();
  std::size_t max_reason = used < 8 ? 8 - used : 1;
  for (std::size_t n = 0; n < max_reason && !rest.empty(); ++n) {
    std::size_t cut = rest.size();
    if (cut > room) {
      cut = rest.rfind(' ', room);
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
