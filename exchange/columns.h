// The columns of a CSV file's header line, recognised by name: the table's
// own field names, the columns Google Contacts (older and newer header
// lines), Outlook (English and German) and Thunderbird (English and
// German) write, and the German names a person gives a spreadsheet's
// columns ("Nachname", "Straße", "PLZ", "Handy", "Geburtsdatum", …). Names
// are compared with case, blanks, "-" and "." ignored and umlauts folded,
// so "E-Mail", "email" and "E Mail" are one column.
#pragma once

#include <string>
#include <vector>

#include "exchange/mapping.h"

namespace kw::exchange {

struct Column {
  enum Kind {
    None,   // not known, or known to have no place: listed once
    Field,  // a table field by its own name
    Surname,
    Given,
    Middle,
    Prefix,
    Suffix,
    Display,
    Firm,
    Department,
    Title,
    Sex,
    Street,
    Street2,
    HouseNumber,
    Town,
    Region,
    Code,
    Country,
    PoBox,
    Extended,
    AddressType,
    Phone,
    PhoneType,
    Email,
    EmailType,
    Url,
    Birthday,
    BirthYear,
    BirthMonth,
    BirthDay,
    Notes
  };
  Kind kind = None;
  int field = -1;     // Field: index of the table field
  std::string group;  // the address, phone or e-mail it belongs to ("home", "g1", …)
  std::string type;   // the vCard type the column gives ("work", "cell", …)
  std::string name;   // as the header has it
};

// The columns of a header line (UTF-8 names); store for the table's own
// field names.
std::vector<Column> recognise_columns(const std::vector<std::string>& names, const Store& store);

// A row's values (UTF-8, one per column) into a contact.
void fill_contact(const std::vector<Column>& columns, std::vector<std::string>& values, Contact& c);

// The names recognise_columns knows, for the message when none is found.
std::string known_column_names();

}  // namespace kw::exchange
