#include "exchange/search.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <deque>
#include <functional>
#include <optional>
#include <stdexcept>
#include <unordered_map>

#include "exchange/export.h"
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

}  // namespace

Query::Query(const std::vector<std::string>& args) {
  std::vector<std::string> words;
  for (const auto& a : args)
    for (auto& w : split_blanks(a)) words.push_back(std::move(w));
  for (std::size_t i = 0; i < words.size();) {
    Term t;
    if (numeric_word(words[i])) {
      while (i < words.size() && numeric_word(words[i])) {
        t.parts.push_back(text::folded_utf8(words[i]));
        append_digits(t.digits, words[i]);
        ++i;
      }
    } else {
      const std::string cp = text::from_utf8(words[i]);
      t.folded = text::folded(cp);
      t.sound = text::koelner_phonetik(cp);
      ++i;
    }
    if (!t.sound.empty()) sound_starts_ |= 1u << (t.sound[0] - '0');
    terms_.push_back(std::move(t));
  }
  prepare_needles();
  prepare_sound_starts();
}

void RecordText::read(const TableScan& scan, const PersonFields& f) {
  const std::optional<ScanField>* at[kCount] = {&f.name1, &f.name2, &f.strasse, &f.plz,
                                                &f.ort,   &f.tel1,  &f.tel2,    &f.mailkz};
  for (int i = 0; i < kNoteLines; ++i) at[8 + i] = &f.notes[i];
  for (int i = 0; i < kCount; ++i) {
    std::string_view v;
    if (*at[i] && !all_blank(scan.raw(**at[i]))) v = scan.text(**at[i], scratch_[i]);
    while (!v.empty() && (v.back() == ' ' || v.back() == '\0')) v.remove_suffix(1);
    field[i] = v;
  }
}

// Which bytes fold to each character, and which characters only their
// own two cases fold to.
void Query::prepare_needles() {
  std::string sources[256];
  for (int b = 1; b < 256; ++b)
    for (unsigned char c : text::folded(std::string(1, static_cast<char>(b))))
      sources[c] += static_cast<char>(b);
  static const std::string_view kRareFirst = "qxjvpwzkbfgmhdtlr9876543210@";
  auto src = [&](char c) -> const std::string& { return sources[static_cast<unsigned char>(c)]; };
  auto rank = [&](char c) {
    const std::size_t r = kRareFirst.find(c);
    return r == std::string_view::npos ? kRareFirst.size() : r;
  };
  for (Term& t : terms_) {
    t.needles.clear();
    if (t.folded.empty()) {  // a number: the start of each of its words
      for (const auto& part : t.parts)
        if (part.size() >= 2 && !src(part[0]).empty() && !src(part[1]).empty())
          t.needles.push_back({src(part[0]), src(part[1])});
      continue;
    }
    const std::string& w = t.folded;
    // Two letters side by side in the folded word stand side by side in the
    // table, unless the first is a, o or u (an "e" after them folds away)
    // or one is s (ß folds to "ss"). The first is looked for byte by byte:
    // one with few stored forms.
    std::vector<std::pair<std::size_t, Term::Needle>> pairs;
    for (std::size_t i = 0; i + 1 < w.size(); ++i) {
      const char c1 = w[i], c2 = w[i + 1];
      if (std::strchr("aous", c1) || c2 == 's' || src(c1).empty() || src(c1).size() > 3 ||
          src(c2).empty())
        continue;
      pairs.push_back({rank(c1), {src(c1), src(c2)}});
    }
    std::stable_sort(pairs.begin(), pairs.end(),
                     [](const auto& x, const auto& y) { return x.first < y.first; });
    for (const auto& pr : pairs)
      if (t.needles.size() < 2) t.needles.push_back(pr.second);
    for (char c : kRareFirst)
      if (t.needles.size() < 2 && w.find(c) != std::string::npos && !src(c).empty() &&
          src(c).size() <= 3)
        t.needles.push_back({src(c), {}});
  }
}

namespace {

// The first digits the sound of a word can start with, by its first letter
// (bit d for digit d; all bits for H, which has no sound of its own).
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

bool Query::sounds_possible(const Term& t, std::string_view name) const {
  if (t.sound.empty()) return false;
  const unsigned want = 1u << (t.sound[0] - '0');
  while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
  std::string& word = word_;
  std::size_t i = 0;
  while (i < name.size()) {
    while (i < name.size() && (name[i] == ' ' || name[i] == '-')) ++i;
    std::size_t j = i;
    while (j < name.size() && name[j] != ' ' && name[j] != '-') ++j;
    if (j == i) break;
    word.assign(name.substr(i, j - i));
    unsigned char l = text::base_letter(static_cast<unsigned char>(word[0]));
    if (l >= 'a' && l <= 'z') l = static_cast<unsigned char>(l - 'a' + 'A');
    // Only a word whose first letter can give the first digit is coded.
    if ((first_digits(l) & want) && text::koelner_phonetik(word) == t.sound) return true;
    i = j;
  }
  // The whole name, as the full test codes it too ("Müller-Lüdenscheidt").
  if (name.find_first_of(" -") != std::string_view::npos) {
    word.assign(name);
    return text::koelner_phonetik(word) == t.sound;
  }
  return false;
}

void Query::prepare_sound_starts() {
  for (int b = 0; b < 256; ++b) {
    unsigned char l = text::base_letter(static_cast<unsigned char>(b));
    if (l >= 'a' && l <= 'z') l = static_cast<unsigned char>(l - 'a' + 'A');
    can_start_[b] = (first_digits(l) & sound_starts_) != 0;
  }
  can_start_[' '] = can_start_['-'] = false;
}

bool Query::sounds_like(std::size_t k, std::string_view name) const {
  // A stored field's trailing blanks, eight at a time.
  static constexpr uint64_t kEight = 0x2020202020202020ull;
  for (uint64_t w; name.size() >= 8; name.remove_suffix(8)) {
    std::memcpy(&w, name.data() + name.size() - 8, 8);
    if (w != kEight) break;
  }
  while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
  // Most names start no word with a letter that could give a term's sound
  // (the whole name starts with its first word): looked at first, on the
  // bytes as they come.
  bool start = true, possible = false;
  for (char c : name) {
    const auto b = static_cast<unsigned char>(c);
    if (b == ' ' || b == '-') {
      start = true;
    } else if (start) {
      start = false;
      if (can_start_[b]) {
        possible = true;
        break;
      }
    }
  }
  if (!possible) return false;
  // Names up to 32 bytes are remembered, each in the slot its bytes hash
  // to.
  if (terms_.size() > 64 || name.size() > 32) return sounds_possible(terms_[k], name);
  uint64_t key[4] = {};
  std::memcpy(key, name.data(), name.size());
  uint64_t h = name.size();
  for (uint64_t w : key) h = (h ^ w) * 0x9E3779B97F4A7C15ull, h ^= h >> 31;
  if (sound_slots_.empty()) sound_slots_.resize(kSoundSlots);
  SoundSlot& s = sound_slots_[h % kSoundSlots];
  if (s.size != name.size() + 1 || std::memcmp(s.name, key, sizeof key) != 0) {
    s.terms = 0;
    for (std::size_t i = 0; i < terms_.size(); ++i)
      if (sounds_possible(terms_[i], name)) s.terms |= uint64_t(1) << i;
    std::memcpy(s.name, key, sizeof key);
    s.size = static_cast<uint32_t>(name.size() + 1);
  }
  return (s.terms >> k) & 1;
}

namespace {

// Whether s holds a byte of first followed by a byte of second (or, with
// second empty, a byte of first).
bool holds(std::string_view s, const std::string& first, const std::string& second) {
  for (char b : first) {
    const char* p = s.data();
    const char* end = s.data() + s.size();
    while (p < end) {
      p = static_cast<const char*>(std::memchr(p, b, static_cast<std::size_t>(end - p)));
      if (!p) break;
      if (second.empty()) return true;
      if (p + 1 < end && second.find(p[1]) != std::string::npos) return true;
      ++p;
    }
  }
  return false;
}

}  // namespace

bool Query::may_match(std::string_view searched, std::string_view name1, std::string_view name2,
                      std::string_view tel1, std::string_view tel2, bool sound) const {
  for (std::size_t k = 0; k < terms_.size(); ++k) {
    const Term& t = terms_[k];
    if (t.folded.empty()) {
      // A number: a telephone starting with its digits, or its words.
      bool tel = false;
      for (std::string_view v : {tel1, tel2}) {
        digits_.clear();
        append_digits(digits_, v);
        tel = tel || (digits_.size() >= t.digits.size() &&
                      digits_.compare(0, t.digits.size(), t.digits) == 0);
      }
      if (tel) continue;
    }
    bool folded = true;
    for (const auto& n : t.needles) folded = folded && holds(searched, n.first, n.second);
    if (folded) continue;
    if (!sound || !(sounds_like(k, name1) || sounds_like(k, name2))) return false;
  }
  return true;
}

bool Query::folded_hit(const std::string& w, std::string_view hay) const {
  if (w.empty()) return false;
  const bool anywhere = !word_char(static_cast<unsigned char>(w[0]));
  for (std::size_t pos = hay.find(w); pos != std::string_view::npos; pos = hay.find(w, pos + 1))
    if (anywhere || pos == 0 || !word_char(static_cast<unsigned char>(hay[pos - 1]))) return true;
  return false;
}

std::string_view Query::folded_field(const RecordText& r, int i) const {
  if (!have_[i]) {
    folded_[i] = text::folded(r.field[i]);
    have_[i] = true;
  }
  return folded_[i];
}

bool Query::number_hit(const Term& t, const RecordText& r) const {
  for (int i : {RecordText::kTel1, RecordText::kTel2}) {
    digits_.clear();
    append_digits(digits_, r.field[i]);
    if (digits_.size() >= t.digits.size() && digits_.compare(0, t.digits.size(), t.digits) == 0)
      return true;
  }
  for (const auto& part : t.parts) {
    bool hit = false;
    for (int i = 0; i < RecordText::kCount && !hit; ++i)
      hit = !r.field[i].empty() && folded_hit(part, folded_field(r, i));
    if (!hit) return false;
  }
  return true;
}

Match Query::match(const RecordText& r, bool sound) const {
  if (terms_.empty()) return Match::None;
  for (bool& h : have_) h = false;
  bool all = true, whole = false;
  std::vector<char> hit(terms_.size(), 0);
  for (std::size_t k = 0; k < terms_.size(); ++k) {
    const Term& t = terms_[k];
    if (t.folded.empty()) {
      hit[k] = number_hit(t, r);
    } else {
      // A word matches within one field: only the fields holding its
      // needles are folded.
      for (int i = 0; i < RecordText::kCount && !hit[k]; ++i) {
        if (r.field[i].empty()) continue;
        bool may = true;
        for (const auto& n : t.needles) may = may && holds(r.field[i], n.first, n.second);
        if (!may) continue;
        const std::string_view f = folded_field(r, i);
        if (folded_hit(t.folded, f)) {
          hit[k] = 1;
          whole = whole || (i == RecordText::kSurname && f == t.folded);
        }
      }
    }
    all = all && hit[k];
  }
  if (all) return whole ? Match::Surname : Match::WordStart;
  if (!sound) return Match::None;
  for (std::size_t k = 0; k < terms_.size(); ++k)
    if (!hit[k] && !sounds_like(k, r.field[RecordText::kSurname]) &&
        !sounds_like(k, r.field[RecordText::kFirstName]))
      return Match::None;
  return Match::Sound;
}

namespace {

struct Found {
  Match match;
  std::string surname, first;  // folded, for the order
  Person p;
};

uint64_t first_bytes(std::string_view s) {
  uint64_t v = 0;
  for (std::size_t i = 0; i < 8; ++i)
    v = v << 8 | (i < s.size() ? static_cast<unsigned char>(s[i]) : 0);
  return v;
}

enum class Output { Lines, Csv, VCard, Mutt, Aerc };

int wrong(std::FILE* err, const std::string& what) {
  std::fprintf(err, "kontaktwart suche: %s\nMehr mit: kontaktwart suche --help\n", what.c_str());
  return 2;
}

std::string utf8(std::string_view cp) { return text::to_utf8(cp); }

std::string full_name(const Person& p) {
  std::string n = p.name2;
  if (!n.empty() && !p.name1.empty()) n += ' ';
  n += p.name1;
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
  std::vector<std::array<std::size_t, 3>> widths(n);
  each([&](std::size_t j) {
    auto& w = widths[j];
    w = {0, 0, 0};
    for (auto [k, end] = piece(j); k < end; ++k) {
      const Found& f = *found[k];
      w[0] = std::max(w[0], f.p.name1.size());
      w[1] = std::max(w[1], f.p.name2.size());
      w[2] = std::max(w[2], f.p.ort.size());
    }
  });
  std::size_t w1 = 0, w2 = 0, w3 = 0;
  for (const auto& w : widths)
    w1 = std::max(w1, w[0]), w2 = std::max(w2, w[1]), w3 = std::max(w3, w[2]);
  // Each byte's UTF-8, made once.
  std::string utf8_of[256];
  for (int c = 0; c < 256; ++c) utf8_of[c] = text::to_utf8(std::string(1, static_cast<char>(c)));
  std::vector<std::string> bufs(n);
  each([&](std::size_t j) {
    std::string l;
    std::string& buf = bufs[j];
    auto padded = [&](const std::string& s, std::size_t w) {
      l += s;
      l.append(w - s.size(), ' ');
    };
    for (auto [k, end] = piece(j); k < end; ++k) {
      const Found& f = *found[k];
      const std::string& tel = f.p.tel1.empty() ? f.p.tel2 : f.p.tel1;
      l = f.p.idnr;
      l += "  ";
      padded(f.p.name1, w1);
      l += "  ";
      padded(f.p.name2, w2);
      l += "  ";
      padded(f.p.ort, w3);
      l += "  ";
      l += tel;
      while (!l.empty() && l.back() == ' ') l.pop_back();
      for (char c : l) {
        const auto b = static_cast<unsigned char>(c);
        if (b >= 0x20 && b < 0x7F)
          buf += c;
        else
          buf += utf8_of[b];
      }
      buf += '\n';
    }
  });
  for (const std::string& buf : bufs) std::fwrite(buf.data(), 1, buf.size(), out);
}

// mutt's query_command: one line of free text first, then e-mail TAB name
// TAB other, one line per e-mail address.
int write_mail(const std::vector<const Found*>& found, bool head, std::FILE* out) {
  std::string body;
  std::size_t n = 0;
  for (const Found* fp : found) {
    const Found& f = *fp;
    const std::string name = utf8(full_name(f.p)), other = utf8(f.p.ort);
    for (const auto& e : f.p.emails()) {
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

  // What one part of the table matched. A deque: the addresses found are
  // never moved as more come.
  struct PartFound {
    std::deque<Found> folded, sound;
  };
  std::vector<PartFound> parts;
  try {
    TableScan scan = TableScan::open(dir, address_table(), posix_file_system());
    scan.set_skip_deleted(true);
    const PersonFields fields(scan);
    // The stored bytes the cheap test looks at (a CP437 table): from the
    // first searched field to the end of the last.
    const bool cp437 = scan.code_page() == nullptr;
    std::size_t from = scan.record_length(), to = 0;
    for (const auto* f : {&fields.name1, &fields.name2, &fields.strasse, &fields.plz, &fields.ort,
                          &fields.tel1, &fields.tel2, &fields.mailkz})
      if (*f) from = std::min(from, (*f)->at), to = std::max(to, (*f)->at + (*f)->width);
    for (const auto& f : fields.notes)
      if (f) from = std::min(from, f->at), to = std::max(to, f->at + f->width);
    if (to < from) from = to = 0;
    // Each part of the table read by a job of its own, with its own copy
    // of the query (it remembers names as it goes).
    const std::vector<RecordPart> ranges = record_parts(scan.count(), sizes);
    parts.resize(ranges.size());
    auto search_part = [&](std::size_t k) {
      TableScan part = scan.part(ranges[k].first, ranges[k].last);
      Query q = query;
      std::deque<Found>&folded = parts[k].folded, &sound = parts[k].sound;
      auto raw = [&](const std::optional<ScanField>& f) {
        return f ? part.raw(*f) : std::string_view();
      };
      RecordText text;
      while (part.next()) {
        if (cp437 &&
            !q.may_match(part.record().substr(from, to - from), raw(fields.name1),
                         raw(fields.name2), raw(fields.tel1), raw(fields.tel2), folded.empty()))
          continue;
        if (reserved_record(part, fields)) continue;
        text.read(part, fields);
        // By sound only while nothing matched folded.
        const Match m = q.match(text, folded.empty());
        if (m == Match::None) continue;
        if (m != Match::Sound && folded.empty()) sound.clear();
        std::deque<Found>& into = m == Match::Sound ? sound : folded;
        into.emplace_back();
        into.back().match = m;
        // Of the notes only the e-mail lines are listed.
        Found& f = into.back();
        read_person(part, fields, f.p, false);
        // The keys of the order, worked out here beside the other parts.
        f.surname = text::folded(f.p.name1);
        f.first = text::folded(f.p.name2);
      }
    };
    std::vector<std::function<void()>> jobs;
    for (std::size_t k = 0; k < ranges.size(); ++k)
      jobs.push_back([&search_part, k] { search_part(k); });
    posix_file_system()->run_jobs(jobs);
  } catch (const TableError& e) {
    std::fprintf(err, "kontaktwart suche: Fehler in der Datei %s: %s\n", e.file().c_str(),
                 e.reason().c_str());
    return 3;
  }
  // The matches by sound count only when no part matched folded; the
  // parts' matches in the order of the table.
  bool any_folded = false;
  for (const auto& p : parts) any_folded = any_folded || !p.folded.empty();
  std::vector<Found*> all;
  for (auto& p : parts)
    for (auto& f : any_folded ? p.folded : p.sound) all.push_back(&f);
  // The order: by the kind of match, then surname, first name and number.
  // The folded names take part as their ranks among the different ones (a
  // few names come again and again), so that the sort compares small keys
  // and the addresses stay where they are.
  auto ranks = [&all](std::string Found::*name) {
    std::unordered_map<std::string_view, uint32_t> ids;
    std::vector<std::string_view> names;
    std::vector<uint32_t> id(all.size());
    for (std::size_t i = 0; i < all.size(); ++i) {
      const std::string_view n = all[i]->*name;
      auto [it, added] = ids.try_emplace(n, static_cast<uint32_t>(names.size()));
      if (added) names.push_back(n);
      id[i] = it->second;
    }
    std::vector<uint32_t> by_name(names.size()), rank(names.size());
    for (uint32_t i = 0; i < by_name.size(); ++i) by_name[i] = i;
    std::sort(by_name.begin(), by_name.end(),
              [&names](uint32_t a, uint32_t b) { return names[a] < names[b]; });
    for (uint32_t r = 0; r < by_name.size(); ++r) rank[by_name[r]] = r;
    for (uint32_t& i : id) i = rank[i];
    return id;
  };
  struct Key {
    uint32_t match, surname, first;
    uint64_t idnr8;  // the number's first 8 bytes, the first in the top byte
    const Found* found;
  };
  std::vector<Key> keys(all.size());
  {
    const std::vector<uint32_t> surname = ranks(&Found::surname), first = ranks(&Found::first);
    for (std::size_t i = 0; i < all.size(); ++i)
      keys[i] = {static_cast<uint32_t>(all[i]->match), surname[i], first[i],
                 first_bytes(all[i]->p.idnr), all[i]};
  }
  std::sort(keys.begin(), keys.end(), [](const Key& a, const Key& b) {
    if (a.match != b.match) return a.match < b.match;
    if (a.surname != b.surname) return a.surname < b.surname;
    if (a.first != b.first) return a.first < b.first;
    if (a.idnr8 != b.idnr8) return a.idnr8 < b.idnr8;
    if (a.found->p.idnr != b.found->p.idnr) return a.found->p.idnr < b.found->p.idnr;
    return a.found->p.recno < b.found->p.recno;
  });
  std::vector<const Found*> order(keys.size());
  for (std::size_t i = 0; i < keys.size(); ++i) order[i] = keys[i].found;
  std::vector<Key>().swap(keys);
  const std::vector<const Found*>& found = order;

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
        for (const Found* f : found) recnos.push_back(f->p.recno);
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
