// Selection of addresses and the three printouts of the selection.
#include "selection/selection.h"

#include "runtime/text/text.h"
#include "frame/placeholder.h"

namespace kw {

using namespace kw::literals;

// Placeholders until the selection and the printouts are built: each shows
// its branch's frame and a notice and waits for one key.

void AUSWERT(Runtime& rt) {
  Frame frame(rt.vars);
  branch_placeholder(rt, " AUSWERTUNG        ", "Die Auswertung");
}

void BOGDRUCK(Runtime& rt) {
  Frame frame(rt.vars);
  branch_placeholder(rt, " DRUCK BRIEFBÖGEN  "_cp, "Der Druck auf Briefbögen"_cp);
}

void ETIDRUCK(Runtime& rt) {
  Frame frame(rt.vars);
  // Label printing shows the same branch name as letter printing.
  branch_placeholder(rt, " DRUCK BRIEFBÖGEN  "_cp, "Der Druck auf Etiketten");
}

void LSTDRUCK(Runtime& rt) {
  Frame frame(rt.vars);
  branch_placeholder(rt, " DRUCK LISTE       ", "Der Druck als Liste");
}

void register_selection(Procs& procs) {
  procs.add("AUSWERT", AUSWERT);
  procs.add("BOGDRUCK", BOGDRUCK);
  procs.add("ETIDRUCK", ETIDRUCK);
  procs.add("LSTDRUCK", LSTDRUCK);
}

}  // namespace kw
