#include "runtime/text/phonetic.h"

#include "runtime/text/text.h"

namespace kw::text {
namespace {

bool in(char c, std::string_view set) { return c != 0 && set.find(c) != std::string_view::npos; }

// Each byte's base letter in capitals; 0 for a byte that is no letter.
struct Capitals {
  char of[256];
  Capitals() {
    for (int c = 0; c < 256; ++c) {
      unsigned char b = base_letter(static_cast<unsigned char>(c));
      if (b >= 'a' && b <= 'z') b = static_cast<unsigned char>(b - 'a' + 'A');
      of[c] = b >= 'A' && b <= 'Z' ? static_cast<char>(b) : 0;
    }
  }
};
const Capitals& capitals() {
  static const Capitals c;
  return c;
}

// The letters of s in capitals, into out (at least s.size() long); their
// count.
std::size_t letters_of(std::string_view s, char* out) {
  const Capitals& c = capitals();
  std::size_t n = 0;
  for (char ch : s)
    if (const char b = c.of[static_cast<unsigned char>(ch)]) out[n++] = b;
  return n;
}

// The digit of each sound of the letters w[0..n), repeats of a digit
// merged, each handed to put in turn; put returns false to stop.
template <class Put>
void sounds_of(const char* w, std::size_t n, Put put) {
  char last = 0;
  auto digit = [&](char d) {
    if (d == last) return true;
    last = d;
    return put(d);
  };
  for (std::size_t i = 0; i < n; ++i) {
    const char c = w[i];
    const char before = i > 0 ? w[i - 1] : 0;
    const char after = i + 1 < n ? w[i + 1] : 0;
    bool more = true;
    switch (c) {
      case 'A':
      case 'E':
      case 'I':
      case 'J':
      case 'O':
      case 'U':
      case 'Y':
        more = digit('0');
        break;
      case 'H':
        break;  // no sound of its own; the digits around it meet
      case 'B':
        more = digit('1');
        break;
      case 'P':
        more = digit(after == 'H' ? '3' : '1');
        break;
      case 'D':
      case 'T':
        more = digit(in(after, "CSZ") ? '8' : '2');
        break;
      case 'F':
      case 'V':
      case 'W':
        more = digit('3');
        break;
      case 'G':
      case 'K':
      case 'Q':
        more = digit('4');
        break;
      case 'C':
        if (in(before, "SZ"))
          more = digit('8');
        else if (i == 0)
          more = digit(in(after, "AHKLOQRUX") ? '4' : '8');
        else
          more = digit(in(after, "AHKOQUX") ? '4' : '8');
        break;
      case 'X':
        if (in(before, "CKQ"))
          more = digit('8');
        else
          more = digit('4') && digit('8');
        break;
      case 'L':
        more = digit('5');
        break;
      case 'M':
      case 'N':
        more = digit('6');
        break;
      case 'R':
        more = digit('7');
        break;
      case 'S':
      case 'Z':
        more = digit('8');
        break;
      default:
        break;
    }
    if (!more) return;
  }
}

}  // namespace

std::string koelner_phonetik(std::string_view cp437) {
  // The letters alone, in capitals: the rules look at the neighbours
  // within the word, across hyphens and blanks.
  std::string w(cp437.size(), '\0');
  w.resize(letters_of(cp437, w.data()));
  // Zeros (vowels) kept only in first place.
  std::string code;
  code.reserve(w.size() + 4);
  sounds_of(w.data(), w.size(), [&](char d) {
    if (code.empty() || d != '0') code += d;
    return true;
  });
  return code;
}

bool koelner_phonetik_is(std::string_view cp437, std::string_view code) {
  char buf[64];
  std::string big;
  char* w = buf;
  if (cp437.size() > sizeof buf) {
    big.resize(cp437.size());
    w = big.data();
  }
  const std::size_t n = letters_of(cp437, w);
  std::size_t at = 0;  // the digits of code matched so far
  bool same = true;
  sounds_of(w, n, [&](char d) {
    if (at > 0 && d == '0') return true;
    same = at < code.size() && code[at] == d;
    ++at;
    return same;
  });
  return same && at == code.size();
}

}  // namespace kw::text
