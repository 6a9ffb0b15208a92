// What every branch of the selection does on its way in and at its
// questions: its own screen on the frame, the bottom help lines, a system
// message.
#pragma once

#include <string_view>

#include "runtime/runtime.h"

namespace kw::branch {

// A cleared screen without pending input fields, the branch name in
// PZWEIG, the frame, and SELBER "1" (shared routines return to work
// area 1).
void open(Runtime& rt, std::string_view pzweig);

// Bottom help lines of record n (HELP := n, HFENSTER).
void help_lines(Runtime& rt, int n);

// System message n (HELPNR := n, KOMMUN); true when F10 answered it.
bool message(Runtime& rt, int n);

}  // namespace kw::branch
