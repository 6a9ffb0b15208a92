#include "exchange/export.h"

#include <cerrno>
#include <cstring>
#include <optional>
#include <stdexcept>

#include "exchange/codec.h"
#include "exchange/csv.h"
#include "exchange/fields.h"
#include "exchange/store.h"
#include "exchange/sync_state.h"
#include "exchange/vcard.h"
#include "runtime/table/scan.h"
#include "runtime/text/text.h"

namespace kw::exchange {
namespace {

class Writer {
 public:
  explicit Writer(FileIntoPlace& f) : f_(f) { buf.reserve(kBlock + 4096); }
  void maybe_flush() {
    if (buf.size() >= kBlock) flush();
  }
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
struct CardFields {
  std::optional<ScanField> idnr, name1, name2, strasse, lkz, plz, ort, adrart, gebdat, geschl, tel1,
      an1, tel2, an2, telx, mailkz;
  std::optional<ScanField> notes[7];
  // Every other field, carried as X-KONTAKTWART-<name> so that nothing is lost.
  std::vector<std::pair<std::string, ScanField>> rest;
};

CardFields card_fields(const TableScan& scan) {
  CardFields c;
  std::pair<const char*, std::optional<ScanField>*> named[] = {
      {"IDNR", &c.idnr},     {"NAME1", &c.name1},   {"NAME2", &c.name2}, {"STRASSE", &c.strasse},
      {"LKZ", &c.lkz},       {"PLZ", &c.plz},       {"ORT", &c.ort},     {"ADRART", &c.adrart},
      {"GEBDAT", &c.gebdat}, {"GESCHL", &c.geschl}, {"TEL1", &c.tel1},   {"AN1", &c.an1},
      {"TEL2", &c.tel2},     {"AN2", &c.an2},       {"TELX", &c.telx},   {"MAILKZ", &c.mailkz}};
  for (auto& [name, slot] : named) *slot = scan.field(name);
  for (int i = 0; i < 7; ++i) c.notes[i] = scan.field("NOTIZ" + std::to_string(i + 1));
  for (const auto& f : scan.fields()) {
    bool taken = false;
    for (auto& [name, slot] : named) taken = taken || f.info.name == name;
    taken = taken || (f.info.name.rfind("NOTIZ", 0) == 0 && f.info.name.size() == 6);
    if (!taken) c.rest.emplace_back(f.info.name, *scan.field(f.info.name));
  }
  return c;
}

class CardWriter {
 public:
  CardWriter(const TableScan& scan, const CardFields& c, std::string uid, std::string& out)
      : scan_(scan), c_(c), uid_(std::move(uid)), out_(out) {}

  void write() {
    std::string idnr = shown(c_.idnr), name1 = shown(c_.name1), name2 = shown(c_.name2);
    const std::string sex = shown(c_.geschl);
    const bool firm = sex == "3";
    out_ += "BEGIN:VCARD\r\nVERSION:4.0\r\n";
    if (!uid_.empty()) text_line("UID", uid_);
    if (firm) out_ += "KIND:org\r\n";
    std::string fn = firm || name2.empty() ? name1 : name1.empty() ? name2 : name2 + " " + name1;
    if (fn.empty()) fn = idnr;
    text_line("FN", fn);
    std::string n = "N:";
    append_vcard_text(n, name1);
    n += ';';
    append_vcard_text(n, name2);
    n += ";;;";
    line(n);
    if (firm) text_line("ORG", name1);
    if (sex == "1") out_ += "GENDER:F\r\n";
    if (sex == "2") out_ += "GENDER:M\r\n";
    std::string street = shown(c_.strasse), town = shown(c_.ort), code = shown(c_.plz),
                country = shown(c_.lkz);
    if (!street.empty() || !town.empty() || !code.empty() || !country.empty()) {
      std::string adr = "ADR:;;";
      append_vcard_text(adr, street);
      adr += ';';
      append_vcard_text(adr, town);
      adr += ";;";
      append_vcard_text(adr, code);
      adr += ';';
      append_vcard_text(adr, country);
      line(adr);
    }
    const std::string tel1 = shown(c_.tel1), tel2 = shown(c_.tel2), telx = shown(c_.telx);
    if (!tel1.empty()) text_line("TEL", tel1);
    if (!tel2.empty()) text_line("TEL", tel2);
    if (!telx.empty()) text_line("TEL;TYPE=x-telex", telx);
    const std::string mail = shown(c_.mailkz);
    if (mail.find('@') != std::string::npos)
      text_line("EMAIL", mail);
    else if (!mail.empty())
      text_line("X-KONTAKTWART-MAILKZ", mail);
    if (c_.gebdat) {
      std::string_view raw = scan_.raw(*c_.gebdat);
      if (!Date::from_dbf(raw).empty()) line("BDAY:" + Date::from_dbf(raw).dbf());
    }
    // The note lines, then who answers at each number.
    std::vector<std::string> notes;
    for (const auto& f : c_.notes) notes.push_back(shown(f));
    while (!notes.empty() && notes.back().empty()) notes.pop_back();
    const std::string an1 = shown(c_.an1), an2 = shown(c_.an2);
    if (!an1.empty()) notes.push_back("Ansprech Telefon1 (" + tel1 + "): " + an1);
    if (!an2.empty()) notes.push_back("Ansprech Telefon2 (" + tel2 + "): " + an2);
    if (!notes.empty()) {
      std::string all;
      for (std::size_t i = 0; i < notes.size(); ++i) all += (i ? "\n" : "") + notes[i];
      text_line("NOTE", all);
    }
    const std::string kind = shown(c_.adrart);
    if (!kind.empty()) text_line("CATEGORIES", kind);
    for (const auto& [name, f] : c_.rest) {
      std::string v = shown(f);
      if (name == "GESCHL" && (v.empty() || v == "1" || v == "2" || v == "3")) continue;
      // A blank key is written too: it is not derived again on import.
      if (!v.empty() || name == "ANRFLAG") text_line("X-KONTAKTWART-" + name, v);
    }
    out_ += "END:VCARD\r\n";
  }

 private:
  std::string shown(const std::optional<ScanField>& f) {
    if (!f) return {};
    return shown(*f);
  }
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
  void line(std::string_view l) { append_vcard_line(out_, l); }
  void text_line(std::string_view head, std::string_view value) {
    std::string l(head);
    l += ':';
    append_vcard_text(l, value);
    line(l);
  }
  const TableScan& scan_;
  const CardFields& c_;
  std::string uid_;
  std::string& out_;
  std::string scratch_;
};

}  // namespace

int64_t export_table(Runtime& rt, const std::string& table, Format format, FileIntoPlace& out) {
  hold_tables(rt, table);
  TableScan scan = TableScan::open(rt.tables.dir(), table);
  scan.set_skip_deleted(true);
  const bool m01 = table == "M01";
  const auto key = scan.field(m01 && !scan.fields().empty() ? scan.fields()[0].info.name : "IDNR");
  Writer w(out);
  int64_t written = 0;
  std::string scratch;
  auto reserved = [&] {
    return m01 && key && scan.raw(*key) == std::string_view("000000").substr(0, key->width);
  };
  if (format == Format::Csv) {
    const auto& fields = scan.fields();
    std::vector<ScanField> at;
    for (std::size_t i = 0; i < fields.size(); ++i) {
      if (i) w.buf += ',';
      append_csv_field(w.buf, fields[i].info.name);
      at.push_back(*scan.field(fields[i].info.name));
    }
    w.buf += "\r\n";
    std::string value;
    while (scan.next()) {
      if (reserved()) continue;
      for (std::size_t i = 0; i < fields.size(); ++i) {
        if (i) w.buf += ',';
        value.clear();
        const ScanField& f = at[i];
        if (f.type == 'C')
          append_shown(value, fields[i].info, scan.text(f, scratch));
        else
          append_shown(value, fields[i].info, scan.raw(f));
        append_csv_field(w.buf, value);
      }
      w.buf += "\r\n";
      ++written;
      w.maybe_flush();
    }
  } else {
    const CardFields c = card_fields(scan);
    // The UIDs the sync uses too, given once and kept in SYNC.DB, all new
    // ones of this export in one transaction. A directory where SYNC.DB
    // cannot be written still exports, with UIDs made from the numbers.
    std::optional<SyncState> state;
    try {
      state.emplace(rt.tables.dir());
      state->begin();
    } catch (const StateError&) {
      state.reset();
    }
    std::string number;
    while (scan.next()) {
      if (reserved()) continue;
      if (key) number = text::trim(scan.raw(*key));
      std::string uid = number.empty() ? std::string()
                        : state        ? state->uid(number)
                                       : "urn:kontaktwart:" + number;
      CardWriter(scan, c, uid, w.buf).write();
      ++written;
      w.maybe_flush();
    }
    w.flush();
    if (state) state->commit();
  }
  w.flush();
  rt.tables.close_all();
  return written;
}

}  // namespace kw::exchange
