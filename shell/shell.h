// The record maintenance shell: a record editor that knows no table of its
// own. A module supplies its masks as procedures named prefix + two-digit
// mask + suffix ("m01" + "03" + "GET"); the shell builds those names from
// MOD and MASKSTR and calls them through the procedure registry. Between
// shell and module everything passes through named variables.
#pragma once

#include <string>
#include <string_view>

#include "runtime/runtime.h"

namespace kw {

// --- mode loop and masks (m0.cc) ---

// Mode loop of a module. Reads MOD, MASKZAHL, PARAM, KEYANZ and the
// remembered key ("param" + PARAM); draws the frame and every mask, keeps
// that base picture in the screen slot, then runs search mode, look-up and
// submenu (SPARAM1 "N", "A", "M") until SPARAM2 is "F". Leaves DURCHL,
// MASK, MASKSTR, MEN1 and the remembered key as the last mode left them.
void M0(Runtime& rt);
// Draws masks MASKZAHL down to 1 (MSK), then runs INT of mask 1. Leaves
// MASK 1, MASKSTR "01", the mask parameters of mask 1.
void MASKOUT(Runtime& rt);
// MASKSTR := MASK as two digits ("01" .. "99").
void MASKSTR(Runtime& rt);

// --- maintenance submenu (msubmen.cc) ---

// One record (MEN1) on its masks: keys F4 edit, F5 delete, F6 search, F8
// leave, Up/Down/PgUp/PgDn mask, Right/Left record, Enter special action,
// each accepted by the mask parameters (MASKTYP, BLATTSPERR, UPDSPERR,
// DELSPERR, VORMASK, NACHMASK, FERTMASK). Sets HELP by the flags. Leaves
// SPARAM1 "N" (F5, F6) or "A" with SPARAM2 "F" (F8); WEITER "0".
void MSUBMEN(Runtime& rt);

// --- search field and overview list (overview.cc) ---

// The search field of search key DURCHL (SUCHIDn, Xn, Yn). Sets SPARAM1
// "A" with the remembered key (a text), "M" with MEN1 (a record chosen in
// the overview), SPARAM2 "F" on F8; an empty field changes nothing.
void MNTR(Runtime& rt);
// The overview list in the order of search key DURCHL; leaves MEN1 the
// chosen record number or 0, the single index of that key open, the work
// area SELBER selected and the screen as it was (video page 3).
void MUEBER(Runtime& rt);
// The list frame, rows 5 to 21, in the current colour.
void UEBRAM(Runtime& rt);
// FE1..FE9 and FEL1..FEL9 from the layout "ueb" + SPARAM3.
void MUEBPAR(Runtime& rt);
// The current record's line at row ZEILE from column SPALT (advances SPALT).
void MUEBSAY(Runtime& rt);
// Blanks over the list rows 8 to 20, columns 1 to 78.
void ARBCLR(Runtime& rt);

// --- look-up and new records (record.cc) ---

// Seeks the remembered key in the index of search key DURCHL. Found: MEN1,
// the record on the current mask, SPARAM1 "M". Not found: message 3; F10
// makes a new record (MNEU, or the module's NEU when EIGNEU is "1"),
// anything else SPARAM1 "N".
void MALT(Runtime& rt);
// A new record with the next number and the search text in the searched
// field, then the masks of HIERNEU filled in (MUSSCARD) and mask 1 shown.
// Leaves MEN1 the new record, the full index set open, SPARAM1 "M". When no
// number is left (the counter would pass 999999) a notice says so, no
// record is made, and SPARAM1 is "N".
void MNEU(Runtime& rt);
// Reserves the number of a record about to be made: the counter FILE +
// "END" moves past both its own value and the highest number in the
// table's first field (records marked deleted counted), LAST := the number
// as six digits, and the counters are saved (PARAMET) before any record
// carries it. Leaves the work area SELBER selected; MNEU then appends the
// record with LAST in its first field. Nothing changes when no number is
// left.
void IDREPL(Runtime& rt);
// The form edits of the masks in HIERNEU, in order; the base picture then
// shows the new record on mask 1.
void MUSSCARD(Runtime& rt);

// The number IDREPL would give next, or 0 when none is left (past 999999).
// Reads the counter FILE + "END" and the highest key of the controlling
// index of the module's table (which must be the first field's index),
// counting records marked deleted; record skip_recno is left out. Leaves the
// record current that was current before.
int64_t next_record_number(Runtime& rt, uint32_t skip_recno = 0);
// The highest six-digit number in the first field of the current table,
// read from the last keys of its controlling index (the first field's),
// records marked deleted counted; 0 when there is none. Record skip_recno
// is left out; the record current before stays current.
int64_t highest_in_use(Runtime& rt, uint32_t skip_recno = 0);

// Makes every procedure of this folder callable by name.
void register_shell(Procs& procs);

}  // namespace kw
