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
Stored store_value(const FieldInfo& f, std::string_view utf8, DateKind kind = DateKind::General);

// A date as people and other programs write it: d.m.yyyy and dd.mm.yyyy,
// d.m.yy (the century by the program's date rule for the kind), yyyy-mm-dd, yyyymmdd, m/d/yyyy (as
// English programs write it), a time after "T" ignored. "" and the zero
// dates some programs write for none ("0/0/00", "00.00.0000") are Empty;
// a day and month without a year ("--04-12", "--0412", "12.4.", a year
// 1604 as some phones write for none) are NoYear with month and day set.
struct ParsedDate {
  enum Kind { Empty, Full, NoYear, Bad } kind = Bad;
  std::string dbf8;  // YYYYMMDD for Full, 8 blanks for Empty
  int month = 0, day = 0;
};
ParsedDate parse_date(std::string_view s, DateKind kind);

// parse_date for a field: Full or Empty (dbf8 set), false otherwise.
bool parse_date(std::string_view s, std::string& dbf8, DateKind kind = DateKind::General);

}  // namespace kw::exchange
