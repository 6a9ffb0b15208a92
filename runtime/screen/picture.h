// Pictures: how a value is laid out when it is shown and when it is
// edited in an input field. The one reading of a picture for both, so
// the field a person edits always shows what a write of the same value
// shows.
//
// A picture is function codes after "@", then (after one blank) a
// template; or a template alone. Function codes, in any order:
//   @!  text upper-cased (umlauts too)
//   @Z  a zero number, or an empty date, shown blank
//   @R  the template's literals are inserted between the text's
//       characters and are not part of the value; without it each literal
//       stands over a character of the text and is stored with it
//   @K  in an input field, the first character typed clears the field
//   @D  dates as dd.mm.yy, the only form dates have here
// Other codes are ignored.
// Template characters, upper case only: 9 # X ! A N L Y are positions,
// and in a number picture $ and * are digit positions too. Every other
// character ("x", "-", ",", "$" in a text) is a literal; in a number the
// first "." is its decimal point.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kw {

// What one template character stands for.
enum class Slot : uint8_t {
  Literal,  // shown as it stands; the cursor skips it
  Any,      // X: any character
  Upper,    // !: any character, upper-cased
  Digit,    // 9: a digit (in a number also blank and sign)
  Signed,   // #: a digit, blank or sign
  Letter,   // A: a letter, letters with diacritics and ß included
  Alnum,    // N: a letter or a digit
  Logical,  // L, Y: T F J N Y, upper-cased
  Fill,     // $ *: a digit position of a number
};

struct Picture {
  bool upper = false;        // @!
  bool blank_zero = false;   // @Z
  bool insert = false;       // @R
  bool clear_first = false;  // @K
  std::string tmpl;          // empty: no template

  // The slot of template position i; a text reads $ and * as literals.
  Slot slot(std::size_t i, bool number) const;
};

// Never fails: what is not understood is a literal or ignored.
Picture parse_picture(std::string_view picture);

// The character c typed into a position of slot s: the character as it
// is stored (upper-cased where the slot or upper asks for it), or 0 when
// the slot refuses it. number: the field holds a number, whose positions
// all take digits, blank and sign.
unsigned char accept(Slot s, unsigned char c, bool upper, bool number);

// A text laid onto the picture: without template the text cut or padded
// to width (upper-cased for @!); with one, exactly one character per
// template position, blanks where the text runs out.
std::string lay_text(std::string_view s, const Picture& p, int width);
// The value of a laid text after editing: with @R its positions only (the
// literals left out), else the whole of it. rest: what of the original
// text the template did not reach, kept behind it.
std::string text_from_layout(std::string_view laid, const Picture& p, std::string_view rest);
// What of s lies beyond the template (nothing without one).
std::string_view text_beyond(std::string_view s, const Picture& p);

// A number's digit positions: width (digit positions and the point) and
// decimals from the template; width and decimals as given without one.
struct NumberShape {
  int width = 0;
  int decimals = 0;
  int point = -1;  // template position of the decimal point, or -1
};
NumberShape number_shape(const Picture& p, int width, int decimals);
// A number laid onto the picture, right-aligned over the digit positions;
// a "," shows only between digits; "*" in every position when it does not
// fit; blank with @Z when zero. Without template width and decimals as
// given.
std::string lay_number(double n, const Picture& p, int width, int decimals);

}  // namespace kw
