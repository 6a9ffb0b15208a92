/*
 * Reads and writes vCards at the level of lines and escapes. For reading, VCardReader::next takes
 * unfolded lines from logical, has parse_vcard_line cut them into properties and collects these
 * until END:VCARD. Their values stay raw: decode_transfer undoes the transfer encoding first, then
 * split_value or unescape resolves the backslashes. For writing, append_vcard_text escapes each
 * value before append_vcard_line folds the finished line.
 */
#include "exchange/vcard.h"

namespace kw::exchange {
namespace {

// Folds ASCII letters only, whatever the locale; bytes of UTF-8 characters must match exactly.
bool iequal(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 32);
    if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 32);
    if (x != y) return false;
  }
  return true;
}

std::string upper(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  return out;
}

std::string trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return std::string(s);
}

// Where the property name and parameters end: the first ':' outside quotes.
std::size_t colon(std::string_view line) {
  // In X;P="a:b":v the colon at 6 is quoted, so the result is 9. A quote never closed hides every
  // colon after it.
  bool quoted = false;
  for (std::size_t i = 0; i < line.size(); ++i) {
    if (line[i] == '"')
      quoted = !quoted;
    else if (line[i] == ':' && !quoted)
      return i;
  }
  return std::string_view::npos;
}

bool quoted_printable(std::string_view head) {
  std::string h = upper(head);
  return h.find("QUOTED-PRINTABLE") != std::string::npos;
}

}  // namespace

// Example: item1.TEL;TYPE="cell,voice";HOME:123 gives group item1, name TEL, TYPE twice
// (cell,voice and HOME) and value 123. When it returns false, p may already be partly overwritten.
bool parse_vcard_line(std::string_view line, VProperty& p) {
  std::size_t c = colon(line);
  if (c == std::string_view::npos) return false;
  std::string_view head = line.substr(0, c);
  p.value.assign(line.substr(c + 1));
  p.params.clear();
  // cut at ';' outside quotes
  std::vector<std::string_view> parts;
  bool quoted = false;
  std::size_t start = 0;
  // Runs one step past the end so that the last part is stored too; even an empty head gives one
  // part, which parts[0] relies on.
  for (std::size_t i = 0; i <= head.size(); ++i) {
    if (i < head.size() && head[i] == '"') quoted = !quoted;
    if (i == head.size() || (head[i] == ';' && !quoted)) {
      parts.push_back(head.substr(start, i - start));
      start = i + 1;
    }
  }
  std::string_view name = parts[0];
  p.group.clear();
  if (auto dot = name.rfind('.'); dot != std::string_view::npos) {
    p.group = trim(name.substr(0, dot));
    name = name.substr(dot + 1);
  }
  p.name = upper(trim(name));
  if (p.name.empty()) return false;
  for (std::size_t i = 1; i < parts.size(); ++i) {
    std::string_view part = parts[i];
    std::string key, val;
    if (auto eq = part.find('='); eq != std::string_view::npos) {
      key = upper(trim(part.substr(0, eq)));
      val = trim(part.substr(eq + 1));
    } else {
      val = trim(part);
      std::string u = upper(val);
      // vCard 2.1 writes parameters without a key, as in TEL;HOME or NOTE;QUOTED-PRINTABLE; the
      // known encodings are told apart from types here.
      key = (u == "QUOTED-PRINTABLE" || u == "BASE64" || u == "8BIT" || u == "7BIT") ? "ENCODING"
                                                                                     : "TYPE";
    }
    // Quotes go only after the cutting, when they have done their work of shielding ';' and ':'.
    std::string unq;
    for (char ch : val)
      if (ch != '"') unq += ch;
    p.params.emplace_back(std::move(key), std::move(unq));
  }
  return true;
}

namespace {

int hex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace

// Keys are stored in capitals and compared exactly, so key must be in capitals.
std::string VProperty::param(std::string_view key) const {
  std::string out;
  for (const auto& [k, v] : params)
    if (k == key) {
      if (!out.empty()) out += ',';
      out += v;
    }
  return out;
}

// TYPE=HOME,VOICE and TYPE=HOME;TYPE=VOICE both arrive as one list from param. Whole entries are
// compared, so a type that is only part of an entry does not match.
bool VProperty::has_type(std::string_view type) const {
  std::string all = param("TYPE");
  std::size_t start = 0;
  for (std::size_t i = 0; i <= all.size(); ++i)
    if (i == all.size() || all[i] == ',') {
      if (iequal(trim(std::string_view(all).substr(start, i - start)), type)) return true;
      start = i + 1;
    }
  return false;
}

void append_vcard_text(std::string& out, std::string_view v) {
  for (char c : v) {
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case ',':
        out += "\\,";
        break;
      case ';':
        out += "\\;";
        break;
      case '\n':
        out += "\\n";
        break;
      // Dropped, so that CR LF in the text becomes a single \n.
      case '\r':
        break;
      default:
        out += c;
    }
  }
}

void append_vcard_line(std::string& out, std::string_view line) {
  constexpr std::size_t kFold = 75;
  std::size_t width = kFold;  // bytes allowed on this physical line
  // 200 ASCII bytes come out as 75, 74 and 51, the later lines having a blank in front. If
  // line[cut] is a UTF-8 continuation byte, the cut moves back to the start of that character:
  // with a two-byte character at 74 and 75 it falls at 74.
  while (line.size() > width) {
    std::size_t cut = width;
    while (cut > 0 && (static_cast<unsigned char>(line[cut]) & 0xC0) == 0x80) --cut;
    out.append(line.substr(0, cut));
    out += "\r\n ";
    line.remove_prefix(cut);
    width = kFold - 1;  // the leading blank counts
  }
  out.append(line);
  out += "\r\n";
}

// Whether a line goes on shows only in the next one, so one physical line is always read ahead
// into peek_. If it does not belong here, it stays there with have_peek_ set and starts the next
// call.
bool VCardReader::logical(std::string& out, long& line, bool& too_long) {
  if (!have_peek_) {
    if (!in_.line(peek_, peek_long_)) return false;
    peek_line_ = next_line_++;
    if (peek_long_ && in_.stopped()) long_line_ = peek_line_;
    have_peek_ = true;
  }
  out.swap(peek_);
  line = peek_line_;
  too_long = peek_long_;
  have_peek_ = false;
  std::size_t head_end = colon(out);
  bool qp =
      head_end != std::string::npos && quoted_printable(std::string_view(out).substr(0, head_end));
  for (;;) {
    // Only quoted-printable values have soft breaks; base64 may end in '=' as padding and must not
    // swallow the next line.
    bool soft = qp && !out.empty() && out.back() == '=';
    if (!in_.line(peek_, peek_long_)) break;
    peek_line_ = next_line_++;
    if (peek_long_ && in_.stopped()) long_line_ = peek_line_;
    have_peek_ = true;
    if (soft) {
      out.pop_back();  // the '=' of a soft line break
    } else if (!peek_.empty() && (peek_[0] == ' ' || peek_[0] == '\t')) {
      // Just one blank belongs to the fold; further ones are text. After a soft break a leading
      // blank is text as well and stays.
      peek_.erase(0, 1);
    } else {
      break;
    }
    if (out.size() + peek_.size() > kMaxLine)
      too_long = true;
    else
      out += peek_;
    too_long = too_long || peek_long_;
    have_peek_ = false;
  }
  return true;
}

// True also means a card that cannot be read, so check card.error. After an error the lines are
// still read up to END:VCARD, which lets the next card start cleanly; the first error is the one
// kept.
bool VCardReader::next(VCard& card) {
  card = VCard{};
  std::string l;
  long at = 0;
  bool too_long = false;
  bool in_card = false;
  bool base64_tail = false;
  // The call before already consumed this card's BEGIN:VCARD, so reading starts inside the card.
  if (pending_begin_) {
    pending_begin_ = false;
    in_card = true;
    card.line = pending_line_;
  }
  while (logical(l, at, too_long)) {
    if (long_line_ > 0) return false;  // a line past Input::kMaxLine: the reading ends
    std::string_view t = l;
    while (!t.empty() && (t.back() == ' ' || t.back() == '\t')) t.remove_suffix(1);
    if (!in_card) {
      if (iequal(t, "BEGIN:VCARD")) {
        in_card = true;
        card.line = at;
      } else if (!t.empty()) {
        if (stray_++ == 0) first_stray_ = at;
      }
      continue;
    }
    if (iequal(t, "END:VCARD")) {
      if (card.error.empty() && card.version.empty()) card.version = "3.0";  // none given
      return true;
    }
    if (iequal(t, "BEGIN:VCARD")) {  // the card before had no end
      pending_begin_ = true;
      pending_line_ = at;
      card.error = "END:VCARD fehlt";
      return true;
    }
    if (t.empty()) {
      base64_tail = false;
      continue;
    }
    if (too_long) {
      if (card.error.empty())
        card.error = "Zeile " + std::to_string(at) + " ist länger als " + std::to_string(kMaxLine) +
                     " Bytes";
      continue;
    }
    VProperty p;
    // Gets l and not the trimmed t, so blanks at the end of a value are kept.
    if (!parse_vcard_line(l, p)) {
      // vCard 2.1 lets a picture's base64 lines follow without a blank in
      // front, up to an empty line.
      if (base64_tail &&
          t.find_first_not_of(
              "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/= \t") ==
              std::string_view::npos)
        continue;
      if (card.error.empty())
        card.error = "Zeile " + std::to_string(at) + " ist keine vCard-Zeile (ohne \":\")";
      continue;
    }
    if (p.name == "VERSION") {
      card.version = trim(p.value);
      if (card.version != "2.1" && card.version != "3.0" && card.version != "4.0" &&
          card.error.empty())
        card.error = "unbekannte vCard-Version " + card.version.substr(0, 20);
      continue;
    }
    {
      std::string enc = upper(p.param("ENCODING"));
      // Set anew by each stored property. The bare base64 lines that follow are skipped, not added
      // to the value, which decode_transfer refuses anyway.
      base64_tail = enc == "BASE64" || enc == "B";
    }
    card.props.push_back(std::move(p));
  }
  if (!in_card || in_.failed()) return false;  // a card cut off by a failed read: not read
  if (card.error.empty()) card.error = "END:VCARD fehlt (Dateiende)";
  return true;
}

bool decode_transfer(const VProperty& p, std::string& bytes) {
  std::string enc = upper(p.param("ENCODING"));
  if (enc == "B" || enc == "BASE64") return false;
  if (enc != "QUOTED-PRINTABLE") {
    bytes = p.value;
    return true;
  }
  bytes.clear();
  const std::string& v = p.value;
  for (std::size_t i = 0; i < v.size(); ++i) {
    // Takes '=' only with two hex digits after it: =C3 gives 12 * 16 + 3 = 195. Any other '=' is
    // kept as it stands. The result is bytes, not yet converted from any CHARSET.
    if (v[i] == '=' && i + 2 < v.size() + 0 && hex(v[i + 1]) >= 0 && hex(v[i + 2]) >= 0) {
      bytes += static_cast<char>(hex(v[i + 1]) * 16 + hex(v[i + 2]));
      i += 2;
    } else {
      bytes += v[i];
    }
  }
  return true;
}

std::string unescape(std::string_view v) {
  std::string out;
  out.reserve(v.size());
  for (std::size_t i = 0; i < v.size(); ++i) {
    char c = v[i];
    if (c == '\r') continue;
    if (c == '\\' && i + 1 < v.size()) {
      // Takes the pair as a whole, so an escaped backslash followed by n gives a backslash and an
      // n, not a line break. A lone backslash at the end is kept.
      char n = v[++i];
      out += (n == 'n' || n == 'N') ? '\n' : n;
    } else {
      out += c;
    }
  }
  return out;
}

// Cuts first and unescapes each part after, or an escaped separator would cut as well:
// Muster;Max\;A;; at ';' gives "Muster", "Max;A", "" and "". Empty parts stay, so positions in N
// and ADR hold.
std::vector<std::string> split_value(std::string_view v, char sep) {
  std::vector<std::string> out;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= v.size(); ++i) {
    if (i < v.size() && v[i] == '\\') {
      ++i;
      continue;
    }
    if (i == v.size() || v[i] == sep) {
      out.push_back(unescape(v.substr(start, i - start)));
      start = i + 1;
    }
  }
  return out;
}

}  // namespace kw::exchange
