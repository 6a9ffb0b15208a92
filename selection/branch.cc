#include "selection/branch.h"

#include "frame/frame.h"
#include "screen/windows.h"

namespace kw::branch {

void open(Runtime& rt, std::string_view pzweig) {
  rt.screen.clear();
  rt.form.clear();
  rt.vars.set("PZWEIG", pzweig);
  MASK0(rt);
  rt.vars.set("SELBER", "1");
}

void help_lines(Runtime& rt, int n) {
  rt.vars.set("HELP", n);
  HFENSTER(rt);
}

bool message(Runtime& rt, int n) {
  rt.vars.set("HELPNR", n);
  KOMMUN(rt);
  return rt.vars.text("WAHL") == rt.vars.text("F10");
}

}  // namespace kw::branch
