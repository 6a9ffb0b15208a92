/*
 * Converts text between the tables' CP437 bytes and UTF-8, and brings bytes of a named character
 * set to UTF-8. Going out, each byte is looked up in a glyph table built once. Coming in, split
 * umlauts are joined before the text library maps characters to CP437. Bytes that do not fit their
 * named set make to_utf8 return nothing, while to_cp437 has no failure result and substitutes
 * instead.
 */
#include "exchange/codec.h"

#include <array>
#include <cstdint>

#include "runtime/text/text.h"

namespace kw::exchange {
namespace {

// Controls and 0x7F are made blanks before kGlyph is asked, because CP437 has screen glyphs for
// those codes too (0x01 is a face).
struct Glyphs {
  std::array<std::string, 256> utf8;
  Glyphs() {
    for (int b = 0; b < 256; ++b) {
      char32_t u = b < 0x20 || b == 0x7F ? U' ' : text::kGlyph[b];
      text::append_utf8(utf8[static_cast<std::size_t>(b)], u);
    }
  }
};

// Built at the first call and kept from then on; C++ guards this initialisation against concurrent
// first calls.
const Glyphs& glyphs() {
  static const Glyphs g;
  return g;
}

// Windows-1252's letters in 0x80..0x9F (0: unassigned).
constexpr char32_t kCp1252High[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

std::string lower_ascii(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

}  // namespace

void append_utf8(std::string& out, std::string_view cp437) {
  const Glyphs& g = glyphs();
  for (char c : cp437) {
    auto b = static_cast<unsigned char>(c);
    if (b < 0x80 && b >= 0x20 && b != 0x7F)
      out.push_back(c);
    else
      out += g.utf8[b];
  }
}

// An empty charset counts as UTF-8. One bad byte refuses the whole text, so no half-converted
// string is returned.
std::optional<std::string> to_utf8(std::string_view bytes, std::string_view charset) {
  const std::string cs = lower_ascii(charset);
  if (cs.empty() || cs == "utf-8" || cs == "utf8") {
    if (!text::valid_utf8(bytes)) return std::nullopt;
    return std::string(bytes);
  }
  const bool ascii = cs == "us-ascii" || cs == "ascii";
  const bool latin1 = cs == "iso-8859-1" || cs == "latin1" || cs == "iso8859-1" || cs == "l1";
  const bool latin9 = cs == "iso-8859-15" || cs == "latin9" || cs == "iso8859-15";
  const bool win = cs == "windows-1252" || cs == "cp1252";
  if (!ascii && !latin1 && !latin9 && !win) return std::nullopt;
  std::string out;
  out.reserve(bytes.size() + bytes.size() / 4);
  for (char ch : bytes) {
    auto b = static_cast<unsigned char>(ch);
    // A Latin-1 byte is its own code point (0xE4 is U+00E4); the other sets only correct their
    // exceptions below.
    char32_t u = b;
    if (b >= 0x80) {
      if (ascii) return std::nullopt;
      if (win && b < 0xA0) {
        // 0x80 gives the euro sign, U+20AC; 0x81 finds 0 and ends the conversion.
        u = kCp1252High[b - 0x80];
        if (u == 0) return std::nullopt;
      }
      if (latin9) {
        switch (b) {
          case 0xA4:
            u = 0x20AC;
            break;
          case 0xA6:
            u = 0x0160;
            break;
          case 0xA8:
            u = 0x0161;
            break;
          case 0xB4:
            u = 0x017D;
            break;
          case 0xB8:
            u = 0x017E;
            break;
          case 0xBC:
            u = 0x0152;
            break;
          case 0xBD:
            u = 0x0153;
            break;
          case 0xBE:
            u = 0x0178;
            break;
          default:
            break;
        }
      }
    }
    text::append_utf8(out, u);
  }
  return out;
}

std::string to_cp437(std::string_view utf8) {
  // Umlauts written as letter and combining diaeresis (as some phones and
  // Apple programs do) joined into one character first.
  std::string joined;
  if (utf8.find("\xCC\x88") != std::string_view::npos) {
    static constexpr std::string_view kBase = "aouAOUeiy";
    static constexpr std::string_view kJoined[] = {"ä", "ö", "ü", "Ä", "Ö", "Ü", "ë", "ï", "ÿ"};
    for (std::size_t i = 0; i < utf8.size(); ++i) {
      // kBase and kJoined run in parallel: "u" is at 2, and so is "ü".
      std::size_t k = kBase.find(utf8[i]);
      if (k != std::string_view::npos && utf8.substr(i + 1, 2) == "\xCC\x88") {
        joined += kJoined[k];
        // Skips the two bytes of the diaeresis; the loop's own step passes the letter.
        i += 2;
      } else {
        joined += utf8[i];
      }
    }
    // The view now points into joined, which is why joined is declared outside this block.
    utf8 = joined;
  }
  std::string out = text::from_utf8(utf8);
  for (char& c : out)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
  return out;
}

}  // namespace kw::exchange
