// The salutation chooser of page 1: the key table beside the key field, the
// texts derived from the key and the surname, and the window for texts of
// one's own. Used in this order by M0101GET: ANREDH, the edit of ANRFLAG,
// ANREDE.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "runtime/runtime.h"

namespace kw {

// The three texts ANREDE derives for a standard key "0" to "9" and a
// surname (trailing blanks dropped here); nothing for any other key. Not
// yet cut to the fields' width.
struct Salutation {
  std::string anrede1, anrede2, anrede3;
};
std::optional<Salutation> standard_salutation(std::string_view key, std::string_view name1);

// Saves the whole screen into video page 3 and writes the key table at
// rows 1 to 14, column 35, in the current colour. Returns at once.
void ANREDH(Runtime& rt);
// For the current record of the current work area: key "X" or "x" runs
// ANREDED; "0" to "9" replace ANREDE1, ANREDE2, ANREDE3 with the texts of
// that key and the surname (NAME1 without its trailing blanks; a text
// longer than its field is cut when stored); any other key changes
// nothing. Then restores the screen from video page 3. Needs ANREDH before.
void ANREDE(Runtime& rt);
// The individual window at rows 8 to 12, column 9 (FARBE5) with input fields
// on ANREDE1..3 (FARBE6); one form edit on the current record. Leaves colour
// FARBE6 and no pending input fields.
void ANREDED(Runtime& rt);

}  // namespace kw
