// The tables of a data directory that the program can make anew: PARAMET,
// AUSWERT, HELP, HFENSTER and KOMMUN carry no addresses, so a missing one is
// created from the delivered contents instead of stopping the program.
#pragma once

#include <cstdint>

#include "runtime/runtime.h"

namespace kw {

// What the address table says about the counters: records marked deleted,
// and the highest number in use (the last numeric key of the number index
// M011, records marked deleted counted; the shell's own reading of it).
// Opens M01.DBF in the current work area and closes it again.
struct M01Counters {
  int64_t deleted = 0;
  int64_t highest = 0;
};
M01Counters counters_from_m01(Runtime& rt);

// Creates each of the five that is missing in the data directory (whatever
// the case of its name), never over an existing file; a new PARAMET.DBF
// gets the counters of counters_from_m01. One notice names what was made.
// A missing M01.DBF is not made up: it stays the error of opening it.
void create_missing_tables(Runtime& rt);

}  // namespace kw
