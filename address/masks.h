// The five pages (masks) of the address module, stacked like index cards:
// page 5 at the back top left, page 1 in front bottom right. The shell
// reaches them by the names it builds, "m01" + two-digit page + role.
//
// All of them work on the current record of the address table, which the
// shell keeps selected in the work area SELBER, and on the globals below.
#pragma once

#include "runtime/runtime.h"

namespace kw {

// MSK: draws the page in front (its eleven lines in the current colour, the
// title in FARBE6); sets X and Y to the page corner; leaves colour FARBE5.
// MASKBEZ lives only while it runs.
void M0101MSK(Runtime& rt);
void M0102MSK(Runtime& rt);
void M0103MSK(Runtime& rt);
void M0104MSK(Runtime& rt);
void M0105MSK(Runtime& rt);

// INT: sets the page's control values MASKTYP, BLATTSPERR, UPDSPERR,
// DELSPERR, NACHMASK, VORMASK, FERTMASK; pages 1 to 4 also FILE, DATNR,
// SELBER; pages 1 and 2 PARAM. Page 1 sets the module values too: KEYANZ,
// INDANZ, HIERNEU, SUCHID1..7, X1/Y1..X7/Y7, UEB1..7, UEBUEB1..7. Draws
// nothing and reads nothing.
void M0101INT(Runtime& rt);
void M0102INT(Runtime& rt);
void M0103INT(Runtime& rt);
void M0104INT(Runtime& rt);
void M0105INT(Runtime& rt);

// SAY: writes the page's fields of the current record in their slots,
// relative to X and Y (set by the page's MSK), in the current colour. At
// end-of-table the fields show blank. M0105SAY writes nothing.
void M0101SAY(Runtime& rt);
void M0102SAY(Runtime& rt);
void M0103SAY(Runtime& rt);
void M0104SAY(Runtime& rt);
void M0105SAY(Runtime& rt);

// GET: form edits bound to the fields of the current record of the current
// work area, so every field is stored in the record (and in the open
// indexes) as the user leaves it; there is no copy to write back. Then the
// page's MTH. Page 1 runs three edits whatever key ends each: surname and
// first name; the salutation key between ANREDH and ANREDE (which fill
// ANREDE1..3); street, country code, postcode and town. Leaves no pending
// input fields.
void M0101GET(Runtime& rt);
void M0102GET(Runtime& rt);
void M0103GET(Runtime& rt);
void M0104GET(Runtime& rt);

// MTH: the hook after a page's edit; does nothing.
void M0101MTH(Runtime& rt);
void M0102MTH(Runtime& rt);
void M0103MTH(Runtime& rt);
void M0104MTH(Runtime& rt);

}  // namespace kw
