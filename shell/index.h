// Index sets of the module's table and the re-sort of the address table.
#pragma once

#include "runtime/runtime.h"

namespace kw {

// Opens index files for the module's table in the work area named by
// SELBER, which stays selected: with SPARAM3 "0" the full set FILE + 1 to
// FILE + INDANZ (nothing changes when INDANZ is not a whole number from 1 to
// 9), else the single file FILE + SPARAM3. Index files the table layer had to
// rebuild are told on rows 23 and 24 in FARBE3 (or "+/5" before the
// globals exist) and a key is awaited with the console off; colour and
// console switch are left as they were.
void INDSET(Runtime& rt);
// "Alle Adressen neu sortieren": the frame with PZWEIG " ADRESSEN
// SORTIEREN", message 8 (any key goes on) and help lines 14, then M01.DBF
// packed and each of its index files built on its declared key. Leaves
// NR1 of PARAMET.DBF and LOESCH1 at 0, ENDE1 the number of addresses,
// SELBER "1", HELPNR 8, HELP 14, the deleted switch on and work areas 1 to
// 5 closed with work area 1 selected.
void INDIZ(Runtime& rt);

void register_index(Procs& procs);

}  // namespace kw
