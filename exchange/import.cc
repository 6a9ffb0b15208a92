#include "exchange/import.h"

#include <memory>

#include "exchange/codec.h"
#include "exchange/csv.h"
#include "exchange/fields.h"
#include "exchange/input.h"
#include "exchange/store.h"
#include "exchange/vcard.h"
#include "runtime/text/text.h"

namespace kw::exchange {
namespace {

constexpr std::size_t kListed = 200;       // lines of the listing, the rest counted
constexpr std::size_t kMaxColumns = 1000;  // of a CSV header

// The end of an import at a line no file of addresses has.
std::string too_long(long line) {
  return "Zeile " + std::to_string(line) + ": länger als " + std::to_string(Input::kMaxLine) +
         " Bytes; der Rest der Datei wird nicht gelesen.";
}

class Run {
 public:
  Run(Runtime& rt, ImportResult& r) : store_(rt), r_(r) {}

  void refuse(long line, const std::string& why) {
    ++r_.refused;
    note("Zeile " + std::to_string(line) + ": abgewiesen: " + why);
  }
  void take(const Incoming& in) {
    std::string why;
    if (!store_.add(in, why)) refuse(in.line, why);
    notes();
  }
  void finish() {
    store_.finish();
    notes();
  }
  void settle() {
    r_.stored = store_.stored();
    r_.cut = store_.cut();
    if (store_.no_number() > 0) {
      r_.refused += store_.no_number();
      note(std::to_string(store_.no_number()) +
           " Adressen abgewiesen: die Nummern bis 999999 sind vergeben.");
    }
    if (extra_ > 0)
      r_.listing.push_back("... und " + std::to_string(extra_) + " weitere Meldungen");
  }
  void note(std::string s) {
    if (r_.listing.size() < kListed)
      r_.listing.push_back(std::move(s));
    else
      ++extra_;
  }
  Store& store() { return store_; }

 private:
  void notes() {
    for (auto& [line, what] : store_.take_cut_notes())
      note("Zeile " + std::to_string(line) + ": gekürzt: " + what);
  }
  Store store_;
  ImportResult& r_;
  int64_t extra_ = 0;
};

// ---- CSV ----

void import_csv(Run& run, Input& in, ImportResult& r) {
  CsvReader reader(in);
  CsvReader::Record rec;
  // The header: field names as in the table; a semicolon between them
  // when a German spreadsheet saved the file.
  do {
    if (!reader.next(rec)) {
      r.error = reader.long_line() > 0 ? too_long(reader.long_line()) : "Die Datei ist leer.";
      return;
    }
  } while (rec.blank);
  if (!rec.error.empty()) {
    r.error = "Zeile " + std::to_string(rec.line) + ": Kopfzeile nicht lesbar: " + rec.error;
    return;
  }
  if (rec.fields.size() == 1 && rec.fields[0].find(';') != std::string::npos) {
    std::vector<std::string> split;
    std::string f;
    for (char c : rec.fields[0]) {
      if (c == ';')
        split.push_back(std::move(f)), f.clear();
      else
        f += c;
    }
    split.push_back(f);
    rec.fields = split;
    reader.set_separator(';');
  }
  if (rec.fields.size() > kMaxColumns) {
    r.error = "Zeile " + std::to_string(rec.line) + ": die Kopfzeile hat " +
              std::to_string(rec.fields.size()) + " Spalten, mehr als " +
              std::to_string(kMaxColumns) + ".";
    return;
  }
  std::vector<int> column;
  std::vector<bool> taken(run.store().fields().size(), false);
  int known = 0;
  for (std::size_t i = 0; i < rec.fields.size(); ++i) {
    std::string name = rec.fields[i];
    if (i == 0 && name.rfind("\xEF\xBB\xBF", 0) == 0) name.erase(0, 3);  // byte order mark
    name = text::trim(name);
    int fi = run.store().field(name);
    if (fi >= 0 && taken[static_cast<std::size_t>(fi)]) {
      r.error = "Kopfzeile: Spalte " + name + " kommt zweimal vor.";
      return;
    }
    if (fi >= 0) taken[static_cast<std::size_t>(fi)] = true;
    if (fi < 0)
      run.note("Kopfzeile: Spalte \"" + listed_value(name) +
               "\" gibt es in der Adresstabelle nicht; nicht übernommen.");
    else
      ++known;
    column.push_back(fi);
  }
  if (known == 0) {
    r.error = "Zeile " + std::to_string(rec.line) +
              ": die Kopfzeile nennt kein Feld der Adresstabelle (IDNR, NAME1, ...).";
    return;
  }
  while (reader.next(rec)) {
    if (rec.blank) continue;
    ++r.read;
    if (!rec.error.empty()) {
      run.refuse(rec.line, rec.error);
      continue;
    }
    if (rec.fields.size() != column.size()) {
      run.refuse(rec.line, std::to_string(rec.fields.size()) + " statt " +
                               std::to_string(column.size()) + " Spalten");
      continue;
    }
    Incoming inc;
    inc.line = rec.line;
    bool ok = true;
    for (std::size_t i = 0; i < column.size() && ok; ++i) {
      if (!text::valid_utf8(rec.fields[i])) {
        run.refuse(rec.line,
                   "kein UTF-8 (in einem anderen Zeichensatz gespeichert, etwa Latin-1?)");
        ok = false;
      } else if (column[i] >= 0) {
        inc.values.emplace_back(column[i], std::move(rec.fields[i]));
      }
    }
    if (ok) run.take(inc);
  }
  if (reader.long_line() > 0) r.error = too_long(reader.long_line());
}

// ---- vCard ----

struct Country {
  const char* name;
  const char* code;
};
constexpr Country kCountries[] = {{"DEUTSCHLAND", "D"},
                                  {"GERMANY", "D"},
                                  {"DE", "D"},
                                  {"ÖSTERREICH", "A"},
                                  {"OESTERREICH", "A"},
                                  {"AUSTRIA", "A"},
                                  {"AT", "A"},
                                  {"SCHWEIZ", "CH"},
                                  {"SWITZERLAND", "CH"},
                                  {"LIECHTENSTEIN", "FL"},
                                  {"LUXEMBURG", "L"},
                                  {"FRANKREICH", "F"},
                                  {"FRANCE", "F"},
                                  {"ITALIEN", "I"},
                                  {"ITALY", "I"},
                                  {"NIEDERLANDE", "NL"},
                                  {"NETHERLANDS", "NL"},
                                  {"BELGIEN", "B"},
                                  {"BELGIUM", "B"},
                                  {"DÄNEMARK", "DK"},
                                  {"DENMARK", "DK"},
                                  {"POLEN", "PL"},
                                  {"POLAND", "PL"},
                                  {"TSCHECHIEN", "CZ"},
                                  {"SPANIEN", "E"},
                                  {"SPAIN", "E"},
                                  {"GROSSBRITANNIEN", "GB"},
                                  {"UNITED KINGDOM", "GB"},
                                  {"USA", "USA"},
                                  {"UNITED STATES", "USA"}};

std::string upper_utf8(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  std::size_t p;
  while ((p = s.find("ä")) != std::string::npos) s.replace(p, 2, "Ä");
  while ((p = s.find("ö")) != std::string::npos) s.replace(p, 2, "Ö");
  while ((p = s.find("ü")) != std::string::npos) s.replace(p, 2, "Ü");
  return s;
}

std::string country_code(const std::string& country) {
  std::string u = upper_utf8(text::trim(country));
  for (const auto& c : kCountries)
    if (u == c.name) return c.code;
  return text::trim(country);
}

// Note lines of width characters: a longer line broken at a blank, blank
// lines kept.
std::vector<std::string> note_lines(const std::string& all, std::size_t width) {
  std::vector<std::string> out;
  std::size_t start = 0;
  for (;;) {
    const std::size_t nl = all.find('\n', start);
    std::string line = all.substr(start, nl == std::string::npos ? std::string::npos : nl - start);
    for (;;) {
      std::size_t chars = 0, cut = line.size();  // width counted in characters
      for (std::size_t k = 0; k < line.size(); ++k)
        if ((static_cast<unsigned char>(line[k]) & 0xC0) != 0x80 && chars++ == width) {
          cut = k;
          break;
        }
      if (cut == line.size()) {
        out.push_back(line);
        break;
      }
      std::size_t blank = line.rfind(' ', cut);
      std::size_t take = blank != std::string::npos && blank > 0 ? blank : cut;
      out.push_back(text::trim_right(line.substr(0, take)));
      line.erase(0, take);
      if (!line.empty() && line[0] == ' ') line.erase(0, 1);
    }
    if (nl == std::string::npos) break;
    start = nl + 1;
  }
  return out;
}

void import_card(Run& run, const VCard& card, ImportResult& r) {
  Store& s = run.store();
  Incoming inc;
  inc.line = card.line;
  auto set = [&](const char* field, std::string v) {
    int fi = s.field(field);
    if (fi < 0) {
      if (!text::trim(v).empty()) inc.dropped.push_back(field);
      return;
    }
    for (auto& [f, old] : inc.values)
      if (f == fi) {
        old = std::move(v);
        return;
      }
    inc.values.emplace_back(fi, std::move(v));
  };
  std::string fn, org, notes, kind, gender;
  bool have_n = false, have_adr = false, have_mail = false, have_bday = false;
  int tels = 0;
  for (const VProperty& p : card.props) {
    std::string bytes;
    if (!decode_transfer(p, bytes)) continue;  // a picture or sound
    std::string charset = p.param("CHARSET");
    std::optional<std::string> utf8 = to_utf8(bytes, charset);
    if (!utf8 && charset.empty() && card.version == "2.1") utf8 = to_utf8(bytes, "windows-1252");
    if (!utf8) {
      run.refuse(card.line, p.name + ": " +
                                (charset.empty() ? std::string("kein UTF-8")
                                                 : "Zeichensatz " + charset +
                                                       " unbekannt oder Text nicht darin"));
      ++r.read;
      return;
    }
    const std::string& v = *utf8;
    const std::string& n = p.name;
    if (n == "N" && !have_n) {
      auto parts = split_value(v, ';');
      parts.resize(5);
      set("NAME1", text::trim(parts[0]));
      std::string given = text::trim(parts[1]);
      if (!text::trim(parts[2]).empty()) given += (given.empty() ? "" : " ") + text::trim(parts[2]);
      set("NAME2", given);
      have_n = !text::trim(parts[0]).empty() || !given.empty();
    } else if (n == "FN") {
      fn = text::trim(unescape(v));
    } else if (n == "ORG") {
      org = text::trim(split_value(v, ';')[0]);
    } else if (n == "KIND" || n == "X-ADDRESSBOOKSERVER-KIND") {
      kind = upper_utf8(text::trim(unescape(v)));
    } else if (n == "GENDER" || n == "X-GENDER") {
      gender = upper_utf8(text::trim(split_value(v, ';')[0]));
    } else if (n == "ADR") {
      if (have_adr) {
        inc.dropped.push_back("ADR");
        continue;
      }
      have_adr = true;
      auto parts = split_value(v, ';');
      parts.resize(7);
      std::string street = text::trim(parts[2]);
      if (!text::trim(parts[1]).empty())
        street += (street.empty() ? "" : ", ") + text::trim(parts[1]);
      for (char& c : street)
        if (c == '\n') c = ' ';
      set("STRASSE", street);
      set("ORT", text::trim(parts[3]));
      set("PLZ", text::trim(parts[5]));
      set("LKZ", country_code(parts[6]));
    } else if (n == "TEL") {
      std::string num = text::trim(unescape(v));
      if (num.rfind("tel:", 0) == 0) num.erase(0, 4);
      if (p.has_type("x-telex") || p.has_type("telex") || p.has_type("tlx")) {
        set("TELX", num);
      } else if (tels < 2) {
        set(tels == 0 ? "TEL1" : "TEL2", num);
        ++tels;
      } else {
        inc.dropped.push_back("TEL");
      }
    } else if (n == "EMAIL") {
      std::string mail = text::trim(unescape(v));
      if (mail.rfind("mailto:", 0) == 0) mail.erase(0, 7);
      if (!have_mail)
        set("MAILKZ", mail);
      else
        inc.dropped.push_back("EMAIL");
      have_mail = true;
    } else if (n == "BDAY") {
      std::string d = text::trim(unescape(v));
      std::string dbf8;
      if (!have_bday && !parse_date(d, dbf8)) {
        inc.dropped.push_back("BDAY");  // no year, or no date at all
      } else if (!have_bday) {
        set("GEBDAT", d);
      }
      have_bday = true;
    } else if (n == "NOTE") {
      notes += (notes.empty() ? "" : "\n") + unescape(v);
    } else if (n == "CATEGORIES") {
      auto cats = split_value(v, ',');
      set("ADRART", text::trim(cats[0]));
      if (cats.size() > 1) inc.dropped.push_back("CATEGORIES");
    } else if (n.rfind("X-KONTAKTWART-", 0) == 0) {
      set(n.c_str() + 14, unescape(v));
    }
  }
  ++r.read;
  if (!have_n) {  // a firm or a card with only its display name
    std::string name = !org.empty() ? org : fn;
    if (org.empty() && kind != "ORG") {
      std::size_t blank = name.rfind(' ');
      if (blank != std::string::npos) {
        set("NAME2", name.substr(0, blank));
        name = name.substr(blank + 1);
      }
    }
    set("NAME1", name);
  }
  if (kind == "ORG")
    set("GESCHL", "3");
  else if (gender == "F")
    set("GESCHL", "1");
  else if (gender == "M")
    set("GESCHL", "2");
  // The note: who answers at each number, then the lines themselves.
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= notes.size(); ++i) {
    if (i < notes.size() && notes[i] != '\n') continue;
    std::string l = notes.substr(start, i - start);
    start = i + 1;
    bool who = false;
    for (int k = 1; k <= 2 && !who; ++k) {
      std::string head = "Ansprech Telefon" + std::to_string(k) + " (";
      std::size_t close = l.find("): ");
      if (l.rfind(head, 0) == 0 && close != std::string::npos) {
        set(k == 1 ? "AN1" : "AN2", l.substr(close + 3));
        who = true;
      }
    }
    if (!who) lines.push_back(l);
  }
  if (!notes.empty()) {
    std::string kept;
    for (std::size_t i = 0; i < lines.size(); ++i) kept += (i ? "\n" : "") + lines[i];
    while (!kept.empty() && kept.back() == '\n') kept.pop_back();
    std::vector<std::string> wrapped =
        kept.empty() ? std::vector<std::string>{} : note_lines(kept, 40);
    for (std::size_t i = 0; i < wrapped.size() && i < 7; ++i)
      set(("NOTIZ" + std::to_string(i + 1)).c_str(), wrapped[i]);
    if (wrapped.size() > 7) inc.dropped.push_back("NOTE");
  }
  run.take(inc);
}

void import_vcards(Run& run, Input& in, ImportResult& r) {
  VCardReader reader(in);
  VCard card;
  bool any = false;
  while (reader.next(card)) {
    any = true;
    if (!card.error.empty()) {
      ++r.read;
      run.refuse(card.line, card.error);
      continue;
    }
    import_card(run, card, r);
  }
  if (reader.stray_lines() > 0)
    run.note(std::to_string(reader.stray_lines()) +
             " Zeilen außerhalb einer vCard übergangen (ab Zeile " +
             std::to_string(reader.first_stray()) + ").");
  if (reader.long_line() > 0)
    r.error = too_long(reader.long_line());
  else if (!any)
    r.error = "Die Datei enthält keine vCard (BEGIN:VCARD).";
}

}  // namespace

ImportResult import_file(Runtime& rt, std::FILE* file, Format format) {
  ImportResult r;
  Run run(rt, r);
  Input in(file);
  try {
    if (format == Format::Csv)
      import_csv(run, in, r);
    else
      import_vcards(run, in, r);
    run.finish();
  } catch (const TableError& e) {
    r.error = "Fehler in der Datei " + e.file() + ": " + e.reason();
  }
  if (in.failed() && r.error.empty()) r.error = "Die Datei konnte nicht zu Ende gelesen werden.";
  run.settle();
  return r;
}

}  // namespace kw::exchange
