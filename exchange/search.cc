#include "exchange/search.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <stdexcept>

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

constexpr char kSep = '\x01';  // between the fields in the folded text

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

// The words of a name (cut at blanks and hyphens) and the whole name.
template <typename F>
void name_words(std::string_view name, F&& each) {
  std::size_t i = 0;
  bool several = false;
  while (i < name.size()) {
    while (i < name.size() && (name[i] == ' ' || name[i] == '-')) ++i;
    std::size_t j = i;
    while (j < name.size() && name[j] != ' ' && name[j] != '-') ++j;
    if (j > i) {
      if (i > 0 || j < name.size()) several = true;
      if (each(name.substr(i, j - i))) return;
    }
    i = j;
  }
  if (several) each(name);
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
    terms_.push_back(std::move(t));
  }
}

bool Query::folded_hit(const Term& t, std::string_view hay) const {
  const std::string& w = t.folded;
  if (w.empty()) return false;
  const bool anywhere = !word_char(static_cast<unsigned char>(w[0]));
  for (std::size_t pos = hay.find(w); pos != std::string_view::npos; pos = hay.find(w, pos + 1))
    if (anywhere || pos == 0 || !word_char(static_cast<unsigned char>(hay[pos - 1]))) return true;
  return false;
}

bool Query::number_hit(const Term& t, const Person& p, std::string_view hay) const {
  for (const std::string* tel : {&p.tel1, &p.tel2}) {
    digits_.clear();
    append_digits(digits_, *tel);
    if (!digits_.empty() && digits_.compare(0, t.digits.size(), t.digits) == 0 &&
        digits_.size() >= t.digits.size())
      return true;
  }
  for (const auto& part : t.parts) {
    Term one;
    one.folded = part;
    if (!folded_hit(one, hay)) return false;
  }
  return true;
}

Match Query::match(const Person& p, bool sound) const {
  if (terms_.empty()) return Match::None;
  scratch_.clear();
  for (const std::string* f :
       {&p.name1, &p.name2, &p.strasse, &p.plz, &p.ort, &p.tel1, &p.tel2, &p.mailkz}) {
    scratch_ += *f;
    scratch_ += kSep;
  }
  for (const auto& n : p.notes) {
    scratch_ += n;
    scratch_ += kSep;
  }
  hay_ = text::folded(scratch_);
  const std::string_view hay = hay_;
  const std::string_view surname = hay.substr(0, hay.find(kSep));

  bool all = true, whole = false;
  std::vector<char> hit(terms_.size(), 0);
  for (std::size_t i = 0; i < terms_.size(); ++i) {
    const Term& t = terms_[i];
    hit[i] = t.folded.empty() ? number_hit(t, p, hay) : folded_hit(t, hay);
    if (hit[i] && !t.folded.empty() && t.folded == surname) whole = true;
    all = all && hit[i];
  }
  if (all) return whole ? Match::Surname : Match::WordStart;
  if (!sound) return Match::None;
  for (std::size_t i = 0; i < terms_.size(); ++i) {
    if (hit[i]) continue;
    const Term& t = terms_[i];
    if (t.sound.empty()) return Match::None;
    bool heard = false;
    for (const std::string* name : {&p.name1, &p.name2}) {
      name_words(*name, [&](std::string_view w) {
        heard = text::koelner_phonetik(w) == t.sound;
        return heard;
      });
      if (heard) break;
    }
    if (!heard) return Match::None;
  }
  return Match::Sound;
}

namespace {

struct Found {
  Match match;
  std::string surname, first;  // folded, for the order
  Person p;
};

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

void write_lines(const std::vector<Found>& found, std::FILE* out) {
  std::size_t w1 = 0, w2 = 0, w3 = 0;
  for (const auto& f : found) {
    w1 = std::max(w1, f.p.name1.size());
    w2 = std::max(w2, f.p.name2.size());
    w3 = std::max(w3, f.p.ort.size());
  }
  std::string l;
  for (const auto& f : found) {
    const std::string& tel = f.p.tel1.empty() ? f.p.tel2 : f.p.tel1;
    l = f.p.idnr + "  " + text::pad(f.p.name1, w1) + "  " + text::pad(f.p.name2, w2) + "  " +
        text::pad(f.p.ort, w3) + "  " + tel;
    l = utf8(text::trim_right(l));
    l += '\n';
    std::fwrite(l.data(), 1, l.size(), out);
  }
}

// mutt's query_command: one line of free text first, then e-mail TAB name
// TAB other, one line per e-mail address.
int write_mail(const std::vector<Found>& found, bool head, std::FILE* out) {
  std::string body;
  std::size_t n = 0;
  for (const auto& f : found) {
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
               std::FILE* out, std::FILE* err) {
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
  const Query query(words);
  if (query.empty()) return wrong(err, "wonach suchen? (kontaktwart suche TEXT...)");

  std::vector<Found> folded, sound;
  try {
    TableScan scan = TableScan::open(dir, "M01");
    scan.set_skip_deleted(true);
    const PersonFields fields(scan);
    Person p;
    while (scan.next()) {
      if (reserved_record(scan, fields)) continue;
      read_person(scan, fields, p);
      // By sound only while nothing matched folded.
      const Match m = query.match(p, folded.empty());
      if (m == Match::None) continue;
      if (m == Match::Sound) {
        sound.push_back({m, {}, {}, p});
      } else {
        if (folded.empty()) sound.clear();
        folded.push_back({m, {}, {}, p});
      }
    }
  } catch (const TableError& e) {
    std::fprintf(err, "kontaktwart suche: Fehler in der Datei %s: %s\n", e.file().c_str(),
                 e.reason().c_str());
    return 3;
  }
  std::vector<Found>& found = folded.empty() ? sound : folded;
  for (auto& f : found) {
    f.surname = text::folded(f.p.name1);
    f.first = text::folded(f.p.name2);
  }
  std::sort(found.begin(), found.end(), [](const Found& a, const Found& b) {
    if (a.match != b.match) return a.match < b.match;
    if (a.surname != b.surname) return a.surname < b.surname;
    if (a.first != b.first) return a.first < b.first;
    return a.p.idnr < b.p.idnr;
  });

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
        for (const auto& f : found) recnos.push_back(f.p.recno);
        export_records(dir, "M01", output == Output::Csv ? Format::Csv : Format::VCard, recnos,
                       out);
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
