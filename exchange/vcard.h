// vCard files: written as version 4.0 (UTF-8, CR LF, lines folded at 75
// bytes), read in versions 2.1, 3.0 and 4.0 as phones and mail programs
// write them (folded lines, quoted-printable values with soft line breaks,
// CHARSET parameters, several cards in one file).
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "exchange/input.h"

namespace kw::exchange {

// --- writing ---

// A text value escaped for a vCard: backslash, comma, semicolon and line
// break. Appended to out.
void append_vcard_text(std::string& out, std::string_view utf8);
// One content line ("NAME;PARAMS:value", value already escaped) folded to
// 75 bytes a line (never inside a UTF-8 character), with its CR LF.
void append_vcard_line(std::string& out, std::string_view line);

// --- reading ---

struct VProperty {
  std::string name;   // capitals, group left off
  std::string group;  // "item1" of "item1.ADR", as written
  std::vector<std::pair<std::string, std::string>>
      params;         // key in capitals; bare values as TYPE or ENCODING
  std::string value;  // as in the file, unfolded, soft line breaks joined
  std::string param(std::string_view key) const;  // "" if absent; several joined by ","
  bool has_type(std::string_view type) const;     // TYPE holds it (case ignored)
};

struct VCard {
  long line = 0;  // of BEGIN:VCARD
  std::string version;
  std::vector<VProperty> props;
  std::string error;  // why the card cannot be read (German), empty if it can
};

class VCardReader {
 public:
  explicit VCardReader(Input& in) : in_(in) {}
  // The next card; false at the end of the file.
  bool next(VCard& card);
  // Lines with text outside every card, and the first of them.
  long stray_lines() const { return stray_; }
  long first_stray() const { return first_stray_; }
  // The line past Input::kMaxLine bytes that ended the reading, or 0.
  long long_line() const { return long_line_; }

  static constexpr std::size_t kMaxLine = 4u << 20;  // bytes of one unfolded line

 private:
  bool logical(std::string& out, long& line, bool& too_long);
  Input& in_;
  std::string peek_;
  bool have_peek_ = false;
  bool peek_long_ = false;
  long peek_line_ = 0;
  long next_line_ = 1;
  bool pending_begin_ = false;  // a BEGIN:VCARD seen inside the card before
  long pending_line_ = 0;
  long stray_ = 0, first_stray_ = 0;
  long long_line_ = 0;
};

// One unfolded content line ("group.NAME;PARAMS:value") taken apart; false
// for a line without ':' or without a name.
bool parse_vcard_line(std::string_view line, VProperty& p);

// A value's bytes after its ENCODING (quoted-printable decoded); base64
// values give false (pictures and sounds are not taken over).
bool decode_transfer(const VProperty& p, std::string& bytes);
// A value cut at its unescaped separators (';' for N and ADR, ',' for
// lists), each part unescaped; "\n" becomes a line break.
std::vector<std::string> split_value(std::string_view v, char sep);
std::string unescape(std::string_view v);

}  // namespace kw::exchange
