// Deleting an address: page 1's delete procedure and the marking itself.
#pragma once

#include "runtime/runtime.h"

namespace kw {

// Runs DELREC; the shell has asked and got F10 before.
void M0101DEL(Runtime& rt);
// Opens the full index set (SPARAM3 "0", INDSET), goes to record MEN1 and
// marks it deleted. The remembered key ("param" + PARAM) is " " afterwards;
// "ende" + DATNR is one lower and "loesch" + DATNR one higher when a record
// was marked: a MEN1 past the table or a record marked already changes no
// count. Leaves the full index set open, the record
// MEN1 current (it is passed over by every later move) and SPARAM3 "0".
// Saving the counters to PARAMET.DBF is the caller's.
void DELREC(Runtime& rt);

}  // namespace kw
