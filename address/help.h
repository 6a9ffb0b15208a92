// The help window on F1 and its growing box.
#pragma once

#include "runtime/runtime.h"

namespace kw {

void HELP(Runtime& rt);
void EFFEKT2(Runtime& rt);

void register_help(Procs& procs);

}  // namespace kw
