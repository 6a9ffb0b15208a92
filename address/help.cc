// The help window that F1 opens during any key wait or form edit: the
// long help text for the current help number, over the saved screen.
#include "address/help.h"

#include <cmath>
#include <string>

#include "names/names.h"
#include "runtime/text/text.h"
#include "screen/windows.h"

namespace kw {
using namespace kw::literals;

void HELP(Runtime& rt) {
  Frame frame(rt.vars);
  // F1 inside the open help window does nothing
  if (text::equal(rt.vars.text(var::MODULE), "HELP", rt.tables.exact_switch())) return;
  // The help text over the screen kept in page 1; MODULE "HELP" marks the
  // window as open until a key closes it.
  SAVESCR1(rt);
  rt.vars.set(var::MODSAVE, rt.vars.get(var::MODULE));
  rt.vars.set(var::MODULE, "HELP");
  rt.vars.set(var::MASKBEZ, "H I L F S M E N U E");
  rt.vars.set(var::HX, 5);
  rt.vars.set(var::HY, 8);
  rt.vars.set(var::EX, rt.vars.get(var::HX));
  rt.vars.set(var::EY, rt.vars.get(var::HY));
  const int hx = static_cast<int>(rt.vars.number(var::HX));
  const int hy = static_cast<int>(rt.vars.number(var::HY));
  EFFEKT2(rt);
  // the frame, 62 by 15, in the colour EFFEKT2 left
  box_lines(rt, hx, hy, 62, 15);
  rt.screen.set_color(rt.vars.text(var::FARBE1));
  rt.out.say(hx + 1, hy + 2, std::string_view(rt.vars.text(var::MASKBEZ)));
  rt.tables.select(9);
  rt.tables.use("HELP");
  const double n = rt.vars.number(var::HELP);
  rt.tables.go_to(std::isfinite(n) && n >= 1 && n < 4e9 ? static_cast<uint32_t>(n) : 0);
  rt.screen.set_color("13");
  for (int i = 1; i <= 12; ++i)
    rt.out.say(hx + 1 + i, hy + 1, rt.tables.get("FELD" + std::to_string(i)));
  wait_key(rt);
  // the interrupted wait had the console off: keep it silent
  if (rt.vars.text(var::CONSW) == "1") {
    rt.vars.set(var::CONSW, "0");
    rt.out.set_console(false);
  }
  // module name, work area and screen as before
  rt.vars.set(var::MODULE, rt.vars.get(var::MODSAVE));
  rt.tables.select(rt.vars.text(var::SELBER));
  RESTSCR1(rt);
}

void EFFEKT2(Runtime& rt) {
  Frame frame(rt.vars);
  // stages 1 to 9 are the message window's growing box
  EFFEKT1(rt);
  // then down to the help window's height
  const int ex = static_cast<int>(rt.vars.number(var::EX));
  const int ey = static_cast<int>(rt.vars.number(var::EY));
  rt.screen.set_color("13");
  box_lines(rt, ex, ey, 50, 13);
  show_stage(rt);
  box_lines(rt, ex, ey, 54, 15);
  show_stage(rt);
}

void register_help(Procs& procs) {
  procs.add("HELP", HELP);
  procs.add("EFFEKT2", EFFEKT2);
}

}  // namespace kw
