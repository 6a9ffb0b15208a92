/*
 * Turns the current record of a table scan into the texts of one address. PersonFields looks the
 * fields up once per scan; both forms of read_person then fetch each text through field_text,
 * which cuts trailing blanks and converts only when the table has a code page. Person owns its
 * strings and may outlive the record, while PersonText holds views that do not. Separate helpers
 * cut the table into parts for side-by-side reading and recognise the reserved record.
 */
#include "exchange/people.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "address/description.h"
#include "runtime/file.h"
#include "runtime/text/text.h"

namespace kw::exchange {

std::string address_table() { return address::description().table(); }

PersonFields::PersonFields(const TableScan& scan) {
  // The number, names, street, post code and town are the module's search
  // keys 1, 2, 3, 4, 6 and 7; the others have no key.
  const auto& keys = address::description().indexes;
  // n counts from 1 as the search keys do, the index list from 0; at() throws if the description
  // has fewer keys than asked for.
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

// s without its trailing blanks and NULs; the blanks of a stored field
// eight at a time.
std::string_view trimmed_right(std::string_view s) {
  static constexpr uint64_t kEight = 0x2020202020202020ull;
  // Thirty bytes holding a five-letter name shrink to 22, 14 and 6 here, and the byte loop cuts
  // the last blank. A NUL among the last eight bytes ends this loop early and leaves the rest to
  // the byte loop.
  for (uint64_t w; s.size() >= 8; s.remove_suffix(8)) {
    std::memcpy(&w, s.data() + s.size() - 8, 8);
    if (w != kEight) break;
  }
  while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.remove_suffix(1);
  return s;
}

// The view points into the scan's record or into scratch, so a second call with the same scratch
// may overwrite the first result.
std::string_view field_text(const TableScan& scan, const std::optional<ScanField>& f,
                            std::string& scratch) {
  if (!f) return {};
  const std::string_view raw = scan.raw(*f);
  // A CP437 table's text is its bytes: cut in place.
  if (f->type != 'C' || !scan.code_page()) return trimmed_right(raw);
  if (all_blank(raw)) return {};  // most fields of most records: one compare
  return trimmed_right(scan.text(*f, scratch));
}

// Copies the text out at once, which is why one scratch can serve all the fields of a Person.
void take(const TableScan& scan, const std::optional<ScanField>& f, std::string& out,
          std::string& scratch) {
  out.assign(field_text(scan, f, scratch));
}

std::string_view trimmed(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

}  // namespace

bool all_blank(std::string_view v) {
  // Eight bytes at a time, the rest one by one.
  static constexpr uint64_t kEight = 0x2020202020202020ull;
  std::size_t i = 0;
  // memcpy reads the eight bytes at any alignment. An empty view passes both loops and counts as
  // blank.
  for (uint64_t w; i + 8 <= v.size(); i += 8) {
    std::memcpy(&w, v.data() + i, 8);
    if (w != kEight) return false;
  }
  for (; i < v.size(); ++i)
    if (v[i] != ' ') return false;
  return true;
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
    // The prefix is compared in the stored bytes, before any conversion. Clearing matters because
    // p is reused and would otherwise keep the previous record's note.
    if (!notes && f.notes[i] && scan.raw(*f.notes[i]).substr(0, 7) != "EMAIL: ")
      p.notes[i].clear();
    else
      take(scan, f.notes[i], p.notes[i], scratch);
  }
}

void read_person(const TableScan& scan, const PersonFields& f, PersonText& p, bool notes) {
  p.recno = scan.recno();
  // Every field gets a scratch string of its own, since all the views must hold at the same time;
  // the notes start at 11, after the eleven other fields.
  std::string* s = p.scratch;
  p.idnr = field_text(scan, f.idnr, s[0]);
  p.name1 = field_text(scan, f.name1, s[1]);
  p.name2 = field_text(scan, f.name2, s[2]);
  p.strasse = field_text(scan, f.strasse, s[3]);
  p.plz = field_text(scan, f.plz, s[4]);
  p.ort = field_text(scan, f.ort, s[5]);
  p.gebdat = field_text(scan, f.gebdat, s[6]);
  p.geschl = field_text(scan, f.geschl, s[7]);
  p.tel1 = field_text(scan, f.tel1, s[8]);
  p.tel2 = field_text(scan, f.tel2, s[9]);
  p.mailkz = field_text(scan, f.mailkz, s[10]);
  for (int i = 0; i < kNoteLines; ++i) {
    if (!notes && f.notes[i] && scan.raw(*f.notes[i]).substr(0, 7) != "EMAIL: ")
      p.notes[i] = {};
    else
      p.notes[i] = field_text(scan, f.notes[i], s[11 + i]);
  }
}

void PersonText::of(const Person& p) {
  recno = p.recno;
  idnr = p.idnr;
  name1 = p.name1;
  name2 = p.name2;
  strasse = p.strasse;
  plz = p.plz;
  ort = p.ort;
  gebdat = p.gebdat;
  geschl = p.geschl;
  tel1 = p.tel1;
  tel2 = p.tel2;
  mailkz = p.mailkz;
  for (int i = 0; i < kNoteLines; ++i) notes[i] = p.notes[i];
}

uint32_t side_by_side() {
  return static_cast<uint32_t>(std::min<std::size_t>(8, FileSystem::usable_cores()));
}

TableScan scan_addresses(const std::filesystem::path& dir, std::shared_ptr<FileSystem> fs) {
  TableScan scan = TableScan::open(dir, address_table(), std::move(fs), std::size_t(256) << 10);
  scan.set_skip_deleted(true);
  return scan;
}

std::vector<RecordPart> record_parts(uint32_t count, PartSizes sizes) {
  const uint32_t most = sizes.most != 0 ? sizes.most : side_by_side();
  // 100,000 records with least 32,768 and most 8 give three parts: 1-33333, 33334-66666 and
  // 66667-100000. The products are taken in 64 bits because count times n can exceed 32. An empty
  // table still gives one part, 1 to 0, which holds no record.
  const uint32_t n =
      std::max<uint32_t>(1, std::min(most, count / std::max<uint32_t>(1, sizes.least)));
  std::vector<RecordPart> parts;
  for (uint32_t i = 0; i < n; ++i)
    parts.push_back(
        {uint32_t(uint64_t(count) * i / n) + 1, uint32_t(uint64_t(count) * (i + 1) / n)});
  return parts;
}

bool reserved_record(const TableScan& scan, const PersonFields& f) {
  // The zeros are cut to the field's width, so a number field narrower than six is compared with
  // as many zeros as it has places. Without a number field no record is reserved.
  return f.idnr && scan.raw(*f.idnr) == std::string_view("000000").substr(0, f.idnr->width);
}

void PersonText::emails(std::vector<std::string>& out) const {
  out.clear();
  // Addresses that differ only in case count as one, and the first spelling stays; MAILKZ is added
  // first and so wins over the note lines.
  auto add = [&](std::string_view e) {
    e = trimmed(e);
    if (e.find('@') == std::string_view::npos) return;
    for (const auto& o : out)
      if (text::lower(o) == text::lower(e)) return;
    out.emplace_back(e);
  };
  add(mailkz);
  for (std::string_view n : notes)
    if (n.substr(0, 7) == "EMAIL: ") add(n.substr(7));
}

std::vector<std::string> Person::emails() const {
  // The views in t point into this Person, but out receives copies, so nothing returned depends on
  // t.
  PersonText t;
  t.of(*this);
  std::vector<std::string> out;
  t.emails(out);
  return out;
}

}  // namespace kw::exchange
