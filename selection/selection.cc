// Selection of addresses and the three printouts of the selection: the
// procedures by name. AUSWERT lives in auswert.cc, the printouts in
// bogdruck.cc, etidruck.cc and lstdruck.cc.
#include "selection/selection.h"

namespace kw {

void register_selection(Procs& procs) {
  procs.add("AUSWERT", AUSWERT);
  procs.add("BOGDRUCK", BOGDRUCK);
  procs.add("ETIDRUCK", ETIDRUCK);
  procs.add("LSTDRUCK", LSTDRUCK);
}

}  // namespace kw
