// An address as the search and the duplicate finder read it: its names,
// postal address, telephones, e-mail addresses (MAILKZ and the "EMAIL: "
// note lines) and notes, taken from a record of a table scan. The field
// names are the address table's; they are looked up once per scan.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/table/scan.h"

namespace kw::exchange {

inline constexpr int kNoteLines = 7;

// The address table's name, as the module describes it ("M01").
std::string address_table();

// Where the fields lie in the scan's records; a field the table lacks is
// read as blank.
struct PersonFields {
  std::optional<ScanField> idnr, name1, name2, strasse, plz, ort, gebdat, geschl, tel1, tel2,
      mailkz;
  std::optional<ScanField> notes[kNoteLines];
  explicit PersonFields(const TableScan& scan);
};

// The current record's texts, CP437, trailing blanks cut.
struct Person {
  uint32_t recno = 0;
  std::string idnr, name1, name2, strasse, plz, ort, tel1, tel2, mailkz;
  std::string gebdat;  // as stored: "JJJJMMTT" or blanks
  std::string geschl;
  std::string notes[kNoteLines];

  // The e-mail addresses: MAILKZ when it holds an "@", then those of the
  // note lines that read "EMAIL: address", each once.
  std::vector<std::string> emails() const;
  bool firm() const { return geschl == "3"; }
};

// The same texts in place: in the scan's record (a CP437 table) or in
// scratch, valid until the next record or the next read into scratch.
struct PersonText {
  uint32_t recno = 0;
  std::string_view idnr, name1, name2, strasse, plz, ort, gebdat, geschl, tel1, tel2, mailkz;
  std::string_view notes[kNoteLines];
  std::string scratch[11 + kNoteLines];  // fields of a table in another code page

  void of(const Person& p);  // views into p
  // The e-mail addresses, as Person::emails gives them, into out.
  void emails(std::vector<std::string>& out) const;
};

// Reads the current record of scan into p (its strings reused). notes:
// false to read only the note lines that hold an e-mail address.
void read_person(const TableScan& scan, const PersonFields& f, Person& p, bool notes = true);
void read_person(const TableScan& scan, const PersonFields& f, PersonText& p, bool notes = true);

// Whether the bytes are all blanks (one compare for most fields of most
// records).
bool all_blank(std::string_view v);

// Records 1..count cut into parts to be read side by side, in record
// order: parts of at least least records (so a small table is one part),
// at most most of them (0: one per processor this process may run on, at
// most 8).
struct RecordPart {
  uint32_t first = 1, last = 0;
};
struct PartSizes {
  uint32_t least = 32768, most = 0;
};
// The jobs worth running side by side: the processors this process may
// run on, at most 8.
uint32_t side_by_side();
std::vector<RecordPart> record_parts(uint32_t count, PartSizes sizes = {});

// The live addresses of dir's table, for the commands that read it in
// parts: in blocks that stay in the cache of the processor working through
// them (1,000,000 addresses: about a tenth faster than the scan's 4 MB).
TableScan scan_addresses(const std::filesystem::path& dir, std::shared_ptr<FileSystem> fs);

// The reserved record "000000", which no command lists.
bool reserved_record(const TableScan& scan, const PersonFields& f);

}  // namespace kw::exchange
