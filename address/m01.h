// The address module's entry from the main menu, and the registration of
// every procedure of the module under the names the shell builds.
#pragma once

#include "runtime/runtime.h"

namespace kw {

// Sets PZWEIG " DATENPFLEGE       " and the module values MOD "m01", FILE
// "m01", EIGNEU "0" (no NEU procedure: the shell's new-record flow),
// MASKZAHL 5, INDANZ 7; opens M01 without index files in the work area
// SELBER; runs the shell's mode loop M0 (called by name) until the user
// leaves; then MODALT := PZWEIG, work areas 1 to 5 closed, area 1 selected.
void M01(Runtime& rt);

// M01, the page procedures (MSK, INT, SAY of pages 1 to 5, GET and MTH of
// 1 to 4, M0101DEL, M0105STR), DELREC and the salutation chooser.
void register_address(Procs& procs);

}  // namespace kw
