// Where each piece of an address from another program goes in the address
// table: one place for CSV and vCard. The readers fill a Contact with what
// the file says (names, firm, addresses, numbers, e-mail, dates, notes);
// Mapping turns it into the fields of one record:
//   - surname, first name (and middle names) into NAME1 and NAME2; a firm
//     without a person into NAME1 with GESCHL "3" (salutation key "4");
//   - a title in the name prefix ("Dr.", "Prof.") into the salutation key
//     "X" with ANREDE1 "Herrn"/"Frau" and ANREDE2 "Sehr geehrter Herr Dr.
//     Müller,"; "Herr"/"Frau" there set the sex;
//   - the first address (a firm's work address, a person's home address
//     before others) into STRASSE, PLZ, ORT, LKZ;
//   - a home number into TEL1, a work number into TEL2 (a firm's work
//     numbers first into TEL1), others into the slots left; telex into
//     TELX; the first e-mail address that fits into MAILKZ;
//   - the birthday into GEBDAT by the birth rule;
//   - the notes into NOTIZ1..7, then, one line each while there is room,
//     what has no field of its own, in the forms of note_property():
//     "ORG: …", "TITLE: …", "ROLE: …", "ADR;TYPE=work: …", "TEL;TYPE=cell: …",
//     "EMAIL: …", "URL: …", "BDAY: --MMDD".
// What still has no place is named in Incoming::not_taken.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "exchange/store.h"

namespace kw::exchange {

// A value with its kind in vCard's words, lower case and comma-separated:
// "home", "work", "cell", "fax,work", "" when the file gives none.
struct Typed {
  std::string type;
  std::string value;
};

struct PostalAddress {
  std::string type;
  std::string pobox, extended, street, town, region, code, country;
  bool empty() const;
};

// One address as a file gives it, all texts UTF-8.
struct Contact {
  long line = 0;
  std::string surname, given, middle, prefix, suffix, display;
  std::string firm, department, title, role;
  bool org_kind = false;  // the file calls it an organisation
  std::string sex;        // "1" female, "2" male, "3" firm, "" unknown
  std::vector<PostalAddress> addresses;
  std::vector<Typed> phones, emails;
  std::vector<std::string> urls;
  std::string birthday;                             // as written
  std::string birth_year, birth_month, birth_day;   // in columns of their own
  std::string notes;                                // lines joined by '\n'
  std::vector<std::pair<int, std::string>> fields;  // table fields given by name
  std::vector<std::string> not_taken;               // named by the reader
  std::vector<std::string> cut;                     // cut by the reader
};

// A note line in one of the forms above, taken apart: name "TEL", type
// "work", value as written after ": ".
struct NoteProperty {
  std::string name, type, value;
};
std::optional<NoteProperty> note_property(std::string_view line);

// The sex a word of a salutation or a sex column stands for: "1", "2",
// "3" or "".
std::string sex_of_word(std::string_view word);

// The country code for a country's name ("Deutschland" -> "D"); a name it
// does not know comes back as it is.
std::string country_code(const std::string& country);

// A type in a file's own words ("Mobile", "Arbeit", "Work Fax",
// "_$!<Home>!$_") in vCard's words ("cell", "work", "fax,work", "home").
std::string vcard_type(std::string_view label);

// Note text as lines of at most width characters: a longer line broken at
// a blank (a word longer than a line where the line ends), blank lines kept.
std::vector<std::string> note_lines(const std::string& all, std::size_t width);

class Mapping {
 public:
  explicit Mapping(const Store& store);
  // The record's values for one contact (c is used up), and what had no
  // place.
  Incoming map(Contact& c) const;

 private:
  int name1_, name2_, strasse_, plz_, ort_, lkz_, tel1_, tel2_, telx_, an1_, an2_, mailkz_, gebdat_,
      geschl_, anrflag_, anrede1_, anrede2_, anrede3_, notes_[7];
  std::size_t mail_width_ = 30, note_width_ = 40;
};

}  // namespace kw::exchange
