/*
 * Turns one contact into values for the fields of an address record, and into lists of what was
 * cut or found no place. The constructor looks up the field numbers once. map() then fills names,
 * address, telephones, e-mail and birthday and gathers most of what has no field as extra note
 * lines, which take the note fields that the user's own notes leave free. Values given under a
 * field's own name are written at the end and win. note_property() splits such a note line into
 * its parts again.
 */
#include "exchange/mapping.h"

#include "exchange/codec.h"
#include "exchange/fields.h"
#include "runtime/text/text.h"

namespace kw::exchange {
namespace {

// The separator is put in only when both sides have text, so a missing part leaves no stray blank
// or comma.
std::string join(const std::string& a, const std::string& b, std::string_view sep = " ") {
  if (a.empty()) return b;
  if (b.empty()) return a;
  return a + std::string(sep) + b;
}

// Characters a text takes in a field (CP437, one byte each).
std::size_t width_of(std::string_view utf8) { return to_cp437(utf8).size(); }

struct Country {
  const char* name;  // folded
  const char* code;
};
// country_code() compares exactly, so a name must be spelled here as folded_utf8 returns it.
// Several names may share one code.
constexpr Country kCountries[] = {{"deutschland", "D"},
                                  {"germany", "D"},
                                  {"de", "D"},
                                  {"brd", "D"},
                                  {"osterreich", "A"},
                                  {"austria", "A"},
                                  {"at", "A"},
                                  {"schweiz", "CH"},
                                  {"switzerland", "CH"},
                                  {"liechtenstein", "FL"},
                                  {"luxemburg", "L"},
                                  {"luxembourg", "L"},
                                  {"frankreich", "F"},
                                  {"france", "F"},
                                  {"italien", "I"},
                                  {"italy", "I"},
                                  {"niederlande", "NL"},
                                  {"netherlands", "NL"},
                                  {"belgien", "B"},
                                  {"belgium", "B"},
                                  {"danemark", "DK"},
                                  {"denmark", "DK"},
                                  {"polen", "PL"},
                                  {"poland", "PL"},
                                  {"tschechien", "CZ"},
                                  {"czech republic", "CZ"},
                                  {"spanien", "E"},
                                  {"spain", "E"},
                                  {"grossbritannien", "GB"},
                                  {"united kingdom", "GB"},
                                  {"usa", "USA"},
                                  {"united states", "USA"},
                                  {"united states of america", "USA"}};

// The words of a name prefix: the sex they give and the title left.
struct Prefix {
  std::string sex, title;
};
// "Herr Prof. Dr." gives sex "2" and title "Prof. Dr.". If several words name a sex, the last one
// holds.
Prefix split_prefix(const std::string& prefix) {
  Prefix p;
  std::string word;
  auto take = [&] {
    if (word.empty()) return;
    std::string s = sex_of_word(word);
    // A word for a firm says nothing about a person's sex, so it stays in the title like an
    // unknown word.
    if (!s.empty() && s != "3")
      p.sex = s;
    else
      p.title = join(p.title, word);
    word.clear();
  };
  for (char c : prefix) {
    if (c == ' ' || c == ',')
      take();
    else
      word += c;
  }
  // The last word has no blank or comma after it, so it is taken here.
  take();
  return p;
}

}  // namespace

bool PostalAddress::empty() const {
  // The type is left out of the test: an address with a type but no text counts as empty.
  return text::trim(pobox + extended + street + town + region + code + country).empty();
}

// Returns "1" for a woman, "2" for a man, "3" for a firm and an empty string for an unknown word.
// Full stops at the end are dropped first, so "Mrs." matches "mrs".
std::string sex_of_word(std::string_view word) {
  std::string w = text::folded_utf8(text::trim(std::string(word)));
  while (!w.empty() && w.back() == '.') w.pop_back();
  static const char* const kFemale[] = {"1",        "w",   "f",  "weiblich", "female", "frau",
                                        "fraulein", "mrs", "ms", "miss",     "madame", "mme"};
  static const char* const kMale[] = {"2",    "m",     "mannlich", "male",
                                      "herr", "herrn", "mr",       "monsieur"};
  static const char* const kFirm[] = {"3", "firma", "org", "organisation", "organization"};
  for (const char* f : kFemale)
    if (w == f) return "1";
  for (const char* m : kMale)
    if (w == m) return "2";
  for (const char* f : kFirm)
    if (w == f) return "3";
  return "";
}

std::string country_code(const std::string& country) {
  std::string t = text::trim(country);
  std::string f = text::folded_utf8(t);
  for (const auto& c : kCountries)
    if (f == c.name) return c.code;
  // An unknown country goes through trimmed but otherwise unchanged, which also keeps a text that
  // is a code already, such as "CH".
  return t;
}

// Turns a label in German or English into a comma list of vCard types. "Work Fax" is collected as
// "work,fax" and returned as "fax,work"; words that are not known are dropped, so the result may
// be empty.
std::string vcard_type(std::string_view label) {
  std::string l = text::folded_utf8(text::trim(std::string(label)));
  if (l.rfind("* ", 0) == 0) l.erase(0, 2);  // Google marks the first one so
  // Four characters go at each end: "_$!<home>!$_" has 12, and the 4 from position 4 on are
  // "home".
  if (l.rfind("_$!<", 0) == 0 && l.size() > 8) l = l.substr(4, l.size() - 8);  // Apple's labels
  std::string out;
  auto add = [&](const char* t) {
    if (out.find(t) == std::string::npos) out = join(out, t, ",");
  };
  std::string word;
  // The loop runs one step past the end so that the last word is looked up too.
  for (std::size_t i = 0; i <= l.size(); ++i) {
    if (i < l.size() && l[i] != ' ' && l[i] != ',' && l[i] != '/' && l[i] != '-') {
      word += l[i];
      continue;
    }
    if (word == "mobile" || word == "mobil" || word == "handy" || word == "cell" ||
        word == "mobiltelefon" || word == "cellular")
      add("cell");
    else if (word == "work" || word == "arbeit" || word == "business" || word == "geschaftlich" ||
             word == "dienstlich" || word == "buro" || word == "office")
      add("work");
    else if (word == "home" || word == "privat" || word == "zuhause" || word == "personal")
      add("home");
    else if (word == "fax" || word == "telefax")
      add("fax");
    else if (word == "pager")
      add("pager");
    else if (word == "telex")
      add("x-telex");
    word.clear();
  }
  // fax before its place, as vCard writers put it
  if (out.find("fax") != std::string::npos && out != "fax") {
    std::string rest;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= out.size(); ++i)
      if (i == out.size() || out[i] == ',') {
        std::string t = out.substr(start, i - start);
        if (t != "fax") rest = join(rest, t, ",");
        start = i + 1;
      }
    out = "fax," + rest;
  }
  return out;
}

// Accepts the form in which map() writes its extra lines: "TEL;TYPE=home: 123" gives the name TEL,
// the type "home" and the value "123". The checks are strict because the user's own text stands in
// the same note fields, and a line that fails one of them is returned as nullopt.
std::optional<NoteProperty> note_property(std::string_view line) {
  static constexpr std::string_view kNames[] = {"ORG", "TITLE", "ROLE", "ADR",
                                                "TEL", "EMAIL", "URL",  "BDAY"};
  std::size_t colon = line.find(": ");
  if (colon == std::string_view::npos || colon == 0) return std::nullopt;
  std::string_view head = line.substr(0, colon);
  NoteProperty p;
  std::size_t semi = head.find(';');
  // Without a semicolon semi is npos, and substr then yields the whole head.
  std::string_view name = head.substr(0, semi);
  bool known = false;
  for (auto n : kNames) known = known || n == name;
  if (!known) return std::nullopt;
  if (semi != std::string_view::npos) {
    std::string_view param = head.substr(semi + 1);
    // A size of 5 is "TYPE=" with nothing after it.
    if (param.rfind("TYPE=", 0) != 0 || param.size() == 5) return std::nullopt;
    for (char c : param.substr(5))
      if (!((c >= 'a' && c <= 'z') || c == ',' || c == '-')) return std::nullopt;
    if (name != "TEL" && name != "ADR" && name != "EMAIL") return std::nullopt;
    p.type = std::string(param.substr(5));
  }
  p.name = std::string(name);
  p.value = std::string(line.substr(colon + 2));
  if (text::trim(p.value).empty()) return std::nullopt;
  return p;
}

// A field number below zero means that the table lacks the field; the code below tests for that
// before it uses a number as an index.
Mapping::Mapping(const Store& s) {
  name1_ = s.field("NAME1"), name2_ = s.field("NAME2"), strasse_ = s.field("STRASSE");
  plz_ = s.field("PLZ"), ort_ = s.field("ORT"), lkz_ = s.field("LKZ");
  tel1_ = s.field("TEL1"), tel2_ = s.field("TEL2"), telx_ = s.field("TELX");
  an1_ = s.field("AN1"), an2_ = s.field("AN2"), mailkz_ = s.field("MAILKZ");
  gebdat_ = s.field("GEBDAT"), geschl_ = s.field("GESCHL"), anrflag_ = s.field("ANRFLAG");
  anrede1_ = s.field("ANREDE1"), anrede2_ = s.field("ANREDE2"), anrede3_ = s.field("ANREDE3");
  for (int i = 0; i < 7; ++i) notes_[i] = s.field("NOTIZ" + std::to_string(i + 1));
  if (mailkz_ >= 0)
    mail_width_ =
        static_cast<std::size_t>(s.fields()[static_cast<std::size_t>(mailkz_)].info.width);
  // The width of NOTIZ1 stands for all seven note fields.
  if (notes_[0] >= 0)
    note_width_ =
        static_cast<std::size_t>(s.fields()[static_cast<std::size_t>(notes_[0])].info.width);
}

// Uses c up: its texts are trimmed in place and its lists and field values may be moved out, so
// the caller must not rely on them afterwards.
Incoming Mapping::map(Contact& c) const {
  Incoming in;
  in.line = c.line;
  in.cut = std::move(c.cut);
  in.not_taken = std::move(c.not_taken);
  // Keeps one value for each field: a second call for the same field replaces the first. Blank
  // text is ignored, and text for a field the table lacks is listed as not taken under the name in
  // what.
  auto set = [&](int fi, std::string v, const char* what) {
    if (text::trim(v).empty()) return;
    if (fi < 0) {
      in.not_taken.push_back(what);
      return;
    }
    for (auto& [f, old] : in.values)
      if (f == fi) {
        old = std::move(v);
        return;
      }
    in.values.emplace_back(fi, std::move(v));
  };
  // Tells whether the contact names this field itself. Such a value overwrites a derived one at
  // the end, so places it fills must count as taken from the start.
  auto given = [&](int fi) {
    for (const auto& [f, v] : c.fields)
      if (f == fi && fi >= 0) return true;
    return false;
  };
  auto trim_all = [](std::string& s) { s = text::trim(s); };
  // After this, empty() is enough to tell that one of these texts is blank.
  for (std::string* s : {&c.surname, &c.given, &c.middle, &c.prefix, &c.suffix, &c.display, &c.firm,
                         &c.department, &c.title, &c.role})
    trim_all(*s);

  // Lines for the notes beyond the user's own: (what it is, the line).
  std::vector<std::pair<std::string, std::string>> extra;

  // ---- names, firm, salutation ----
  const bool person = !c.surname.empty() || !c.given.empty();
  const Prefix prefix = split_prefix(c.prefix);
  // A sex stated by the contact goes before one read from the name prefix.
  std::string sex = c.sex.empty() ? prefix.sex : c.sex;
  // A firm's name alone makes a firm, but next to a person's name it is that person's employer,
  // unless the kind or the sex says otherwise.
  const bool firm = c.org_kind || sex == "3" || (!person && !c.firm.empty());
  std::string surname = c.surname;
  if (person) {
    set(name1_, c.surname, "Nachname");
    set(name2_, join(c.given, c.middle), "Vorname");
    if (!c.firm.empty() && !firm)
      extra.emplace_back("ORG", "ORG: " + join(c.firm, c.department, ";"));
  } else if (firm) {
    // A contact marked as a firm may carry its name only as the display name.
    std::string name = !c.firm.empty() ? c.firm : c.display;
    set(name1_, name, "Firma");
    // The firm's name is repeated in the line because a department alone would not fit the ORG
    // form, name first and department after the semicolon.
    if (!c.department.empty()) extra.emplace_back("ORG", "ORG: " + join(name, c.department, ";"));
  } else if (!c.display.empty()) {  // only a display name: the last word is the surname
    std::string name = c.display;
    std::size_t blank = name.rfind(' ');
    // "Eva Maria Muster" gives "Eva Maria" for NAME2 and "Muster" for NAME1. A single word goes to
    // NAME1 alone.
    if (blank != std::string::npos) {
      set(name2_, text::trim(name.substr(0, blank)), "Vorname");
      name = name.substr(blank + 1);
    }
    // c.surname is empty on this path, and the salutation below needs the name.
    surname = name;
    set(name1_, name, "Nachname");
  }
  if (firm) sex = "3";
  if (!sex.empty()) set(geschl_, sex, "Geschlecht");
  if (!c.suffix.empty()) in.not_taken.push_back("Namenszusatz (" + c.suffix + ")");
  if (!prefix.title.empty() && !firm) {
    // A title stays in the salutation: the key "X" keeps the texts as
    // they are, where a digit would derive them anew without it.
    const std::string& t = prefix.title;
    set(anrflag_, "X", "Anrede");
    // With the title "Dr." and the surname "Muster", sex "2" gives "Sehr geehrter Herr Dr.
    // Muster,". Without a known sex the neutral greeting is used and ANREDE1 is not set.
    if (sex == "1") {
      set(anrede1_, "Frau", "Anrede");
      set(anrede2_, "Sehr geehrte Frau " + t + " " + surname + ",", "Anrede");
    } else if (sex == "2") {
      set(anrede1_, "Herrn", "Anrede");
      set(anrede2_, "Sehr geehrter Herr " + t + " " + surname + ",", "Anrede");
    } else {
      set(anrede2_, "Guten Tag " + t + " " + surname + ",", "Anrede");
    }
  }
  if (!c.title.empty()) extra.emplace_back("TITLE", "TITLE: " + c.title);
  if (!c.role.empty()) extra.emplace_back("ROLE", "ROLE: " + c.role);

  // ---- addresses ----
  std::vector<const PostalAddress*> adrs;
  // Blank addresses are dropped first, so that none of them can become the main address or be
  // counted.
  for (const auto& a : c.addresses)
    if (!a.empty()) adrs.push_back(&a);
  // The first address of the preferred type goes into the table, work for a firm and home for a
  // person. If none has that type, index 0 stays and the first address is taken.
  std::size_t main_at = 0;
  const char* first_kind = firm ? "work" : "home";
  for (std::size_t i = 0; i < adrs.size(); ++i)
    if (adrs[i]->type.find(first_kind) != std::string::npos) {
      main_at = i;
      break;
    }
  // Raised before use, so the first address that goes to the notes is called "2. Adresse".
  int further = 1;  // addresses counted from the one in the table
  for (std::size_t i = 0; i < adrs.size(); ++i) {
    const PostalAddress& a = *adrs[i];
    std::string street = text::trim(a.street);
    // A street of several lines must fit one field or one note line.
    for (char& ch : street)
      if (ch == '\n') ch = ' ';
    if (i == main_at) {
      street = join(street, text::trim(a.extended), ", ");
      std::string pobox = text::trim(a.pobox);
      // The post office box shares STRASSE with the street, so it goes there only if street and
      // extended part are both empty; otherwise it is reported.
      if (!pobox.empty()) {
        if (street.empty())
          street = "Postfach " + pobox;
        else
          in.not_taken.push_back("ADR (Postfach " + pobox + ")");
      }
      set(strasse_, street, "Straße");
      set(ort_, text::trim(a.town), "Ort");
      set(plz_, text::trim(a.code), "PLZ");
      set(lkz_, country_code(a.country), "Land");
      if (!text::trim(a.region).empty())
        in.not_taken.push_back("ADR (Region " + text::trim(a.region) + ")");
      continue;
    }
    // The line has five parts, or seven when a box or an extended part leads it. A work address
    // gives, for example, "ADR;TYPE=work: Ring 5;Ulm;;89073;D", where the empty part is the
    // region.
    std::string parts;
    if (!text::trim(a.pobox).empty() || !text::trim(a.extended).empty())
      parts = text::trim(a.pobox) + ";" + text::trim(a.extended) + ";";
    parts += street + ";" + text::trim(a.town) + ";" + text::trim(a.region) + ";" +
             text::trim(a.code) + ";" + text::trim(a.country);
    std::string head = a.type.empty() ? "ADR: " : "ADR;TYPE=" + a.type + ": ";
    extra.emplace_back("ADR (" + std::to_string(++further) + ". Adresse)", head + parts);
  }

  // ---- telephones ----
  int slot_of[2] = {tel1_, tel2_};
  // A number given under TEL1 or TEL2 itself blocks the place. Without this a derived number would
  // be put there and then overwritten without a trace.
  bool slot_used[2] = {given(tel1_), given(tel2_)};
  std::vector<const Typed*> rest;
  std::vector<const Typed*> voice;
  for (const auto& p : c.phones) {
    if (text::trim(p.value).empty()) continue;
    if (p.type.find("telex") != std::string::npos && !given(telx_)) {
      set(telx_, text::trim(p.value), "Telex");
      continue;
    }
    // Fax and pager numbers are held back so that they do not take TEL1 or TEL2, even when these
    // stay free.
    if (p.type.find("fax") != std::string::npos || p.type.find("pager") != std::string::npos)
      rest.push_back(&p);
    else
      voice.push_back(&p);
  }
  std::vector<const Typed*> unplaced;
  // A home number into TEL1, a work number into TEL2; a firm's work
  // numbers into TEL1 and TEL2.
  for (const Typed* p : voice) {
    // This first pass places only numbers whose type asks for a place. With an untyped, a home and
    // a work number of a person, in this order, home gets TEL1, work gets TEL2 and the untyped one
    // is left over; a single pass would have given it TEL1.
    int want = -1;
    if (firm && p->type.find("work") != std::string::npos)
      want = !slot_used[0] ? 0 : !slot_used[1] ? 1 : -1;
    else if (p->type.find("home") != std::string::npos)
      want = !slot_used[0] ? 0 : -1;
    else if (p->type.find("work") != std::string::npos)
      want = !slot_used[1] ? 1 : -1;
    if (want >= 0) {
      set(slot_of[want], text::trim(p->value), "Telefon");
      slot_used[want] = true;
    } else {
      unplaced.push_back(p);
    }
  }
  std::vector<const Typed*> over;  // numbers to talk to first, then fax and pager
  // The second pass fills places still free in the order of the file, whatever the type.
  for (const Typed* p : unplaced) {
    int want = !slot_used[0] ? 0 : !slot_used[1] ? 1 : -1;
    if (want >= 0) {
      set(slot_of[want], text::trim(p->value), "Telefon");
      slot_used[want] = true;
    } else {
      over.push_back(p);
    }
  }
  over.insert(over.end(), rest.begin(), rest.end());
  for (const Typed* p : over) {
    std::string head = p->type.empty() ? "TEL: " : "TEL;TYPE=" + p->type + ": ";
    extra.emplace_back("TEL (" + text::trim(p->value) + ")", head + text::trim(p->value));
  }

  // ---- e-mail: the first that fits MAILKZ, the others whole in notes ----
  bool mail_used = given(mailkz_);
  for (const auto& e : c.emails) {
    std::string m = text::trim(e.value);
    if (m.empty()) continue;
    // The width is measured in CP437, as the field stores it. An address that is too long is
    // passed over whole, since a shortened one would reach nobody, and a later one may still fit.
    if (!mail_used && mailkz_ >= 0 && width_of(m) <= mail_width_) {
      set(mailkz_, m, "E-Mail");
      mail_used = true;
      continue;
    }
    extra.emplace_back("EMAIL (" + m + ")", "EMAIL: " + m);
  }
  for (const auto& u : c.urls)
    if (!text::trim(u).empty())
      extra.emplace_back("URL (" + text::trim(u) + ")", "URL: " + text::trim(u));

  // ---- birthday, by the birth rule ----
  std::string bday = text::trim(c.birthday);
  // Separate year, month and day columns go before a birthday in one piece. 3, 5 and 1960 become
  // "3.5.1960", and without the year "3.5.".
  if (!c.birth_year.empty() || !c.birth_month.empty() || !c.birth_day.empty()) {
    std::string y = text::trim(c.birth_year), m = text::trim(c.birth_month),
                d = text::trim(c.birth_day);
    if (!m.empty() && !d.empty())
      bday = y.empty() ? d + "." + m + "." : d + "." + m + "." + y;
    else if (!y.empty() || !m.empty() || !d.empty())
      in.not_taken.push_back("Geburtstag (" + join(join(d, m, "."), y, ".") + ")");
  }
  // When GEBDAT is given by name the derived date is not even parsed, so a bad one is not reported
  // either.
  if (!bday.empty() && !given(gebdat_)) {
    ParsedDate p = parse_date(bday, DateKind::Birth);
    if (p.kind == ParsedDate::Full) {
      set(gebdat_, p.dbf8.substr(0, 4) + "-" + p.dbf8.substr(4, 2) + "-" + p.dbf8.substr(6, 2),
          "Geburtstag");
    } else if (p.kind == ParsedDate::NoYear) {
      // A day without a year cannot fill GEBDAT and becomes a note: 3 May is written as "--0503".
      char md[16];
      std::snprintf(md, sizeof md, "--%02d%02d", p.month, p.day);
      extra.emplace_back("BDAY (" + bday + ")", std::string("BDAY: ") + md);
    } else if (p.kind == ParsedDate::Bad) {
      in.not_taken.push_back("Geburtstag (\"" + bday.substr(0, 40) + "\")");
    }
  }

  // ---- notes: who answers at each number, the user's lines, then the rest ----
  std::vector<std::string> lines;
  if (!c.notes.empty()) {
    std::size_t start = 0;
    for (std::size_t i = 0; i <= c.notes.size(); ++i) {
      if (i < c.notes.size() && c.notes[i] != '\n') continue;
      std::string l = c.notes.substr(start, i - start);
      start = i + 1;
      bool who = false;
      // A line such as "Ansprech Telefon1 (123): Frau Muster" puts "Frau Muster" into AN1 and is
      // taken out of the notes. The 3 added to close skips the "): ".
      for (int k = 1; k <= 2 && !who; ++k) {
        std::string head = "Ansprech Telefon" + std::to_string(k) + " (";
        std::size_t close = l.find("): ");
        if (l.rfind(head, 0) == 0 && close != std::string::npos) {
          set(k == 1 ? an1_ : an2_, l.substr(close + 3), "Ansprechpartner");
          who = true;
        }
      }
      if (!who) lines.push_back(l);
    }
    while (!lines.empty() && text::trim(lines.back()).empty()) lines.pop_back();
    std::string kept;
    for (std::size_t i = 0; i < lines.size(); ++i) kept += (i ? "\n" : "") + lines[i];
    // note_lines() returns one empty line for an empty text, and that line would use up a note
    // field, so empty notes are handled here.
    lines = kept.empty() ? std::vector<std::string>{} : note_lines(kept, note_width_);
  }
  std::size_t used = 0;
  for (const auto& l : lines) {
    if (used < 7) {
      set(notes_[used], l, "Notiz");
      // Counted for a blank line as well, although set() stores nothing for it: the gap between
      // the user's paragraphs stays.
      ++used;
    } else if (!text::trim(l).empty()) {
      // One mark is enough however many lines are left over; blank ones beyond the seventh are no
      // loss and set no mark.
      in.cut.push_back("NOTE");
      break;
    }
  }
  // An extra line is stored whole or not at all, since half a number or address would mislead. One
  // that is too wide uses no field, so a shorter one after it may still be stored.
  for (const auto& [what, l] : extra) {
    if (used < 7 && notes_[used] >= 0 && width_of(l) <= note_width_) {
      set(notes_[used], l, "Notiz");
      ++used;
    } else {
      in.not_taken.push_back(what);
    }
  }

  // Fields given under their own name last: they hold over what was derived.
  for (auto& [fi, v] : c.fields) {
    // No test for blank text here: an empty value given by name also replaces a derived one. If a
    // field is given twice, the later value holds.
    bool replaced = false;
    for (auto& [f, old] : in.values)
      if (f == fi) {
        old = v;
        replaced = true;
      }
    if (!replaced) in.values.emplace_back(fi, std::move(v));
  }
  return in;
}

// Breaks each line of the text at blanks so that no piece is longer than width characters: with
// width 8, "Bitte nach 18 Uhr" becomes "Bitte", "nach 18" and "Uhr". Empty lines are kept. The
// width must be at least 1, or a round would take nothing off the line.
std::vector<std::string> note_lines(const std::string& all, std::size_t width) {
  std::vector<std::string> out;
  std::size_t start = 0;
  for (;;) {
    const std::size_t nl = all.find('\n', start);
    std::string line = all.substr(start, nl == std::string::npos ? std::string::npos : nl - start);
    for (;;) {
      std::size_t chars = 0, cut = line.size();  // width counted in characters
      // UTF-8 continuation bytes are not counted, so cut lands on the first byte of a character
      // and does not split one.
      for (std::size_t k = 0; k < line.size(); ++k)
        if ((static_cast<unsigned char>(line[k]) & 0xC0) != 0x80 && chars++ == width) {
          cut = k;
          break;
        }
      if (cut == line.size()) {
        out.push_back(line);
        break;
      }
      // The search includes position cut, so a word that ends exactly at the width stays whole. A
      // blank at position 0 is not used, as it would take nothing; a word longer than the width is
      // cut hard.
      std::size_t blank = line.rfind(' ', cut);
      std::size_t take = blank != std::string::npos && blank > 0 ? blank : cut;
      out.push_back(text::trim_right(line.substr(0, take)));
      line.erase(0, take);
      // The blank at the break belongs to neither piece; further blanks after it are kept.
      if (!line.empty() && line[0] == ' ') line.erase(0, 1);
    }
    if (nl == std::string::npos) break;
    start = nl + 1;
  }
  return out;
}

}  // namespace kw::exchange
