// The whole program made ready in a Runtime: every procedure callable by its
// name and the keys of the address table's index files declared.
#pragma once

#include "runtime/runtime.h"

namespace kw {

// Registers the procedures of every folder and declares the seven index
// keys of M01.DBF. Used by main and by the tests, once per Runtime.
void register_program(Runtime& rt);

}  // namespace kw
