/*
 * Turns one field's value from a record's stored bytes into the text shown, and a file's text back
 * into the bytes to store. Both directions branch on the field's type letter. Dates go through one
 * parser that sorts them into empty, full, without a year, or bad; the variant for fields accepts
 * just the first two. No table is touched here: a cut or an error travels back in the result, and
 * the caller reports it.
 */
#include "exchange/fields.h"

#include <cstdlib>

#include "exchange/codec.h"
#include "runtime/clock.h"
#include "runtime/text/text.h"
#include "runtime/value.h"

namespace kw::exchange {
namespace {

std::string_view trim_view(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  // Trailing NUL bytes count as blank too, but at the end only.
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\0'))
    s.remove_suffix(1);
  return s;
}

// An empty string is not a number, so a missing part of a date fails here.
bool digits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

}  // namespace

// The eight characters are cut apart and turned round: "20240412" becomes "12.04.2024".
std::string shown_date(std::string_view raw) {
  Date d = Date::from_dbf(raw);
  if (d.empty()) return {};
  std::string s = d.dbf();
  return s.substr(6, 2) + "." + s.substr(4, 2) + "." + s.substr(0, 4);
}

void append_shown(std::string& out, const FieldInfo& f, std::string_view raw) {
  switch (f.type) {
    case 'C': {
      // Trailing filler goes before the conversion, while a character is still one byte. Leading
      // blanks belong to the text and stay.
      std::size_t n = raw.size();
      while (n > 0 && (raw[n - 1] == ' ' || raw[n - 1] == '\0')) --n;
      append_utf8(out, raw.substr(0, n));
      return;
    }
    case 'N': {
      std::string_view t = trim_view(raw);
      if (t.empty()) return;
      char* end = nullptr;
      // strtod needs a terminated string, which a view into the record is not.
      std::string s(t);
      double v = std::strtod(s.c_str(), &end);
      if (end == s.c_str() || *end != '\0') return;  // overflow marks or garbage
      out += text::trim(text::format_number(v, f.width, f.decimals));
      return;
    }
    case 'D':
      out += shown_date(raw);
      return;
    default:
      out += trim_view(raw);
  }
}

ParsedDate parse_date(std::string_view s, DateKind kind) {
  ParsedDate out;
  s = trim_view(s);
  // The time is cut off before the separators are looked for: "2024-04-12T10:00" leaves
  // "2024-04-12".
  if (auto t = s.find('T'); t != std::string_view::npos && t > 0) s = s.substr(0, t);
  if (s.empty()) {
    out.kind = ParsedDate::Empty;
    out.dbf8.assign(8, ' ');
    return out;
  }
  // Cut at the separators into numbers of digits.
  std::string_view parts[3];
  int n = 0;
  char sep = 0;
  // The leading dashes must go first, or they would be cut into two empty parts.
  bool no_year_dash = s.size() > 2 && s[0] == '-' && s[1] == '-';
  if (no_year_dash) s.remove_prefix(2);
  std::size_t start = 0;
  // The end of the text counts as a separator, so the last part is stored too: "12.4." gives "12",
  // "4" and an empty third part.
  for (std::size_t i = 0; i <= s.size(); ++i) {
    if (i == s.size() || s[i] == '.' || s[i] == '-' || s[i] == '/') {
      if (i < s.size()) {
        if (sep == 0) sep = s[i];
        // Mixed separators are refused; every early return of out as it stands means Bad, its
        // default kind.
        if (s[i] != sep) return out;
      }
      // A fourth part ends the parse before it could be written past the array.
      if (n == 3) return out;
      parts[n++] = s.substr(start, i - start);
      start = i + 1;
    }
  }
  // Each use below comes after a check for digits and length, so atoi meets at most four digits.
  auto num = [](std::string_view p) { return std::atoi(std::string(p).c_str()); };
  int y = -1, m = 0, d = 0;
  if (no_year_dash) {  // --MM-DD or --MMDD
    if (n == 1 && parts[0].size() == 4 && digits(parts[0])) {
      m = num(parts[0].substr(0, 2)), d = num(parts[0].substr(2, 2));
    } else if (n == 2 && digits(parts[0]) && digits(parts[1]) && parts[0].size() == 2 &&
               parts[1].size() == 2) {
      m = num(parts[0]), d = num(parts[1]);
    } else {
      return out;
    }
  } else if (n == 1) {
    if (parts[0].size() != 8 || !digits(parts[0])) return out;
    y = num(parts[0].substr(0, 4)), m = num(parts[0].substr(4, 2)), d = num(parts[0].substr(6, 2));
  } else {
    // An empty third part passes with dots alone: "12.4." is a day and month, "12/4/" is refused.
    for (int k = 0; k < n; ++k)
      if (!(digits(parts[k]) || (k == 2 && parts[k].empty() && sep == '.'))) return out;
    if (n != 3) return out;
    if (sep == '-') {
      if (parts[0].size() != 4 || parts[1].size() > 2 || parts[2].size() > 2) return out;
      y = num(parts[0]), m = num(parts[1]), d = num(parts[2]);
    } else {
      // With slashes the month comes first: "4/12/2024" is 12 April.
      std::string_view dd = sep == '/' ? parts[1] : parts[0], mm = sep == '/' ? parts[0] : parts[1];
      if (dd.size() > 2 || mm.size() > 2 || dd.empty() || mm.empty()) return out;
      d = num(dd), m = num(mm);
      if (parts[2].empty()) {
        y = -1;  // "12.4." without a year
      } else if (parts[2].size() == 2) {
        y = num(parts[2]);
        // "0/0/00" must skip the century rule, which needs a real day, and reach the test for zero
        // dates below with y still 0.
        if (d != 0 || m != 0) {
          Date date = Date::from_short_year(d, m, y, CenturyRule{kind, clock::today(), {}});
          if (date.empty()) return out;
          y = date.year();
        }
      } else if (parts[2].size() == 4) {
        y = num(parts[2]);
      } else {
        return out;
      }
    }
  }
  if (d == 0 && m == 0 && y <= 0) {  // 0/0/00, 00.00.0000: no date
    out.kind = ParsedDate::Empty;
    out.dbf8.assign(8, ' ');
    return out;
  }
  // Must follow the test for zero dates, since y is -1 for "0.0." as well.
  if (y == 1604 || y == -1) {  // phones write 1604 for a birthday without a year
    if (Date::from_ymd(2000, m, d).empty()) return out;  // 29 February is a day too
    out.kind = ParsedDate::NoYear;
    out.month = m, out.day = d;
    return out;
  }
  Date date = Date::from_ymd(y, m, d);
  // The year's range keeps dbf8 at eight digits.
  if (date.empty() || y < 1 || y > 9999) return out;
  out.kind = ParsedDate::Full;
  out.dbf8 = date.dbf();
  return out;
}

// On false, dbf8 keeps what it held; a date without a year is false here as well.
bool parse_date(std::string_view s, std::string& dbf8, DateKind kind) {
  ParsedDate p = parse_date(s, kind);
  if (p.kind != ParsedDate::Full && p.kind != ParsedDate::Empty) return false;
  dbf8 = p.dbf8;
  return true;
}

Stored store_value(const FieldInfo& f, std::string_view utf8, DateKind kind) {
  Stored out;
  const auto width = static_cast<std::size_t>(f.width);
  switch (f.type) {
    case 'C': {
      std::string cp = to_cp437(utf8);
      std::size_t n = cp.size();
      while (n > 0 && cp[n - 1] == ' ') --n;
      // Measured without trailing blanks, so "Ulm" followed by blanks is not reported as cut in a
      // field of width 3.
      out.cut = n > width;
      out.bytes = text::pad(cp, width);
      return out;
    }
    case 'N': {
      std::string t(trim_view(utf8));
      if (t.empty()) {
        out.bytes.assign(width, ' ');
        return out;
      }
      // "12,50" becomes 12.50. With a thousands point, "1.234,5" turns into "1.234.5", strtod
      // stops at the second point and the value is refused.
      for (char& c : t)
        if (c == ',') c = '.';  // a German decimal comma
      char* end = nullptr;
      double v = std::strtod(t.c_str(), &end);
      // strtod also reads hexadecimal, "inf" and "nan"; these letters keep them out, while "1e3"
      // passes as 1000.
      if (end == t.c_str() || *end != '\0' || t.find_first_of("xXnNiI") != std::string::npos) {
        out.error = "keine Zahl";
        return out;
      }
      out.bytes = text::format_number(v, f.width, f.decimals);
      // Asterisks in the formatted number mark one that does not fit the width.
      if (out.bytes.find('*') != std::string::npos) out.error = "Zahl zu groß für das Feld";
      return out;
    }
    case 'D':
      if (!parse_date(utf8, out.bytes, kind)) out.error = "kein Datum";
      return out;
    case 'L': {
      std::string_view t = trim_view(utf8);
      char c = t.empty() ? ' ' : t[0];
      // The first letter decides: "Ja", "true" and "yes" give T, other text F, and an empty value
      // stays blank instead of becoming F.
      out.bytes = (c == 'T' || c == 't' || c == 'J' || c == 'j' || c == 'Y' || c == 'y') ? "T"
                  : t.empty()                                                            ? " "
                                                                                         : "F";
      return out;
    }
    default:
      out.error = "Feldtyp unbekannt";
      return out;
  }
}

}  // namespace kw::exchange
