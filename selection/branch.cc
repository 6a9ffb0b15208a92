/*
 * Each function stores its argument in a program variable and then calls the screen routine that
 * works from it, so the assignment has to come first.
 */
#include "selection/branch.h"

#include "frame/frame.h"
#include "names/names.h"
#include "screen/windows.h"

namespace kw::branch {

void open(Runtime& rt, std::string_view pzweig) {
  rt.screen.clear();
  rt.form.clear();
  rt.vars.set(var::PZWEIG, pzweig);
  MASK0(rt);
  rt.vars.set(var::SELBER, "1");
}

void help_lines(Runtime& rt, int n) {
  rt.vars.set(var::HELP, n);
  HFENSTER(rt);
}

bool message(Runtime& rt, int n) {
  rt.vars.set(var::HELPNR, n);
  KOMMUN(rt);
  return rt.vars.text(var::WAHL) == rt.vars.text(var::F10);
}

}  // namespace kw::branch
