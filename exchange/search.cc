#include "exchange/search.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <unordered_map>

#if defined(__x86_64__)
#include <immintrin.h>
#if defined(__GNUC__) || defined(__clang__)
#define KW_SEARCH_AVX2 1  // the search's own code for processors with AVX2
#endif
#elif defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "exchange/export.h"
#include "runtime/table/dbf_format.h"
#include "runtime/table/table_error.h"
#include "runtime/text/phonetic.h"
#include "runtime/text/text.h"

namespace kw::exchange {
namespace {

const char* const kSearchHelp =
    "Aufruf: kontaktwart suche [--format csv|vcard | --mutt | --aerc] [--verzeichnis DIR] TEXT...\n"
    "\n"
    "Sucht in der Adresstabelle M01.DBF die Adressen, in denen jedes Wort von TEXT\n"
    "den Anfang eines Wortes im Namen, Vornamen, in Straße, Ort, Postleitzahl,\n"
    "Telefon, E-Mail oder den Notizen bildet. Groß- und Kleinschreibung zählen\n"
    "nicht, ä/ae, ö/oe, ü/ue und ß/ss gelten gleich (mueller, muller und MÜLLER\n"
    "finden Müller). Findet sich so nichts, wird nach dem Klang der Namen gesucht\n"
    "(meier findet dann Mayer und Meyr). Eine Telefonnummer darf mit oder ohne\n"
    "Leerzeichen geschrieben sein.\n"
    "\n"
    "  --format csv      die Treffer als CSV (wie kontaktwart export)\n"
    "  --format vcard    die Treffer als vCard 4.0\n"
    "  --mutt            für query_command von mutt und neomutt: eine Kopfzeile,\n"
    "                    dann je E-Mail-Adresse: E-Mail TAB Name TAB Ort\n"
    "  --aerc            für address-book-cmd von aerc: dasselbe ohne Kopfzeile\n"
    "  --verzeichnis DIR die Tabellen in DIR statt im aktuellen Verzeichnis\n"
    "  --help            diese Hilfe\n"
    "\n"
    "Ausgabe ohne Option: je Adresse eine Zeile (Nummer, Name, Vorname, Ort,\n"
    "Telefon), die besten Treffer zuerst. Liest nur; läuft auch, während\n"
    "KONTAKTWART die Tabellen benutzt.\n"
    "Rückgabewert: 0 gefunden, 1 nichts gefunden, 2 falscher Aufruf,\n"
    "3 Tabelle nicht lesbar.\n";

bool word_char(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c >= 0x80;
}

bool numeric_word(std::string_view w) {
  bool digit = false;
  for (char c : w) {
    if (c >= '0' && c <= '9')
      digit = true;
    else if (!std::strchr("+-/().", c))
      return false;
  }
  return digit;
}

void append_digits(std::string& out, std::string_view s) {
  for (char c : s)
    if (c >= '0' && c <= '9') out += c;
}

std::vector<std::string> split_blanks(std::string_view s) {
  std::vector<std::string> out;
  std::size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
    std::size_t j = i;
    while (j < s.size() && s[j] != ' ' && s[j] != '\t') ++j;
    if (j > i) out.emplace_back(s.substr(i, j - i));
    i = j;
  }
  return out;
}

// The first digits the sound of a word can start with, by its first letter
// (bit d for digit d; all bits for H, which has no sound of its own, and
// for a word that starts with no letter).
unsigned first_digits(unsigned char letter) {
  switch (letter) {
    case 'A':
    case 'E':
    case 'I':
    case 'J':
    case 'O':
    case 'U':
    case 'Y':
      return 1u << 0;
    case 'B':
      return 1u << 1;
    case 'P':
      return 1u << 1 | 1u << 3;
    case 'D':
    case 'T':
      return 1u << 2 | 1u << 8;
    case 'F':
    case 'V':
    case 'W':
      return 1u << 3;
    case 'G':
    case 'K':
    case 'Q':
    case 'X':
      return 1u << 4;
    case 'C':
      return 1u << 4 | 1u << 8;
    case 'L':
      return 1u << 5;
    case 'M':
    case 'N':
      return 1u << 6;
    case 'R':
      return 1u << 7;
    case 'S':
    case 'Z':
      return 1u << 8;
    default:
      return 0x1FF;
  }
}

}  // namespace

Query::Query(const std::vector<std::string>& args) {
  std::vector<std::string> words;
  for (const auto& a : args)
    for (auto& w : split_blanks(a)) words.push_back(std::move(w));
  for (std::size_t i = 0; i < words.size();) {
    Term t;
    if (numeric_word(words[i])) {
      while (i < words.size() && numeric_word(words[i])) {
        t.parts.push_back(add_word(text::folded_utf8(words[i])));
        append_digits(t.digits, words[i]);
        ++i;
      }
    } else {
      const std::string cp = text::from_utf8(words[i]);
      t.word = add_word(text::folded(cp));
      t.sound = text::koelner_phonetik(cp);
      ++i;
    }
    if (!t.sound.empty())
      for (int b = 0; b < 256; ++b) {
        unsigned char l = text::base_letter(static_cast<unsigned char>(b));
        if (l >= 'a' && l <= 'z') l = static_cast<unsigned char>(l - 'a' + 'A');
        t.first[b] = (first_digits(l) >> (t.sound[0] - '0')) & 1;
      }
    terms_.push_back(std::move(t));
  }
}

std::size_t Query::add_word(const std::string& folded) {
  Word w;
  w.folded = folded;
  w.anywhere = !folded.empty() && !word_char(static_cast<unsigned char>(folded[0]));
  words_.push_back(std::move(w));
  return words_.size() - 1;
}

void Query::use(const TableScan& scan, const PersonFields& f, int widest) {
  const dbf::CodePage* cp = scan.code_page();
  stored_cp437_ = cp == nullptr;
  for (int b = 0; b < 256; ++b) {
    const auto c = static_cast<unsigned char>(cp ? cp->to437[b] : b);
    const std::string folded = text::folded(std::string(1, static_cast<char>(c)));
    Byte& x = byte_[b];
    x.cp437 = static_cast<char>(c);
    x.fold = folded[0];
    x.two = folded.size() == 2;
    x.word = word_char(static_cast<unsigned char>(folded.back()));
    x.aou = !x.two && (x.fold == 'a' || x.fold == 'o' || x.fold == 'u');
    x.e = c == 'e' || c == 'E';
    x.blank = c == ' ' || c == '\0';
    x.digit = c >= '0' && c <= '9' ? static_cast<char>(c) : 0;
  }
  for (Word& w : words_) {
    w.ascii.clear();
    w.high = false;
    for (int b = 0; b < 256; ++b) {
      w.starts[b] = !w.folded.empty() && byte_[b].fold == w.folded[0];
      if (!w.starts[b]) continue;
      if (b < 0x80)
        w.ascii += static_cast<char>(b);
      else
        w.high = true;
    }
  }
  const std::optional<ScanField>* at[kFields] = {&f.name1, &f.name2, &f.strasse, &f.plz,
                                                 &f.ort,   &f.tel1,  &f.tel2,    &f.mailkz};
  for (int i = 0; i < kNoteLines; ++i) at[8 + i] = &f.notes[i];
  owner_.assign(scan.record_length(), -1);
  for (int i = 0; i < kFields; ++i) {
    fields_[i] = {};
    if (!*at[i] || (*at[i])->width == 0) continue;
    const auto begin = static_cast<uint32_t>((*at[i])->at);
    const auto end = static_cast<uint32_t>(begin + (*at[i])->width);
    fields_[i] = {begin, end};
    for (uint32_t p = begin; p < end; ++p) owner_[p] = static_cast<int8_t>(i);
  }
  // The searched bytes in runs, a gap of fewer than 32 bytes between two
  // fields read with them.
  runs_.clear();
  for (uint32_t p = 0; p < owner_.size(); ++p) {
    if (owner_[p] < 0) continue;
    if (!runs_.empty() && p - runs_.back().to < 32)
      runs_.back().to = p + 1;
    else
      runs_.push_back({p, p + 1});
  }
#if defined(__SSE2__)
  sse2_ = widest >= 128;
#endif
#if defined(KW_SEARCH_AVX2)
  avx2_ = widest >= 256 && __builtin_cpu_supports("avx2");
#endif
  short_runs_ = !sse2_;
  for (const Run& run : runs_) short_runs_ = short_runs_ || run.to - run.from < 16;
}

uint32_t Query::text_end(const unsigned char* r, int i) const {
  // Blanks eight at a time, then byte by byte (also NULs and the blanks of
  // another code page).
  static constexpr uint64_t kEight = 0x2020202020202020ull;
  const uint32_t at = fields_[i].at;
  uint32_t end = fields_[i].end;
  for (uint64_t w; end - at >= 8; end -= 8) {
    std::memcpy(&w, r + end - 8, 8);
    if (w != kEight) break;
  }
  while (end > at && byte_[r[end - 1]].blank) --end;
  return end;
}

bool Query::folds_at(const Word& w, const unsigned char* r, int i, uint32_t p) const {
  const uint32_t at = fields_[i].at, end = text_end(r, i);
  const std::string& s = w.folded;
  std::size_t j = 0;
  for (uint32_t k = p; j < s.size(); ++k) {
    if (k >= end) return false;
    const Byte& x = byte_[r[k]];
    if (x.e && k > at && byte_[r[k - 1]].aou) continue;  // "ue" as "u"
    if (x.fold != s[j++]) return false;
    if (x.two && j < s.size() && s[j++] != x.fold) return false;
  }
  return true;
}

bool Query::whole_surname(const Word& w, const unsigned char* r) const {
  const uint32_t at = fields_[kSurname].at, end = text_end(r, kSurname);
  const std::string& s = w.folded;
  std::size_t j = 0;
  for (uint32_t k = at; k < end; ++k) {
    const Byte& x = byte_[r[k]];
    if (x.e && k > at && byte_[r[k - 1]].aou) continue;
    if (j == s.size() || x.fold != s[j++]) return false;
    if (x.two && (j == s.size() || s[j++] != x.fold)) return false;
  }
  return j == s.size() && !s.empty();
}

namespace {

// Whether at(p) holds for one of the bytes p of the runs of r that are one
// of the N bytes of ascii or, with High, 80h or above; the others are
// passed over sixteen, sixty-four or, where the processor has AVX2, 128
// at a time.
template <int N, bool High, class At>
bool any_among_plain(const unsigned char* r, const std::vector<Query::Run>& runs, const char* ascii,
                     At at) {
  for (const auto& run : runs)
    for (uint32_t p = run.from; p < run.to; ++p) {
      const unsigned char b = r[p];
      bool one = High && b >= 0x80;
      for (int j = 0; j < N; ++j) one = one || b == static_cast<unsigned char>(ascii[j]);
      if (one && at(p)) return true;
    }
  return false;
}

#if defined(__SSE2__)
// Bit k: whether byte q[k] is one of want or, with High, 80h or above.
template <int N, bool High>
inline unsigned among16(const unsigned char* q, const __m128i* want) {
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q));
  __m128i c = High ? _mm_cmplt_epi8(v, _mm_setzero_si128()) : _mm_cmpeq_epi8(v, want[0]);
  for (int j = High ? 0 : 1; j < N; ++j) c = _mm_or_si128(c, _mm_cmpeq_epi8(v, want[j]));
  return static_cast<unsigned>(_mm_movemask_epi8(c));
}

// The bytes from p to the end of a run of at least sixteen, sixteen at a
// time, the last sixteen ending at the run's end.
template <int N, bool High, class At>
inline bool rest_among(const unsigned char* r, uint32_t p, uint32_t to, const __m128i* want,
                       At& at) {
  while (p < to) {
    const uint32_t q = p + 16 <= to ? p : to - 16;
    unsigned m = among16<N, High>(r + q, want) & (~0u << (p - q));
    for (; m != 0; m &= m - 1)
      if (at(q + static_cast<uint32_t>(__builtin_ctz(m)))) return true;
    p = q + 16;
  }
  return false;
}

template <int N, bool High, class At>
bool any_among_sse2(const unsigned char* r, const std::vector<Query::Run>& runs, const char* ascii,
                    At at) {
  __m128i want[N > 0 ? N : 1];
  for (int j = 0; j < N; ++j) want[j] = _mm_set1_epi8(ascii[j]);
  for (const auto& run : runs) {
    uint32_t p = run.from;
    for (; p + 64 <= run.to; p += 64) {
      uint64_t m = 0;
      for (int k = 0; k < 4; ++k) m |= uint64_t(among16<N, High>(r + p + 16 * k, want)) << (16 * k);
      for (; m != 0; m &= m - 1)
        if (at(p + static_cast<uint32_t>(__builtin_ctzll(m)))) return true;
    }
    if (rest_among<N, High>(r, p, run.to, want, at)) return true;
  }
  return false;
}
#endif

#if defined(KW_SEARCH_AVX2)
template <int N, bool High, class At>
__attribute__((target("avx2"))) bool any_among_avx2(const unsigned char* r,
                                                    const std::vector<Query::Run>& runs,
                                                    const char* ascii, At at) {
  __m256i want[N > 0 ? N : 1];
  __m128i want16[N > 0 ? N : 1];
  for (int j = 0; j < N; ++j) {
    want[j] = _mm256_set1_epi8(ascii[j]);
    want16[j] = _mm_set1_epi8(ascii[j]);
  }
  for (const auto& run : runs) {
    uint32_t p = run.from;
    for (; p + 64 <= run.to; p += 64) {
      uint64_t m = 0;
      for (int k = 0; k < 2; ++k) {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(r + p + 32 * k));
        __m256i c =
            High ? _mm256_cmpgt_epi8(_mm256_setzero_si256(), v) : _mm256_cmpeq_epi8(v, want[0]);
        for (int j = High ? 0 : 1; j < N; ++j)
          c = _mm256_or_si256(c, _mm256_cmpeq_epi8(v, want[j]));
        m |= uint64_t(static_cast<uint32_t>(_mm256_movemask_epi8(c))) << (32 * k);
      }
      for (; m != 0; m &= m - 1)
        if (at(p + static_cast<uint32_t>(__builtin_ctzll(m)))) return true;
    }
    if (rest_among<N, High>(r, p, run.to, want16, at)) return true;
  }
  return false;
}
#endif

// The runs shorter than sixteen bytes are read byte by byte.
template <int N, bool High, class At>
bool any_among(const unsigned char* r, const std::vector<Query::Run>& runs, bool short_runs,
               bool avx2, const char* ascii, At at) {
  if (short_runs) return any_among_plain<N, High>(r, runs, ascii, at);
#if defined(KW_SEARCH_AVX2)
  if (avx2) return any_among_avx2<N, High>(r, runs, ascii, at);
#endif
  (void)avx2;
#if defined(__SSE2__)
  return any_among_sse2<N, High>(r, runs, ascii, at);
#else
  return any_among_plain<N, High>(r, runs, ascii, at);
#endif
}

}  // namespace

bool Query::found(const Word& w, const unsigned char* r) const {
  if (w.folded.empty()) return false;
  // A byte w can start with, at the start of a word of a searched field.
  auto at = [&](uint32_t p) {
    if (!w.starts[r[p]]) return false;
    const int i = owner_[p];
    if (i < 0) return false;
    if (!w.anywhere && p != fields_[i].at && byte_[r[p - 1]].word) return false;
    return folds_at(w, r, i, p);
  };
  const char* a = w.ascii.data();
  switch (w.ascii.size() * 2 + w.high) {
    case 0:
      return false;
    case 1:
      return any_among<0, true>(r, runs_, short_runs_, avx2_, a, at);
    case 2:
      return any_among<1, false>(r, runs_, short_runs_, avx2_, a, at);
    case 3:
      return any_among<1, true>(r, runs_, short_runs_, avx2_, a, at);
    case 4:
      return any_among<2, false>(r, runs_, short_runs_, avx2_, a, at);
    case 5:
      return any_among<2, true>(r, runs_, short_runs_, avx2_, a, at);
    default:
      for (const Run& run : runs_)
        for (uint32_t p = run.from; p < run.to; ++p)
          if (at(p)) return true;
      return false;
  }
}

bool Query::telephone_starts(const Term& t, const unsigned char* r, int i) const {
  std::size_t j = 0;
  for (uint32_t k = fields_[i].at; k < fields_[i].end && j < t.digits.size(); ++k) {
    const char d = byte_[r[k]].digit;
    if (d == 0) continue;
    if (d != t.digits[j++]) return false;
  }
  return j == t.digits.size();
}

bool Query::may_sound(const Term& t, const unsigned char* r, int i) const {
#if defined(__SSE2__)
  // The blanks and hyphens of the field, sixteen bytes at a time; the words
  // start after them.
  const uint32_t at = fields_[i].at, width = fields_[i].end - at;
  if (sse2_ && width >= 16 && width <= 64) {
    const __m128i blank = _mm_set1_epi8(' '), hyphen = _mm_set1_epi8('-');
    uint64_t cut = 0;
    for (uint32_t k = 0; k < width; k += 16) {
      const uint32_t q = std::min(k, width - 16);
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(r + at + q));
      const __m128i m = _mm_or_si128(_mm_cmpeq_epi8(v, blank), _mm_cmpeq_epi8(v, hyphen));
      cut |= uint64_t(static_cast<unsigned>(_mm_movemask_epi8(m))) << q;
    }
    const uint64_t field = width == 64 ? ~uint64_t(0) : (uint64_t(1) << width) - 1;
    for (uint64_t starts = ~cut & (cut << 1 | 1) & field; starts != 0; starts &= starts - 1)
      if (t.first[r[at + static_cast<uint32_t>(__builtin_ctzll(starts))]]) return true;
    return false;
  }
#endif
  (void)t, (void)r, (void)i;
  return true;
}

bool Query::sounds_like(const Term& t, const unsigned char* r, int i) const {
  if (t.sound.empty() || (stored_cp437_ && !may_sound(t, r, i))) return false;
  const uint32_t at = fields_[i].at, end = text_end(r, i);
  std::string_view name(reinterpret_cast<const char*>(r) + at, end - at);
  char converted[256];
  if (!stored_cp437_) {
    for (std::size_t k = 0; k < name.size(); ++k) converted[k] = byte_[r[at + k]].cp437;
    name = std::string_view(converted, name.size());
  }
  // Most names start no word with a letter that could give the first
  // digit (the whole name starts with its first word): looked at first.
  bool start = true, possible = false;
  for (std::size_t k = 0; k < name.size() && !possible; ++k) {
    const auto b = static_cast<unsigned char>(name[k]);
    if (b == ' ' || b == '-') {
      start = true;
    } else if (start) {
      start = false;
      possible = t.first[b];
    }
  }
  if (!possible) return false;
  // Each word, cut at blanks and hyphens, then the whole name as the
  // full test codes it too ("Müller-Lüdenscheidt").
  bool whole = false;
  std::size_t k = 0;
  while (k < name.size()) {
    while (k < name.size() && (name[k] == ' ' || name[k] == '-')) ++k, whole = true;
    std::size_t j = k;
    while (j < name.size() && name[j] != ' ' && name[j] != '-') ++j;
    if (j == k) break;
    if (t.first[static_cast<unsigned char>(name[k])] &&
        text::koelner_phonetik_is(name.substr(k, j - k), t.sound))
      return true;
    if (j < name.size()) whole = true;
    k = j;
  }
  return whole && text::koelner_phonetik_is(name, t.sound);
}

Match Query::match(std::string_view record, bool sound) const {
  if (terms_.empty() || record.size() != owner_.size()) return Match::None;
  const auto* r = reinterpret_cast<const unsigned char*>(record.data());
  bool all = true;
  for (const Term& t : terms_) {
    bool hit;
    if (t.digits.empty()) {
      hit = found(words_[t.word], r);
    } else {
      // A number: a telephone starting with its digits, or its words.
      hit = telephone_starts(t, r, kTel1) || telephone_starts(t, r, kTel2);
      if (!hit) {
        hit = true;
        for (std::size_t part : t.parts) hit = hit && found(words_[part], r);
      }
    }
    if (hit) continue;
    if (!sound || !(sounds_like(t, r, kSurname) || sounds_like(t, r, kFirstName)))
      return Match::None;
    all = false;
  }
  if (!all) return Match::Sound;
  for (const Term& t : terms_)
    if (t.digits.empty() && whole_surname(words_[t.word], r)) return Match::Surname;
  return Match::WordStart;
}

namespace {

// Bytes kept for the addresses a part found, in blocks that never move.
class Kept {
 public:
  // Room for n bytes.
  unsigned char* room(std::size_t n) {
    if (left_ < n) {
      const std::size_t size = std::max(kBlock, n);
      blocks_.emplace_back(new unsigned char[size]);
      at_ = blocks_.back().get();
      left_ = size;
    }
    unsigned char* p = at_;
    at_ += n;
    left_ -= n;
    return p;
  }

 private:
  static constexpr std::size_t kBlock = std::size_t(1) << 18;
  std::vector<std::unique_ptr<unsigned char[]>> blocks_;
  unsigned char* at_ = nullptr;
  std::size_t left_ = 0;
};

// An address found, as far as it is listed: its texts (CP437, trailing
// blanks cut) one after the other in its part's Kept, each after its
// length in two bytes. Small, since a search may find most of a table.
class Found {
 public:
  enum Text { kSurname, kFirst, kIdnr, kName1, kName2, kOrt, kTel1, kTel2, kMailkz, kNotes };
  static constexpr int kTexts = kNotes + kNoteLines;

  // texts: in the order of Text; of the notes only those that read
  // "EMAIL: ...".
  Found(Match m, uint32_t record, const std::string_view (&texts)[kTexts], Kept& kept)
      : match(m), recno(record) {
    std::size_t n = 0;
    for (std::string_view t : texts) n += 2 + t.size();
    unsigned char* p = kept.room(n);
    texts_ = p;
    for (std::string_view t : texts) {
      const auto size = static_cast<uint16_t>(t.size());
      std::memcpy(p, &size, 2);
      if (!t.empty()) std::memcpy(p + 2, t.data(), t.size());
      p += 2 + t.size();
    }
  }

  Match match;
  uint32_t recno;

  std::string_view text(int k) const {
    const unsigned char* p = texts_;
    for (uint16_t size;; --k) {
      std::memcpy(&size, p, 2);
      if (k == 0) return {reinterpret_cast<const char*>(p + 2), size};
      p += 2 + size;
    }
  }
  std::string_view surname() const { return text(kSurname); }  // folded, for the order
  std::string_view first() const { return text(kFirst); }      // folded, for the order
  std::string_view idnr() const { return text(kIdnr); }
  std::string_view name1() const { return text(kName1); }
  std::string_view name2() const { return text(kName2); }
  std::string_view ort() const { return text(kOrt); }
  std::string_view tel1() const { return text(kTel1); }
  std::string_view tel2() const { return text(kTel2); }
  const unsigned char* texts() const { return texts_; }

  std::vector<std::string> emails() const {
    PersonText t;
    t.mailkz = text(kMailkz);
    for (int i = 0; i < kNoteLines; ++i) t.notes[i] = text(kNotes + i);
    std::vector<std::string> out;
    t.emails(out);
    return out;
  }

 private:
  const unsigned char* texts_;
};

// The order of the list: by the kind of match, then surname, first name
// (both folded), number and record.
bool listed_before(const Found* a, const Found* b) {
  if (a->match != b->match) return a->match < b->match;
  if (const int c = a->surname().compare(b->surname())) return c < 0;
  if (const int c = a->first().compare(b->first())) return c < 0;
  if (const int c = a->idnr().compare(b->idnr())) return c < 0;
  return a->recno < b->recno;
}

// The first eight bytes of s, the first in the top byte, zeros after its
// end: compared as numbers, as the bytes compare.
uint64_t first_bytes(std::string_view s) {
  uint64_t v = 0;
  for (std::size_t i = 0; i < 8; ++i)
    v = v << 8 | (i < s.size() ? static_cast<unsigned char>(s[i]) : 0);
  return v;
}

// A part's addresses in the order of the list, by small keys: the folded
// names take part as their ranks among the different ones (a few names
// come again and again), the number as its first bytes; the texts are
// compared only where those are equal.
struct Ordered {
  struct Key {
    uint64_t names;  // the kind of match, the surname's rank, the first name's
    uint64_t idnr8;
    const Found* found;
  };
  static constexpr int kRankBits = 30;
  static constexpr uint64_t kRank = (uint64_t(1) << kRankBits) - 1;
  static bool before(const Key& a, const Key& b) {
    if (a.names != b.names) return a.names < b.names;
    if (a.idnr8 != b.idnr8) return a.idnr8 < b.idnr8;
    return listed_before(a.found, b.found);
  }
  std::vector<Key> keys;
  std::vector<std::string_view> surnames, firsts;  // the different names, by rank
};

Ordered in_order(const std::vector<Found>& found) {
  Ordered o;
  auto ranks = [&found](std::string_view (Found::*name)() const,
                        std::vector<std::string_view>& names) {
    std::unordered_map<std::string_view, uint32_t> ids;
    std::vector<uint32_t> id(found.size());
    for (std::size_t i = 0; i < found.size(); ++i) {
      const std::string_view n = (found[i].*name)();
      auto [it, added] = ids.try_emplace(n, static_cast<uint32_t>(names.size()));
      if (added) names.push_back(n);
      id[i] = it->second;
    }
    std::vector<uint32_t> by_name(names.size()), rank(names.size());
    for (uint32_t i = 0; i < by_name.size(); ++i) by_name[i] = i;
    std::sort(by_name.begin(), by_name.end(),
              [&names](uint32_t a, uint32_t b) { return names[a] < names[b]; });
    std::vector<std::string_view> sorted(names.size());
    for (uint32_t r = 0; r < by_name.size(); ++r) {
      rank[by_name[r]] = r;
      sorted[r] = names[by_name[r]];
    }
    names = std::move(sorted);
    for (uint32_t& i : id) i = rank[i];
    return id;
  };
  const std::vector<uint32_t> surname = ranks(&Found::surname, o.surnames),
                              first = ranks(&Found::first, o.firsts);
  o.keys.resize(found.size());
  for (std::size_t i = 0; i < found.size(); ++i)
    o.keys[i] = {uint64_t(found[i].match) << (2 * Ordered::kRankBits) |
                     uint64_t(surname[i]) << Ordered::kRankBits | first[i],
                 first_bytes(found[i].idnr()), &found[i]};
  std::sort(o.keys.begin(), o.keys.end(), Ordered::before);
  return o;
}

// The parts' lists as one: their ranks made ranks among the names of all
// of them (which keeps each list in order), then the lists merged.
std::vector<const Found*> merged(const std::vector<Ordered*>& lists) {
  auto global = [&lists](std::vector<std::string_view> Ordered::*names) {
    std::vector<std::string_view> all;
    for (const Ordered* o : lists) all.insert(all.end(), (o->*names).begin(), (o->*names).end());
    std::sort(all.begin(), all.end());
    all.erase(std::unique(all.begin(), all.end()), all.end());
    return all;
  };
  const std::vector<std::string_view> surnames = global(&Ordered::surnames),
                                      firsts = global(&Ordered::firsts);
  auto rank_in = [](const std::vector<std::string_view>& all,
                    const std::vector<std::string_view>& own) {
    std::vector<uint64_t> r(own.size());
    for (std::size_t i = 0; i < own.size(); ++i)
      r[i] = static_cast<uint64_t>(std::lower_bound(all.begin(), all.end(), own[i]) - all.begin());
    return r;
  };
  std::size_t total = 0;
  for (Ordered* o : lists) {
    const std::vector<uint64_t> s = rank_in(surnames, o->surnames), f = rank_in(firsts, o->firsts);
    for (Ordered::Key& k : o->keys) {
      const uint64_t match = k.names >> (2 * Ordered::kRankBits);
      k.names = match << (2 * Ordered::kRankBits) |
                s[(k.names >> Ordered::kRankBits) & Ordered::kRank] << Ordered::kRankBits |
                f[k.names & Ordered::kRank];
    }
    total += o->keys.size();
  }
  // The next key of each list, the least on top.
  using Next = std::pair<const Ordered::Key*, const Ordered::Key*>;  // at, end
  auto after = [](const Next& a, const Next& b) { return Ordered::before(*b.first, *a.first); };
  std::vector<Next> heap;
  for (const Ordered* o : lists)
    if (!o->keys.empty()) heap.emplace_back(o->keys.data(), o->keys.data() + o->keys.size());
  std::make_heap(heap.begin(), heap.end(), after);
  std::vector<const Found*> out;
  out.reserve(total);
  while (!heap.empty()) {
    std::pop_heap(heap.begin(), heap.end(), after);
    Next& n = heap.back();
    out.push_back(n.first->found);
    if (++n.first == n.second)
      heap.pop_back();
    else
      std::push_heap(heap.begin(), heap.end(), after);
  }
  return out;
}

enum class Output { Lines, Csv, VCard, Mutt, Aerc };

int wrong(std::FILE* err, const std::string& what) {
  std::fprintf(err, "kontaktwart suche: %s\nMehr mit: kontaktwart suche --help\n", what.c_str());
  return 2;
}

std::string utf8(std::string_view cp) { return text::to_utf8(cp); }

std::string full_name(const Found& f) {
  std::string n(f.name2());
  if (!n.empty() && !f.name1().empty()) n += ' ';
  n += f.name1();
  return n;
}

void write_lines(const std::vector<const Found*>& found, std::FILE* out) {
  // The columns' widths and then the lines, in pieces side by side (of at
  // least 4,096 lines); the pieces written in their order.
  const std::size_t n = std::min<std::size_t>(side_by_side(), found.size() / 4096 + 1);
  auto piece = [&](std::size_t j) {
    return std::pair(found.size() * j / n, found.size() * (j + 1) / n);
  };
  auto each = [&](const std::function<void(std::size_t)>& job) {
    std::vector<std::function<void()>> jobs;
    for (std::size_t j = 0; j < n; ++j) jobs.push_back([&job, j] { job(j); });
    posix_file_system()->run_jobs(jobs);
  };
  // The addresses lie all over memory in the order of the list: each
  // asked for a few lines ahead.
  auto ahead = [&](std::size_t k) {
    if (k + 16 < found.size()) __builtin_prefetch(found[k + 16]);
  };
  // The widths of the names and town, and of the longest number and
  // telephone (for the room the lines need).
  std::vector<std::array<std::size_t, 5>> widths(n);
  each([&](std::size_t j) {
    auto& w = widths[j];
    w = {0, 0, 0, 0, 0};
    for (auto [k, end] = piece(j); k < end; ++k) {
      ahead(k);
      if (k + 8 < found.size()) __builtin_prefetch(found[k + 8]->texts());
      const Found& f = *found[k];
      w[0] = std::max(w[0], f.name1().size());
      w[1] = std::max(w[1], f.name2().size());
      w[2] = std::max(w[2], f.ort().size());
      w[3] = std::max(w[3], f.idnr().size());
      w[4] = std::max({w[4], f.tel1().size(), f.tel2().size()});
    }
  });
  std::array<std::size_t, 5> most{};
  for (const auto& w : widths)
    for (std::size_t i = 0; i < most.size(); ++i) most[i] = std::max(most[i], w[i]);
  const std::size_t w1 = most[0], w2 = most[1], w3 = most[2];
  const std::size_t longest = w1 + w2 + w3 + most[3] + most[4] + 8;  // a line in CP437
  // Each byte's UTF-8 (at most three bytes), made once.
  struct Utf8 {
    char bytes[4];
    std::size_t size;
  } utf8_of[256];
  for (int c = 0; c < 256; ++c) {
    const std::string u = text::to_utf8(std::string(1, static_cast<char>(c)));
    utf8_of[c].size = std::min<std::size_t>(u.size(), 4);
    std::memcpy(utf8_of[c].bytes, u.data(), utf8_of[c].size);
  }
  // Each piece's lines written into room for the longest line in UTF-8 for
  // each (only the part used is ever touched).
  std::vector<std::unique_ptr<char[]>> bufs(n);
  std::vector<std::size_t> used(n);
  each([&](std::size_t j) {
    std::string l;
    auto padded = [&](std::string_view s, std::size_t w) {
      l += s;
      l.append(w - s.size(), ' ');
    };
    const auto [first, end] = piece(j);
    bufs[j].reset(new char[(end - first) * (4 * longest + 1)]);
    char* o = bufs[j].get();
    for (std::size_t k = first; k < end; ++k) {
      ahead(k);
      if (k + 8 < found.size()) __builtin_prefetch(found[k + 8]->texts());
      const Found& f = *found[k];
      const std::string_view tel = f.tel1().empty() ? f.tel2() : f.tel1();
      l = f.idnr();
      l += "  ";
      padded(f.name1(), w1);
      l += "  ";
      padded(f.name2(), w2);
      l += "  ";
      padded(f.ort(), w3);
      l += "  ";
      l += tel;
      while (!l.empty() && l.back() == ' ') l.pop_back();
      for (char c : l) {
        const auto b = static_cast<unsigned char>(c);
        if (b >= 0x20 && b < 0x7F) {
          *o++ = c;
        } else {
          std::memcpy(o, utf8_of[b].bytes, 4);
          o += utf8_of[b].size;
        }
      }
      *o++ = '\n';
    }
    used[j] = static_cast<std::size_t>(o - bufs[j].get());
  });
  for (std::size_t j = 0; j < n; ++j) std::fwrite(bufs[j].get(), 1, used[j], out);
}

// mutt's query_command: one line of free text first, then e-mail TAB name
// TAB other, one line per e-mail address.
int write_mail(const std::vector<const Found*>& found, bool head, std::FILE* out) {
  std::string body;
  std::size_t n = 0;
  for (const Found* fp : found) {
    const Found& f = *fp;
    const std::string name = utf8(full_name(f)), other = utf8(f.ort());
    for (const auto& e : f.emails()) {
      body += utf8(e) + '\t' + name + '\t' + other + '\n';
      ++n;
    }
  }
  if (n == 0) {
    if (head) std::fputs("KONTAKTWART: keine Adresse mit E-Mail gefunden.\n", out);
    return 1;
  }
  if (head)
    std::fprintf(out, "KONTAKTWART: %zu %s\n", n, n == 1 ? "E-Mail-Adresse" : "E-Mail-Adressen");
  std::fwrite(body.data(), 1, body.size(), out);
  return 0;
}

}  // namespace

int run_search(const std::filesystem::path& dir, const std::vector<std::string>& args,
               std::FILE* out, std::FILE* err, PartSizes sizes) {
  Output output = Output::Lines;
  std::vector<std::string> words;
  bool options_end = false;
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (options_end || a.empty() || a[0] != '-' || a == "-" || numeric_word(a)) {
      words.push_back(a);
    } else if (a == "--") {
      options_end = true;
    } else if (a == "--help" || a == "-h") {
      std::fputs(kSearchHelp, out);
      return 0;
    } else if (a == "--mutt") {
      output = Output::Mutt;
    } else if (a == "--aerc") {
      output = Output::Aerc;
    } else if (a == "--format" || a.rfind("--format=", 0) == 0) {
      std::string v;
      if (a == "--format") {
        if (i + 1 >= args.size()) return wrong(err, "--format ohne Wert (csv oder vcard)");
        v = args[++i];
      } else {
        v = a.substr(9);
      }
      if (v == "csv")
        output = Output::Csv;
      else if (v == "vcard" || v == "vcf")
        output = Output::VCard;
      else
        return wrong(err, "unbekanntes Format \"" + v + "\" (csv oder vcard)");
    } else {
      return wrong(err, "unbekanntes Argument \"" + a + "\"");
    }
  }
  Query query(words);
  if (query.empty()) return wrong(err, "wonach suchen? (kontaktwart suche TEXT...)");

  // What one part of the table matched, at the end in the order of the
  // list.
  struct PartFound {
    std::vector<Found> folded, sound;
    Ordered order;
    Kept kept;
  };
  std::deque<PartFound> parts;
  try {
    TableScan scan = scan_addresses(dir, posix_file_system());
    const PersonFields fields(scan);
    query.use(scan, fields);
    // Each part of the table read by a job of its own.
    // The parts are more than the jobs that take them one after the other,
    // so that a job slowed down by the machine leaves its share to the
    // others.
    PartSizes cut = sizes;
    if (cut.most == 0) cut.most = 4 * side_by_side();
    const std::vector<RecordPart> ranges = record_parts(scan.count(), cut);
    parts.resize(ranges.size());
    // Set once a part matched folded: the others then stop matching by
    // sound, which would not count.
    std::atomic<bool> folded_anywhere{false};
    auto search_part = [&](std::size_t k) {
      TableScan part = scan.part(ranges[k].first, ranges[k].last);
      PartFound& found = parts[k];
      std::vector<Found>&folded = found.folded, &sound = found.sound;
      PersonText p;
      std::string folded_name, folded_first;
      while (part.next()) {
        // By sound only while nothing matched folded.
        const Match m = query.match(
            part.record(), folded.empty() && !folded_anywhere.load(std::memory_order_relaxed));
        if (m == Match::None || reserved_record(part, fields)) continue;
        if (m != Match::Sound && folded.empty()) {
          sound.clear();
          folded_anywhere.store(true, std::memory_order_relaxed);
        }
        // Of the notes only the e-mail lines are listed.
        read_person(part, fields, p, false);
        // The keys of the order, worked out here beside the other parts.
        text::folded_into(p.name1, folded_name);
        text::folded_into(p.name2, folded_first);
        const std::string_view texts[Found::kTexts] = {
            folded_name, folded_first, p.idnr,     p.name1,    p.name2,    p.ort,
            p.tel1,      p.tel2,       p.mailkz,   p.notes[0], p.notes[1], p.notes[2],
            p.notes[3],  p.notes[4],   p.notes[5], p.notes[6]};
        (m == Match::Sound ? sound : folded).emplace_back(m, p.recno, texts, found.kept);
      }
      // A part holds addresses found folded or by sound, never both.
      found.order = in_order(folded.empty() ? sound : folded);
    };
    std::atomic<std::size_t> next{0};
    std::vector<std::function<void()>> jobs(std::min<std::size_t>(side_by_side(), ranges.size()),
                                            [&] {
                                              for (std::size_t k; (k = next++) < ranges.size();)
                                                search_part(k);
                                            });
    posix_file_system()->run_jobs(jobs);
  } catch (const TableError& e) {
    std::fprintf(err, "kontaktwart suche: Fehler in der Datei %s: %s\n", e.file().c_str(),
                 e.reason().c_str());
    return 3;
  }
  // The matches by sound count only when no part matched folded; the
  // parts' lists merged.
  bool any_folded = false;
  for (const auto& p : parts) any_folded = any_folded || !p.folded.empty();
  std::vector<Ordered*> lists;
  for (auto& p : parts)
    if (p.folded.empty() != any_folded) lists.push_back(&p.order);
  const std::vector<const Found*> found = merged(lists);

  try {
    switch (output) {
      case Output::Mutt:
        return write_mail(found, true, out);
      case Output::Aerc:
        return write_mail(found, false, out);
      case Output::Lines:
        write_lines(found, out);
        break;
      case Output::Csv:
      case Output::VCard: {
        if (found.empty()) break;
        std::vector<uint32_t> recnos;
        for (const Found* f : found) recnos.push_back(f->recno);
        export_records(dir, address_table(), output == Output::Csv ? Format::Csv : Format::VCard,
                       recnos, out);
        break;
      }
    }
  } catch (const TableError& e) {
    std::fprintf(err, "kontaktwart suche: Fehler in der Datei %s: %s\n", e.file().c_str(),
                 e.reason().c_str());
    return 3;
  } catch (const std::exception& e) {
    std::fprintf(err, "kontaktwart suche: %s\n", e.what());
    return 3;
  }
  if (found.empty()) {
    if (output == Output::Lines) std::fputs("Keine Adresse gefunden.\n", err);
    return 1;
  }
  return 0;
}

}  // namespace kw::exchange
