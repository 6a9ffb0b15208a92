// Selection of addresses and the three printouts of the selection.
#pragma once

#include "runtime/runtime.h"

namespace kw {

void AUSWERT(Runtime& rt);
void BOGDRUCK(Runtime& rt);
void ETIDRUCK(Runtime& rt);
void LSTDRUCK(Runtime& rt);

void register_selection(Procs& procs);

}  // namespace kw
