/*
 * Reads a CSV or vCard file and puts its addresses into the address table. Either format's reader
 * loop builds a Contact per line or card and passes it to Run, which maps it, adds it to the store
 * and gathers refusals and notes in the shared ImportResult. What is wrong with one address goes
 * into the listing and reading continues; what ends the import goes into r.error. After the last
 * address the store is finished, and then the totals are settled, also when an error came first,
 * so that the result tells what was stored.
 */
#include "exchange/import.h"

#include <memory>

#include "exchange/codec.h"
#include "exchange/columns.h"
#include "exchange/csv.h"
#include "exchange/fields.h"
#include "exchange/input.h"
#include "exchange/mapping.h"
#include "exchange/store.h"
#include "exchange/vcard.h"
#include "runtime/os_reason.h"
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

// Ties the store, the mapping and the result of one import together. It keeps a reference to the
// result, which must outlive it.
class Run {
 public:
  Run(Runtime& rt, ImportResult& r) : store_(rt), mapping_(store_), r_(r) {}

  // The count goes up even when the listing is full and the message itself is only counted.
  void refuse(long line, const std::string& why) {
    ++r_.refused;
    note("Zeile " + std::to_string(line) + ": abgewiesen: " + why);
  }
  // The store's notes are fetched after each address, refused or not, so they stand in the listing
  // next to the address they concern.
  void take(Contact& c) {
    Incoming in = mapping_.map(c);
    std::string why;
    if (store_.add(in, why) == Store::Added::Refused) refuse(in.line, why);
    notes();
  }
  // Finishing can leave notes in the store as well, so they are fetched once more.
  void finish() {
    store_.finish();
    notes();
  }
  // To be called once, after the last note: refused is added to, not set, because refuse() has
  // already counted there, and a second call would add the addresses without a number again.
  void settle() {
    r_.stored = store_.stored();
    r_.cut = store_.cut();
    r_.present = store_.present();
    if (store_.no_number() > 0) {
      r_.refused += store_.no_number();
      note(std::to_string(store_.no_number()) +
           " Adressen abgewiesen: die Nummern bis 999999 sind vergeben.");
    }
    // Pushed directly, since note() would only count it once the listing is full. With 203
    // messages the listing has 200 of them and then "... und 3 weitere Meldungen".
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
    for (auto& n : store_.take_notes()) {
      if (!n.cut.empty()) note("Zeile " + std::to_string(n.line) + ": gekürzt: " + n.cut);
      if (!n.not_taken.empty())
        note("Zeile " + std::to_string(n.line) + ": nicht übernommen: " + n.not_taken);
    }
  }
  // Must stay declared before mapping_, which is constructed from it.
  Store store_;
  Mapping mapping_;
  ImportResult& r_;
  int64_t extra_ = 0;
};

// ---- CSV ----

// A field's bytes as UTF-8: as they are when they are UTF-8, otherwise as
// Windows-1252 (a spreadsheet's CSV on German Windows), which *cp1252 tells.
void decode_field(std::string& f, bool& cp1252) {
  // Decided field by field, so plain ASCII fields pass untouched and one file may hold both
  // encodings.
  if (text::valid_utf8(f)) return;
  std::optional<std::string> u = to_utf8(f, "windows-1252");
  // ISO-8859-1 has a character for each byte value; the dereference below relies on that.
  if (!u) u = to_utf8(f, "iso-8859-1");  // the five bytes Windows-1252 leaves out
  f = std::move(*u);
  cp1252 = true;
}

// Gives one field more than there are separators, empty ones included: "a;;b" becomes "a", "" and
// "b". An empty text gives one empty field.
std::vector<std::string> split_at(const std::string& s, char sep) {
  std::vector<std::string> out;
  std::string f;
  for (char c : s) {
    if (c == sep)
      out.push_back(std::move(f)), f.clear();
    else
      f += c;
  }
  out.push_back(f);
  return out;
}

// Reads the header, settles separator and columns from it, then takes the records one by one.
// Errors in the header return before an address is taken.
void import_csv(Run& run, Input& in, ImportResult& r) {
  CsvReader reader(in);
  CsvReader::Record rec;
  // The header: a semicolon or a tab between the names when a German
  // spreadsheet saved the file.
  do {
    // The reader also stops at an overlong line, so long_line() must be asked before the file is
    // called empty.
    if (!reader.next(rec)) {
      r.error = reader.long_line() > 0 ? too_long(reader.long_line()) : "Die Datei ist leer.";
      return;
    }
  } while (rec.blank);
  if (!rec.error.empty()) {
    r.error = "Zeile " + std::to_string(rec.line) + ": Kopfzeile nicht lesbar: " + rec.error;
    return;
  }
  // The header was read with commas, so "NAME1;ORT" arrives as a single field. It is split by hand
  // here, and the reader is switched for the records that follow. The semicolon is tried first and
  // wins over a tab.
  for (char sep : {';', '\t'})
    if (rec.fields.size() == 1 && rec.fields[0].find(sep) != std::string::npos) {
      rec.fields = split_at(rec.fields[0], sep);
      reader.set_separator(sep);
      break;
    }
  if (rec.fields.size() > kMaxColumns) {
    r.error = "Zeile " + std::to_string(rec.line) + ": die Kopfzeile hat " +
              std::to_string(rec.fields.size()) + " Spalten, mehr als " +
              std::to_string(kMaxColumns) + ".";
    return;
  }
  // told keeps the remark about the encoding to one per file, at the first line where it showed.
  bool cp1252 = false, told = false;
  auto tell_cp1252 = [&](long line) {
    if (cp1252 && !told) {
      run.note("Zeile " + std::to_string(line) +
               ": die Datei ist nicht in UTF-8 gespeichert; gelesen als Windows-1252.");
      told = true;
    }
  };
  std::vector<std::string> names;
  for (std::size_t i = 0; i < rec.fields.size(); ++i) {
    std::string name = rec.fields[i];
    // The mark would otherwise stick to the first name and keep it from being recognised.
    if (i == 0 && name.rfind("\xEF\xBB\xBF", 0) == 0) name.erase(0, 3);  // byte order mark
    decode_field(name, cp1252);
    names.push_back(text::trim(name));
  }
  tell_cp1252(rec.line);
  const std::vector<Column> columns = recognise_columns(names, run.store());
  int known = 0;
  std::string left_out;
  // One flag per field of the table. Two columns for the same field end the import, since it would
  // be open which value counts; columns of other kinds are not checked here.
  std::vector<bool> taken(run.store().fields().size(), false);
  for (std::size_t i = 0; i < columns.size(); ++i) {
    const Column& c = columns[i];
    if (c.kind == Column::Field && c.field >= 0 &&
        static_cast<std::size_t>(c.field) < taken.size()) {
      if (taken[static_cast<std::size_t>(c.field)]) {
        r.error = "Kopfzeile: Spalte " + listed_value(names[i]) + " kommt zweimal vor.";
        return;
      }
      taken[static_cast<std::size_t>(c.field)] = true;
    }
    // Columns of type "copy" and those without a name are passed over without a message; the
    // others that found no place are named once for the whole file.
    if (c.kind != Column::None)
      ++known;
    else if (c.type != "copy" && !names[i].empty())
      left_out += (left_out.empty() ? "\"" : ", \"") + listed_value(names[i]) + "\"";
  }
  if (known == 0) {
    r.error = "Zeile " + std::to_string(rec.line) +
              ": die Kopfzeile nennt keine bekannte Spalte; bekannt sind " + known_column_names() +
              ". Nichts übernommen.";
    return;
  }
  if (!left_out.empty())
    run.note("Kopfzeile: nicht übernommen (kein Platz in der Adresstabelle): Spalte " + left_out);
  while (reader.next(rec)) {
    if (rec.blank) continue;
    // Counts refused lines too, but not blank ones.
    ++r.read;
    if (!rec.error.empty()) {
      run.refuse(rec.line, rec.error);
      continue;
    }
    // With a column missing or too many, values would land under the wrong names, so the line is
    // refused as a whole.
    if (rec.fields.size() != columns.size()) {
      run.refuse(rec.line, std::to_string(rec.fields.size()) + " statt " +
                               std::to_string(columns.size()) + " Spalten");
      continue;
    }
    for (auto& f : rec.fields) decode_field(f, cp1252);
    tell_cp1252(rec.line);
    Contact c;
    c.line = rec.line;
    fill_contact(columns, rec.fields, c);
    run.take(c);
  }
  // Set only after the loop: addresses taken before the overlong line stay taken, and the caller
  // still finishes the store.
  if (reader.long_line() > 0) r.error = too_long(reader.long_line());
}

// ---- vCard ----

std::string upper_ascii(std::string s) {
  // Changes ASCII letters only, so the bytes of UTF-8 characters stay whole.
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  return s;
}

// The types of a property in vCard's words: its TYPE parameters (less
// the ones that say nothing of the kind), else its group's X-ABLabel.
std::string types_of(const VProperty& p,
                     const std::vector<std::pair<std::string, std::string>>& labels) {
  std::string out;
  std::string all = p.param("TYPE");
  std::size_t start = 0;
  // Runs one past the end so that the last type is handled like the others. "HOME,VOICE,pref"
  // leaves "home".
  for (std::size_t i = 0; i <= all.size(); ++i)
    if (i == all.size() || all[i] == ',') {
      std::string t = text::trim(all.substr(start, i - start));
      start = i + 1;
      for (char& ch : t)
        if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
      if (t.empty() || t == "pref" || t == "voice" || t == "internet" || t == "x400" ||
          t == "dom" || t == "intl" || t == "postal" || t == "parcel" || t == "msg")
        continue;
      if (t == "tlx" || t == "telex") t = "x-telex";
      if (out.find(t) == std::string::npos) out += (out.empty() ? "" : ",") + t;
    }
  // The label counts only when no telling type is left; the group name links it to its property.
  if (out.empty() && !p.group.empty())
    for (const auto& [g, label] : labels)
      if (g == p.group) out = vcard_type(label);
  // "fax" first, as the other readers give it.
  if (std::size_t f = out.find("fax"); f != std::string::npos && f > 0 && out[f - 1] == ',') {
    // "home,fax" has its "fax" at 5; erasing four characters from 4 takes the comma along, and the
    // result is "fax,home".
    out.erase(f - 1, 4);
    out = "fax," + out;
  }
  return out;
}

// Properties that say nothing about the address itself.
bool technical(const std::string& n) {
  // These are dropped without a message, where other unknown properties with a value are listed as
  // not taken. Names are compared exactly, in capitals.
  static const char* const kNames[] = {"PRODID",
                                       "REV",
                                       "UID",
                                       "X-ABLABEL",
                                       "X-ABUID",
                                       "X-ABSHOWAS",
                                       "X-ABADR",
                                       "CLIENTPIDMAP",
                                       "SOURCE",
                                       "NAME",
                                       "SORT-STRING",
                                       "LABEL",
                                       "MAILER",
                                       "CLASS",
                                       "PROFILE",
                                       "X-MOZILLA-HTML",
                                       "X-ADDRESSBOOKSERVER-KIND",
                                       "X-PHONETIC-FIRST-NAME",
                                       "X-PHONETIC-LAST-NAME",
                                       "X-PHONETIC-MIDDLE-NAME",
                                       "X-ANDROID-CUSTOM",
                                       "X-EVOLUTION-FILE-AS"};
  for (const char* k : kNames)
    if (n == k) return true;
  return false;
}

// Goes through the card twice: first for the labels, then for the values. The card is handed on as
// one Contact at the end, so a text that cannot be decoded refuses all of it and nothing of it is
// stored.
void import_card(Run& run, const VCard& card, ImportResult& r) {
  Store& s = run.store();
  Contact c;
  c.line = card.line;
  std::vector<std::pair<std::string, std::string>> labels;  // group, X-ABLabel
  // Collected beforehand because a label may stand after the property it belongs to.
  for (const VProperty& p : card.props)
    if (p.name == "X-ABLABEL" && !p.group.empty()) labels.emplace_back(p.group, unescape(p.value));
  bool have_n = false;
  std::vector<std::string> cats;
  for (const VProperty& p : card.props) {
    const std::string& n = p.name;
    std::string bytes;
    // Only this property is left out and noted; the rest of the card is still read.
    if (!decode_transfer(p, bytes)) {  // a picture or sound
      c.not_taken.push_back(n == "PHOTO" ? "PHOTO (Bild)" : n);
      continue;
    }
    std::string charset = p.param("CHARSET");
    std::optional<std::string> utf8 = to_utf8(bytes, charset);
    // Windows-1252 is tried only for version 2.1 without a named character set; in other versions
    // text that is not UTF-8 refuses the card.
    if (!utf8 && charset.empty() && card.version == "2.1") utf8 = to_utf8(bytes, "windows-1252");
    if (!utf8) {
      run.refuse(card.line, p.name + ": " +
                                (charset.empty() ? std::string("kein UTF-8")
                                                 : "Zeichensatz " + charset +
                                                       " unbekannt oder Text nicht darin"));
      // Needed here because the return skips the count at the end of the function.
      ++r.read;
      return;
    }
    const std::string& v = *utf8;
    // Only the first N fills the name; a further one runs through to the last branch and is listed
    // as not taken.
    if (n == "N" && !have_n) {
      auto parts = split_value(v, ';');
      // Short values are filled up so that the five indexes exist: "Meier;Anna" gives surname and
      // given name and three empty parts.
      parts.resize(5);
      c.surname = parts[0], c.given = parts[1], c.middle = parts[2], c.prefix = parts[3],
      c.suffix = parts[4];
      have_n = true;
    } else if (n == "FN") {
      c.display = text::trim(unescape(v));
    } else if (n == "ORG") {
      auto parts = split_value(v, ';');
      c.firm = text::trim(parts[0]);
      // The units below the firm are joined again without the empty ones: "Firma;Einkauf;;Nord"
      // gives the department "Einkauf;Nord".
      for (std::size_t i = 1; i < parts.size(); ++i)
        if (!text::trim(parts[i]).empty())
          c.department += (c.department.empty() ? "" : ";") + text::trim(parts[i]);
    } else if (n == "TITLE") {
      c.title = text::trim(unescape(v));
    } else if (n == "ROLE") {
      c.role = text::trim(unescape(v));
    } else if (n == "KIND" || n == "X-ADDRESSBOOKSERVER-KIND") {
      c.org_kind = upper_ascii(text::trim(unescape(v))) == "ORG";
    } else if (n == "GENDER" || n == "X-GENDER") {
      // Only the part before the semicolon counts. F is stored as "1" and M as "2"; anything else
      // is looked up as a word.
      std::string g = upper_ascii(text::trim(split_value(v, ';')[0]));
      c.sex = g == "F" ? "1" : g == "M" ? "2" : sex_of_word(g);
    } else if (n == "ADR") {
      auto parts = split_value(v, ';');
      // An address has seven parts in fixed order; missing ones at the end become empty.
      parts.resize(7);
      PostalAddress a;
      a.type = types_of(p, labels);
      a.pobox = parts[0], a.extended = parts[1], a.street = parts[2], a.town = parts[3],
      a.region = parts[4], a.code = parts[5], a.country = parts[6];
      c.addresses.push_back(std::move(a));
    } else if (n == "TEL") {
      std::string num = text::trim(unescape(v));
      if (num.rfind("tel:", 0) == 0) num.erase(0, 4);
      c.phones.push_back({types_of(p, labels), num});
    } else if (n == "EMAIL") {
      std::string mail = text::trim(unescape(v));
      if (mail.rfind("mailto:", 0) == 0) mail.erase(0, 7);
      Typed t{types_of(p, labels), mail};
      // A preferred address goes to the front whatever its place in the card; of two preferred
      // ones the later stands first.
      if (p.has_type("pref") || p.param("PREF") == "1")
        c.emails.insert(c.emails.begin(), std::move(t));
      else
        c.emails.push_back(std::move(t));
    } else if (n == "URL") {
      c.urls.push_back(text::trim(unescape(v)));
    } else if (n == "BDAY") {
      // The first birthday with a value is kept. It stays text here and is not checked as a date.
      if (c.birthday.empty()) c.birthday = text::trim(unescape(v));
    } else if (n == "NOTE") {
      c.notes += (c.notes.empty() ? "" : "\n") + unescape(v);
    } else if (n == "CATEGORIES") {
      for (auto& cat : split_value(v, ','))
        if (!text::trim(cat).empty()) cats.push_back(text::trim(cat));
    } else if (n.rfind("X-KONTAKTWART-", 0) == 0) {
      // The 14 characters of the prefix are cut off, and the rest must name a field of the table;
      // otherwise a value that is not blank is listed as not taken.
      int fi = s.field(n.substr(14));
      if (fi >= 0)
        c.fields.emplace_back(fi, unescape(v));
      else if (!text::trim(v).empty())
        c.not_taken.push_back(n);
    } else if (!technical(n) && !text::trim(v).empty()) {
      c.not_taken.push_back(n);
    }
  }
  ++r.read;
  // The table has room for one category. "Kunde,Presse" puts "Kunde" into ADRART, ahead of the
  // fields the card names itself, and lists "CATEGORIES (Presse)" as not taken; without that field
  // both are listed.
  if (!cats.empty()) {
    int fi = s.field("ADRART");
    if (fi >= 0) c.fields.insert(c.fields.begin(), {fi, cats[0]});
    for (std::size_t i = fi >= 0 ? 1 : 0; i < cats.size(); ++i)
      c.not_taken.push_back("CATEGORIES (" + cats[i] + ")");
  }
  run.take(c);
}

void import_vcards(Run& run, Input& in, ImportResult& r) {
  VCardReader reader(in);
  VCard card;
  bool any = false;
  while (reader.next(card)) {
    any = true;
    // A damaged card counts as read and refused, and the reader goes on with the next.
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
  // An overlong line is the better reason when no card was found, so it is tested first.
  if (reader.long_line() > 0)
    r.error = too_long(reader.long_line());
  else if (!any)
    r.error = "Die Datei enthält keine vCard (BEGIN:VCARD).";
}

}  // namespace

ImportResult import_file(Runtime& rt, Input& in, Format format) {
  ImportResult r;
  // Built outside the try: a TableError thrown during construction goes to the caller and is not
  // turned into r.error.
  Run run(rt, r);
  bool table_failed = false;
  try {
    if (format == Format::Csv)
      import_csv(run, in, r);
    else
      import_vcards(run, in, r);
    // Also runs when the reading ended with r.error set, so that addresses already taken are
    // completed. After a TableError it is skipped.
    run.finish();
  } catch (const TableError& e) {
    r.error = "Fehler in der Datei " + e.file() + ": " + e.reason();
    // Keeps the table's error from being replaced by a read error below.
    table_failed = true;
  }
  // A read that failed ended the file early: that is what went wrong, not
  // what the reading then made of the file's end ("Die Datei ist leer.").
  if (in.failed() && !table_failed)
    r.error = "Die Datei konnte nicht zu Ende gelesen werden: " + os_reason(in.error());
  // Runs on every path that gets here, so the totals are filled in after an error too.
  run.settle();
  return r;
}

}  // namespace kw::exchange
