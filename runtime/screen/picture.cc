/*
 * Reads a picture string into a Picture and lays texts and numbers onto it. parse_picture splits
 * codes from template, and the other functions ask Picture::slot what each template position
 * takes. For an edited text, lay_text builds what is shown, accept judges each typed character,
 * and text_from_layout turns the result back into the value, with the part from text_beyond put
 * behind it. Numbers go through number_shape, which measures the template, and lay_number, which
 * fills it.
 */
#include "runtime/screen/picture.h"

#include "runtime/text/text.h"

namespace kw {
namespace {

bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }

// ASCII letters and the CP437 letters with diacritics (and ß).
bool is_letter(unsigned char c) {
  if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) return true;
  return (c >= 0x80 && c <= 0x9A) || (c >= 0xA0 && c <= 0xA5) || c == 0xE1;
}

unsigned char upper_char(unsigned char c) {
  return static_cast<unsigned char>(text::upper(std::string(1, static_cast<char>(c)))[0]);
}

Slot slot_of(char t) {
  switch (t) {
    case 'X':
      return Slot::Any;
    case '!':
      return Slot::Upper;
    case '9':
      return Slot::Digit;
    case '#':
      return Slot::Signed;
    case 'A':
      return Slot::Letter;
    case 'N':
      return Slot::Alnum;
    case 'L':
    case 'Y':
      return Slot::Logical;
    case '$':
    case '*':
      return Slot::Fill;
    default:
      return Slot::Literal;
  }
}

}  // namespace

Slot Picture::slot(std::size_t i, bool number) const {
  if (i >= tmpl.size()) return Slot::Literal;
  Slot s = slot_of(tmpl[i]);
  // Fill positions exist only in numbers: in a text, "$" and "*" are shown as themselves.
  return s == Slot::Fill && !number ? Slot::Literal : s;
}

Picture parse_picture(std::string_view pic) {
  Picture p;
  if (pic.empty() || pic[0] != '@') {
    p.tmpl = std::string(pic);
    return p;
  }
  std::size_t end = pic.find(' ');
  // For "@!R 999" the blank is at 3, so the codes are the 2 characters from position 1, "!R".
  std::string_view codes = pic.substr(1, end == std::string_view::npos ? pic.npos : end - 1);
  for (char c : codes) {
    switch (c) {
      case '!':
        p.upper = true;
        break;
      case 'Z':
      case 'z':
        p.blank_zero = true;
        break;
      case 'R':
      case 'r':
        p.insert = true;
        break;
      case 'K':
      case 'k':
        p.clear_first = true;
        break;
      default:
        break;  // @D and the rest change nothing here
    }
  }
  // Only the first blank separates; later ones belong to the template, so "@R 99 99" leaves "99
  // 99".
  if (end != std::string_view::npos) p.tmpl = std::string(pic.substr(end + 1));
  return p;
}

unsigned char accept(Slot s, unsigned char c, bool upper, bool number) {
  if (c < 32) return 0;
  // Must come before the switch, where a Digit slot would refuse the blank and the sign that a
  // number needs.
  if (number && s != Slot::Literal) return is_digit(c) || c == ' ' || c == '-' || c == '+' ? c : 0;
  bool ok = true;
  switch (s) {
    case Slot::Digit:
    case Slot::Fill:
      ok = is_digit(c);
      break;
    case Slot::Signed:
      ok = is_digit(c) || c == ' ' || c == '-' || c == '+';
      break;
    case Slot::Letter:
      ok = is_letter(c);
      break;
    case Slot::Alnum:
      ok = is_letter(c) || is_digit(c);
      break;
    case Slot::Logical: {
      // Upper-cased before the test, so a typed "j" is accepted and returned as "J".
      c = upper_char(c);
      ok = c == 'T' || c == 'F' || c == 'J' || c == 'N' || c == 'Y';
      break;
    }
    case Slot::Upper:
      c = upper_char(c);
      break;
    case Slot::Any:
    case Slot::Literal:
      break;
  }
  if (!ok) return 0;
  return upper ? upper_char(c) : c;
}

std::string lay_text(std::string_view s, const Picture& p, int width) {
  if (p.tmpl.empty()) {
    std::string out = text::pad(s, static_cast<std::size_t>(width < 0 ? 0 : width));
    return p.upper ? text::upper(out) : out;
  }
  std::string out;
  out.reserve(p.tmpl.size());
  std::size_t i = 0;  // position in the text
  for (std::size_t k = 0; k < p.tmpl.size(); ++k) {
    Slot slot = p.slot(k, false);
    if (slot == Slot::Literal) {
      out += p.tmpl[k];
      // The text ABCD on "XX-XX" gives "AB-D " because the hyphen uses up the C; with @R it gives
      // "AB-CD".
      if (!p.insert) ++i;  // the literal stands over the text's character
      continue;
    }
    auto c = static_cast<unsigned char>(i < s.size() ? s[i] : ' ');
    ++i;
    if (slot == Slot::Upper || p.upper) c = upper_char(c);
    out += static_cast<char>(c);
  }
  return out;
}

std::string_view text_beyond(std::string_view s, const Picture& p) {
  if (p.tmpl.empty()) return {};
  // Counts the text characters that lay_text uses up: "XX-XX" covers 5, or 4 with @R, so of ABCDEF
  // there remains "F" or "EF".
  std::size_t covered = 0;
  for (std::size_t k = 0; k < p.tmpl.size(); ++k)
    if (!p.insert || p.slot(k, false) != Slot::Literal) ++covered;
  return covered < s.size() ? s.substr(covered) : std::string_view{};
}

std::string text_from_layout(std::string_view laid, const Picture& p, std::string_view rest) {
  std::string out;
  if (p.insert && !p.tmpl.empty()) {
    // Undoes the insertion made by lay_text: "AB-CD" on "XX-XX" becomes ABCD, and the rest follows
    // behind it.
    for (std::size_t k = 0; k < laid.size(); ++k)
      if (p.slot(k, false) != Slot::Literal) out += laid[k];
  } else {
    out = std::string(laid);
  }
  out += rest;
  return out;
}

NumberShape number_shape(const Picture& p, int width, int decimals) {
  NumberShape n;
  if (p.tmpl.empty()) {
    n.width = width;
    n.decimals = decimals;
    return n;
  }
  // For "9,999.99" the comma is not counted: 4 digits, the point and 2 digits give width 7,
  // decimals 2 and point 5. A second "." is a plain literal.
  for (std::size_t k = 0; k < p.tmpl.size(); ++k) {
    if (p.slot(k, true) != Slot::Literal) {
      ++n.width;
      if (n.point >= 0) ++n.decimals;
    } else if (p.tmpl[k] == '.' && n.point < 0) {
      ++n.width;
      n.point = static_cast<int>(k);
    }
  }
  return n;
}

std::string lay_number(double n, const Picture& p, int width, int decimals) {
  if (p.tmpl.empty()) {
    if (p.blank_zero && n == 0.0) return std::string(static_cast<std::size_t>(width), ' ');
    return text::format_number(n, width, decimals);
  }
  if (p.blank_zero && n == 0.0) return std::string(p.tmpl.size(), ' ');
  NumberShape shape = number_shape(p, width, decimals);
  std::string digits = text::format_number(n, shape.width, shape.decimals);
  // A star among the digits is taken to mean that the number does not fit; the whole template
  // length then shows stars, literals included.
  if (digits.find('*') != std::string::npos) return std::string(p.tmpl.size(), '*');
  std::string out;
  std::size_t d = 0;
  for (std::size_t k = 0; k < p.tmpl.size(); ++k) {
    char t = p.tmpl[k];
    // The decimal point uses up a character of digits too, since number_shape counted it in the
    // width. On "9,999.99", 1234.5 becomes "1,234.50", while 12.5 becomes "   12.50" with the
    // comma blanked.
    if (p.slot(k, true) != Slot::Literal || static_cast<int>(k) == shape.point) {
      out += d < digits.size() ? digits[d] : ' ';
      ++d;
    } else if (t == ',') {
      // A thousands separator shows only between digits.
      bool digit_before = !out.empty() && is_digit(static_cast<unsigned char>(out.back()));
      out += digit_before ? ',' : ' ';
    } else {
      out += t;
    }
  }
  return out;
}

}  // namespace kw
