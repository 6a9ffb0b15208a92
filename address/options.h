// The options page (page 5): the actions for the address shown.
#pragma once

#include "runtime/runtime.h"

namespace kw {

// Runs with page 5 in front (X, Y its corner). The menu selector over the
// two option lines; F8 returns without a change.
// "Adresse an Sonderdatei übergeben": opens AUSWERT.DBF in work area 2,
// appends a copy of the 19 selection fields of the record current as M01,
// closes it again, shows the help lines of record 18 and waits for a key.
// If the table cannot be opened or written (missing, read-only, disk full)
// a notice names the file and the reason instead, and the help lines of
// record 18 are not shown; a record appended but not completely written is
// marked deleted, so no printout shows it.
// "Adresse an Textverarbeitung": message 6, nothing written.
// Leaves the work area SELBER selected, its record as before, and HELP 6
// (the selector's) or 18.
void M0105STR(Runtime& rt);

}  // namespace kw
