// The mode loop of a module and the drawing of its masks.
#include <string>

#include "frame/frame.h"
#include "names/names.h"
#include "shell/index.h"
#include "shell/module.h"
#include "shell/shell.h"

namespace kw {

void MASKSTR(Runtime& rt) {
  const int mask = rt.vars.whole(var::MASK);
  std::string s = std::to_string(mask);
  if (s.size() < 2) s = "0" + s;
  rt.vars.set(var::MASKSTR, s.substr(s.size() - 2));
}

void MASKOUT(Runtime& rt) {
  Frame frame(rt.vars);
  // the last mask first, so that mask 1 ends up in front
  rt.vars.set(var::MASK, rt.vars.whole(var::MASKZAHL));
  while (rt.vars.whole(var::MASK) > 0) {
    MASKSTR(rt);
    shell::call_current(rt, "MSK");
    rt.vars.set(var::MASK, rt.vars.whole(var::MASK) - 1);
  }
  // the mask parameters (and the module's search keys) of mask 1
  rt.vars.set(var::MASK, 1);
  MASKSTR(rt);
  shell::call_current(rt, "INT");
}

void M0(Runtime& rt) {
  Frame frame(rt.vars);
  // frame, every mask, the base picture without record data
  rt.screen.clear();
  rt.form.clear();
  MASK0(rt);
  MASKOUT(rt);
  rt.screen.save_slot();
  MASKSTR(rt);
  // a key still remembered from the last visit is looked up at once
  rt.vars.set(var::DURCHL, 1);
  rt.vars.declare_private(var::PAR, shell::remembered_name(rt).str());
  rt.vars.set(var::SPARAM1, shell::nothing_remembered(rt) ? "N" : "A");
  rt.vars.set(var::SPARAM2, "W");
  while (rt.vars.text(var::SPARAM2) == "W") {
    const std::string mode = rt.vars.text(var::SPARAM1);
    if (mode == "M") {
      MSUBMEN(rt);
    } else if (mode == "N") {
      // the search field walks through the keys while left empty
      rt.vars.set(var::DURCHL, 1);
      for (;;) {
        MNTR(rt);
        const std::string m = rt.vars.text(var::SPARAM1);
        if (rt.vars.text(var::SPARAM2) == "F" || m == "M" || m == "A") break;
        int next = rt.vars.whole(var::DURCHL) + 1;
        if (next > rt.vars.whole(var::KEYANZ)) next = 1;
        rt.vars.set(var::DURCHL, next);
      }
    } else if (mode == "A") {
      MALT(rt);
    } else {
      break;  // no mode of the loop: nothing more to do
    }
  }
}

void register_shell(Procs& procs) {
  procs.add("M0", M0);
  procs.add("MASKOUT", MASKOUT);
  procs.add("MASKSTR", MASKSTR);
  procs.add("MSUBMEN", MSUBMEN);
  procs.add("MNTR", MNTR);
  procs.add("MUEBER", MUEBER);
  procs.add("UEBRAM", UEBRAM);
  procs.add("MUEBPAR", MUEBPAR);
  procs.add("MUEBSAY", MUEBSAY);
  procs.add("ARBCLR", ARBCLR);
  procs.add("MALT", MALT);
  procs.add("MNEU", MNEU);
  procs.add("IDREPL", IDREPL);
  procs.add("MUSSCARD", MUSSCARD);
}

}  // namespace kw
