// Character sets at the edge of the exchange files: the tables hold CP437,
// the files UTF-8 (a phone's vCard 2.1 may name Latin-1 or Windows-1252).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kw::exchange {

// CP437 bytes as UTF-8, appended to out: every byte its screen glyph, so
// the text reads as on the masks; NUL and the controls become blanks.
void append_utf8(std::string& out, std::string_view cp437);

// Bytes in the named character set as UTF-8. Knows UTF-8, US-ASCII,
// ISO-8859-1, ISO-8859-15 and Windows-1252 under their usual names (case
// ignored); nothing for another set or for bytes that are not in it.
std::optional<std::string> to_utf8(std::string_view bytes, std::string_view charset);

// UTF-8 as CP437 for a table: characters CP437 lacks become '?', line
// breaks and other controls blanks.
std::string to_cp437(std::string_view utf8);

}  // namespace kw::exchange
