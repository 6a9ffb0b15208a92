// One address's card as another program keeps it: its content lines kept
// byte for byte, the properties of the address table's fields read from it
// and rewritten in it, nothing else touched. A card made here is vCard 3.0;
// a card from elsewhere keeps its version.
//
// The table's fields on a card: NAME1 and NAME2 the first two parts of N
// (and FN made from them), STRASSE, ORT, PLZ and LKZ parts of the first
// ADR, TEL1 and TEL2 the first two TEL that are no telex, TELX the first
// telex TEL, MAILKZ the first EMAIL, GEBDAT the BDAY, NOTIZ1..7 the lines
// of the first NOTE, ADRART the CATEGORIES; every other field as
// X-KONTAKTWART-<field>. The number (IDNR) is no property: the UID is.
#pragma once

#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "exchange/vcard.h"

namespace kw::exchange {

// Field name -> value as the masks show it (UTF-8, dates TT.MM.JJJJ).
using CardFields = std::map<std::string, std::string>;

struct CardLine {
  std::string raw;       // the physical lines as they came, line ends included
  std::string unfolded;  // the logical line, without its line end
  VProperty prop;        // name "" when the line is no property
};

struct ParsedCard {
  std::string version;          // "2.1", "3.0" or "4.0"
  std::string uid;              // "" when the card has none
  std::vector<CardLine> lines;  // BEGIN:VCARD to END:VCARD
  std::string error;            // German; empty when the card can be used
};

// The first card in bytes (a server's body of one card).
ParsedCard parse_card(std::string_view bytes);

// The values of the table's fields that the card holds; a field whose
// property the card lacks is absent. Values are whole: cutting them to the
// table's widths is the caller's. fields: the table's field names.
CardFields read_card_fields(const ParsedCard& card, const std::vector<std::string>& fields);

// The card with the properties of the fields named in changed written from
// values (an empty value removes the property), every other line as it was.
std::string updated_card(const ParsedCard& card, const CardFields& values,
                         const std::set<std::string>& changed);

// One property of the table's fields as a card holds it.
struct FieldProperty {
  std::string field;               // what it stands for: "N", "FN", "ADR", "NOTE" or a field's name
  std::string head;                // name and parameters, e.g. "TEL;TYPE=home"
  std::vector<std::string> parts;  // the value unescaped; N and ADR in their parts
};

// What a record's fields become on a card of this version, in card order:
// FN and N always, then ADR, TEL1, TEL2, TELX, MAILKZ, GEBDAT, NOTE, ADRART
// and X-KONTAKTWART-<field> for each other field, each only with a value.
// The one writer of these properties: the sync's cards and the export.
std::vector<FieldProperty> field_properties(const CardFields& values, std::string_view version);

// A property's value as written: each part escaped, joined by ';'.
std::string property_value(const FieldProperty& p);

// A new card: version 3.0, the UID, a property for each field with a value.
std::string new_card(const CardFields& values, std::string_view uid);

}  // namespace kw::exchange
