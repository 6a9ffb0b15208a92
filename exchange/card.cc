/*
 * Reads vCard bytes into table field values and writes changed values back without disturbing the
 * rest of the card. parse_card splits the bytes into lines that keep both their raw bytes and
 * their unfolded text, and locate then decides which line stands for which field. read_card_fields
 * and updated_card both go through locate, so a value is read from the same line it is later
 * written to. field_properties alone turns values into properties; updated_card puts its results
 * in the lines of changed fields and copies the others raw. new_card is the same update run on an
 * empty skeleton. Check the parsed card's error before handing it to updated_card.
 */
#include "exchange/card.h"

#include <optional>

#include "exchange/codec.h"
#include "exchange/fields.h"

namespace kw::exchange {
namespace {

bool is_note(std::string_view f) { return f.size() == 6 && f.substr(0, 5) == "NOTIZ"; }
bool in_n(std::string_view f) { return f == "NAME1" || f == "NAME2"; }
bool in_adr(std::string_view f) { return f == "STRASSE" || f == "ORT" || f == "PLZ" || f == "LKZ"; }
bool telex(const VProperty& p) {
  return p.has_type("x-telex") || p.has_type("telex") || p.has_type("tlx");
}
// Fields with a fixed place on the card, or none at all: IDNR is listed so that it is not written
// as an X- property. A field not named here, GESCHL for one, travels as X-KONTAKTWART-<field>.
bool own_property(std::string_view f) {
  return in_n(f) || in_adr(f) || is_note(f) || f == "TEL1" || f == "TEL2" || f == "TELX" ||
         f == "MAILKZ" || f == "GEBDAT" || f == "ADRART" || f == "IDNR";
}
// Zero-based position among the seven parts of ADR. What is not one of the first three falls
// through to 6, the place of LKZ, so ask in_adr first.
int adr_part(std::string_view f) {
  return f == "STRASSE" ? 2 : f == "ORT" ? 3 : f == "PLZ" ? 5 : 6;
}

// Where each of the table's properties stands on a card: line indexes, -1
// for none.
struct Slots {
  int n = -1, fn = -1, adr = -1, tel1 = -1, tel2 = -1, telx = -1, email = -1, bday = -1, note = -1,
      categories = -1;
  std::map<std::string, int> x;  // X-KONTAKTWART-<field> by field
  // Index of the END line; updated_card puts new lines in front of it.
  int end = -1;
};

// The first line of a kind wins and later ones stay unclaimed, so an update copies them unchanged.
// Telephone numbers go by order and not by their home or work type: the first that is no telex is
// TEL1, the second TEL2, a third belongs to no field. The telex test has to come before the other
// TEL branches, or a telex line would take one of their slots.
Slots locate(const ParsedCard& c) {
  Slots s;
  for (std::size_t i = 0; i < c.lines.size(); ++i) {
    const VProperty& p = c.lines[i].prop;
    const int at = static_cast<int>(i);
    auto first = [&](int& slot) {
      if (slot < 0) slot = at;
    };
    if (p.name == "N")
      first(s.n);
    else if (p.name == "FN")
      first(s.fn);
    else if (p.name == "ADR")
      first(s.adr);
    else if (p.name == "TEL" && telex(p))
      first(s.telx);
    else if (p.name == "TEL" && s.tel1 < 0)
      s.tel1 = at;
    else if (p.name == "TEL")
      first(s.tel2);
    else if (p.name == "EMAIL")
      first(s.email);
    else if (p.name == "BDAY")
      first(s.bday);
    else if (p.name == "NOTE")
      first(s.note);
    else if (p.name == "CATEGORIES")
      first(s.categories);
    else if (p.name.rfind("X-KONTAKTWART-", 0) == 0)
      s.x.emplace(p.name.substr(14), at);
    else if (p.name == "END")
      s.end = at;
  }
  return s;
}

// A property's value as UTF-8 text, still escaped.
std::optional<std::string> utf8_value(const ParsedCard& c, const VProperty& p) {
  std::string bytes;
  // A value whose transfer encoding cannot be undone counts as no value.
  if (!decode_transfer(p, bytes)) return std::nullopt;
  std::string charset = p.param("CHARSET");
  std::optional<std::string> v = to_utf8(bytes, charset);
  // Second try for 2.1 cards that name no character set and whose bytes did not convert the first
  // time. A card that does name one is taken at its word.
  if (!v && charset.empty() && c.version == "2.1") v = to_utf8(bytes, "windows-1252");
  return v;
}

std::string head_of(const CardLine& l) {
  // up to the first ':' outside quotes
  bool quoted = false;
  // The quotes matter because a parameter may hold a colon: ADR;LABEL="a:b":;;Weg 1 has the head
  // ADR;LABEL="a:b". A line without such a colon is all head.
  for (std::size_t i = 0; i < l.unfolded.size(); ++i) {
    if (l.unfolded[i] == '"')
      quoted = !quoted;
    else if (l.unfolded[i] == ':' && !quoted)
      return l.unfolded.substr(0, i);
  }
  return l.unfolded;
}

// The head of a line about to get a plain UTF-8 value: its encoding and
// character set parameters no longer hold.
std::string plain_head(const CardLine& l) {
  if (l.prop.param("ENCODING").empty() && l.prop.param("CHARSET").empty()) return head_of(l);
  std::string h = head_of(l), out;
  bool quoted = false;
  std::size_t start = 0;
  // Runs one step past the end so that the last parameter, which no ';' follows, is handled too.
  for (std::size_t i = 0; i <= h.size(); ++i) {
    if (i < h.size() && h[i] == '"') quoted = !quoted;
    if (i == h.size() || (h[i] == ';' && !quoted)) {
      std::string part = h.substr(start, i - start);
      std::string u = part;
      for (char& ch : u)
        if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 32);
      // The part at start 0 is the property name and stays whatever it is called. The bare words
      // are the short form without ENCODING=. Example:
      // NOTE;ENCODING=QUOTED-PRINTABLE;CHARSET=UTF-8;X=1 becomes NOTE;X=1.
      bool drop = start > 0 && (u.rfind("ENCODING=", 0) == 0 || u.rfind("CHARSET=", 0) == 0 ||
                                u == "QUOTED-PRINTABLE" || u == "BASE64" || u == "8BIT");
      if (!drop) out += (out.empty() ? "" : ";") + part;
      start = i + 1;
    }
  }
  return out;
}

// The parts go through append_vcard_text one by one and the separators do not, so a ';' between
// parts stays a separator. Empty parts keep their place: Meier, Ute and three empty ones give
// Meier;Ute;;;
std::string joined(const std::vector<std::string>& parts) {
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i) out += ';';
    append_vcard_text(out, parts[i]);
  }
  return out;
}

// A field that is missing and one that is empty look the same to the callers.
std::string get(const CardFields& f, const std::string& name) {
  auto it = f.find(name);
  return it == f.end() ? std::string() : it->second;
}

// Meier and Ute give "Ute Meier"; if one of them is empty the other stands alone, without a stray
// blank. A firm shows NAME1 only, whatever NAME2 holds.
std::string full_name(const std::string& name1, const std::string& name2, bool firm) {
  return firm || name2.empty() ? name1 : name1.empty() ? name2 : name2 + " " + name1;
}

std::string bday_value(const std::string& shown, std::string_view version) {
  std::string d;
  if (!parse_date(shown, d) || d == "        ") return {};
  return version == "4.0" ? d : d.substr(0, 4) + "-" + d.substr(4, 2) + "-" + d.substr(6, 2);
}

}  // namespace

// FN and N are in the result whatever the values are, and updated_card relies on finding N. Any
// other property is left out when it has no content, which updated_card takes as the order to
// remove its line.
std::vector<FieldProperty> field_properties(const CardFields& values, std::string_view version) {
  std::vector<FieldProperty> out;
  auto add = [&](std::string field, std::string head, std::vector<std::string> parts) {
    out.push_back({std::move(field), std::move(head), std::move(parts)});
  };
  // GESCHL "3" marks a firm; it decides both the form of FN and the types of the telephone
  // numbers.
  const bool firm = get(values, "GESCHL") == "3";
  const std::string name1 = get(values, "NAME1"), name2 = get(values, "NAME2");
  add("FN", "FN", {full_name(name1, name2, firm)});
  add("N", "N", {name1, name2, "", "", ""});
  std::vector<std::string> adr(7);
  bool any_adr = false;
  for (const char* f : {"STRASSE", "ORT", "PLZ", "LKZ"}) {
    adr[static_cast<std::size_t>(adr_part(f))] = get(values, f);
    any_adr = any_adr || !get(values, f).empty();
  }
  if (any_adr) add("ADR", "ADR", std::move(adr));
  // Typed so that a program with one slot per kind keeps both: a person's
  // first number at home, the second at work; a firm's first at work, its
  // second without a kind (abook keeps one work number only).
  struct Simple {
    const char* field;
    const char* head;
  };
  for (const Simple& one : {Simple{"TEL1", firm ? "TEL;TYPE=work" : "TEL;TYPE=home"},
                            Simple{"TEL2", firm ? "TEL" : "TEL;TYPE=work"},
                            Simple{"TELX", "TEL;TYPE=x-telex"}, Simple{"MAILKZ", "EMAIL"}}) {
    std::string v = get(values, one.field);
    if (!v.empty()) add(one.field, one.head, {std::move(v)});
  }
  if (std::string d = bday_value(get(values, "GEBDAT"), version); !d.empty())
    add("GEBDAT", "BDAY", {std::move(d)});
  std::vector<std::string> lines;
  // Empty lines at the end are dropped, those in between stay, so that line k is still NOTIZk when
  // read back: "a" in NOTIZ1 and "b" in NOTIZ3 give "a", an empty line, "b".
  for (int k = 1; k <= 7; ++k) lines.push_back(get(values, "NOTIZ" + std::to_string(k)));
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  std::string all;
  for (std::size_t i = 0; i < lines.size(); ++i) all += (i ? "\n" : "") + lines[i];
  if (!all.empty()) add("NOTE", "NOTE", {std::move(all)});
  if (std::string v = get(values, "ADRART"); !v.empty())
    add("ADRART", "CATEGORIES", {std::move(v)});
  for (const auto& [f, v] : values)
    if (!own_property(f) && !v.empty()) add(f, "X-KONTAKTWART-" + f, {v});
  return out;
}

std::string property_value(const FieldProperty& p) { return joined(p.parts); }

// Text before BEGIN:VCARD is skipped and reading stops at the first END:VCARD. Failures are
// reported through error, not thrown.
ParsedCard parse_card(std::string_view bytes) {
  ParsedCard c;
  // physical lines with their ends
  std::vector<std::string_view> phys;
  for (std::size_t start = 0; start < bytes.size();) {
    std::size_t nl = bytes.find('\n', start);
    std::size_t end = nl == std::string_view::npos ? bytes.size() : nl + 1;
    phys.push_back(bytes.substr(start, end - start));
    start = end;
  }
  auto body = [](std::string_view l) {
    while (!l.empty() && (l.back() == '\n' || l.back() == '\r')) l.remove_suffix(1);
    return l;
  };
  bool in_card = false, ended = false;
  for (std::size_t i = 0; i < phys.size() && !ended;) {
    CardLine line;
    line.raw.assign(phys[i]);
    line.unfolded.assign(body(phys[i]));
    ++i;
    bool qp = false;
    {
      VProperty p;
      // The encoding has to be known before the continuation lines are joined, so the first
      // physical line is parsed once just for that.
      if (parse_vcard_line(line.unfolded, p)) qp = p.param("ENCODING") == "QUOTED-PRINTABLE";
    }
    while (i < phys.size()) {
      std::string_view next = body(phys[i]);
      // In quoted-printable a '=' at the end continues the line, and the next one is taken whole,
      // since a blank at its start is text. Hence this test comes before the one for folding,
      // which drops one leading blank or tab.
      if (qp && !line.unfolded.empty() && line.unfolded.back() == '=') {
        line.unfolded.pop_back();
        line.unfolded.append(next);
      } else if (!next.empty() && (next[0] == ' ' || next[0] == '\t')) {
        line.unfolded.append(next.substr(1));
      } else {
        break;
      }
      // Line ends and folds stay in raw, so a line nobody changes goes out byte for byte as it
      // came.
      line.raw.append(phys[i]);
      ++i;
    }
    // An upper-case copy without trailing blanks, used just to recognise BEGIN, END and empty
    // lines; the stored line keeps its spelling.
    std::string t = line.unfolded;
    for (char& ch : t)
      if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 32);
    while (!t.empty() && (t.back() == ' ' || t.back() == '\t')) t.pop_back();
    if (!in_card) {
      if (t != "BEGIN:VCARD") continue;
      in_card = true;
    } else if (t == "END:VCARD") {
      ended = true;
      // This line does not go through parse_vcard_line, so it gets by hand the name locate looks
      // for.
      line.prop.name = "END";
    } else if (t.empty()) {
      // a blank line inside the card, kept as it is
    } else if (!parse_vcard_line(line.unfolded, line.prop)) {
      // A line that cannot be parsed is kept without a name: locate passes over it and an update
      // writes it back.
      line.prop.name.clear();
    }
    if (line.prop.name == "VERSION") c.version = line.prop.value;
    if (line.prop.name == "UID") c.uid = unescape(line.prop.value);
    c.lines.push_back(std::move(line));
  }
  if (!in_card)
    c.error = "keine vCard (BEGIN:VCARD fehlt)";
  else if (!ended)
    c.error = "END:VCARD fehlt";
  else if (c.version != "2.1" && c.version != "3.0" && c.version != "4.0")
    c.error = "unbekannte vCard-Version \"" + c.version.substr(0, 20) + "\"";
  // Past this point both BEGIN and END were seen, so the list is not empty and its last line is
  // END.
  if (!c.error.empty()) return c;
  // the END line's own line end must be there for a line added before it
  CardLine& last = c.lines.back();
  if (last.raw.empty() || last.raw.back() != '\n') last.raw += "\r\n";
  return c;
}

// A field whose property is not on the card is missing from the result; a part left empty in an N
// or ADR that is there comes back as an empty string. Callers can thus tell "not stated" from
// "stated as empty". A card with an error gives no fields.
CardFields read_card_fields(const ParsedCard& c, const std::vector<std::string>& fields) {
  CardFields out;
  if (!c.error.empty()) return out;
  const Slots s = locate(c);
  auto value = [&](int at) -> std::optional<std::string> {
    if (at < 0) return std::nullopt;
    return utf8_value(c, c.lines[static_cast<std::size_t>(at)].prop);
  };
  std::vector<std::string> n, adr, notes;
  if (auto v = value(s.n)) n = split_value(*v, ';');
  if (auto v = value(s.adr)) adr = split_value(*v, ';');
  if (auto v = value(s.note)) {
    // Unescaping comes first, as it turns the escaped line breaks into the real ones the loop
    // splits at.
    std::string all = unescape(*v);
    std::size_t start = 0;
    for (std::size_t i = 0; i <= all.size(); ++i)
      if (i == all.size() || all[i] == '\n') {
        notes.push_back(all.substr(start, i - start));
        start = i + 1;
      }
  }
  for (const std::string& f : fields) {
    std::string v;
    bool have = false;
    auto set = [&](std::string x) {
      v = std::move(x);
      have = true;
    };
    if (f == "IDNR") continue;
    if (in_n(f)) {
      std::size_t part = f == "NAME1" ? 0 : 1;
      if (s.n >= 0) set(part < n.size() ? n[part] : std::string());
    } else if (in_adr(f)) {
      std::size_t part = static_cast<std::size_t>(adr_part(f));
      if (s.adr >= 0) set(part < adr.size() ? adr[part] : std::string());
    } else if (is_note(f)) {
      std::size_t k = static_cast<std::size_t>(f[5] - '1');
      if (s.note >= 0) {
        set(k < notes.size() ? notes[k] : std::string());
        // lines past the seventh held with it, so that the cut is seen
        for (std::size_t more = 7; k == 6 && more < notes.size(); ++more) v += " " + notes[more];
      }
    } else if (f == "TEL1" || f == "TEL2" || f == "TELX" || f == "MAILKZ") {
      int at = f == "TEL1" ? s.tel1 : f == "TEL2" ? s.tel2 : f == "TELX" ? s.telx : s.email;
      if (auto t = value(at)) {
        set(unescape(*t));
        // The number or address may be written as a URI; the table holds it without the scheme.
        if (v.rfind("tel:", 0) == 0) v.erase(0, 4);
        if (v.rfind("mailto:", 0) == 0) v.erase(0, 7);
      }
    } else if (f == "GEBDAT") {
      // A date that cannot be parsed is passed on as the card has it instead of being dropped.
      if (auto t = value(s.bday)) {
        std::string d, raw = unescape(*t);
        set(parse_date(raw, d) ? shown_date(d) : raw);
      }
    } else if (f == "ADRART") {
      if (auto t = value(s.categories)) set(unescape(*t));
    } else if (auto it = s.x.find(f); it != s.x.end()) {
      if (auto t = value(it->second)) set(unescape(*t));
    }
    if (have) out[f] = v;
  }
  return out;
}

// Only fields named in changed are touched; a differing value in values alone has no effect, apart
// from GESCHL, which is consulted for the form of names and numbers. The edits are first collected
// by line index and then written in one pass, so the indexes from locate stay valid throughout.
std::string updated_card(const ParsedCard& c, const CardFields& values,
                         const std::set<std::string>& changed) {
  const Slots s = locate(c);
  // new text per line index ("" removes the line), and lines added before END
  std::map<int, std::string> replaced;
  std::string added;
  // With a line on the card, keep replaces its value but retains its own head, such as a type the
  // card gave it, and without keep the line is removed. With no line, keep adds one under the
  // default head and otherwise nothing happens.
  auto put = [&](int at, const std::string& default_head, const std::string& value, bool keep) {
    if (at >= 0) {
      const CardLine& l = c.lines[static_cast<std::size_t>(at)];
      std::string out;
      if (keep) append_vcard_line(out, plain_head(l) + ":" + value);
      replaced[at] = out;
    } else if (keep) {
      append_vcard_line(added, default_head + ":" + value);
    }
  };
  auto text = [](const std::string& v) {
    std::string out;
    append_vcard_text(out, v);
    return out;
  };
  // Filled up to at least n parts so that the callers can index them; parts beyond n are kept.
  auto old_parts = [&](int at, std::size_t n) {
    std::vector<std::string> parts;
    if (at >= 0)
      if (auto v = utf8_value(c, c.lines[static_cast<std::size_t>(at)].prop))
        parts = split_value(*v, ';');
    parts.resize(std::max(parts.size(), n));
    return parts;
  };
  auto any = [&](auto pred) {
    for (const auto& f : changed)
      if (pred(f)) return true;
    return false;
  };

  // The new values as the one writer gives them; the table's parts of N
  // and ADR put into the card's own, the rest of those kept.
  const std::vector<FieldProperty> props = field_properties(values, c.version);
  auto prop = [&](std::string_view field) -> const FieldProperty* {
    for (const auto& p : props)
      if (p.field == field) return &p;
    return nullptr;
  };
  // Without a property the line goes, and the head passed in is not used; that is why the callers
  // may pass "".
  auto whole = [&](const std::string& field, int at, const std::string& head) {
    const FieldProperty* p = prop(field);
    put(at, p ? p->head : head, p ? property_value(*p) : std::string(), p != nullptr);
  };

  // FN is made from both names, so a change to either rewrites FN and N. The unchanged name comes
  // from the card: with Meier;Ute;;; and NAME2 changed to Eva, N becomes Meier;Eva;;; and FN "Eva
  // Meier".
  if (any([](const std::string& f) { return in_n(f); })) {
    std::vector<std::string> n = old_parts(s.n, 5);
    const FieldProperty& fresh = *prop("N");
    if (changed.count("NAME1")) n[0] = fresh.parts[0];
    if (changed.count("NAME2")) n[1] = fresh.parts[1];
    put(s.fn, "FN", text(full_name(n[0], n[1], get(values, "GESCHL") == "3")), true);
    put(s.n, "N", joined(n), true);
  }
  if (any([](const std::string& f) { return in_adr(f); })) {
    std::vector<std::string> adr = old_parts(s.adr, 7);
    const FieldProperty* fresh = prop("ADR");
    for (const char* f : {"STRASSE", "ORT", "PLZ", "LKZ"}) {
      const std::size_t part = static_cast<std::size_t>(adr_part(f));
      // There is no fresh ADR when all four address fields are empty; the changed part is then
      // cleared.
      if (changed.count(f)) adr[part] = fresh ? fresh->parts[part] : std::string();
    }
    bool empty = true;
    // The line is dropped only when every part is empty, including those the table has no field
    // for, such as the region.
    for (const auto& p : adr) empty = empty && p.empty();
    put(s.adr, "ADR", joined(adr), !empty);
  }
  struct Simple {
    const char* field;
    int at;
  };
  // Added lines come out in this order, and locate tells TEL1 from TEL2 by order alone, so TEL1
  // has to stay ahead of TEL2.
  for (const Simple& one :
       {Simple{"TEL1", s.tel1}, Simple{"TEL2", s.tel2}, Simple{"TELX", s.telx},
        Simple{"MAILKZ", s.email}, Simple{"ADRART", s.categories}, Simple{"GEBDAT", s.bday}})
    if (changed.count(one.field)) whole(one.field, one.at, "");
  if (any([](const std::string& f) { return is_note(f); })) whole("NOTE", s.note, "");
  for (const auto& f : changed) {
    if (own_property(f)) continue;
    auto it = s.x.find(f);
    whole(f, it == s.x.end() ? -1 : it->second, "");
  }

  std::string out;
  for (std::size_t i = 0; i < c.lines.size(); ++i) {
    const int at = static_cast<int>(i);
    // Before END is written, so that the new lines fall inside the card.
    if (at == s.end) out += added;
    if (auto r = replaced.find(at); r != replaced.end())
      out += r->second;
    else
      out += c.lines[i].raw;
  }
  return out;
}

std::string new_card(const CardFields& values, std::string_view uid) {
  std::string skeleton = "BEGIN:VCARD\r\nVERSION:3.0\r\n";
  std::string u = "UID:";
  append_vcard_text(u, uid);
  append_vcard_line(skeleton, u);
  skeleton += "END:VCARD\r\n";
  std::set<std::string> all;
  // Every field counts as changed; empty ones add no line, since the skeleton has none to replace.
  for (const auto& [f, v] : values) all.insert(f);
  all.insert("NAME1");  // N and FN are never missing
  return updated_card(parse_card(skeleton), values, all);
}

}  // namespace kw::exchange
