// Text inside the program: CP437 byte strings, exactly as stored in the
// tables and the video pages. Conversion to UTF-8 happens only at the edges
// (terminal, printer, test output); source literals go through _cp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kw::text {

// Unicode of each CP437 byte as the screen shows it (0x01..0x1F and 0x7F as
// their graphic glyphs, 0x00 as blank).
inline constexpr char32_t kGlyph[256] = {
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022, 0x25D8, 0x25CB, 0x25D9, 0x2642,
    0x2640, 0x266A, 0x266B, 0x263C, 0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC, 0x0020, 0x0021, 0x0022, 0x0023,
    0x0024, 0x0025, 0x0026, 0x0027, 0x0028, 0x0029, 0x002A, 0x002B, 0x002C, 0x002D, 0x002E, 0x002F,
    0x0030, 0x0031, 0x0032, 0x0033, 0x0034, 0x0035, 0x0036, 0x0037, 0x0038, 0x0039, 0x003A, 0x003B,
    0x003C, 0x003D, 0x003E, 0x003F, 0x0040, 0x0041, 0x0042, 0x0043, 0x0044, 0x0045, 0x0046, 0x0047,
    0x0048, 0x0049, 0x004A, 0x004B, 0x004C, 0x004D, 0x004E, 0x004F, 0x0050, 0x0051, 0x0052, 0x0053,
    0x0054, 0x0055, 0x0056, 0x0057, 0x0058, 0x0059, 0x005A, 0x005B, 0x005C, 0x005D, 0x005E, 0x005F,
    0x0060, 0x0061, 0x0062, 0x0063, 0x0064, 0x0065, 0x0066, 0x0067, 0x0068, 0x0069, 0x006A, 0x006B,
    0x006C, 0x006D, 0x006E, 0x006F, 0x0070, 0x0071, 0x0072, 0x0073, 0x0074, 0x0075, 0x0076, 0x0077,
    0x0078, 0x0079, 0x007A, 0x007B, 0x007C, 0x007D, 0x007E, 0x2302, 0x00C7, 0x00FC, 0x00E9, 0x00E2,
    0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6, 0x00DC, 0x00A2,
    0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502,
    0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566,
    0x2560, 0x2550, 0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580, 0x03B1, 0x00DF, 0x0393, 0x03C0,
    0x03A3, 0x03C3, 0x00B5, 0x03C4, 0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248, 0x00B0, 0x2219, 0x00B7, 0x221A,
    0x207F, 0x00B2, 0x25A0, 0x00A0,
};

// CP437 bytes to UTF-8. Screen glyphs for every byte, so the mark (0x10)
// becomes "►".
std::string to_utf8(std::string_view cp437);
// One character as UTF-8, appended to out.
void append_utf8(std::string& out, char32_t u);

// UTF-8 to CP437; control characters pass through, characters CP437 lacks
// become '?'. Invalid UTF-8 bytes are taken as CP437 bytes unchanged.
std::string from_utf8(std::string_view utf8);
// Whether s is well-formed UTF-8 (no overlong forms, no surrogates, nothing
// past U+10FFFF); *multibyte, when given, is set to true when s holds a
// character of several bytes and left as it is otherwise.
bool valid_utf8(std::string_view s, bool* multibyte = nullptr);

// The letter a letter with diacritics (and "ß") counts as: "ä" -> 'a',
// "Ä" -> 'A', "ß" -> 's'. Every other byte is itself. Case is kept.
unsigned char base_letter(unsigned char c);

// The text comparison of the tables and indexes, on CP437 bytes, returning
// <0, 0 or >0. exact off: the right operand running out means equal, the
// left running out first means smaller. exact on: trailing blanks of both
// are ignored, otherwise the texts must match in full.
int compare(std::string_view left, std::string_view right, bool exact);
inline bool equal(std::string_view l, std::string_view r, bool exact) {
  return compare(l, r, exact) == 0;
}

// Padded with blanks, or cut, to width.
std::string pad(std::string_view s, std::size_t width);
std::string trim_right(std::string_view s);
std::string trim(std::string_view s);
// s cut at blanks into lines of at most width characters, each line after
// the first trimmed; a word longer than a line is cut where the line ends.
std::vector<std::string> wrap(std::string_view s, std::size_t width);
std::string upper(std::string_view s);  // ASCII letters and the umlauts
std::string lower(std::string_view s);
// The same into `out`, which is cleared first (no allocation once it has grown).
void lower_into(std::string_view s, std::string& out);

// The form in which two spellings of a name compare equal: lower case, every
// letter with diacritics as its base letter, "ae"/"oe"/"ue" as "a"/"o"/"u"
// (so "Müller", "Mueller" and "MULLER" all give "muller") and "ß" as "ss".
// Blanks and every other byte stay as they are; the result is CP437 like s.
std::string folded(std::string_view cp437);
// The same into out (its old content replaced, its memory kept): for a loop
// that folds many texts one after the other.
void folded_into(std::string_view cp437, std::string& out);
// The same for UTF-8 text: converted to CP437 first, then folded.
std::string folded_utf8(std::string_view utf8);

// A number right-aligned in width with the given decimals; a number that
// does not fit is width asterisks.
std::string format_number(double value, int width, int decimals);

// ---- compile-time literals: "Fräulein"_cp is the CP437 text ----

namespace detail {
template <std::size_t N>
struct Utf8Literal {
  char s[N];
  consteval Utf8Literal(const char (&a)[N]) {
    for (std::size_t i = 0; i < N; ++i) s[i] = a[i];
  }
};

template <std::size_t N>
struct Cp437Buffer {
  char data[N] = {};
  std::size_t size = 0;
};

void not_in_cp437();  // not constexpr: reaching it fails the compile

consteval unsigned char encode_char(char32_t u) {
  if (u < 0x80) return static_cast<unsigned char>(u);
  for (int b = 0x80; b < 256; ++b)
    if (kGlyph[b] == u) return static_cast<unsigned char>(b);
  if (u == 0x03B2) return 0xE1;  // Greek beta: same glyph as ß
  not_in_cp437();
  return '?';
}

template <Utf8Literal L>
consteval auto encode() {
  Cp437Buffer<sizeof(L.s)> out;
  std::size_t n = sizeof(L.s) - 1;  // without the terminating NUL
  for (std::size_t i = 0; i < n;) {
    auto c = static_cast<unsigned char>(L.s[i]);
    char32_t u;
    int len;
    if (c < 0x80) {
      u = c;
      len = 1;
    } else if ((c & 0xE0) == 0xC0) {
      u = c & 0x1F;
      len = 2;
    } else if ((c & 0xF0) == 0xE0) {
      u = c & 0x0F;
      len = 3;
    } else {
      u = c & 0x07;
      len = 4;
    }
    for (int k = 1; k < len; ++k) u = (u << 6) | (static_cast<unsigned char>(L.s[i + k]) & 0x3F);
    i += len;
    out.data[out.size++] = static_cast<char>(encode_char(u));
  }
  return out;
}

template <Utf8Literal L>
inline constexpr auto kEncoded = encode<L>();
}  // namespace detail

}  // namespace kw::text

namespace kw::literals {
// CP437 text of a UTF-8 source literal, converted by the compiler.
template <kw::text::detail::Utf8Literal L>
constexpr std::string_view operator""_cp() {
  return {kw::text::detail::kEncoded<L>.data, kw::text::detail::kEncoded<L>.size};
}
}  // namespace kw::literals
