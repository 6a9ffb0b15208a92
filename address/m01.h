// The address module's entry from the main menu.
#pragma once

#include "runtime/runtime.h"

namespace kw {

void M01(Runtime& rt);

void register_address(Procs& procs);

}  // namespace kw
