/*
 * Converts text between UTF-8 and CP437, and compares, folds, pads and wraps it in CP437, where
 * one character is one byte and byte counts serve as widths. kGlyph gives a byte's code point, and
 * a reverse map built on first use leads back. kFold gives the base letter for compare,
 * base_letter and folded_into; it is indexed by CP437 byte, so folded_utf8 converts first.
 */
#include "runtime/text/text.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <unordered_map>

namespace kw::text {
namespace {

const std::unordered_map<char32_t, unsigned char>& reverse_table() {
  static const auto table = [] {
    std::unordered_map<char32_t, unsigned char> m;
    // emplace keeps the first entry for a code point, so the two additions below cannot displace a
    // byte entered here. Bytes under 0x80 stay out: from_utf8 copies them without a lookup.
    for (int b = 0x80; b < 256; ++b) m.emplace(kGlyph[b], static_cast<unsigned char>(b));
    m.emplace(0x03B2, 0xE1);  // Greek beta shares the glyph of ß
    m.emplace(0x00A0, 0xFF);
    return m;
  }();
  return table;
}

constexpr std::array<unsigned char, 256> make_fold() {
  std::array<unsigned char, 256> f{};
  for (int i = 0; i < 256; ++i) f[i] = static_cast<unsigned char>(i);
  // Pairs of a byte and its base letter, case kept. Each escape has a literal of its own because
  // \x takes in the hex digits that follow: "\x80C" would be one escape.
  const char* pairs =
      "\x80"
      "C"
      "\x81"
      "u"
      "\x82"
      "e"
      "\x83"
      "a"
      "\x84"
      "a"
      "\x85"
      "a"
      "\x86"
      "a"
      "\x87"
      "c"
      "\x88"
      "e"
      "\x89"
      "e"
      "\x8A"
      "e"
      "\x8B"
      "i"
      "\x8C"
      "i"
      "\x8D"
      "i"
      "\x8E"
      "A"
      "\x8F"
      "A"
      "\x90"
      "E"
      "\x91"
      "a"
      "\x92"
      "A"
      "\x93"
      "o"
      "\x94"
      "o"
      "\x95"
      "o"
      "\x96"
      "u"
      "\x97"
      "u"
      "\x98"
      "y"
      "\x99"
      "O"
      "\x9A"
      "U"
      "\xA0"
      "a"
      "\xA1"
      "i"
      "\xA2"
      "o"
      "\xA3"
      "u"
      "\xA4"
      "n"
      "\xA5"
      "N"
      "\xE1"
      "s";
  for (int i = 0; pairs[i] != 0; i += 2)
    f[static_cast<unsigned char>(pairs[i])] = static_cast<unsigned char>(pairs[i + 1]);
  return f;
}
constexpr auto kFold = make_fold();

}  // namespace

void append_utf8(std::string& out, char32_t u) {
  if (u < 0x80) {
    out += static_cast<char>(u);
  } else if (u < 0x800) {
    out += static_cast<char>(0xC0 | (u >> 6));
    out += static_cast<char>(0x80 | (u & 0x3F));
  } else if (u < 0x10000) {
    out += static_cast<char>(0xE0 | (u >> 12));
    out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (u & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (u >> 18));
    out += static_cast<char>(0x80 | ((u >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (u & 0x3F));
  }
}

std::string to_utf8(std::string_view cp437) {
  std::string out;
  out.reserve(cp437.size() * 2);
  for (unsigned char c : cp437) {
    if (c >= 0x20 && c < 0x7F)
      out += static_cast<char>(c);
    else
      append_utf8(out, kGlyph[c]);
  }
  return out;
}

// multibyte may be null. It is set at the first well-formed multi-byte sequence but not cleared
// here, so the caller has to initialise it; it can be true even when a later byte makes the result
// false.
bool valid_utf8(std::string_view s, bool* multibyte) {
  std::size_t i = 0, n = s.size();
  while (i < n) {
    auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      ++i;
      continue;
    }
    int len;
    char32_t u;
    if ((c & 0xE0) == 0xC0) {
      len = 2;
      u = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      len = 3;
      u = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      len = 4;
      u = c & 0x07;
    } else
      return false;
    if (i + static_cast<std::size_t>(len) > n) return false;
    for (int k = 1; k < len; ++k) {
      auto d = static_cast<unsigned char>(s[i + static_cast<std::size_t>(k)]);
      if ((d & 0xC0) != 0x80) return false;
      u = (u << 6) | (d & 0x3F);
    }
    // Rejects values a shorter form could hold (C1 81 would be 0x41), surrogates and values past
    // U+10FFFF.
    if ((len == 2 && u < 0x80) || (len == 3 && u < 0x800) || (len == 4 && u < 0x10000) ||
        u > 0x10FFFF || (u >= 0xD800 && u <= 0xDFFF))
      return false;
    if (multibyte) *multibyte = true;
    i += static_cast<std::size_t>(len);
  }
  return true;
}

// Bad input does not stop it: a byte that starts no complete sequence is copied as it is and
// decoding resumes at the next byte. A complete sequence whose code point is not in the table
// becomes one '?'.
std::string from_utf8(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  const auto& rev = reverse_table();
  for (std::size_t i = 0; i < s.size();) {
    auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      out += static_cast<char>(c);
      ++i;
      continue;
    }
    int len = (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 0;
    bool ok = len > 0 && i + len <= s.size();
    char32_t u = len == 2 ? (c & 0x1F) : len == 3 ? (c & 0x0F) : (c & 0x07);
    for (int k = 1; ok && k < len; ++k) {
      auto cc = static_cast<unsigned char>(s[i + k]);
      if ((cc & 0xC0) != 0x80) ok = false;
      u = (u << 6) | (cc & 0x3F);
    }
    if (!ok) {
      out += static_cast<char>(c);
      ++i;
      continue;
    }
    auto it = rev.find(u);
    out += it != rev.end() ? static_cast<char>(it->second) : '?';
    i += len;
  }
  return out;
}

unsigned char base_letter(unsigned char c) { return kFold[c]; }

// Without exact, the right side decides how much is compared: "Meier" against "Mei" gives 0, but
// "Mei" against "Meier" gives -1, so swapping the sides can change more than the sign. With exact,
// trailing blanks are dropped and the remaining lengths count.
int compare(std::string_view l, std::string_view r, bool exact) {
  if (exact) {
    while (!l.empty() && l.back() == ' ') l.remove_suffix(1);
    while (!r.empty() && r.back() == ' ') r.remove_suffix(1);
  }
  std::size_t n = l.size() < r.size() ? l.size() : r.size();
  for (std::size_t i = 0; i < n; ++i) {
    int a = kFold[static_cast<unsigned char>(l[i])];
    int b = kFold[static_cast<unsigned char>(r[i])];
    if (a != b) return a < b ? -1 : 1;
  }
  if (l.size() == r.size()) return 0;
  if (!exact && n == r.size()) return 0;  // right ran out: equal
  return l.size() < r.size() ? -1 : 1;
}

std::string pad(std::string_view s, std::size_t width) {
  std::string out(s.substr(0, width));
  out.resize(width, ' ');
  return out;
}

std::string trim_right(std::string_view s) {
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return std::string(s);
}

std::string trim(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  return trim_right(s);
}

std::vector<std::string> wrap(std::string_view s, std::size_t width) {
  std::vector<std::string> out;
  std::string rest(s);
  while (rest.size() > width) {
    // The search includes position width, so a word ending right at the edge stays whole: "Guten
    // Tag Welt" at 9 gives "Guten Tag" and "Welt".
    std::size_t cut = rest.rfind(' ', width);
    // With no blank, or just a leading one that would yield an empty line, the text is cut hard at
    // width.
    if (cut == std::string::npos || cut == 0) cut = width;
    out.push_back(rest.substr(0, cut));
    rest = trim(rest.substr(cut));
  }
  out.push_back(rest);
  return out;
}

// Beyond a to z just ä, ö and ü change; other accented letters stay as they are.
std::string upper(std::string_view s) {
  std::string out(s);
  for (auto& ch : out) {
    auto c = static_cast<unsigned char>(ch);
    if (c >= 'a' && c <= 'z')
      c -= 32;
    else if (c == 0x84)
      c = 0x8E;  // ä
    else if (c == 0x94)
      c = 0x99;  // ö
    else if (c == 0x81)
      c = 0x9A;  // ü
    ch = static_cast<char>(c);
  }
  return out;
}

// out is emptied before s is read, so s must not view out.
void lower_into(std::string_view s, std::string& out) {
  out.clear();
  for (char ch : s) {
    auto c = static_cast<unsigned char>(ch);
    if (c >= 'A' && c <= 'Z')
      c += 32;
    else if (c == 0x8E)
      c = 0x84;
    else if (c == 0x99)
      c = 0x94;
    else if (c == 0x9A)
      c = 0x81;
    out += static_cast<char>(c);
  }
}

std::string lower(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  lower_into(s, out);
  return out;
}

std::string folded(std::string_view s) {
  std::string out;
  folded_into(s, out);
  return out;
}

// "Müller", "Mueller" and "MULLER" all give "muller". A genuine "ue" loses its e too ("Bauer"
// gives "baur"), so compare the result with folded text. s must not view out.
void folded_into(std::string_view s, std::string& out) {
  out.clear();
  out.reserve(s.size() + 2);
  for (std::size_t i = 0; i < s.size(); ++i) {
    auto c = static_cast<unsigned char>(s[i]);
    // Comes before the table lookup, which would give a single s.
    if (c == 0xE1) {  // ß
      out += "ss";
      continue;
    }
    c = kFold[c];
    if (c >= 'A' && c <= 'Z') c += 32;
    out += static_cast<char>(c);
    // "ae", "oe", "ue" written for an umlaut: the "e" goes.
    if ((c == 'a' || c == 'o' || c == 'u') && i + 1 < s.size() &&
        (s[i + 1] == 'e' || s[i + 1] == 'E'))
      ++i;
  }
}

std::string folded_utf8(std::string_view utf8) { return folded(from_utf8(utf8)); }

std::string format_number(double value, int width, int decimals) {
  if (width <= 0) return {};
  if (!std::isfinite(value)) return std::string(static_cast<std::size_t>(width), '*');
  // With 2 decimals the limit is 0.005, so -0.004 prints as 0.00.
  if (std::fabs(value) < 0.5 * std::pow(10.0, -decimals)) value = 0.0;  // no "-0.00"
  // Room for any double in fixed notation (309 digits) and its decimals.
  int prec = decimals < 0 ? 0 : decimals > 60 ? 60 : decimals;
  char buf[400];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, prec);
  if (ec != std::errc()) return std::string(static_cast<std::size_t>(width), '*');
  std::string s(buf, end);
  if (s.size() < static_cast<std::size_t>(width))
    s.insert(0, static_cast<std::size_t>(width) - s.size(), ' ');
  // A number too wide is not cut, as that would show a wrong value: 1234.5 with 2 decimals needs 7
  // places, so width 5 gives five asterisks.
  if (s.size() > static_cast<std::size_t>(width))
    return std::string(static_cast<std::size_t>(width), '*');
  return s;
}

}  // namespace kw::text
