// The screen of a main-menu branch that is not built yet.
#pragma once

#include <string_view>

#include "runtime/runtime.h"

namespace kw {

// Clears the screen, sets PZWEIG to the branch name, draws the frame, says
// on the bottom lines that what (e.g. "Die Auswertung") is not yet
// available and waits for one key.
void branch_placeholder(Runtime& rt, std::string_view pzweig, std::string_view what);

}  // namespace kw
