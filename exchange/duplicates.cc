#include "exchange/duplicates.h"

#include <algorithm>
#include <atomic>
#include <bit>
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

template <class Make>
const DuplicateFinder::Remembered& DuplicateFinder::remembered(Reader& reader,
                                                               std::vector<Remembered>& slots,
                                                               std::size_t count,
                                                               std::string_view text, Make make) {
  if (text.size() > Remembered::kKeyBytes) {
    make(reader.long_text, text);
    return reader.long_text;
  }
  uint64_t key[Remembered::kKeyBytes / 8] = {};
  if (!text.empty()) std::memcpy(key, text.data(), text.size());
  uint64_t h = text.size();
  for (uint64_t w : key) h = (h ^ w) * 0x9E3779B97F4A7C15ull, h ^= h >> 29;
  if (slots.empty()) slots.resize(count);
  Remembered& r = slots[h & (count - 1)];
  if (r.size != text.size() + 1 || std::memcmp(r.key, key, sizeof key) != 0) {
    std::memcpy(r.key, key, sizeof key);
    r.size = static_cast<uint32_t>(text.size() + 1);
    make(r, text);
  }
  return r;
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
  Entry e;
  // Surnames and streets differ widely, first names and towns less.
  const Remembered& sur =
      remembered(r, r.surnames, 1 << 14, p.name1, [](Remembered& m, std::string_view t) {
        const std::string name = name_without_legal_form(t);
        const std::string code = text::koelner_phonetik(name);
        m.a = code.empty() ? 0 : hash(code);
        m.b = static_cast<uint32_t>(hash(name));
      });
  e.sound = sur.a;
  e.spelled = static_cast<uint32_t>(sur.b);
  const Remembered& fn =
      remembered(r, r.firsts, 1 << 11, p.name2, [&r](Remembered& m, std::string_view t) {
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
  put_hash(1, remembered(r, r.towns, 1 << 11, p.ort, [&r](Remembered& m, std::string_view t) {
             text::folded_into(trimmed_view(t), r.folded);
             m.a = r.folded.empty() ? 0 : hash(r.folded);
           }));
  put_hash(2, remembered(r, r.streets, 1 << 14, p.strasse, [&r](Remembered& m, std::string_view t) {
             street_key(t, r.folded, r.street);
             m.a = r.street.empty() ? 0 : hash(r.street);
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

namespace {

// The keys of from[0..n) into to by their bits at shift (buckets of them),
// in the order they come within each bucket; start: where each bucket
// begins in to, and its end.
template <class Key>
void scatter(const Key* from, std::size_t n, Key* to, int shift, std::size_t buckets,
             std::vector<uint32_t>& start, std::vector<uint32_t>& at) {
  start.assign(buckets + 1, 0);
  for (std::size_t i = 0; i < n; ++i) ++start[((from[i].key >> shift) & (buckets - 1)) + 1];
  for (std::size_t b = 1; b <= buckets; ++b) start[b] += start[b - 1];
  at.assign(start.begin(), start.end() - 1);
  for (std::size_t i = 0; i < n; ++i) to[at[(from[i].key >> shift) & (buckets - 1)]++] = from[i];
}

}  // namespace

std::vector<DuplicateFinder::Key> DuplicateFinder::keys_of_kind(int kind) const {
  std::vector<Key> keys;
  keys.reserve(entries_.size());
  for (uint32_t i = 0; i < entries_.size(); ++i) keys_of(entries_[i], i, kind, keys);
  if (keys.size() < 256) {
    std::sort(keys.begin(), keys.end());
    return keys;
  }
  // The keys are hashes, spread evenly: put in order by their top byte,
  // then each byte's run, which fits in the cache, by the bits below it,
  // and each small run sorted.
  std::vector<Key> out(keys.size());
  std::vector<uint32_t> top, start, at;
  scatter(keys.data(), keys.size(), out.data(), 56, 256, top, at);
  for (std::size_t t = 0; t < 256; ++t) {
    const std::size_t first = top[t], n = top[t + 1] - first;
    int bits = 0;
    while (bits < 16 && (std::size_t(16) << bits) < n) ++bits;
    scatter(out.data() + first, n, keys.data() + first, 56 - bits, std::size_t(1) << bits, start,
            at);
    for (std::size_t b = 0; b + 1 < start.size(); ++b)
      std::sort(keys.begin() + first + start[b], keys.begin() + first + start[b + 1]);
  }
  return keys;
}

void DuplicateFinder::add(const Person& p) {
  PersonText t;
  t.of(p);
  add(t);
}

DuplicateFinder::Entry DuplicateFinder::labelled(const PersonText& p, Reader& r,
                                                 std::string& names) const {
  Entry e = entry_of(p, r);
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
  return e;
}

void DuplicateFinder::add(const PersonText& p) {
  if (names_.empty()) names_.emplace_back();
  entries_.push_back(labelled(p, reader_, names_.back()));
  entries_.back().names = static_cast<uint16_t>(names_.size() - 1);
  indexed_ = false;
}

void DuplicateFinder::add_table(const TableScan& scan, const std::vector<RecordPart>& parts,
                                FileSystem* fs) {
  const PersonFields fields(scan);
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
    while (s.next()) {
      if (reserved_record(s, fields)) continue;
      read_person(s, fields, p, false);
      at[r.live++] = labelled(p, r.reader, r.names);
    }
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

bool DuplicateFinder::check(const Entry& x, const Entry& y, DuplicatePair& out,
                            std::unordered_map<uint64_t, float>& agree) const {
  if (x.sound == 0 || x.sound != y.sound) return false;
  unsigned bits = 0;
  float weight = 0;
  for (const Kind& k : kKinds) {
    bool same = false;
    for (int s = k.first_slot; s < k.first_slot + k.slots && !same; ++s)
      for (int t = k.first_slot; t < k.first_slot + k.slots && !same; ++t)
        same = x.slot[s] != 0 && x.slot[s] == y.slot[t];
    if (same) {
      bits |= k.bit;
      weight += k.weight;
    }
  }
  if (bits == 0) return false;
  double sim = 0;
  if (x.first_id == y.first_id) {
    // the most common case, without the general test
    sim = reader_.first_names[x.first_id].empty() ? 0.7 : 1;
  } else {
    // The same few first names meet again and again: their answer is kept.
    const uint64_t key =
        uint64_t(std::min(x.first_id, y.first_id)) << 32 | std::max(x.first_id, y.first_id);
    auto it = agree.find(key);
    if (it == agree.end()) {
      double s = 0;
      const bool ok = folded_first_names_agree(reader_.first_names[x.first_id],
                                               reader_.first_names[y.first_id], &s);
      it = agree.emplace(key, ok ? float(s) : -1.0f).first;
    }
    if (it->second < 0) return false;
    sim = it->second;
  }
  out.signals = bits;
  out.same_spelling = x.spelled == y.spelled;
  out.score = std::min(100.0f, float(40 * sim) + (out.same_spelling ? 10.0f : 0.0f) +
                                   100.0f * std::min(weight, 0.5f));
  return true;
}

std::vector<DuplicatePair> DuplicateFinder::pairs(FileSystem* fs) const {
  // The best earlier partner of each address as one number, the score in
  // the top half and the partner's place counted down in the bottom one:
  // the larger, the better (the higher score, then the earlier partner),
  // so that the kinds' jobs raise it side by side and any order of their
  // work ends alike.
  std::vector<std::atomic<uint64_t>> best(entries_.size());
  auto kinds = [&](int first, int step) {
    // The answers for two first names, kept by each job for itself.
    std::unordered_map<uint64_t, float> agree;
    auto consider = [&](uint32_t p, uint32_t q) {
      if (p == q) return;
      const uint32_t lo = std::min(p, q), hi = std::max(p, q);
      DuplicatePair d;
      if (!check(entries_[lo], entries_[hi], d, agree)) return;
      const uint64_t v = uint64_t(std::bit_cast<uint32_t>(d.score)) << 32 | (0xFFFFFFFFu - lo);
      std::atomic<uint64_t>& b = best[hi];
      uint64_t now = b.load(std::memory_order_relaxed);
      while (v > now && !b.compare_exchange_weak(now, v, std::memory_order_relaxed)) {
      }
    };
    for (int kind = first; kind < kKindCount; kind += step) {
      const std::vector<Key> keys = keys_of_kind(kind);
      for (std::size_t i = 0; i < keys.size();) {
        std::size_t end = i;
        while (end < keys.size() && keys[end].key == keys[i].key) ++end;
        std::size_t blank_end = i;  // blank first names sort first
        while (blank_end < end && keys[blank_end].name8 == 0) ++blank_end;
        for (std::size_t b = i; b < end; ++b) {
          // The addresses of the keys ahead and their best partners so far,
          // anywhere in the table, asked for from memory before their turn.
          if (b + 4 < keys.size()) {
            prefetch(keys[b + 4].at, false);
            __builtin_prefetch(&best[keys[b + 4].at]);
          }
          const std::size_t from = b - i > kWindow ? b - kWindow : i;
          // Names that agree start alike, but for an initial or a blank.
          for (std::size_t a = from; a < b; ++a)
            if (keys[a].name8 >> 24 == keys[b].name8 >> 24 || keys[a].name8 == 0)
              consider(keys[a].at, keys[b].at);
          // The blank first names agree with every name: the first of them
          // beyond the window too.
          for (std::size_t a = i; a < std::min(blank_end, i + kWindow) && a < from; ++a)
            consider(keys[a].at, keys[b].at);
        }
        i = end;
      }
    }
  };
  // Three jobs of two kinds each: memory for three kinds' keys at a time.
  constexpr int kJobs = 3;
  std::vector<std::function<void()>> jobs;
  for (int j = 0; j < kJobs; ++j) jobs.push_back([&kinds, j] { kinds(j, kJobs); });
  run_all(fs, jobs);
  // The best pairs with their signals, from the test once more.
  std::vector<DuplicatePair> out;
  for (uint32_t hi = 0; hi < best.size(); ++hi) {
    const uint64_t v = best[hi].load(std::memory_order_relaxed);
    if (v == 0) continue;
    out.emplace_back();
    out.back().a = 0xFFFFFFFFu - static_cast<uint32_t>(v);
    out.back().b = hi;
  }
  std::vector<std::atomic<uint64_t>>().swap(best);
  // Best first, then in the order of the table: one order, whatever the
  // parts.
  auto before = [](const DuplicatePair& p, const DuplicatePair& q) {
    if (p.score != q.score) return p.score > q.score;
    if (p.a != q.a) return p.a < q.a;
    return p.b < q.b;
  };
  // In parts side by side, each with its own answers for first names, each
  // part put in order by its job; then the parts merged.
  const std::size_t n_parts = fs ? side_by_side() : 1;
  std::vector<std::function<void()>> checks;
  for (std::size_t j = 0; j < n_parts; ++j)
    checks.push_back([this, &out, &before, j, n_parts] {
      std::unordered_map<uint64_t, float> agree;
      const std::size_t begin = out.size() * j / n_parts, end = out.size() * (j + 1) / n_parts;
      for (std::size_t k = begin; k < end; ++k) {
        // The earlier partners lie anywhere in the table: asked for ahead.
        if (k + 8 < end) prefetch(out[k + 8].a, false);
        DuplicatePair& d = out[k];
        check(entries_[d.a], entries_[d.b], d, agree);
      }
      std::sort(out.begin() + begin, out.begin() + end, before);
    });
  run_all(fs, checks);
  for (std::size_t j = 1; j < n_parts; ++j)
    std::inplace_merge(out.begin(), out.begin() + out.size() * j / n_parts,
                       out.begin() + out.size() * (j + 1) / n_parts, before);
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
  TableScan scan = TableScan::open(dir, address_table(), posix_file_system());
  scan.set_skip_deleted(true);
  f.add_table(scan, record_parts(scan.count()), posix_file_system().get());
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
  // Each byte's UTF-8, made once.
  std::string utf8_of[256];
  for (int c = 0; c < 256; ++c) utf8_of[c] = text::to_utf8(std::string(1, static_cast<char>(c)));
  // Runs of ASCII as they are, the other bytes by the table.
  auto utf8 = [&](std::string& buf, std::string_view cp437, bool quote) {
    std::size_t run = 0;
    for (std::size_t i = 0; i < cp437.size(); ++i) {
      const unsigned char c = static_cast<unsigned char>(cp437[i]);
      if (c >= 0x20 && c < 0x7F && !(quote && c == '"')) continue;
      buf.append(cp437, run, i - run);
      if (quote && c == '"') buf += '"';
      buf += utf8_of[c];
      run = i + 1;
    }
    buf.append(cp437, run, cp437.size() - run);
  };
  auto quoted = [&](std::string& buf, std::string_view cp437) {
    buf += '"';
    utf8(buf, cp437, true);
    buf += '"';
  };
  // The lines of pairs from..to into buf.
  auto lines = [&](std::size_t from, std::size_t to, std::string& buf) {
    for (std::size_t k = from; k < to; ++k) {
      // The addresses of the lines ahead asked for from memory, their names
      // once their places are there.
      if (k + 16 < to) f.prefetch(pairs[k + 16].a, false), f.prefetch(pairs[k + 16].b, false);
      if (k + 8 < to) f.prefetch(pairs[k + 8].a, true), f.prefetch(pairs[k + 8].b, true);
      const DuplicatePair& d = pairs[k];
      const int score = static_cast<int>(d.score + 0.5f);
      const std::string& list = lists[(d.signals & 63) * 2 + (d.same_spelling ? 1 : 0)];
      buf += f.idnr_view(d.a);
      if (csv) {
        buf += ',';
        buf += f.idnr_view(d.b);
        buf += ',';
        buf += score >= 0 && score <= 100 ? scores[score] : std::to_string(score);
        buf += ',';
        buf += list;
        buf += ',';
        quoted(buf, f.label_view(d.a));
        buf += ',';
        quoted(buf, f.label_view(d.b));
        buf += "\r\n";
      } else {
        buf += "  ";
        buf += f.idnr_view(d.b);
        buf += "  ";
        buf += score >= 0 && score <= 100 ? padded[score] : text::pad(std::to_string(score), 3);
        buf += "  ";
        buf += list;
        buf += "  (";
        utf8(buf, f.label_view(d.a), false);
        buf += " / ";
        utf8(buf, f.label_view(d.b), false);
        buf += ")\n";
      }
    }
  };
  // Made in pieces side by side and written in their order, a round of
  // pieces at a time.
  constexpr std::size_t kPiece = 16384;
  std::vector<std::string> bufs(side_by_side());
  std::vector<std::function<void()>> jobs;
  for (std::size_t round = 0; round < pairs.size(); round += kPiece * bufs.size()) {
    jobs.clear();
    for (std::size_t j = 0; j < bufs.size(); ++j) {
      const std::size_t from = std::min(pairs.size(), round + j * kPiece);
      const std::size_t to = std::min(pairs.size(), from + kPiece);
      jobs.push_back([&lines, &bufs, j, from, to] {
        bufs[j].clear();
        lines(from, to, bufs[j]);
      });
    }
    posix_file_system()->run_jobs(jobs);
    for (const std::string& b : bufs) std::fwrite(b.data(), 1, b.size(), out);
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
