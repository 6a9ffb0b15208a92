// Selection of addresses and the three printouts of the selection.
#include "selection/selection.h"

#include "frame/placeholder.h"
#include "runtime/text/text.h"

namespace kw {

using namespace kw::literals;

// Placeholder until the selection is built: shows its branch's frame and a
// notice and waits for one key. The printouts live in bogdruck.cc,
// etidruck.cc and lstdruck.cc.

void AUSWERT(Runtime& rt) {
  Frame frame(rt.vars);
  branch_placeholder(rt, " AUSWERTUNG        ", "Die Auswertung");
}

void register_selection(Procs& procs) {
  procs.add("AUSWERT", AUSWERT);
  procs.add("BOGDRUCK", BOGDRUCK);
  procs.add("ETIDRUCK", ETIDRUCK);
  procs.add("LSTDRUCK", LSTDRUCK);
}

}  // namespace kw
