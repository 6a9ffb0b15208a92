#include "exchange/duplicates.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <unordered_map>

#include "exchange/import.h"
#include "runtime/table/table_error.h"
#include "runtime/text/phonetic.h"
#include "runtime/text/similarity.h"
#include "runtime/text/text.h"

namespace kw::exchange {

namespace {

const char* const kDuplicatesHelp =
    "Aufruf: kontaktwart dubletten [--format csv] [--verzeichnis DIR]\n"
    "\n"
    "Nennt die Paare von Adressen der Adresstabelle M01.DBF, die wahrscheinlich\n"
    "dieselbe Person oder Firma sind: gleicher Klang des Nachnamens (bei Firmen\n"
    "des Namens ohne GmbH, AG, KG, e.V., & Co. ...), passende Vornamen (gleich,\n"
    "sehr ähnlich, einer die Initiale des anderen oder einer leer) und dazu\n"
    "mindestens eines: gleiche Postleitzahl, gleicher Ort, gleiche Straße,\n"
    "Telefonnummer, E-Mail-Adresse oder gleiches Geburtsdatum.\n"
    "Je Adresse, die wahrscheinlich eine frühere doppelt, eine Zeile mit der\n"
    "besten davon: beide Nummern, eine Wertung (bis 100) und was übereinstimmt,\n"
    "die wahrscheinlichsten zuerst; mehrere Kopien einer Adresse erscheinen so als\n"
    "Kette. Ändert nichts; läuft auch, während KONTAKTWART die Tabellen benutzt.\n"
    "\n"
    "  --format csv      als CSV: IDNR1,IDNR2,WERTUNG,FELDER,NAME1,NAME2\n"
    "  --verzeichnis DIR die Tabellen in DIR statt im aktuellen Verzeichnis\n"
    "  --help            diese Hilfe\n"
    "\n"
    "Rückgabewert: 0 erledigt, 2 falscher Aufruf, 3 Tabelle nicht lesbar.\n";

// The signal kinds with their slots in Entry::slot, labels and weights.
struct Kind {
  Signal bit;
  int first_slot, slots;
  const char* label;   // German, for the list
  const char* fields;  // the table's fields, for CSV
  float weight;
};
constexpr Kind kKinds[] = {
    {kPostCode, 0, 1, "PLZ", "PLZ", 0.15f},      {kTown, 1, 1, "Ort", "ORT", 0.10f},
    {kStreet, 2, 1, "Straße", "STRASSE", 0.25f}, {kPhone, 3, 2, "Telefon", "TEL", 0.35f},
    {kEmail, 5, 2, "E-Mail", "MAILKZ", 0.40f},   {kBirth, 7, 1, "Geb.-Dat.", "GEBDAT", 0.35f},
};
constexpr int kKindCount = sizeof kKinds / sizeof kKinds[0];

// The signals two addresses share, from their slots: the slots of a
// kind compared each with each, a blank one with none.
inline unsigned signals_of(const uint32_t* x, const uint32_t* y) {
  static_assert(kPostCode == 1 && kTown == 2 && kStreet == 4 && kPhone == 8 && kEmail == 16 &&
                kBirth == 32);
  auto same = [](uint32_t a, uint32_t b) { return unsigned(a != 0) & unsigned(a == b); };
  return same(x[0], y[0]) | same(x[1], y[1]) << 1 | same(x[2], y[2]) << 2 |
         (same(x[3], y[3]) | same(x[3], y[4]) | same(x[4], y[3]) | same(x[4], y[4])) << 3 |
         (same(x[5], y[5]) | same(x[5], y[6]) | same(x[6], y[5]) | same(x[6], y[6])) << 4 |
         same(x[7], y[7]) << 5;
}

// The weights of the signals of each combination, added in the order of
// the kinds.
struct Weights {
  float of[64] = {};
  constexpr Weights() {
    for (unsigned bits = 0; bits < 64; ++bits)
      for (const Kind& k : kKinds)
        if (bits & k.bit) of[bits] += k.weight;
  }
};
constexpr Weights kWeights;

uint64_t hash(std::string_view s) {
  // Never 0: 0 marks a value that is not there.
  uint64_t h = std::hash<std::string_view>{}(s);
  return h == 0 ? 1 : h;
}

uint64_t mix(uint64_t a, uint64_t b) {
  a ^= b + 0x9E3779B97F4A7C15ull + (a << 6) + (a >> 2);
  return a == 0 ? 1 : a;
}

bool alnum(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c >= 0x80;
}

std::string trimmed(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return std::string(s);
}

// A street compared without blanks and points, "strasse" as "str": into
// out, folded as scratch.
void street_key(std::string_view cp437, std::string& folded, std::string& out) {
  text::folded_into(cp437, folded);
  for (std::size_t at = folded.find("strasse"); at != std::string::npos;
       at = folded.find("strasse", at))
    folded.replace(at, 7, "str");
  out.clear();
  for (char c : folded)
    if (alnum(static_cast<unsigned char>(c))) out += c;
}

}  // namespace

std::string name_without_legal_form(std::string_view cp437) {
  const std::string f = text::folded(cp437);
  std::vector<std::string> words, bare;
  for (std::size_t i = 0; i < f.size();) {
    while (i < f.size() && f[i] == ' ') ++i;
    std::size_t j = i;
    while (j < f.size() && f[j] != ' ') ++j;
    if (j > i) {
      words.push_back(f.substr(i, j - i));
      std::string b;
      for (char c : words.back())
        if (alnum(static_cast<unsigned char>(c))) b += c;
      bare.push_back(b);
    }
    i = j;
  }
  static const char* const kForms[] = {"gmbh",
                                       "mbh",
                                       "ag",
                                       "kg",
                                       "kgaa",
                                       "ohg",
                                       "gbr",
                                       "ev",
                                       "ek",
                                       "ug",
                                       "se",
                                       "co",
                                       "ltd",
                                       "inc",
                                       "und",
                                       "u",
                                       "haftungsbeschrankt"};
  auto legal = [&](const std::string& b) {
    if (b.empty()) return true;  // "&", "+", "-"
    for (const char* form : kForms)
      if (b == form) return true;
    return false;
  };
  std::string out;
  for (std::size_t i = 0; i < words.size(); ++i) {
    // "e. V.", "e. K.": two words
    if (bare[i] == "e" && i + 1 < words.size() && (bare[i + 1] == "v" || bare[i + 1] == "k")) {
      ++i;
      continue;
    }
    if (i > 0 && legal(bare[i])) continue;  // the first word is the name itself
    if (!out.empty()) out += ' ';
    out += words[i];
  }
  return out;
}

namespace {

// The same on first names folded already.
bool folded_first_names_agree(std::string_view a, std::string_view b, double* similarity) {
  double s = 0;
  bool agree = false;
  auto initial = [](std::string_view x) { return x.size() == 1 || (x.size() == 2 && x[1] == '.'); };
  if (a.empty() || b.empty()) {
    s = 0.7;
    agree = true;
  } else if (a == b) {
    s = 1;
    agree = true;
  } else if ((initial(a) || initial(b)) && a[0] == b[0]) {
    s = 0.85;
    agree = true;
  } else {
    s = text::jaro_winkler(a, b);
    agree = s >= 0.92;
  }
  if (similarity) *similarity = s;
  return agree;
}

}  // namespace

bool first_names_agree(std::string_view a_cp, std::string_view b_cp, double* similarity) {
  return folded_first_names_agree(text::folded(trimmed(a_cp)), text::folded(trimmed(b_cp)),
                                  similarity);
}

namespace {

// The n (at most 8) bytes at p as a word, zeros after them, without
// reading beyond them.
inline uint64_t word_of(const char* p, std::size_t n) {
  uint64_t w = 0;
  if (n >= 8) {
    std::memcpy(&w, p, 8);
  } else if (n >= 4) {
    uint32_t lo, hi;  // overlapping where n < 8: the same bytes twice
    std::memcpy(&lo, p, 4);
    std::memcpy(&hi, p + n - 4, 4);
    w = lo | uint64_t(hi) << (8 * (n - 4));
  } else if (n > 0) {
    w = uint64_t(static_cast<unsigned char>(p[0])) |
        uint64_t(static_cast<unsigned char>(p[n / 2])) << (8 * (n / 2)) |
        uint64_t(static_cast<unsigned char>(p[n - 1])) << (8 * (n - 1));
  }
  return w;
}

}  // namespace

DuplicateFinder::Lookup DuplicateFinder::slot_of(std::vector<Remembered>& slots, std::size_t count,
                                                 std::string_view text) {
  Lookup l;
  if (text.size() > Remembered::kKeyBytes) return l;
  l.size = static_cast<uint32_t>(text.size() + 1);
  uint64_t h = text.size();
  for (std::size_t i = 0, left = text.size(); i < Remembered::kKeyBytes / 8; ++i) {
    const std::size_t n = std::min<std::size_t>(left, 8);
    l.key[i] = word_of(text.data() + 8 * i, n);
    left -= n;
    h = (h ^ l.key[i]) * 0x9E3779B97F4A7C15ull, h ^= h >> 29;
  }
  if (slots.empty()) slots.resize(2 * count);
  l.slot = &slots[2 * (h & (count - 1))];
  // Asked for from memory now, read once the rest of the entry is made.
  __builtin_prefetch(l.slot);
  __builtin_prefetch(l.slot + 1);
  return l;
}

template <class Make>
const DuplicateFinder::Remembered& DuplicateFinder::remembered(Reader& reader, const Lookup& l,
                                                               std::string_view text, Make make) {
  if (!l.slot) {
    make(reader.long_text, text);
    return reader.long_text;
  }
  Remembered* slot = l.slot;
  auto holds = [&](const Remembered& r) {
    return r.size == l.size && std::memcmp(r.key, l.key, sizeof l.key) == 0;
  };
  if (holds(slot[0])) return slot[0];
  if (holds(slot[1])) return slot[1];
  slot[1] = slot[0];
  Remembered& r = slot[0];
  std::memcpy(r.key, l.key, sizeof l.key);
  r.size = l.size;
  make(r, text);
  return r;
}

template <class Make>
const DuplicateFinder::Remembered& DuplicateFinder::remembered(Reader& reader,
                                                               std::vector<Remembered>& slots,
                                                               std::size_t count,
                                                               std::string_view text, Make make) {
  return remembered(reader, slot_of(slots, count, text), text, make);
}

namespace {

std::string_view trimmed_view(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

void digits_into(std::string_view s, std::string& d) {
  d.clear();
  for (char c : s)
    if (c >= '0' && c <= '9') d += c;
}

// The jobs side by side through fs, or one after the other without it.
void run_all(FileSystem* fs, const std::vector<std::function<void()>>& jobs) {
  if (fs)
    fs->run_jobs(jobs);
  else
    for (const auto& job : jobs) job();
}

}  // namespace

DuplicateFinder::Entry DuplicateFinder::entry_of(const PersonText& p, Reader& r) const {
  Begun b;
  begin_entry(p, r, b);
  return finish_entry(b, r);
}

void DuplicateFinder::begin_entry(const PersonText& p, Reader& r, Begun& b) const {
  b.e = Entry{};
  Entry& e = b.e;
  // Surnames and streets differ widely, first names and towns less: the
  // large tables' slots are asked for first and read when the entry is
  // finished.
  b.surname = slot_of(r.surnames, 1 << 14, p.name1);
  b.street = slot_of(r.streets, 1 << 13, p.strasse);
  b.name1.assign(p.name1);
  b.strasse.assign(p.strasse);
  const Remembered& fn =
      remembered(r, r.firsts, 1 << 10, p.name2, [&r](Remembered& m, std::string_view t) {
        text::folded_into(trimmed_view(t), r.folded);
        auto [it, added] = r.first_ids.try_emplace(r.folded, uint32_t(r.first_names.size()));
        if (added) r.first_names.push_back(r.folded);
        m.a = it->second;
      });
  e.first_id = static_cast<uint32_t>(fn.a);
  auto put = [&](int slot, std::string_view v) {
    if (!v.empty()) e.slot[slot] = static_cast<uint32_t>(hash(v)) | 1;
  };
  auto put_hash = [&](int slot, const Remembered& m) {
    if (m.a != 0) e.slot[slot] = static_cast<uint32_t>(m.a) | 1;
  };
  put(0, trimmed_view(p.plz));
  put_hash(1, remembered(r, r.towns, 1 << 10, p.ort, [&r](Remembered& m, std::string_view t) {
             text::folded_into(trimmed_view(t), r.folded);
             m.a = r.folded.empty() ? 0 : hash(r.folded);
           }));
  digits_into(p.tel1, r.digits1);
  digits_into(p.tel2, r.digits2);
  if (r.digits1.size() >= 4) put(3, r.digits1);
  if (r.digits2.size() >= 4 && r.digits2 != r.digits1) put(4, r.digits2);
  // The first two different e-mail addresses, as Person::emails lists them,
  // in lower case.
  int mails = 0;
  auto mail = [&](std::string_view m) {
    m = trimmed_view(m);
    if (mails == 2 || m.find('@') == std::string_view::npos) return;
    std::string& into = mails == 0 ? r.mail1 : r.mail2;
    text::lower_into(m, into);
    if (mails == 1 && into == r.mail1) return;
    put(5 + mails++, into);
  };
  mail(p.mailkz);
  for (std::string_view n : p.notes)
    if (n.substr(0, 7) == "EMAIL: ") mail(n.substr(7));
  if (trimmed_view(p.gebdat).size() == 8) put(7, p.gebdat);
}

DuplicateFinder::Entry DuplicateFinder::finish_entry(Begun& b, Reader& r) const {
  Entry e = b.e;
  const Remembered& street =
      remembered(r, b.street, b.strasse, [&r](Remembered& m, std::string_view t) {
        street_key(t, r.folded, r.street);
        m.a = r.street.empty() ? 0 : hash(r.street);
      });
  if (street.a != 0) e.slot[2] = static_cast<uint32_t>(street.a) | 1;
  const Remembered& sur = remembered(r, b.surname, b.name1, [](Remembered& m, std::string_view t) {
    const std::string name = name_without_legal_form(t);
    const std::string code = text::koelner_phonetik(name);
    m.a = code.empty() ? 0 : hash(code);
    m.b = static_cast<uint32_t>(hash(name));
  });
  e.sound = sur.a;
  e.spelled = static_cast<uint32_t>(sur.b);
  return e;
}

namespace {

uint32_t name8(std::string_view first) {
  uint32_t v = 0;
  for (std::size_t i = 0; i < 4; ++i)
    v = v << 8 | (i < first.size() ? static_cast<unsigned char>(first[i]) : 0);
  return v;
}

}  // namespace

void DuplicateFinder::keys_of(const Entry& e, uint32_t at, int k, std::vector<Key>& out) const {
  if (e.sound == 0) return;
  const uint32_t n8 = name8(first(e));
  for (int s = kKinds[k].first_slot; s < kKinds[k].first_slot + kKinds[k].slots; ++s)
    if (e.slot[s] != 0) out.push_back({mix(mix(e.sound, uint64_t(k) + 1), e.slot[s]), n8, at});
}

void DuplicateFinder::add(const Person& p) {
  PersonText t;
  t.of(p);
  add(t);
}

DuplicateFinder::Entry DuplicateFinder::labelled(const PersonText& p, Reader& r,
                                                 std::string& names) const {
  Begun b;
  begin_labelled(p, r, names, b);
  return finish_entry(b, r);
}

void DuplicateFinder::begin_labelled(const PersonText& p, Reader& r, std::string& names,
                                     Begun& b) const {
  begin_entry(p, r, b);
  Entry& e = b.e;
  e.label_at = static_cast<uint32_t>(names.size());
  // The number as it was always kept, at most ten bytes.
  e.idnr_len = static_cast<uint8_t>(std::min<std::size_t>(p.idnr.size(), 10));
  names.append(p.idnr.data(), e.idnr_len);
  names += p.name1;
  if (!p.name2.empty()) {
    names += ", ";
    names += p.name2;
  }
  e.label_len = static_cast<uint16_t>(names.size() - e.label_at - e.idnr_len);
}

void DuplicateFinder::add(const PersonText& p) {
  if (names_.empty()) names_.emplace_back();
  entries_.push_back(labelled(p, reader_, names_.back()));
  entries_.back().names = static_cast<uint16_t>(names_.size() - 1);
  indexed_ = false;
}

namespace {

// The fields the duplicate test reads, where they lie in a record: for a
// table whose texts are stored as they are (CP437), read in place without
// the general reader's conversions.
class EntryFields {
 public:
  explicit EntryFields(const PersonFields& f)
      : idnr_(of(f.idnr)),
        name1_(of(f.name1)),
        name2_(of(f.name2)),
        strasse_(of(f.strasse)),
        plz_(of(f.plz)),
        ort_(of(f.ort)),
        gebdat_(of(f.gebdat)),
        tel1_(of(f.tel1)),
        tel2_(of(f.tel2)),
        mailkz_(of(f.mailkz)) {
    for (int i = 0; i < kNoteLines; ++i) notes_[i] = of(f.notes[i]);
  }

  // As read_person(scan, f, p, false) reads the record.
  void read(const char* rec, PersonText& p) const {
    p.idnr = cut(rec, idnr_);
    p.name1 = cut(rec, name1_);
    p.name2 = cut(rec, name2_);
    p.strasse = cut(rec, strasse_);
    p.plz = cut(rec, plz_);
    p.ort = cut(rec, ort_);
    p.gebdat = cut(rec, gebdat_);
    p.tel1 = cut(rec, tel1_);
    p.tel2 = cut(rec, tel2_);
    p.mailkz = cut(rec, mailkz_);
    for (int i = 0; i < kNoteLines; ++i)
      p.notes[i] = notes_[i].width >= 7 && std::memcmp(rec + notes_[i].at, "EMAIL: ", 7) == 0
                       ? cut(rec, notes_[i])
                       : std::string_view();
  }

 private:
  struct Field {
    uint32_t at = 0, width = 0;  // width 0: the table lacks the field
  };
  static Field of(const std::optional<ScanField>& f) {
    return f ? Field{uint32_t(f->at), uint32_t(f->width)} : Field{};
  }
  // The field without its trailing blanks and NULs, the blanks eight at a
  // time.
  static std::string_view cut(const char* rec, Field f) {
    const char* b = rec + f.at;
    std::size_t n = f.width;
    static constexpr uint64_t kEight = 0x2020202020202020ull;
    for (uint64_t w; n >= 8; n -= 8) {
      std::memcpy(&w, b + n - 8, 8);
      if (w != kEight) break;
    }
    while (n > 0 && (b[n - 1] == ' ' || b[n - 1] == '\0')) --n;
    return std::string_view(b, n);
  }
  Field idnr_, name1_, name2_, strasse_, plz_, ort_, gebdat_, tel1_, tel2_, mailkz_;
  Field notes_[kNoteLines];
};

}  // namespace

void DuplicateFinder::add_table(const TableScan& scan, const std::vector<RecordPart>& parts,
                                FileSystem* fs) {
  const PersonFields fields(scan);
  const EntryFields in_place(fields);
  const bool as_stored = scan.code_page() == nullptr;
  // Each part's entries go straight to the places of its records, and
  // are moved up over the gaps (deleted records, the reserved one) when
  // the parts are joined.
  const std::size_t base = entries_.size();
  if (names_.size() + parts.size() > 0xFFFF) throw std::length_error("zu viele Teile");
  uint32_t last = 0;
  for (const RecordPart& part : parts) last = std::max(last, part.last);
  entries_.resize(base + last);
  struct Read {
    std::size_t live = 0;
    std::string names;
    Reader reader;
  };
  std::vector<Read> read(parts.size());
  auto read_part = [&](std::size_t k) {
    TableScan s = scan.part(parts[k].first, parts[k].last);
    s.set_skip_deleted(true);
    Read& r = read[k];
    r.names.reserve(std::size_t(parts[k].last - std::min(parts[k].first, parts[k].last)) * 24);
    Entry* at = entries_.data() + base + (parts[k].first - 1);
    PersonText p;
    // Each entry finished while the next is begun, so that the slots it
    // asked for have come from memory.
    Begun begun[2];
    int now = 0;
    bool before = false;
    while (s.next()) {
      if (reserved_record(s, fields)) continue;
      if (as_stored)
        in_place.read(s.record().data(), p);
      else
        read_person(s, fields, p, false);
      begin_labelled(p, r.reader, r.names, begun[now]);
      if (before) at[r.live++] = finish_entry(begun[now ^ 1], r.reader);
      before = true;
      now ^= 1;
    }
    if (before) at[r.live++] = finish_entry(begun[now ^ 1], r.reader);
  };
  std::vector<std::function<void()>> jobs;
  for (std::size_t k = 0; k < parts.size(); ++k) jobs.push_back([&read_part, k] { read_part(k); });
  run_all(fs, jobs);
  // Joined in record order: each part's labels kept as they are, the first
  // names by the finder's numbers.
  std::size_t to = base;
  for (std::size_t k = 0; k < parts.size(); ++k) {
    Read& r = read[k];
    std::vector<uint32_t> id(r.reader.first_names.size());
    for (std::size_t i = 0; i < id.size(); ++i) {
      auto [it, added] = reader_.first_ids.try_emplace(r.reader.first_names[i],
                                                       uint32_t(reader_.first_names.size()));
      if (added) reader_.first_names.push_back(r.reader.first_names[i]);
      id[i] = it->second;
    }
    const auto names = static_cast<uint16_t>(names_.size());
    names_.push_back(std::move(r.names));
    const Entry* from = entries_.data() + base + (parts[k].first - 1);
    for (std::size_t i = 0; i < r.live; ++i) {
      Entry e = from[i];
      e.names = names;
      e.first_id = id[e.first_id];
      entries_[to++] = e;
    }
  }
  entries_.resize(to);
  indexed_ = false;
}

std::string DuplicateFinder::label(uint32_t i) const { return std::string(label_view(i)); }

float* DuplicateFinder::FirstNameAnswers::find(uint32_t x, uint32_t y) {
  if (x > y) std::swap(x, y);
  if (y < kSquare) {
    if (square_.empty()) return nullptr;
    float* f = &square_[x * kSquare + y];
    return std::isnan(*f) ? nullptr : f;
  }
  auto it = rest_.find(uint64_t(x) << 32 | y);
  return it == rest_.end() ? nullptr : &it->second;
}

void DuplicateFinder::FirstNameAnswers::put(uint32_t x, uint32_t y, float answer) {
  if (x > y) std::swap(x, y);
  if (y < kSquare) {
    if (square_.empty()) square_.assign(kSquare * kSquare, std::nanf(""));
    square_[x * kSquare + y] = answer;
  } else {
    rest_[uint64_t(x) << 32 | y] = answer;
  }
}

bool DuplicateFinder::check(const Entry& x, const Entry& y, DuplicatePair& out,
                            FirstNameAnswers& agree) const {
  if (x.sound == 0 || x.sound != y.sound) return false;
  return check_same_sound(x, y, out, agree);
}

template <class E>
bool DuplicateFinder::check_same_sound(const E& x, const E& y, DuplicatePair& out,
                                       FirstNameAnswers& agree) const {
  const unsigned bits = signals_of(x.slot, y.slot);
  if (bits == 0) return false;
  const float weight = kWeights.of[bits];
  double sim = 0;
  if (x.first_id == y.first_id) {
    // the most common case, without the general test
    sim = reader_.first_names[x.first_id].empty() ? 0.7 : 1;
  } else {
    // The same few first names meet again and again: their answer is kept.
    float* answer = agree.find(x.first_id, y.first_id);
    if (!answer) {
      double s = 0;
      const bool ok = folded_first_names_agree(reader_.first_names[x.first_id],
                                               reader_.first_names[y.first_id], &s);
      agree.put(x.first_id, y.first_id, ok ? float(s) : -1.0f);
      answer = agree.find(x.first_id, y.first_id);
    }
    if (*answer < 0) return false;
    sim = *answer;
  }
  out.signals = bits;
  out.same_spelling = x.spelled == y.spelled;
  out.score = std::min(100.0f, float(40 * sim) + (out.same_spelling ? 10.0f : 0.0f) +
                                   100.0f * std::min(weight, 0.5f));
  return true;
}

void DuplicateFinder::by_sound(const std::vector<uint32_t>& name8_of, std::vector<uint32_t>& at,
                               std::vector<uint32_t>& sounds, FileSystem* fs) const {
  // Counted into place by the first name's start, then by the top bits
  // of the sound's hash, each keeping the order before; a bucket of more
  // than one sound sorted by sound, keeping it too. Each step in jobs side
  // by side, each job a piece of the addresses or buckets, its counts of
  // its own, so that the pieces keep their order.
  struct SoundAt {
    uint64_t sound;
    uint32_t at;
  };
  std::vector<uint32_t> names(name8_of);
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
  std::vector<uint32_t> rank_of(name8_of.size());
  for (std::size_t i = 0; i < rank_of.size(); ++i)
    rank_of[i] = static_cast<uint32_t>(std::lower_bound(names.begin(), names.end(), name8_of[i]) -
                                       names.begin());
  const std::size_t n_jobs = fs ? side_by_side() : 1;
  auto side_by_side_over = [&](std::size_t total, auto job) {
    std::vector<std::function<void()>> jobs;
    for (std::size_t j = 0; j < n_jobs; ++j)
      jobs.push_back([&job, j, from = total * j / n_jobs, to = total * (j + 1) / n_jobs] {
        job(j, from, to);
      });
    run_all(fs, jobs);
  };
  // Where each job's part of each bucket begins, from the counts: the
  // buckets in order, within each the jobs in order.
  auto places = [&](std::vector<std::vector<uint32_t>>& count) {
    uint32_t total = 0;
    for (std::size_t b = 0; b < count[0].size(); ++b)
      for (auto& c : count) {
        const uint32_t here = c[b];
        c[b] = total;
        total += here;
      }
    return total;
  };
  const std::size_t n = entries_.size();
  std::vector<std::vector<uint32_t>> count(n_jobs, std::vector<uint32_t>(names.size()));
  side_by_side_over(n, [&](std::size_t j, std::size_t from, std::size_t to) {
    for (std::size_t i = from; i < to; ++i)
      if (entries_[i].sound != 0) ++count[j][rank_of[entries_[i].first_id]];
  });
  const uint32_t total = places(count);
  std::vector<SoundAt, Unfilled<SoundAt>> by_name(total), sorted(total);
  side_by_side_over(n, [&](std::size_t j, std::size_t from, std::size_t to) {
    for (std::size_t i = from; i < to; ++i)
      if (const Entry& e = entries_[i]; e.sound != 0)
        by_name[count[j][rank_of[e.first_id]]++] = {e.sound, uint32_t(i)};
  });
  constexpr int kBits = 16;
  constexpr std::size_t kBuckets = std::size_t(1) << kBits;
  for (auto& c : count) c.assign(kBuckets, 0);
  side_by_side_over(total, [&](std::size_t j, std::size_t from, std::size_t to) {
    for (std::size_t k = from; k < to; ++k) ++count[j][by_name[k].sound >> (64 - kBits)];
  });
  places(count);
  std::vector<uint32_t> start(kBuckets + 1, total);
  for (std::size_t b = 0; b < kBuckets; ++b) start[b] = count[0][b];
  side_by_side_over(total, [&](std::size_t j, std::size_t from, std::size_t to) {
    for (std::size_t k = from; k < to; ++k)
      sorted[count[j][by_name[k].sound >> (64 - kBits)]++] = by_name[k];
  });
  std::vector<SoundAt, Unfilled<SoundAt>>().swap(by_name);
  at.resize(total);
  std::vector<std::vector<uint32_t>> begins(n_jobs);
  side_by_side_over(kBuckets, [&](std::size_t j, std::size_t from, std::size_t to) {
    for (std::size_t b = from; b < to; ++b) {
      const auto first = sorted.begin() + start[b], last = sorted.begin() + start[b + 1];
      if (first == last) continue;
      if (std::any_of(first, last, [&](const SoundAt& x) { return x.sound != first->sound; }))
        std::stable_sort(first, last,
                         [](const SoundAt& x, const SoundAt& y) { return x.sound < y.sound; });
      for (auto it = first; it != last; ++it) {
        if (it == first || it->sound != (it - 1)->sound)
          begins[j].push_back(static_cast<uint32_t>(it - sorted.begin()));
        at[it - sorted.begin()] = it->at;
      }
    }
  });
  sounds.clear();
  for (const auto& b : begins) sounds.insert(sounds.end(), b.begin(), b.end());
  sounds.push_back(total);
}

namespace {

// keys (value << 32 | place, pushed in ascending place, values hashes
// spread evenly) put in order: by the value's top bits into about one
// bucket a key, each bucket then sorted unless it holds one value.
void sort_keys(std::vector<uint64_t>& keys, std::vector<uint64_t>& scratch,
               std::vector<uint32_t>& start) {
  const std::size_t n = keys.size();
  if (n < 32) {
    std::sort(keys.begin(), keys.end());
    return;
  }
  const int bits = std::min(16, static_cast<int>(std::bit_width(n - 1)));
  const int shift = 64 - bits;
  start.assign((std::size_t(1) << bits) + 1, 0);
  for (uint64_t k : keys) ++start[(k >> shift) + 1];
  for (std::size_t b = 1; b < start.size(); ++b) start[b] += start[b - 1];
  scratch.resize(n);
  for (uint64_t k : keys) scratch[start[k >> shift]++] = k;
  // start[b] is now where bucket b ends.
  std::size_t from = 0;
  for (std::size_t b = 0; b + 1 < start.size(); ++b) {
    const std::size_t to = start[b];
    if (to - from > 1) {
      const uint32_t v = static_cast<uint32_t>(scratch[from] >> 32);
      bool one = true;
      for (std::size_t k = from + 1; k < to && one; ++k) one = scratch[k] >> 32 == v;
      if (!one) std::sort(scratch.begin() + from, scratch.begin() + to);
    }
    from = to;
  }
  keys.swap(scratch);
}

}  // namespace

// What pairs_of_sound reuses from one sound to the next.
struct DuplicateFinder::SoundScratch {
  std::vector<Member> members;
  std::vector<uint64_t> keys, scratch;  // slot << 32 | member, sorted
  std::vector<uint32_t> start;
  std::vector<uint32_t> name8, member;  // of the keys of one value
  std::vector<uint64_t> best;           // score << 32 | partner's place counted down
  std::vector<DuplicatePair> found;
  std::vector<uint32_t> name8_of;  // by the number of the first name
};

void DuplicateFinder::pairs_of_sound(const uint32_t* at, std::size_t n, SoundScratch& s,
                                     FirstNameAnswers& agree,
                                     std::vector<DuplicatePair>& out) const {
  // Each address with its keys of sound and signal: those of one key in
  // the order of the first name's start, then of the table, each compared
  // with the kWindow before it (with the same initial or a blank first
  // name) and with the first kWindow blank first names of the key. The
  // best partner of an address is the one with the highest score, then
  // the earliest: as one number, score over the partner's place counted
  // down.
  s.members.resize(n);
  constexpr std::size_t kAhead = 16;
  for (std::size_t i = 0; i < std::min(n, kAhead); ++i) __builtin_prefetch(&entries_[at[i]]);
  for (std::size_t i = 0; i < n; ++i) {
    // The addresses lie anywhere in the table: asked for ahead.
    if (i + kAhead < n) __builtin_prefetch(&entries_[at[i + kAhead]]);
    const Entry& e = entries_[at[i]];
    Member& m = s.members[i];
    std::memcpy(m.slot, e.slot, sizeof m.slot);
    m.spelled = e.spelled;
    m.first_id = e.first_id;
    m.name8 = s.name8_of[e.first_id];
    m.at = at[i];
  }
  s.best.assign(n, 0);
  s.found.resize(n);
  auto consider = [&](uint32_t p, uint32_t q) {
    if (p == q) return;
    const Member& x = s.members[p];
    const Member& y = s.members[q];
    const bool p_first = x.at < y.at;
    DuplicatePair d;
    if (!check_same_sound(p_first ? x : y, p_first ? y : x, d, agree)) return;
    const uint64_t v =
        uint64_t(std::bit_cast<uint32_t>(d.score)) << 32 | (0xFFFFFFFFu - (p_first ? x.at : y.at));
    const uint32_t hi = p_first ? q : p;
    if (v > s.best[hi]) {
      s.best[hi] = v;
      s.found[hi] = d;
    }
  };
  for (const Kind& kind : kKinds) {
    s.keys.clear();
    for (std::size_t i = 0; i < n; ++i)
      for (int slot = kind.first_slot; slot < kind.first_slot + kind.slots; ++slot)
        if (const uint32_t v = s.members[i].slot[slot]; v != 0)
          s.keys.push_back(uint64_t(v) << 32 | i);
    sort_keys(s.keys, s.scratch, s.start);
    for (std::size_t i = 0; i < s.keys.size();) {
      std::size_t end = i;
      while (end < s.keys.size() && s.keys[end] >> 32 == s.keys[i] >> 32) ++end;
      if (end - i > 1) {
        s.name8.resize(end - i);
        s.member.resize(end - i);
        for (std::size_t k = i; k < end; ++k) {
          const uint32_t m = static_cast<uint32_t>(s.keys[k]);
          s.name8[k - i] = s.members[m].name8;
          s.member[k - i] = m;
        }
        const uint32_t* n8 = s.name8.data();
        const uint32_t* mem = s.member.data();
        const std::size_t len = end - i;
        std::size_t blank_end = 0;  // blank first names sort first
        while (blank_end < len && n8[blank_end] == 0) ++blank_end;
        for (std::size_t b = 0; b < len; ++b) {
          const std::size_t from = b > kWindow ? b - kWindow : 0;
          // Names that agree start alike, but for an initial or a blank.
          for (std::size_t a = from; a < b; ++a)
            if (n8[a] >> 24 == n8[b] >> 24 || n8[a] == 0) consider(mem[a], mem[b]);
          // The blank first names agree with every name: the first of them
          // beyond the window too.
          for (std::size_t a = 0; a < std::min(blank_end, kWindow) && a < from; ++a)
            consider(mem[a], mem[b]);
        }
      }
      i = end;
    }
  }
  for (std::size_t i = 0; i < n; ++i)
    if (s.best[i] != 0) {
      DuplicatePair& d = s.found[i];
      d.a = 0xFFFFFFFFu - static_cast<uint32_t>(s.best[i]);
      d.b = s.members[i].at;
      out.push_back(d);
    }
}

std::vector<DuplicatePair> DuplicateFinder::pairs(FileSystem* fs) const {
  std::vector<uint32_t> name8_of(reader_.first_names.size());
  for (std::size_t i = 0; i < name8_of.size(); ++i) name8_of[i] = name8(reader_.first_names[i]);
  std::vector<uint32_t> at, sounds;
  by_sound(name8_of, at, sounds, fs);
  // The sounds, largest first, taken by the jobs one at a time, so that
  // the jobs end together.
  std::vector<uint32_t> order(sounds.size() - 1);
  for (uint32_t i = 0; i < order.size(); ++i) order[i] = i;
  auto size = [&](uint32_t k) { return sounds[k + 1] - sounds[k]; };
  std::sort(order.begin(), order.end(),
            [&](uint32_t x, uint32_t y) { return size(x) != size(y) ? size(x) > size(y) : x < y; });
  std::atomic<std::size_t> next{0};
  const std::size_t n_jobs = fs ? side_by_side() : 1;
  std::vector<std::vector<DuplicatePair>> found(n_jobs);
  // Best first, then in the order of the table: one order, whatever the
  // jobs.
  auto before = [](const DuplicatePair& p, const DuplicatePair& q) {
    if (p.score != q.score) return p.score > q.score;
    if (p.a != q.a) return p.a < q.a;
    return p.b < q.b;
  };
  std::vector<std::function<void()>> jobs;
  for (std::size_t j = 0; j < n_jobs; ++j)
    jobs.push_back([&, j] {
      SoundScratch s;
      s.name8_of = name8_of;
      FirstNameAnswers agree;
      for (std::size_t k; (k = next.fetch_add(1, std::memory_order_relaxed)) < order.size();)
        pairs_of_sound(at.data() + sounds[order[k]], size(order[k]), s, agree, found[j]);
      std::sort(found[j].begin(), found[j].end(), before);
    });
  run_all(fs, jobs);
  std::size_t total = 0;
  for (const auto& f : found) total += f.size();
  std::vector<DuplicatePair> out;
  out.reserve(total);
  for (std::size_t j = 0; j < n_jobs; ++j) {
    const std::size_t mid = out.size();
    out.insert(out.end(), found[j].begin(), found[j].end());
    std::vector<DuplicatePair>().swap(found[j]);
    std::inplace_merge(out.begin(), out.begin() + mid, out.end(), before);
  }
  return out;
}

std::optional<uint32_t> DuplicateFinder::probable(const Person& p) {
  if (!indexed_) {
    all_keys_.clear();
    for (int kind = 0; kind < kKindCount; ++kind)
      for (uint32_t i = 0; i < entries_.size(); ++i) keys_of(entries_[i], i, kind, all_keys_);
    std::sort(all_keys_.begin(), all_keys_.end(), [](const Key& a, const Key& b) {
      return a.key != b.key ? a.key < b.key : a.at < b.at;
    });
    indexed_ = true;
  }
  PersonText t;
  t.of(p);
  const Entry e = entry_of(t, reader_);
  std::optional<uint32_t> best;
  float best_score = -1;
  for (int kind = 0; kind < kKindCount; ++kind) {
    std::vector<Key> mine;
    keys_of(e, 0, kind, mine);
    for (const Key& k : mine) {
      auto it = std::lower_bound(all_keys_.begin(), all_keys_.end(), k.key,
                                 [](const Key& a, uint64_t key) { return a.key < key; });
      // Every address sharing the key: one address from outside meets few.
      for (; it != all_keys_.end() && it->key == k.key; ++it) {
        DuplicatePair d;
        if (!check(e, entries_[it->at], d, agree_)) continue;
        if (d.score > best_score || (d.score == best_score && it->at < *best)) {
          best_score = d.score;
          best = it->at;
        }
      }
    }
  }
  return best;
}

DuplicateFinder read_addresses(const std::filesystem::path& dir) {
  DuplicateFinder f;
  auto fs = posix_file_system();
  TableScan scan = scan_addresses(dir, fs);
  f.add_table(scan, record_parts(scan.count()), fs.get());
  return f;
}

namespace {

std::string field_list(unsigned bits, bool same_spelling, bool csv) {
  std::string s = csv ? "NAME1 NAME2" : (same_spelling ? "Name, Vorname" : "Name (Klang), Vorname");
  for (const Kind& k : kKinds)
    if (bits & k.bit) {
      s += csv ? " " : ", ";
      s += csv ? k.fields : k.label;
    }
  return s;
}

}  // namespace

int run_duplicates(const std::filesystem::path& dir, const std::vector<std::string>& args,
                   std::FILE* out, std::FILE* err) {
  bool csv = false;
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--help" || a == "-h") {
      std::fputs(kDuplicatesHelp, out);
      return 0;
    }
    std::string v;
    if (a == "--format" && i + 1 < args.size())
      v = args[++i];
    else if (a.rfind("--format=", 0) == 0)
      v = a.substr(9);
    else {
      std::fprintf(err,
                   "kontaktwart dubletten: unbekanntes Argument \"%s\"\nMehr mit: kontaktwart "
                   "dubletten --help\n",
                   a.c_str());
      return 2;
    }
    if (v != "csv") {
      std::fprintf(err,
                   "kontaktwart dubletten: unbekanntes Format \"%s\" (csv)\nMehr mit: kontaktwart "
                   "dubletten --help\n",
                   v.c_str());
      return 2;
    }
    csv = true;
  }
  DuplicateFinder f;
  try {
    f = read_addresses(dir);
  } catch (const TableError& e) {
    std::fprintf(err, "kontaktwart dubletten: Fehler in der Datei %s: %s\n", e.file().c_str(),
                 e.reason().c_str());
    return 3;
  }
  const auto pairs = f.pairs(posix_file_system().get());
  if (csv) std::fputs("IDNR1,IDNR2,WERTUNG,FELDER,NAME1,NAME2\r\n", out);
  // The scores as written, made once.
  std::vector<std::string> scores(101), padded(101);
  for (int i = 0; i <= 100; ++i) {
    scores[i] = std::to_string(i);
    padded[i] = text::pad(scores[i], 3);
  }
  // The field lists of every combination of signals, made once.
  std::vector<std::string> lists(2 * 64);
  for (unsigned bits = 0; bits < 64; ++bits)
    for (int same = 0; same < 2; ++same) lists[bits * 2 + same] = field_list(bits, same, csv);
  // Each byte's UTF-8 (one code point, at most 4 bytes), made once.
  struct Utf8 {
    char bytes[4] = {};
    uint8_t size = 0;
  };
  Utf8 utf8_of[256];
  for (int c = 0; c < 256; ++c) {
    const std::string u = text::to_utf8(std::string(1, static_cast<char>(c)));
    utf8_of[c].size = static_cast<uint8_t>(std::min<std::size_t>(u.size(), 4));
    std::memcpy(utf8_of[c].bytes, u.data(), utf8_of[c].size);
  }
  // A line is made in place in scratch, then appended at once: the pieces
  // copied, ASCII as it is, the other bytes by the table (and a '"'
  // doubled in CSV).
  auto put = [](char* o, std::string_view v) {
    std::memcpy(o, v.data(), v.size());
    return o + v.size();
  };
  auto put_utf8 = [&utf8_of](char* o, std::string_view cp437, bool quote) {
    for (const char ch : cp437) {
      const unsigned char c = static_cast<unsigned char>(ch);
      if (c >= 0x20 && c < 0x7F && !(quote && c == '"')) {
        *o++ = ch;
        continue;
      }
      if (quote && c == '"') *o++ = '"';
      std::memcpy(o, utf8_of[c].bytes, 4);
      o += utf8_of[c].size;
    }
    return o;
  };
  // The lines of pairs from..to into buf.
  auto lines = [&](std::size_t from, std::size_t to, std::string& buf) {
    std::string scratch, score_text;
    for (std::size_t k = from; k < to; ++k) {
      // The addresses of the lines ahead asked for from memory, their names
      // once their places are there.
      if (k + 16 < to) f.prefetch(pairs[k + 16].a, false), f.prefetch(pairs[k + 16].b, false);
      if (k + 8 < to) f.prefetch(pairs[k + 8].a, true), f.prefetch(pairs[k + 8].b, true);
      const DuplicatePair& d = pairs[k];
      const int score = static_cast<int>(d.score + 0.5f);
      const std::string& list = lists[(d.signals & 63) * 2 + (d.same_spelling ? 1 : 0)];
      const std::string_view id_a = f.idnr_view(d.a), id_b = f.idnr_view(d.b);
      const std::string_view label_a = f.label_view(d.a), label_b = f.label_view(d.b);
      std::string_view shown;
      if (score >= 0 && score <= 100) {
        shown = csv ? scores[score] : padded[score];
      } else {
        score_text = csv ? std::to_string(score) : text::pad(std::to_string(score), 3);
        shown = score_text;
      }
      // Each byte of a name at most 4 bytes and a '"' before it.
      const std::size_t most = id_a.size() + id_b.size() + shown.size() + list.size() +
                               5 * (label_a.size() + label_b.size()) + 16;
      if (scratch.size() < most) scratch.resize(most);
      char* const line = scratch.data();
      // The separators of a line: CSV with its names quoted, or text.
      static constexpr std::string_view kCsv[] = {",", ",", ",", ",\"", "\",\"", "\"\r\n"};
      static constexpr std::string_view kText[] = {"  ", "  ", "  ", "  (", " / ", ")\n"};
      const std::string_view* sep = csv ? kCsv : kText;
      char* o = put(line, id_a);
      o = put(o, sep[0]);
      o = put(o, id_b);
      o = put(o, sep[1]);
      o = put(o, shown);
      o = put(o, sep[2]);
      o = put(o, list);
      o = put(o, sep[3]);
      o = put_utf8(o, label_a, csv);
      o = put(o, sep[4]);
      o = put_utf8(o, label_b, csv);
      o = put(o, sep[5]);
      buf.append(line, static_cast<std::size_t>(o - line));
    }
  };
  // Made in pieces side by side and written in their order, a round of
  // pieces at a time.
  constexpr std::size_t kPiece = 16384;
  const std::size_t n_pieces = side_by_side();
  const std::size_t per_round = kPiece * n_pieces;
  const std::size_t rounds = (pairs.size() + per_round - 1) / per_round;
  // Two sets of pieces: one round's made while the round before is
  // written.
  std::vector<std::string> bufs[2] = {std::vector<std::string>(n_pieces),
                                      std::vector<std::string>(n_pieces)};
  std::vector<std::function<void()>> jobs;
  for (std::size_t round = 0; round <= rounds; ++round) {
    jobs.clear();
    if (round < rounds)
      for (std::size_t j = 0; j < n_pieces; ++j) {
        const std::size_t from = std::min(pairs.size(), round * per_round + j * kPiece);
        const std::size_t to = std::min(pairs.size(), from + kPiece);
        jobs.push_back([&lines, buf = &bufs[round % 2][j], from, to] {
          buf->clear();
          lines(from, to, *buf);
        });
      }
    if (round > 0)
      jobs.push_back([&bufs, out, done = round - 1] {
        for (const std::string& b : bufs[done % 2]) std::fwrite(b.data(), 1, b.size(), out);
      });
    posix_file_system()->run_jobs(jobs);
  }
  if (std::fflush(out) != 0) {
    std::fprintf(err, "kontaktwart dubletten: Schreibfehler\n");
    return 1;
  }
  if (!csv)
    std::fprintf(err, "%zu %s unter %zu Adressen.\n", pairs.size(),
                 pairs.size() == 1 ? "wahrscheinliche Dublette" : "wahrscheinliche Dubletten",
                 f.size());
  return 0;
}

}  // namespace kw::exchange

namespace kw::exchange {

std::vector<std::string> duplicates_of_new(const std::filesystem::path& dir, uint32_t first_new) {
  DuplicateFinder before;
  std::vector<Person> added;
  {
    TableScan scan = TableScan::open(dir, address_table(), posix_file_system());
    scan.set_skip_deleted(true);
    const PersonFields fields(scan);
    Person p;
    while (scan.next()) {
      if (reserved_record(scan, fields)) continue;
      read_person(scan, fields, p);
      if (scan.recno() < first_new)
        before.add(p);
      else
        added.push_back(p);
    }
  }
  std::vector<std::string> out;
  for (const auto& p : added) {
    auto d = before.probable(p);
    if (!d) continue;
    std::string l = "Wahrscheinlich Dublette: " + p.idnr + " " + p.name1;
    if (!p.name2.empty()) l += ", " + p.name2;
    l += " zu " + before.idnr(*d) + " " + before.label(*d);
    out.push_back(text::to_utf8(l));
  }
  return out;
}

}  // namespace kw::exchange

namespace kw::exchange {

uint32_t records_before_import(const std::filesystem::path& dir) {
  try {
    return TableScan::open(dir, address_table(), posix_file_system()).count();
  } catch (const TableError&) {
    return 0;
  }
}

void list_probable_duplicates(const std::filesystem::path& dir, uint32_t before, ImportResult& r) {
  if (r.stored == 0) return;
  for (auto& l : duplicates_of_new(dir, before + 1)) r.listing.push_back(std::move(l));
}

}  // namespace kw::exchange
