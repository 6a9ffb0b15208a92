/*
 * Turns the header line of a table of contacts into column descriptions, then uses them to sort
 * the cells of a row into a Contact. Recognition settles a kind, a group and a vCard type for a
 * column; the group is what later ties a number to its label, or street, code and town to one
 * address. The descriptions stay in header order, since a cell finds its column by index alone.
 * Names are compared in a reduced form on both sides, so spelling variants of a header meet the
 * same entry.
 */
#include "exchange/columns.h"

#include <cstdlib>
#include <string_view>
#include <unordered_map>

#include "runtime/text/text.h"

namespace kw::exchange {
namespace {

using K = Column::Kind;

// Joins with one blank, and without a stray one when either side is empty: "" and "Anna" give
// "Anna", "Anna" and "Maria" give "Anna Maria".
std::string join_words(const std::string& a, const std::string& b) {
  return a.empty() ? b : b.empty() ? a : a + " " + b;
}

// A column name as compared: folded, without blanks, "-" and ".".
std::string key(std::string_view name) {
  // "E-Mail" and "Email" end up with one key. Colons, slashes and apostrophes stay, so they still
  // count in a comparison. Dropping single bytes is possible in UTF-8 because an ASCII byte never
  // occurs inside a longer character.
  std::string f = text::folded_utf8(name);
  std::string out;
  for (char c : f)
    if (c != ' ' && c != '-' && c != '.' && c != '\t') out += c;
  return out;
}

// One header name and what its column means. The name is stored as written and goes through key()
// before it is compared. Entries with the same group fill the same postal address; type may list
// several vCard types with commas, as in "fax,work".
struct Known {
  const char* name;
  K kind;
  const char* group;  // "" for none
  const char* type;   // vCard type it gives
};

// Skip: known, and what it holds is elsewhere too (a display copy, a
// reading aid, a default); None: known, but no place in the table.
constexpr K Skip = K::None;

// Where two names reduce to the same key, the earlier entry counts. "Birthday" and "Birth Day" are
// such a pair: the lookup gives K::Birthday for both, and recognise_columns picks out the day
// column before it gets here. An entry that is to win over another with its key must therefore
// stand above it.
constexpr Known kKnown[] = {
    // German, as a person names a spreadsheet's columns
    {"Nachname", K::Surname, "", ""},
    {"Name", K::Surname, "", ""},
    {"Familienname", K::Surname, "", ""},
    {"Vorname", K::Given, "", ""},
    {"Firma", K::Firm, "", ""},
    {"Organisation", K::Firm, "", ""},
    {"Straße", K::Street, "main", ""},
    {"Strasse", K::Street, "main", ""},
    {"Anschrift", K::Street, "main", ""},
    {"Hausnummer", K::HouseNumber, "main", ""},
    {"Hausnr.", K::HouseNumber, "main", ""},
    {"PLZ", K::Code, "main", ""},
    {"Postleitzahl", K::Code, "main", ""},
    {"Ort", K::Town, "main", ""},
    {"Stadt", K::Town, "main", ""},
    {"Wohnort", K::Town, "main", ""},
    {"Land", K::Country, "main", ""},
    {"Telefon", K::Phone, "", ""},
    {"Tel.", K::Phone, "", ""},
    {"Mobil", K::Phone, "", "cell"},
    {"Handy", K::Phone, "", "cell"},
    {"Fax", K::Phone, "", "fax"},
    {"E-Mail", K::Email, "", ""},
    {"Email", K::Email, "", ""},
    {"Mail", K::Email, "", ""},
    {"Geburtstag", K::Birthday, "", ""},
    {"Geburtsdatum", K::Birthday, "", ""},
    {"Notiz", K::Notes, "", ""},
    {"Notizen", K::Notes, "", ""},
    {"Bemerkung", K::Notes, "", ""},
    {"Anrede", K::Prefix, "", ""},
    {"Titel", K::Prefix, "", ""},
    {"Geschlecht", K::Sex, "", ""},
    // Google Contacts, older header line (numbered groups are read apart)
    {"Given Name", K::Given, "", ""},
    {"Additional Name", K::Middle, "", ""},
    {"Family Name", K::Surname, "", ""},
    {"Name Prefix", K::Prefix, "", ""},
    {"Name Suffix", K::Suffix, "", ""},
    {"Yomi Name", Skip, "", ""},
    {"Given Name Yomi", Skip, "", ""},
    {"Additional Name Yomi", Skip, "", ""},
    {"Family Name Yomi", Skip, "", ""},
    {"Initials", Skip, "", ""},
    {"Birthday", K::Birthday, "", ""},
    {"Gender", K::Sex, "", ""},
    {"Notes", K::Notes, "", ""},
    // Google Contacts, newer header line
    {"First Name", K::Given, "", ""},
    {"Middle Name", K::Middle, "", ""},
    {"Last Name", K::Surname, "", ""},
    {"Organization Name", K::Firm, "", ""},
    {"Organization Title", K::Title, "", ""},
    {"Organization Department", K::Department, "", ""},
    // Outlook, English
    {"Title", K::Prefix, "", ""},
    {"Suffix", K::Suffix, "", ""},
    {"Company", K::Firm, "", ""},
    {"Department", K::Department, "", ""},
    {"Job Title", K::Title, "", ""},
    {"Business Street", K::Street, "work", "work"},
    {"Business Street 2", K::Street2, "work", "work"},
    {"Business Street 3", K::Street2, "work", "work"},
    {"Business City", K::Town, "work", "work"},
    {"Business State", K::Region, "work", "work"},
    {"Business Postal Code", K::Code, "work", "work"},
    {"Business Country/Region", K::Country, "work", "work"},
    {"Business Address PO Box", K::PoBox, "work", "work"},
    {"Home Street", K::Street, "home", "home"},
    {"Home Street 2", K::Street2, "home", "home"},
    {"Home Street 3", K::Street2, "home", "home"},
    {"Home City", K::Town, "home", "home"},
    {"Home State", K::Region, "home", "home"},
    {"Home Postal Code", K::Code, "home", "home"},
    {"Home Country/Region", K::Country, "home", "home"},
    {"Home Address PO Box", K::PoBox, "home", "home"},
    {"Other Street", K::Street, "other", ""},
    {"Other Street 2", K::Street2, "other", ""},
    {"Other Street 3", K::Street2, "other", ""},
    {"Other City", K::Town, "other", ""},
    {"Other State", K::Region, "other", ""},
    {"Other Postal Code", K::Code, "other", ""},
    {"Other Country/Region", K::Country, "other", ""},
    {"Other Address PO Box", K::PoBox, "other", ""},
    {"Assistant's Phone", K::Phone, "", ""},
    {"Business Fax", K::Phone, "", "fax,work"},
    {"Business Phone", K::Phone, "", "work"},
    {"Business Phone 2", K::Phone, "", "work"},
    {"Callback", K::Phone, "", ""},
    {"Car Phone", K::Phone, "", "car"},
    {"Company Main Phone", K::Phone, "", "work"},
    {"Home Fax", K::Phone, "", "fax,home"},
    {"Home Phone", K::Phone, "", "home"},
    {"Home Phone 2", K::Phone, "", "home"},
    {"ISDN", K::Phone, "", "isdn"},
    {"Mobile Phone", K::Phone, "", "cell"},
    {"Other Fax", K::Phone, "", "fax"},
    {"Other Phone", K::Phone, "", ""},
    {"Pager", K::Phone, "", "pager"},
    {"Primary Phone", K::Phone, "", ""},
    {"Radio Phone", K::Phone, "", ""},
    {"TTY/TDD Phone", K::Phone, "", "textphone"},
    {"Telex", K::Phone, "", "x-telex"},
    {"E-mail Address", K::Email, "", ""},
    {"E-mail 2 Address", K::Email, "", ""},
    {"E-mail 3 Address", K::Email, "", ""},
    {"E-mail Type", Skip, "", ""},
    {"E-mail 2 Type", Skip, "", ""},
    {"E-mail 3 Type", Skip, "", ""},
    {"E-mail Display Name", Skip, "", ""},
    {"E-mail 2 Display Name", Skip, "", ""},
    {"E-mail 3 Display Name", Skip, "", ""},
    {"Web Page", K::Url, "", ""},
    {"Personal Web Page", K::Url, "", ""},
    {"Priority", Skip, "", ""},
    {"Sensitivity", Skip, "", ""},
    {"Private", Skip, "", ""},
    // Outlook, German
    {"Weitere Vornamen", K::Middle, "", ""},
    {"Position", K::Title, "", ""},
    {"Straße geschäftlich", K::Street, "work", "work"},
    {"Straße geschäftlich 2", K::Street2, "work", "work"},
    {"Straße geschäftlich 3", K::Street2, "work", "work"},
    {"Ort geschäftlich", K::Town, "work", "work"},
    {"Region geschäftlich", K::Region, "work", "work"},
    {"Postleitzahl geschäftlich", K::Code, "work", "work"},
    {"Land/Region geschäftlich", K::Country, "work", "work"},
    {"Postfach geschäftlich", K::PoBox, "work", "work"},
    {"Straße privat", K::Street, "home", "home"},
    {"Straße privat 2", K::Street2, "home", "home"},
    {"Straße privat 3", K::Street2, "home", "home"},
    {"Ort privat", K::Town, "home", "home"},
    {"Bundesland/Kanton privat", K::Region, "home", "home"},
    {"Postleitzahl privat", K::Code, "home", "home"},
    {"Land/Region privat", K::Country, "home", "home"},
    {"Postfach privat", K::PoBox, "home", "home"},
    {"Weitere Straße", K::Street, "other", ""},
    {"Weitere Straße 2", K::Street2, "other", ""},
    {"Weitere Straße 3", K::Street2, "other", ""},
    {"Weiterer Ort", K::Town, "other", ""},
    {"Weiteres/r Bundesland/Kanton", K::Region, "other", ""},
    {"Weitere Postleitzahl", K::Code, "other", ""},
    {"Weiteres/e Land/Region", K::Country, "other", ""},
    {"Weiteres Postfach", K::PoBox, "other", ""},
    {"Telefon Assistent", K::Phone, "", ""},
    {"Fax geschäftlich", K::Phone, "", "fax,work"},
    {"Telefon geschäftlich", K::Phone, "", "work"},
    {"Telefon geschäftlich 2", K::Phone, "", "work"},
    {"Rückmeldung", K::Phone, "", ""},
    {"Autotelefon", K::Phone, "", "car"},
    {"Telefon Firma", K::Phone, "", "work"},
    {"Fax privat", K::Phone, "", "fax,home"},
    {"Telefon privat", K::Phone, "", "home"},
    {"Telefon privat 2", K::Phone, "", "home"},
    {"Mobiltelefon", K::Phone, "", "cell"},
    {"Mobiltelefon 2", K::Phone, "", "cell"},
    {"Weiteres Fax", K::Phone, "", "fax"},
    {"Weiteres Telefon", K::Phone, "", ""},
    {"Haupttelefon", K::Phone, "", ""},
    {"Funkruf", K::Phone, "", ""},
    {"Telefon für Hörbehinderte", K::Phone, "", "textphone"},
    {"E-Mail-Adresse", K::Email, "", ""},
    {"E-Mail 2: Adresse", K::Email, "", ""},
    {"E-Mail 3: Adresse", K::Email, "", ""},
    {"E-Mail-Typ", Skip, "", ""},
    {"E-Mail: Angezeigter Name", Skip, "", ""},
    {"E-Mail 2: Typ", Skip, "", ""},
    {"E-Mail 2: Angezeigter Name", Skip, "", ""},
    {"E-Mail 3: Typ", Skip, "", ""},
    {"E-Mail 3: Angezeigter Name", Skip, "", ""},
    {"Webseite", K::Url, "", ""},
    {"Initialen", Skip, "", ""},
    {"Priorität", Skip, "", ""},
    {"Vertraulichkeit", Skip, "", ""},
    {"Privat", Skip, "", ""},
    // Thunderbird, English
    {"Display Name", K::Display, "", ""},
    {"Primary Email", K::Email, "", ""},
    {"Secondary Email", K::Email, "", ""},
    {"Work Phone", K::Phone, "", "work"},
    {"Fax Number", K::Phone, "", "fax"},
    {"Pager Number", K::Phone, "", "pager"},
    {"Mobile Number", K::Phone, "", "cell"},
    {"Home Address", K::Street, "home", "home"},
    {"Home Address 2", K::Street2, "home", "home"},
    {"Home ZipCode", K::Code, "home", "home"},
    {"Home Country", K::Country, "home", "home"},
    {"Work Address", K::Street, "work", "work"},
    {"Work Address 2", K::Street2, "work", "work"},
    {"Work City", K::Town, "work", "work"},
    {"Work State", K::Region, "work", "work"},
    {"Work ZipCode", K::Code, "work", "work"},
    {"Work Country", K::Country, "work", "work"},
    {"Organization", K::Firm, "", ""},
    {"Web Page 1", K::Url, "", ""},
    {"Web Page 2", K::Url, "", ""},
    {"Birth Year", K::BirthYear, "", ""},
    {"Birth Month", K::BirthMonth, "", ""},
    {"Birth Day", K::BirthDay, "", ""},
    // Thunderbird, German
    {"Anzeigename", K::Display, "", ""},
    {"Primäre E-Mail-Adresse", K::Email, "", ""},
    {"Sekundäre E-Mail-Adresse", K::Email, "", ""},
    {"Tel. dienstlich", K::Phone, "", "work"},
    {"Tel. privat", K::Phone, "", "home"},
    {"Fax-Nummer", K::Phone, "", "fax"},
    {"Pager-Nummer", K::Phone, "", "pager"},
    {"Mobil-Tel.-Nr.", K::Phone, "", "cell"},
    {"Privat: Adresse", K::Street, "home", "home"},
    {"Privat: Adresse 2", K::Street2, "home", "home"},
    {"Privat: Ort", K::Town, "home", "home"},
    {"Privat: Bundesland", K::Region, "home", "home"},
    {"Privat: PLZ", K::Code, "home", "home"},
    {"Privat: Land", K::Country, "home", "home"},
    {"Dienstlich: Adresse", K::Street, "work", "work"},
    {"Dienstlich: Adresse 2", K::Street2, "work", "work"},
    {"Dienstlich: Ort", K::Town, "work", "work"},
    {"Dienstlich: Bundesland", K::Region, "work", "work"},
    {"Dienstlich: PLZ", K::Code, "work", "work"},
    {"Dienstlich: Land", K::Country, "work", "work"},
    {"Arbeitstitel", K::Title, "", ""},
    {"Abteilung", K::Department, "", ""},
    {"Webseite 1", K::Url, "", ""},
    {"Webseite 2", K::Url, "", ""},
    {"Geburtsjahr", K::BirthYear, "", ""},
    {"Geburtsmonat", K::BirthMonth, "", ""},
};

// Names whose column is known to hold a copy of what others hold: taken
// as known, and not named as left out.
constexpr const char* kCopies[] = {"Yomi Name",
                                   "Given Name Yomi",
                                   "Additional Name Yomi",
                                   "Family Name Yomi",
                                   "Initials",
                                   "E-mail Type",
                                   "E-mail 2 Type",
                                   "E-mail 3 Type",
                                   "E-mail Display Name",
                                   "E-mail 2 Display Name",
                                   "E-mail 3 Display Name",
                                   "Priority",
                                   "Sensitivity",
                                   "Private",
                                   "E-Mail-Typ",
                                   "E-Mail: Angezeigter Name",
                                   "E-Mail 2: Typ",
                                   "E-Mail 2: Angezeigter Name",
                                   "E-Mail 3: Typ",
                                   "E-Mail 3: Angezeigter Name",
                                   "Initialen",
                                   "Priorität",
                                   "Vertraulichkeit",
                                   "Privat",
                                   "File As",
                                   "Phonetic First Name",
                                   "Phonetic Middle Name",
                                   "Phonetic Last Name"};

// Index over kKnown, built at the first call. Lookups must pass a name already reduced by key().
// The pointers stay valid because kKnown is a static array.
const std::unordered_map<std::string, const Known*>& known_by_key() {
  static const auto m = [] {
    std::unordered_map<std::string, const Known*> out;
    // emplace leaves an existing key alone, which is what makes the first entry win.
    for (const auto& k : kKnown) out.emplace(key(k.name), &k);
    return out;
  }();
  return m;
}

// Expects k already reduced by key(). Needed beside kKnown because Skip and None are the same
// value there, so the kind alone cannot tell a copy from a column that has no place.
bool is_copy(const std::string& k) {
  for (const char* c : kCopies)
    if (key(c) == k) return true;
  return false;
}

// Google's numbered groups: "Phone 2 - Value", "Address 1 - Postal Code".
bool numbered(const std::string& name, Column& col) {
  // Splits at the first " - ": "Phone 2 - Value" gives the head "Phone 2" and the part "value". A
  // name without the separator is no numbered one.
  std::size_t dash = name.find(" - ");
  if (dash == std::string::npos) return false;
  std::string head = name.substr(0, dash), part = key(name.substr(dash + 3));
  // The last blank of the head parts the number from the group's name, so the name itself may
  // contain blanks.
  std::size_t blank = head.rfind(' ');
  if (blank == std::string::npos) return false;
  std::string what = key(head.substr(0, blank)), n = head.substr(blank + 1);
  // Requires digits only; "Phone - Value" has already failed for want of a blank, and "Phone x -
  // Value" fails here.
  if (n.empty() || n.find_first_not_of("0123456789") != std::string::npos) return false;
  // "Phone 2 - Value" and "Phone 2 - Type" both get the group "phone2", by which fill_contact
  // pairs number and label. The group is set before the kind of group is checked, so it also stays
  // in col when the function ends with false for an unknown one.
  col.group = what + n;
  // The literal goes through key() as well, so both sides are folded alike.
  auto is = [&](const char* p) { return part == key(p); };
  const bool label = is("type") || is("label");
  if (what == key("email")) {
    // A label column carries no address itself; its kind sends it to the first pass of
    // fill_contact, which collects the types.
    col.kind = label ? K::EmailType : is("value") ? K::Email : K::None;
  } else if (what == key("phone")) {
    col.kind = label ? K::PhoneType : is("value") ? K::Phone : K::None;
  } else if (what == key("address")) {
    col.kind = label                   ? K::AddressType
               : is("street")          ? K::Street
               : is("city")            ? K::Town
               : is("pobox")           ? K::PoBox
               : is("region")          ? K::Region
               : is("postalcode")      ? K::Code
               : is("country")         ? K::Country
               : is("extendedaddress") ? K::Extended
                                       : K::None;
    // The formatted address repeats the parts that have columns of their own. "copy" marks the
    // column as understood, while its kind None keeps its cells out of the contact.
    if (is("formatted")) col.type = "copy";
  } else if (what == key("website")) {
    col.kind = is("value") ? K::Url : K::None;
    // A website's label has no use here, as fill_contact stores bare addresses in urls, so it is
    // marked like a copy.
    if (label) col.type = "copy";
  } else if (what == key("organization")) {
    col.kind = is("name")         ? K::Firm
               : is("title")      ? K::Title
               : is("department") ? K::Department
                                  : K::None;
    if (is("type") || is("yominame")) col.type = "copy";
  } else {
    return false;
  }
  return true;
}

}  // namespace

// Gives one Column per name, in the same order. The tests run from the most specific to the most
// general: first the names whose meaning depends on the rest of the header, then the store's own
// fields, the known names, the copies, and last the numbered groups. Moving a context test below
// the others would let the general meaning win.
std::vector<Column> recognise_columns(const std::vector<std::string>& names, const Store& store) {
  std::vector<std::string> keys;
  // Reduced once for the whole header, because the context tests below search all names; keys[i]
  // belongs to names[i].
  for (const auto& n : names) keys.push_back(key(n));
  auto has = [&](std::string_view k) {
    for (const auto& x : keys)
      if (x == k) return true;
    return false;
  };
  // Context: a header with "Given Name" is Google's, whose "Name" is the
  // display name; one with "Ort privat" is Outlook's, whose "Ort" is a
  // free place; with "Geburtsjahr" beside it "Geburtstag" is the day.
  const bool google = has(key("Given Name")) || has(key("Family Name"));
  const bool outlook = has(key("Ort privat")) || has(key("Ort geschäftlich"));
  // A year or month column is the sign that the birthday is split. With "Geburtsjahr" in the
  // header "Geburtstag" holds something like 14; alone it holds the whole date.
  const bool split_birthday = has(key("Geburtsjahr")) || has(key("Geburtsmonat")) ||
                              has(key("Birth Year")) || has(key("Birth Month"));
  std::vector<Column> out;
  for (std::size_t i = 0; i < names.size(); ++i) {
    Column col;
    col.name = names[i];
    const std::string& k = keys[i];
    if (google && k == key("Name")) {
      // As a surname the full name would be joined to the one from "Family Name", since
      // fill_contact adds surname columns together.
      col.kind = K::Display;
    } else if (outlook && k == key("Ort")) {
      // Settled before the store and kKnown are asked; otherwise the free place would become the
      // town of an address. It gets no "copy" mark, so it can be told from the columns whose
      // content is elsewhere.
      col.kind = K::None;
    } else if (split_birthday && (k == key("Geburtstag") || k == key("Birth Day"))) {
      col.kind = K::BirthDay;
    } else if (int fi = store.field(text::trim(names[i])); fi >= 0) {
      // A field of the store goes before the known names: if the store has a field PLZ, that
      // column fills the field directly and not the code of an address. The name is trimmed but
      // not reduced by key() for this question.
      col.kind = K::Field;
      col.field = fi;
    } else if (auto it = known_by_key().find(k); it != known_by_key().end()) {
      col.kind = it->second->kind;
      col.group = it->second->group;
      col.type = it->second->type;
      // The mark replaces the type only where the kind is None, so a column that is read keeps its
      // vCard type.
      if (col.kind == K::None && is_copy(k)) col.type = "copy";
    } else if (is_copy(k)) {
      // Reached by copies that have no entry in kKnown, such as "File As" or "Phonetic First
      // Name".
      col.type = "copy";
    } else {
      // The result is not needed: a name that fits nowhere still gets its Column, with its name,
      // so the indices keep matching the cells.
      numbered(names[i], col);
    }
    // A phone or e-mail column of its own is a group of its own.
    if ((col.kind == K::Phone || col.kind == K::Email) && col.group.empty())
      col.group = "c" + std::to_string(i);
    // Appended for unrecognised names too; fill_contact relies on columns[i] describing values[i].
    out.push_back(std::move(col));
  }
  return out;
}

// Adds one row to c. c.addresses must be empty at the start, because its entries are matched by
// index with the local groups, and names or notes already in c would be added to. values is
// changed: cells of table fields are moved out. A row shorter than the header is read as far as it
// goes, and surplus cells are ignored.
void fill_contact(const std::vector<Column>& columns, std::vector<std::string>& values,
                  Contact& c) {
  // Types given in columns of their own, by group.
  std::vector<std::pair<std::string, std::string>> types;
  // A pass of its own, since a label may stand to the right of its value; the second pass needs
  // all labels at hand when it stores a number.
  for (std::size_t i = 0; i < columns.size() && i < values.size(); ++i) {
    const Column& col = columns[i];
    if (col.kind == K::PhoneType || col.kind == K::EmailType || col.kind == K::AddressType)
      types.emplace_back(col.group, vcard_type(values[i]));
  }
  // A label from the row goes before the type the header gave. "Business Phone" has a group of its
  // own without a label, so it keeps "work"; for "Phone 2 - Value" the cell under "Phone 2 - Type"
  // decides.
  auto type_of = [&](const Column& col) {
    for (const auto& [g, t] : types)
      if (g == col.group) return t;
    return col.type;
  };
  // House numbers wait until all cells are read, because their column may come before the
  // street's.
  std::vector<std::pair<std::string, std::string>> houses;  // group, house number
  std::vector<std::string> groups;                          // of c.addresses, one each
  // Finds the address of the column's group or opens a new one, keeping groups and c.addresses
  // equally long. Use the returned reference before the next call, which may add an address and
  // move the others.
  auto address = [&](const Column& col) -> PostalAddress& {
    for (std::size_t a = 0; a < groups.size(); ++a)
      if (groups[a] == col.group) return c.addresses[a];
    groups.push_back(col.group);
    c.addresses.emplace_back();
    return c.addresses.back();
  };
  // Several values in one cell, as Google writes them: "a ::: b".
  auto each = [](const std::string& v, auto&& f) {
    std::size_t start = 0;
    for (;;) {
      std::size_t sep = v.find(" ::: ", start);
      // For "a ::: b" the separator is found at 1, giving "a"; the next start is 1 + 5 = 6, giving
      // "b". Without a further separator the rest of the cell is the last part. Parts that are
      // blank after trimming are dropped.
      std::string part = text::trim(v.substr(start, sep == std::string::npos ? sep : sep - start));
      if (!part.empty()) f(part);
      if (sep == std::string::npos) break;
      start = sep + 5;
    }
  };
  for (std::size_t i = 0; i < columns.size() && i < values.size(); ++i) {
    const Column& col = columns[i];
    std::string& v = values[i];
    if (col.kind == K::Field) {
      // Handed over as it stands, untrimmed and even when empty, unlike the cells below. The move
      // leaves the cell without a dependable value, so it must not be read again.
      c.fields.emplace_back(col.field, std::move(v));
      continue;
    }
    // Covers both copies and columns without a place.
    if (col.kind == K::None) continue;
    std::string t = text::trim(v);
    // Leaving here before address() is called keeps a group whose cells are all empty from
    // producing an empty address.
    if (t.empty()) continue;
    switch (col.kind) {
      case K::Surname:
        // Name parts add up over several columns in header order, so two given-name columns with
        // "Anna" and "Maria" give "Anna Maria".
        c.surname = join_words(c.surname, t);
        break;
      case K::Given:
        c.given = join_words(c.given, t);
        break;
      case K::Middle:
        c.middle = join_words(c.middle, t);
        break;
      case K::Prefix:
        c.prefix = join_words(c.prefix, t);
        break;
      case K::Suffix:
        c.suffix = join_words(c.suffix, t);
        break;
      case K::Display:
        // From here on a single value is kept: with two columns of the same kind the last filled
        // one stays.
        c.display = t;
        break;
      case K::Firm:
        c.firm = t;
        break;
      case K::Department:
        c.department = t;
        break;
      case K::Title:
        c.title = t;
        break;
      case K::Sex:
        c.sex = sex_of_word(t);
        break;
      case K::Street: {
        PostalAddress& a = address(col);
        // The main street line goes in front of whatever its group has gathered. If "Hinterhaus"
        // came first from a second line, "Hauptstr. 5" makes it "Hauptstr. 5, Hinterhaus".
        a.street = a.street.empty() ? t : t + ", " + a.street;
        break;
      }
      case K::Street2: {
        PostalAddress& a = address(col);
        a.street = a.street.empty() ? t : a.street + ", " + t;
        break;
      }
      case K::HouseNumber:
        // Called for its effect: it opens the address even if the row has nothing but a house
        // number, as the closing loop visits only groups that exist.
        address(col);
        houses.emplace_back(col.group, t);
        break;
      case K::Town:
        address(col).town = t;
        break;
      case K::Region:
        address(col).region = t;
        break;
      case K::Code:
        address(col).code = t;
        break;
      case K::Country:
        address(col).country = t;
        break;
      case K::PoBox:
        address(col).pobox = t;
        break;
      case K::Extended:
        address(col).extended = t;
        break;
      case K::Phone:
        // Numbers sharing one cell become separate entries with the same type, since the type
        // belongs to the group and not to the part.
        each(t, [&](const std::string& p) { c.phones.push_back({type_of(col), p}); });
        break;
      case K::Email:
        each(t, [&](const std::string& p) { c.emails.push_back({type_of(col), p}); });
        break;
      case K::Url:
        each(t, [&](const std::string& p) { c.urls.push_back(p); });
        break;
      case K::Birthday:
        // Kept as the text of the cell, like the separate year, month and day; no date is checked
        // or put together here.
        c.birthday = t;
        break;
      case K::BirthYear:
        c.birth_year = t;
        break;
      case K::BirthMonth:
        c.birth_month = t;
        break;
      case K::BirthDay:
        c.birth_day = t;
        break;
      case K::Notes:
        // Notes from several columns become lines of one text, so "Notiz" and "Bemerkung" both
        // survive.
        c.notes = c.notes.empty() ? t : c.notes + "\n" + t;
        break;
      // The label columns end here; the first pass has already taken their content.
      default:
        break;
    }
  }
  // House numbers after their street; each address's type from its group.
  for (std::size_t a = 0; a < groups.size(); ++a) {
    // groups[a] names the group that c.addresses[a] was opened for.
    PostalAddress& adr = c.addresses[a];
    for (const auto& [g, h] : houses)
      if (g == groups[a]) adr.street = adr.street.empty() ? h : adr.street + " " + h;
    // A column made up to ask type_of about a whole group. It first takes the type its header
    // names give, such as "home" from "Home City", leaving out the "copy" mark, which is no vCard
    // type. type_of then puts a label from the row, as from "Address 1 - Type", in its place.
    Column probe;
    probe.group = groups[a];
    for (const auto& col : columns)
      if (col.group == groups[a] && !col.type.empty() && col.type != "copy") probe.type = col.type;
    adr.type = type_of(probe);
  }
}

// German text for a person who needs to know which headers are understood. It is written by hand
// and not drawn from kKnown, so a change to the names there does not show here by itself.
std::string known_column_names() {
  return "die Feldnamen der Adresstabelle (NAME1, NAME2, STRASSE, PLZ, ORT, …), Nachname, "
         "Vorname, Firma, Straße, Hausnummer, PLZ, Ort, Land, Telefon, Mobil, Fax, E-Mail, "
         "Geburtstag, Notiz, Anrede, Titel und die Spalten von Google Contacts, Outlook und "
         "Thunderbird";
}

}  // namespace kw::exchange
