/*
 * Shows messages worded by the program in the system message window. The work area selected
 * afterwards comes from SELBER, so tell_bad_date steers system_notice through a private SELBER of
 * its own.
 */
#include "frame/system_notice.h"

#include "names/names.h"
#include "runtime/text/text.h"
#include "screen/windows.h"

namespace kw {

void system_notice(Runtime& rt, const std::vector<std::string>& lines) {
  Frame frame(rt.vars);
  SAVESCR2(rt);
  rt.vars.set(var::EX, 2);
  rt.vars.set(var::EY, 19);
  EFFEKT1(rt);
  rt.screen.set_color(rt.vars.text(var::FARBE1));
  rt.out.say(3, 21, "S Y S T E M M E L D U N G");
  rt.screen.set_color("13");
  // All eight rows are written, with blanks where lines has no entry: three lines leave five blank
  // rows, and a ninth line is not shown.
  for (std::size_t i = 0; i < 8; ++i)
    rt.out.say(4 + static_cast<int>(i), 20,
               std::string_view(text::pad(i < lines.size() ? lines[i] : "", 44)));
  rt.tables.select(rt.vars.text(var::SELBER));
  wait_key(rt, true);
  RESTSCR2(rt);
}

void tell_bad_date(Runtime& rt, const std::string& typed) {
  using namespace kw::literals;
  Frame frame(rt.vars);
  // the notice goes back to the work area of the form edit, whatever SELBER says
  rt.vars.declare_private(var::SELBER, std::to_string(rt.tables.current()));
  // Taken beforehand because system_notice sets colours of its own.
  const Colors colors = rt.screen.colors();
  system_notice(rt, {"", std::string(" Kein gültiges Datum: "_cp) + typed, "",
                     " Weiter mit beliebiger Taste ..."});
  rt.screen.set_colors(colors);
}

std::vector<std::string> wrap_words(std::string_view text, std::size_t width) {
  return text::wrap(text::trim(text), width);
}

}  // namespace kw
