#include "runtime/text/phonetic.h"

#include "runtime/text/text.h"

namespace kw::text {
namespace {

bool in(char c, std::string_view set) { return c != 0 && set.find(c) != std::string_view::npos; }

}  // namespace

std::string koelner_phonetik(std::string_view cp437) {
  // The letters alone, in capitals: the rules look at the neighbours
  // within the word, across hyphens and blanks.
  std::string w;
  w.reserve(cp437.size());
  for (char ch : cp437) {
    unsigned char b = base_letter(static_cast<unsigned char>(ch));
    if (b >= 'a' && b <= 'z') b = static_cast<unsigned char>(b - 'a' + 'A');
    if (b >= 'A' && b <= 'Z') w += static_cast<char>(b);
  }
  std::string digits;
  digits.reserve(w.size() + 4);
  auto put = [&](char d) {
    if (digits.empty() || digits.back() != d) digits += d;
  };
  const std::size_t n = w.size();
  for (std::size_t i = 0; i < n; ++i) {
    const char c = w[i];
    const char before = i > 0 ? w[i - 1] : 0;
    const char after = i + 1 < n ? w[i + 1] : 0;
    switch (c) {
      case 'A':
      case 'E':
      case 'I':
      case 'J':
      case 'O':
      case 'U':
      case 'Y':
        put('0');
        break;
      case 'H':
        break;  // no sound of its own; the digits around it meet
      case 'B':
        put('1');
        break;
      case 'P':
        put(after == 'H' ? '3' : '1');
        break;
      case 'D':
      case 'T':
        put(in(after, "CSZ") ? '8' : '2');
        break;
      case 'F':
      case 'V':
      case 'W':
        put('3');
        break;
      case 'G':
      case 'K':
      case 'Q':
        put('4');
        break;
      case 'C':
        if (in(before, "SZ"))
          put('8');
        else if (i == 0)
          put(in(after, "AHKLOQRUX") ? '4' : '8');
        else
          put(in(after, "AHKOQUX") ? '4' : '8');
        break;
      case 'X':
        if (in(before, "CKQ")) {
          put('8');
        } else {
          put('4');
          put('8');
        }
        break;
      case 'L':
        put('5');
        break;
      case 'M':
      case 'N':
        put('6');
        break;
      case 'R':
        put('7');
        break;
      case 'S':
      case 'Z':
        put('8');
        break;
      default:
        break;
    }
  }
  std::string code;
  code.reserve(digits.size());
  for (std::size_t i = 0; i < digits.size(); ++i)
    if (i == 0 || digits[i] != '0') code += digits[i];
  return code;
}

}  // namespace kw::text
