/*
 * Turns table records into CSV or vCard 4.0 text. One entry point scans a whole table and streams
 * the text in blocks to a file. The other picks records by number in a single scan and writes them
 * in the order asked. For cards, the field layout is looked up once per scan, then a short-lived
 * card writer formats the scan's current record into a string. Card UIDs come from a SyncState
 * transaction, which must begin before the first card and be committed after the last; without it
 * they are built from the record's key.
 */
#include "exchange/export.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <stdexcept>

#include "address/description.h"
#include "exchange/card.h"
#include "exchange/codec.h"
#include "exchange/csv.h"
#include "exchange/fields.h"
#include "exchange/mapping.h"
#include "exchange/store.h"
#include "exchange/sync_state.h"
#include "exchange/vcard.h"
#include "runtime/table/scan.h"
#include "runtime/text/text.h"

namespace kw::exchange {
namespace {

// Collects output in buf and hands it to the file in large blocks. Callers append to buf directly.
// The destructor writes nothing, so flush() must be called after the last record or the tail is
// lost.
class Writer {
 public:
  // The extra 4096 bytes leave room for the record that crosses the block limit, so buf seldom has
  // to grow.
  explicit Writer(FileIntoPlace& f) : f_(f) { buf.reserve(kBlock + 4096); }
  // Called between records, so a block ends at a record's end and may be longer than kBlock.
  void maybe_flush() {
    if (buf.size() >= kBlock) flush();
  }
  // A failed write ends the export by exception, with the file's own error text.
  void flush() {
    if (!f_.write(buf)) throw std::runtime_error(f_.error());
    buf.clear();
  }
  std::string buf;

 private:
  static constexpr std::size_t kBlock = 1 << 20;
  FileIntoPlace& f_;
};

// The fields a card is made of, found by name in the table's layout.
struct CardLayout {
  // A slot stays empty when the table has no such field; shown() then gives empty text, so absent
  // and blank read alike.
  std::optional<ScanField> idnr, name1, name2, strasse, lkz, plz, ort, adrart, gebdat, geschl, tel1,
      an1, tel2, an2, telx, mailkz, anrflag, anrede2;
  // Index 0 holds NOTIZ1 and index 6 holds NOTIZ7.
  std::optional<ScanField> notes[7];
  // Every other field, carried as X-KONTAKTWART-<name> so that nothing is lost.
  std::vector<std::pair<std::string, ScanField>> rest;
  std::vector<std::pair<std::string, ScanField>> all;  // every field, in the table's order
};

// Looks the fields up by name once per scan, so that writing a card needs no search in the scan's
// layout.
CardLayout card_fields(const TableScan& scan) {
  CardLayout c;
  std::pair<const char*, std::optional<ScanField>*> named[] = {
      {"IDNR", &c.idnr},     {"NAME1", &c.name1},   {"NAME2", &c.name2}, {"STRASSE", &c.strasse},
      {"LKZ", &c.lkz},       {"PLZ", &c.plz},       {"ORT", &c.ort},     {"ADRART", &c.adrart},
      {"GEBDAT", &c.gebdat}, {"GESCHL", &c.geschl}, {"TEL1", &c.tel1},   {"AN1", &c.an1},
      {"TEL2", &c.tel2},     {"AN2", &c.an2},       {"TELX", &c.telx},   {"MAILKZ", &c.mailkz}};
  // These two are kept out of the named list on purpose: cards read them for the title, and they
  // must still land in rest to be carried under their own names.
  c.anrflag = scan.field("ANRFLAG");
  c.anrede2 = scan.field("ANREDE2");
  for (auto& [name, slot] : named) *slot = scan.field(name);
  for (int i = 0; i < 7; ++i) c.notes[i] = scan.field("NOTIZ" + std::to_string(i + 1));
  for (const auto& f : scan.fields()) {
    bool taken = false;
    for (auto& [name, slot] : named) taken = taken || f.info.name == name;
    taken = taken || (f.info.name.rfind("NOTIZ", 0) == 0 && f.info.name.size() == 6);
    if (!taken) c.rest.emplace_back(f.info.name, *scan.field(f.info.name));
    c.all.emplace_back(f.info.name, *scan.field(f.info.name));
  }
  return c;
}

// Writes one card for the record the scan stands on. It keeps references to the scan, the layout
// and the output, so write() must run before the scan moves on and while all three are alive.
class CardWriter {
 public:
  CardWriter(const TableScan& scan, const CardLayout& c, std::string uid, std::string& out)
      : scan_(scan), c_(c), uid_(std::move(uid)), out_(out) {}

  void write() {
    // The table's fields as the one card writer gives them; what only a
    // file has (UID, KIND, ORG, GENDER, the note lines' own properties, the
    // contact names in the note) added around them.
    CardFields values;
    for (const auto& [name, f] : c_.all) values[name] = shown(f);
    const std::vector<FieldProperty> fields = field_properties(values, "4.0");
    // Gives the first property made from that field, or null. The pointers stay good because
    // fields is not changed afterwards.
    auto field = [&](std::string_view name) -> const FieldProperty* {
      for (const auto& p : fields)
        if (p.field == name) return &p;
      return nullptr;
    };
    // A null property writes no line, so callers can pass a lookup's result unchecked.
    auto write = [&](const FieldProperty* p) {
      if (p) line(p->head + ":" + property_value(*p));
    };
    const std::string idnr = shown(c_.idnr), name1 = shown(c_.name1);
    const std::string sex = shown(c_.geschl);
    const bool firm = sex == "3";
    out_ += "BEGIN:VCARD\r\nVERSION:4.0\r\n";
    if (!uid_.empty()) text_line("UID", uid_);
    if (firm) out_ += "KIND:org\r\n";
    // A card needs a non-empty FN, so a record without a name shows its IDNR instead. FN here and
    // N below are used without a null test: field_properties must supply both for every record.
    const std::string fn = field("FN")->parts[0];
    text_line("FN", fn.empty() ? idnr : fn);
    // The note lines that stand for properties of their own, and the rest.
    std::vector<std::string> notes;
    // Kept aside because they are written at different places below: ORG and ADR early, phone,
    // mail and the like after the table's own fields.
    std::vector<NoteProperty> props;
    for (const auto& f : c_.notes) {
      std::string l = shown(f);
      if (auto p = note_property(l))
        props.push_back(std::move(*p));
      else
        notes.push_back(std::move(l));
    }
    // Copied because fields is const. Part 3 of N is the honorific prefix; with ANRFLAG set it is
    // replaced by the title found in ANREDE2, even when that title is empty.
    FieldProperty n = *field("N");
    if (shown(c_.anrflag) == "X" || shown(c_.anrflag) == "x")
      n.parts[3] = title_of(shown(c_.anrede2), name1);
    write(&n);
    bool org_written = false;
    for (const auto& p : props)
      if (p.name == "ORG" && !org_written) {
        structured_line("ORG", "", p.value, 0);
        org_written = true;
      }
    // NAME1 serves as the organisation only for a firm whose notes name none.
    if (firm && !org_written) text_line("ORG", name1);
    if (sex == "1") out_ += "GENDER:F\r\n";
    if (sex == "2") out_ += "GENDER:M\r\n";
    write(field("ADR"));
    for (const auto& p : props)
      if (p.name == "ADR") structured_line("ADR", p.type, p.value, 7);
    write(field("TEL1"));
    write(field("TEL2"));
    write(field("TELX"));
    if (const FieldProperty* mail = field("MAILKZ")) {
      FieldProperty m = *mail;
      // A value without '@' is no mail address, so it goes out under a private property name
      // instead of the mail property's head.
      if (m.parts[0].find('@') == std::string::npos) m.head = "X-KONTAKTWART-MAILKZ";
      write(&m);
    }
    // The table's own birth date wins; a BDAY note line is used only when GEBDAT gave no property.
    const bool bday = field("GEBDAT") != nullptr;
    write(field("GEBDAT"));
    for (const auto& p : props) {
      if (p.name == "TEL")
        text_line(p.type.empty() ? "TEL" : "TEL;TYPE=" + p.type, p.value);
      else if (p.name == "EMAIL")
        text_line(p.type.empty() ? "EMAIL" : "EMAIL;TYPE=" + p.type, p.value);
      else if (p.name == "URL")
        text_line("URL", p.value);
      else if (p.name == "TITLE" || p.name == "ROLE")
        text_line(p.name, p.value);
      else if (p.name == "BDAY" && !bday)
        text_line("BDAY", p.value);
    }
    // The other note lines, then who answers at each number.
    while (!notes.empty() && notes.back().empty()) notes.pop_back();
    // Added after the trailing blank lines are dropped, so they follow the last filled note
    // directly. Blank lines between filled ones stay: "a", "", "b", "" becomes "a", "", "b".
    const std::string an1 = shown(c_.an1), an2 = shown(c_.an2);
    const std::string tel1 = shown(c_.tel1), tel2 = shown(c_.tel2);
    if (!an1.empty()) notes.push_back("Ansprech Telefon1 (" + tel1 + "): " + an1);
    if (!an2.empty()) notes.push_back("Ansprech Telefon2 (" + tel2 + "): " + an2);
    if (!notes.empty()) {
      std::string all;
      for (std::size_t i = 0; i < notes.size(); ++i) all += (i ? "\n" : "") + notes[i];
      // Unfolded: abook keeps a note only up to its first fold.
      std::string l = "NOTE:";
      append_vcard_text(l, all);
      out_ += l;
      out_ += "\r\n";
    }
    write(field("ADRART"));
    for (const auto& [name, f] : c_.rest) {
      // The entry exists already, since values was filled from every field, those in rest
      // included.
      const std::string& v = values[name];
      if (name == "GESCHL" && (v.empty() || v == "1" || v == "2" || v == "3")) continue;
      // A blank key is written too: it is not derived again on import.
      if (const FieldProperty* p = field(name))
        write(p);
      else if (name == "ANRFLAG")
        text_line("X-KONTAKTWART-" + name, v);
    }
    out_ += "END:VCARD\r\n";
  }

 private:
  std::string shown(const std::optional<ScanField>& f) {
    if (!f) return {};
    return shown(*f);
  }
  // Character fields are read through scan_.text with scratch_ as working space; other types are
  // formatted from their raw bytes. The view is used up before scratch_ is needed again.
  std::string shown(const ScanField& f) {
    std::string out;
    FieldInfo info{"", f.type, static_cast<int>(f.width), f.decimals};
    if (f.type == 'C') {
      std::string_view t = scan_.text(f, scratch_);
      append_shown(out, info, t);
    } else {
      append_shown(out, info, scan_.raw(f));
    }
    return out;
  }
  // "Sehr geehrter Herr Dr. Müller," gives "Dr.": the words between
  // "Herr"/"Frau" (or "Guten Tag") and the surname.
  static std::string title_of(const std::string& anrede2, const std::string& name1) {
    // For the example above, "Herr " is found at 14, so start is 19; the surname begins at 23, and
    // the four characters between, "Dr. ", lose their trailing space.
    std::size_t start = std::string::npos;
    for (const char* w : {"Herr ", "Frau ", "Guten Tag "})
      if (std::size_t at = anrede2.find(w); at != std::string::npos) {
        start = at + std::strlen(w);
        break;
      }
    if (start == std::string::npos || name1.empty()) return {};
    // Searched from the end because the surname closes the salutation. A surname that is missing,
    // or stands only before the title words, gives no title.
    std::size_t end = anrede2.rfind(name1);
    if (end == std::string::npos || end < start) return {};
    std::string t = anrede2.substr(start, end - start);
    while (!t.empty() && t.back() == ' ') t.pop_back();
    return t;
  }
  // A structured value from a note line: its parts joined by ';' kept as
  // separators, each part escaped; ADR's short form (from the street on)
  // completed to seven parts.
  void structured_line(std::string_view name, const std::string& type, const std::string& value,
                       std::size_t parts) {
    std::vector<std::string> v;
    std::string part;
    for (char ch : value) {
      if (ch == ';')
        v.push_back(std::move(part)), part.clear();
      else
        part += ch;
    }
    // The last part has no ';' after it; an empty value still gives one empty part.
    v.push_back(part);
    // Filled up at the front: "Hauptstr. 1;Berlin;;10115;Germany" has five parts, so two empty
    // ones (post office box and extended address) go before the street. Zero for parts means no
    // filling, and longer values stay as they are.
    if (parts > 0 && v.size() < parts) v.insert(v.begin(), parts - v.size(), std::string());
    std::string l(name);
    if (!type.empty()) l += ";TYPE=" + type;
    l += ':';
    for (std::size_t i = 0; i < v.size(); ++i) {
      if (i) l += ';';
      append_vcard_text(l, v[i]);
    }
    line(l);
  }
  void line(std::string_view l) { append_vcard_line(out_, l); }
  void text_line(std::string_view head, std::string_view value) {
    std::string l(head);
    l += ':';
    append_vcard_text(l, value);
    line(l);
  }
  const TableScan& scan_;
  const CardLayout& c_;
  std::string uid_;
  std::string& out_;
  std::string scratch_;
};

}  // namespace

// Exports every record that is not deleted, except the reserved one, and returns how many were
// written; the CSV header is not counted.
int64_t export_table(Runtime& rt, const std::string& table, Format format, FileIntoPlace& out) {
  hold_tables(rt, table);
  TableScan scan = rt.tables.scan(table);
  scan.set_skip_deleted(true);
  const bool m01 = table == address::description().table();
  // In the address table the first field is the key whatever its name; elsewhere it is IDNR.
  // Without a key no record counts as reserved and cards carry no UID.
  const auto key = scan.field(m01 && !scan.fields().empty() ? scan.fields()[0].info.name : "IDNR");
  Writer w(out);
  int64_t written = 0;
  std::string scratch;
  // the maker's record 000000 is no address, also when a selection took it
  auto reserved = [&] {
    // The zeros are cut to the key's width, so a key four wide is compared with "0000".
    return key && scan.raw(*key) == std::string_view("000000").substr(0, key->width);
  };
  if (format == Format::Csv || format == Format::CsvWindows) {
    const bool windows = format == Format::CsvWindows;
    const char sep = windows ? ';' : ',';
    // The UTF-8 byte order mark, written once before the header, lets spreadsheet programs
    // recognise the encoding.
    if (windows) w.buf += "\xEF\xBB\xBF";
    const auto& fields = scan.fields();
    std::vector<ScanField> at;
    for (std::size_t i = 0; i < fields.size(); ++i) {
      if (i) w.buf += sep;
      append_csv_field(w.buf, fields[i].info.name, sep);
      // Same index as fields, so that records need no lookup by name.
      at.push_back(*scan.field(fields[i].info.name));
    }
    w.buf += "\r\n";
    std::string value;
    while (scan.next()) {
      if (reserved()) continue;
      for (std::size_t i = 0; i < fields.size(); ++i) {
        if (i) w.buf += sep;
        value.clear();
        const ScanField& f = at[i];
        if (f.type == 'C') {
          append_shown(value, fields[i].info, scan.text(f, scratch));
        } else {
          append_shown(value, fields[i].info, scan.raw(f));
          // Numbers get a decimal comma, 12.50 becoming 12,50. Only type N is changed, so points
          // in text and dates stay.
          if (windows && f.type == 'N')
            for (char& ch : value)
              if (ch == '.') ch = ',';
        }
        append_csv_field(w.buf, value, sep);
      }
      w.buf += "\r\n";
      ++written;
      w.maybe_flush();
    }
  } else {
    const CardLayout c = card_fields(scan);
    // The UIDs the sync uses too, given once and kept in SYNC.DB, all new
    // ones of this export in one transaction. A directory where SYNC.DB
    // cannot be written still exports, with UIDs made from the numbers.
    std::optional<SyncState> state;
    try {
      state.emplace(rt.tables.dir());
      state->begin();
    } catch (const StateError&) {
      // Also drops a state that opened but could not begin, so below a set state means a running
      // transaction.
      state.reset();
    }
    std::string number;
    while (scan.next()) {
      if (reserved()) continue;
      if (key) number = text::trim(scan.raw(*key));
      // A blank number gets no UID. Otherwise the sync state gives it, or without one the number
      // 000123 becomes "urn:kontaktwart:000123".
      std::string uid = number.empty() ? std::string()
                        : state        ? state->uid(number)
                                       : "urn:kontaktwart:" + number;
      CardWriter(scan, c, uid, w.buf).write();
      ++written;
      w.maybe_flush();
    }
    // Flushed before the commit: if the last write fails, the exception leaves the new UIDs
    // uncommitted.
    w.flush();
    if (state) state->commit();
  }
  w.flush();
  rt.tables.close_all();
  return written;
}

}  // namespace kw::exchange

namespace kw::exchange {

// Exports chosen records in one forward pass, which relies on the scan giving rising record
// numbers. A number the scan does not reach leaves its text empty and raises no error.
void export_records(const std::filesystem::path& dir, const std::string& table, Format format,
                    const std::vector<uint32_t>& recnos, std::FILE* out) {
  TableScan scan = TableScan::open(dir, table, posix_file_system());
  // Each wanted record formatted on its own, then written in the order asked.
  std::vector<std::pair<uint32_t, std::size_t>> wanted;  // record number, place in recnos
  // For recnos 7, 3, 7 the sorted pairs are (3,1), (7,0), (7,2): record 3 fills texts[1], record 7
  // fills texts[0] and is copied to texts[2].
  for (std::size_t i = 0; i < recnos.size(); ++i) wanted.emplace_back(recnos[i], i);
  std::sort(wanted.begin(), wanted.end());
  std::vector<std::string> texts(recnos.size());
  const auto& fields = scan.fields();
  std::vector<ScanField> at;
  for (const auto& f : fields) at.push_back(*scan.field(f.info.name));
  const CardLayout c = card_fields(scan);
  // The same UIDs as the export of the whole table (SYNC.DB).
  std::optional<SyncState> state;
  const auto key = scan.field("IDNR");
  if (format != Format::Csv && key) {
    try {
      state.emplace(dir);
      state->begin();
    } catch (const StateError&) {
      state.reset();
    }
  }
  std::string scratch, value;
  std::size_t k = 0;
  while (k < wanted.size() && scan.next()) {
    while (k < wanted.size() && wanted[k].first < scan.recno()) ++k;
    // Wanted numbers below the current record were just passed over, as the scan did not give
    // them; here the record itself is not wanted.
    if (k == wanted.size() || wanted[k].first != scan.recno()) continue;
    std::string& t = texts[wanted[k].second];
    if (format == Format::Csv) {
      for (std::size_t i = 0; i < fields.size(); ++i) {
        if (i) t += ',';
        value.clear();
        if (at[i].type == 'C')
          append_shown(value, fields[i].info, scan.text(at[i], scratch));
        else
          append_shown(value, fields[i].info, scan.raw(at[i]));
        append_csv_field(t, value);
      }
      t += "\r\n";
    } else {
      const std::string number = key ? text::trim(scan.raw(*key)) : std::string();
      const std::string uid = number.empty() ? std::string()
                              : state        ? state->uid(number)
                                             : "urn:kontaktwart:" + number;
      CardWriter(scan, c, uid, t).write();
    }
    // A record asked for more than once is formatted once and copied. The duplicates left in
    // wanted are passed over at the next record, being lower than its number.
    for (std::size_t j = k + 1; j < wanted.size() && wanted[j].first == wanted[k].first; ++j)
      texts[wanted[j].second] = t;
    ++k;
  }
  // Committed before anything goes to out, so the UIDs stay recorded even if the writing below
  // fails.
  if (state) state->commit();
  std::string head;
  if (format == Format::Csv) {
    for (std::size_t i = 0; i < fields.size(); ++i) {
      if (i) head += ',';
      append_csv_field(head, fields[i].info.name);
    }
    head += "\r\n";
  }
  // For cards head is empty and writes nothing. After the first failure nothing more is written,
  // so errno still belongs to the call that failed.
  bool ok = std::fwrite(head.data(), 1, head.size(), out) == head.size();
  for (const auto& t : texts) ok = ok && std::fwrite(t.data(), 1, t.size(), out) == t.size();
  // Flushing here brings errors held back by stdio to light while they can still be reported; out
  // is left open for the caller.
  if (!ok || std::fflush(out) != 0)
    throw std::runtime_error(std::string("Schreibfehler: ") + std::strerror(errno));
}

}  // namespace kw::exchange
