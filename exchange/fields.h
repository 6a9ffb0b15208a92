// One field's value between a table record and an exchange file: out as
// the masks show it (text without trailing blanks, numbers with their
// decimals, dates as TT.MM.JJJJ), in from what other programs write.
#pragma once

#include <string>
#include <string_view>

#include "runtime/table/tables.h"

namespace kw::exchange {

// The stored bytes of a field (CP437 for text) as UTF-8, appended to out.
void append_shown(std::string& out, const FieldInfo& f, std::string_view raw);

// "YYYYMMDD" or blanks as "TT.MM.JJJJ" or "".
std::string shown_date(std::string_view raw);

// What a file's value (UTF-8) becomes in a field: its bytes as stored,
// exactly f.width long. cut is set when text did not fit; error names
// what is wrong (in German) when the value cannot be stored at all (a date
// or number that is none, a number too large for its field).
struct Stored {
  std::string bytes;
  bool cut = false;
  std::string error;
};
Stored store_value(const FieldInfo& f, std::string_view utf8);

// A date as other programs write it: TT.MM.JJJJ, TT.MM.JJ (19JJ),
// JJJJ-MM-TT, JJJJMMTT, a time after "T" ignored. "" is the empty date
// (8 blanks); an unreadable one gives false.
bool parse_date(std::string_view s, std::string& dbf8);

}  // namespace kw::exchange
