#include "exchange/people.h"

#include "address/description.h"
#include "runtime/text/text.h"

namespace kw::exchange {

std::string address_table() { return address::description().table(); }

PersonFields::PersonFields(const TableScan& scan) {
  // The number, names, street, post code and town are the module's search
  // keys 1, 2, 3, 4, 6 and 7; the others have no key.
  const auto& keys = address::description().indexes;
  auto key = [&](std::size_t n) { return scan.field(keys.at(n - 1).field); };
  idnr = key(1);
  name1 = key(2);
  name2 = key(3);
  strasse = key(4);
  plz = key(6);
  ort = key(7);
  gebdat = scan.field("GEBDAT");
  geschl = scan.field("GESCHL");
  tel1 = scan.field("TEL1");
  tel2 = scan.field("TEL2");
  mailkz = scan.field("MAILKZ");
  for (int i = 0; i < kNoteLines; ++i) notes[i] = scan.field("NOTIZ" + std::to_string(i + 1));
}

namespace {

void take(const TableScan& scan, const std::optional<ScanField>& f, std::string& out,
          std::string& scratch) {
  out.clear();
  if (!f || all_blank(scan.raw(*f))) return;  // most fields of most records: one compare
  std::string_view v = f->type == 'C' ? scan.text(*f, scratch) : scan.raw(*f);
  while (!v.empty() && (v.back() == ' ' || v.back() == '\0')) v.remove_suffix(1);
  out.assign(v);
}

std::string_view trimmed(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

}  // namespace

bool all_blank(std::string_view v) {
  static const std::string kBlanks(256, ' ');
  while (v.size() > kBlanks.size()) {
    if (v.compare(0, kBlanks.size(), kBlanks) != 0) return false;
    v.remove_prefix(kBlanks.size());
  }
  return v.compare(0, v.size(), kBlanks, 0, v.size()) == 0;
}

void read_person(const TableScan& scan, const PersonFields& f, Person& p, bool notes) {
  std::string scratch;
  p.recno = scan.recno();
  take(scan, f.idnr, p.idnr, scratch);
  take(scan, f.name1, p.name1, scratch);
  take(scan, f.name2, p.name2, scratch);
  take(scan, f.strasse, p.strasse, scratch);
  take(scan, f.plz, p.plz, scratch);
  take(scan, f.ort, p.ort, scratch);
  take(scan, f.gebdat, p.gebdat, scratch);
  take(scan, f.geschl, p.geschl, scratch);
  take(scan, f.tel1, p.tel1, scratch);
  take(scan, f.tel2, p.tel2, scratch);
  take(scan, f.mailkz, p.mailkz, scratch);
  for (int i = 0; i < kNoteLines; ++i) {
    if (!notes && f.notes[i] && scan.raw(*f.notes[i]).substr(0, 7) != "EMAIL: ")
      p.notes[i].clear();
    else
      take(scan, f.notes[i], p.notes[i], scratch);
  }
}

bool reserved_record(const TableScan& scan, const PersonFields& f) {
  return f.idnr && scan.raw(*f.idnr) == std::string_view("000000").substr(0, f.idnr->width);
}

std::vector<std::string> Person::emails() const {
  std::vector<std::string> out;
  auto add = [&](std::string_view e) {
    e = trimmed(e);
    if (e.find('@') == std::string_view::npos) return;
    for (const auto& o : out)
      if (text::lower(o) == text::lower(e)) return;
    out.emplace_back(e);
  };
  add(mailkz);
  for (const auto& n : notes)
    if (n.rfind("EMAIL: ", 0) == 0) add(std::string_view(n).substr(7));
  return out;
}

}  // namespace kw::exchange
