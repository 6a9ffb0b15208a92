// Index sets of the module's table and the re-sort of the address table.
#pragma once

#include "runtime/runtime.h"

namespace kw {

void INDSET(Runtime& rt);
void INDIZ(Runtime& rt);

void register_index(Procs& procs);

}  // namespace kw
