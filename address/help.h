// The help window on F1 and its growing box.
#pragma once

#include "runtime/runtime.h"

namespace kw {

// The help window F1 opens: help record HELP of HELP.DBF (opened in work
// area 9), twelve lines in a box of 62 by 15 cells at (5, 8) in "13", its
// title in FARBE1, over the screen kept in page 1. MODULE is "HELP" while
// it is open, so F1 inside it does nothing. Any key closes it: the key is
// left in WAHL, then MODULE, the work area named by SELBER, the screen and
// colour "13" as before. When the interrupted wait had the console off
// (CONSW "1"), the console stays off and CONSW goes back to "0"; else the
// console is on.
void HELP(Runtime& rt);
// The growing box of the help window: that of the message window, then two
// stages more down to 54 by 15 cells at (EX, EY). Leaves colour "13".
void EFFEKT2(Runtime& rt);

void register_help(Procs& procs);

}  // namespace kw
