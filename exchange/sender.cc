/*
 * Turns a mail's header into one new address in the table. The header is cut off at its first
 * blank line, the From: line is split into name and e-mail, and encoded words in the name are
 * decoded to UTF-8. The table is then searched for that e-mail, and only when no live record has
 * it is a one-card vCard built in memory and given to the ordinary import. The lookup has to
 * follow hold_tables, which throws while the tables are in use. After the import the same lookup
 * runs again to print the new record.
 */
#include "exchange/sender.h"

#include <cstring>
#include <vector>

#include "exchange/import.h"
#include "exchange/people.h"
#include "exchange/store.h"
#include "runtime/table/table_error.h"
#include "runtime/text/text.h"

namespace kw::exchange {
namespace {

// Changes only A to Z, so UTF-8 bytes from 0x80 up pass through unchanged and no locale plays a
// part.
std::string lower_ascii(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

std::string trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
    s.remove_suffix(1);
  // The result is a copy, so a caller may assign it back to the string it came from, as unquote
  // does.
  return std::string(s);
}

// Bytes of a one-byte character set as UTF-8 (ISO-8859-1; Windows-1252's
// few extra characters in 0x80..0x9F as well).
std::string latin_to_utf8(std::string_view s, bool windows) {
  static const char32_t k1252[32] = {
      0x20AC, 0xFFFD, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
      0x2039, 0x0152, 0xFFFD, 0x017D, 0xFFFD, 0xFFFD, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
      0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0xFFFD, 0x017E, 0x0178};
  std::string out;
  // The bytes are read unsigned; a signed char from 0x80 up would be negative and miss the range
  // test that guards the table index.
  for (unsigned char c : s) {
    char32_t u = c;
    if (windows && c >= 0x80 && c < 0xA0) u = k1252[c - 0x80];
    text::append_utf8(out, u);
  }
  return out;
}

int hex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// False on a character outside the alphabet, blanks included; out may then hold part of the text,
// and decode_words discards it. The first '=' ends the data.
bool base64(std::string_view in, std::string& out) {
  int bits = 0, acc = 0;
  for (char c : in) {
    int v;
    if (c >= 'A' && c <= 'Z')
      v = c - 'A';
    else if (c >= 'a' && c <= 'z')
      v = c - 'a' + 26;
    else if (c >= '0' && c <= '9')
      v = c - '0' + 52;
    else if (c == '+')
      v = 62;
    else if (c == '/')
      v = 63;
    else if (c == '=')
      break;
    else
      return false;
    acc = (acc << 6) | v;
    bits += 6;
    // A byte is ready as soon as 8 bits are waiting. "TW" gives 19 and 22: 12 bits with the value
    // 1238, shifted right by 4 is 77, 'M'; the 4 bits left over go into the next byte.
    if (bits >= 8) {
      bits -= 8;
      out += static_cast<char>((acc >> bits) & 0xFF);
    }
  }
  return true;
}

// "=?charset?B|Q?text?=" words decoded (blanks between two of them
// dropped); everything else kept.
std::string decode_words(std::string_view s) {
  std::string out;
  bool last_encoded = false;
  std::string pending_blank;
  std::size_t i = 0;
  while (i < s.size()) {
    if (s.compare(i, 2, "=?") == 0) {
      std::size_t q1 = s.find('?', i + 2);
      std::size_t q2 = q1 == std::string_view::npos ? q1 : s.find('?', q1 + 1);
      // The search starts behind the third '?': in "=?utf-8?Q?=C3=BC?=" that '?' and the '=' after
      // it would otherwise pass for the closing "?=". A separator not found is handed on as npos,
      // so one test of end covers all three.
      std::size_t end = q2 == std::string_view::npos ? q2 : s.find("?=", q2 + 1);
      // The encoding must be exactly one letter, so its two question marks stand two apart.
      if (end != std::string_view::npos && q2 == q1 + 2) {
        std::string charset = lower_ascii(std::string(s.substr(i + 2, q1 - i - 2)));
        // Setting bit 0x20 makes the letter lower case, so 'B' and 'b' are treated alike.
        const char enc = static_cast<char>(s[q1 + 1] | 0x20);
        std::string_view body = s.substr(q2 + 1, end - q2 - 1);
        std::string bytes;
        bool ok = true;
        if (enc == 'b') {
          ok = base64(body, bytes);
        } else if (enc == 'q') {
          for (std::size_t k = 0; k < body.size(); ++k) {
            if (body[k] == '_') {
              bytes += ' ';
            } else if (body[k] == '=' && k + 2 < body.size() + 0 && hex(body[k + 1]) >= 0 &&
                       hex(body[k + 2]) >= 0) {
              // "=C3" becomes 12 * 16 + 3 = 195, one byte of the word's character set; the
              // conversion to UTF-8 waits until the whole word is decoded.
              bytes += static_cast<char>(hex(body[k + 1]) * 16 + hex(body[k + 2]));
              k += 2;
            } else {
              bytes += body[k];
            }
          }
        } else {
          ok = false;
        }
        if (ok) {
          // Blanks are held back until it is known what follows them. Between two encoded words
          // they are dropped, after plain text they are written: "=?utf-8?Q?A?= =?utf-8?Q?B?="
          // gives "AB".
          if (!last_encoded) out += pending_blank;
          pending_blank.clear();
          if (charset == "utf-8" || charset == "us-ascii")
            out += bytes;
          else
            out += latin_to_utf8(bytes, charset == "windows-1252" || charset == "cp1252");
          last_encoded = true;
          i = end + 2;
          continue;
        }
      }
    }
    if (s[i] == ' ' || s[i] == '\t') {
      pending_blank += ' ';
      ++i;
      continue;
    }
    // Also reached by a word that could not be decoded: its '=' is copied as plain text and the
    // scan goes on one character later, so the word stays as written.
    out += pending_blank;
    pending_blank.clear();
    out += s[i++];
    last_encoded = false;
  }
  return out;
}

std::string unquote(std::string s) {
  s = trim(s);
  if (s.size() >= 2 && s.front() == '"' && s.back() == '"') {
    std::string out;
    for (std::size_t i = 1; i + 1 < s.size(); ++i) {
      // A backslash stands for the character after it. The limit of i + 2 keeps a backslash right
      // before the closing quote from pulling that quote into the name.
      if (s[i] == '\\' && i + 2 < s.size()) ++i;
      out += s[i];
    }
    return out;
  }
  return s;
}

// Escapes the characters that separate vCard values, so "Müller, Hans" becomes "Müller\, Hans".
// Line breaks are dropped because a decoded name may contain them and one would end the property
// line early.
std::string vcard_escaped(std::string_view s) {
  std::string out;
  for (char c : s) {
    if (c == '\\' || c == ',' || c == ';') out += '\\';
    if (c == '\r' || c == '\n') continue;
    out += c;
  }
  return out;
}

}  // namespace

// s is written only on success. Only the first From: line with text counts.
bool parse_sender(std::string_view head, Sender& s) {
  // The From: line with its folded continuation lines.
  std::string from;
  bool in_from = false;
  std::size_t at = 0;
  while (at < head.size()) {
    std::size_t nl = head.find('\n', at);
    std::string_view line = head.substr(at, nl == std::string_view::npos ? nl : nl - at);
    at = nl == std::string_view::npos ? head.size() : nl + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty()) break;
    if (line[0] == ' ' || line[0] == '\t') {
      // A continuation line belongs to the header above it, so it is added only while that header
      // is From:; in_from is cleared by every line that starts a new header.
      if (in_from) from += " " + trim(line);
      continue;
    }
    in_from = false;
    if (line.size() >= 5 && lower_ascii(std::string(line.substr(0, 5))) == "from:" &&
        from.empty()) {
      from = trim(line.substr(5));
      in_from = true;
    }
  }
  if (from.empty()) return false;
  std::string name, email;
  // Searched from the end, since a quoted name in front of the address may itself contain angle
  // brackets.
  const std::size_t lt = from.rfind('<'), gt = from.rfind('>');
  if (lt != std::string::npos && gt != std::string::npos && gt > lt) {
    email = trim(std::string_view(from).substr(lt + 1, gt - lt - 1));
    name = unquote(from.substr(0, lt));
  } else {
    // "addr (Name)" or the address alone
    const std::size_t open = from.find('('), close = from.rfind(')');
    if (open != std::string::npos && close != std::string::npos && close > open) {
      name = trim(std::string_view(from).substr(open + 1, close - open - 1));
      email = trim(std::string_view(from).substr(0, open));
    } else {
      email = trim(from);
    }
  }
  if (email.find('@') == std::string::npos || email.find_first_of(" \t\"<>,;") != std::string::npos)
    return false;
  // Decoded only after the split, so that a '<', quote or bracket inside an encoded word cannot be
  // taken for part of the line's structure.
  s.name = trim(decode_words(name));
  s.email = email;
  return true;
}

namespace {

// The numbers of the live addresses with this e-mail, compared without case.
std::vector<Person> with_email(const std::filesystem::path& dir, const std::string& email) {
  std::vector<Person> found;
  TableScan scan = TableScan::open(dir, address_table(), posix_file_system());
  scan.set_skip_deleted(true);
  const PersonFields fields(scan);
  const std::string want = text::lower(text::from_utf8(email));
  Person p;
  while (scan.next()) {
    if (reserved_record(scan, fields)) continue;
    read_person(scan, fields, p);
    for (const auto& e : p.emails())
      if (text::lower(e) == want) {
        // One hit is enough; leaving the loop keeps a person with the same e-mail noted twice from
        // being listed twice.
        found.push_back(p);
        break;
      }
  }
  return found;
}

std::string shown(const Person& p) {
  std::string s = p.idnr + " " + p.name1;
  if (!p.name2.empty()) s += ", " + p.name2;
  return text::to_utf8(s);
}

}  // namespace

int import_sender(Runtime& rt, std::FILE* in, std::FILE* out, std::FILE* err) {
  // The header only; the body is read past (a mail program waits for its
  // pipe to be read).
  std::string head;
  bool in_head = true;
  char buf[65536];
  for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, in)) > 0;) {
    if (!in_head) continue;
    head.append(buf, n);
    // Searched in all that was read so far, so a blank line split across two reads is still found.
    std::size_t end = head.find("\n\n");
    std::size_t end_crlf = head.find("\r\n\r\n");
    if (end != std::string::npos || end_crlf != std::string::npos || head.size() > (1u << 20)) {
      // npos is the largest value, so the minimum picks the earlier blank line, or the full length
      // when only the size limit of 1 MiB ended the header.
      head.resize(std::min(std::min(end, end_crlf), head.size()));
      in_head = false;
    }
  }
  Sender s;
  if (!parse_sender(head, s)) {
    std::fputs(
        "kontaktwart import --absender: in der Mail auf der Standardeingabe steht kein Absender "
        "(From:) mit E-Mail-Adresse.\n",
        err);
    return 2;
  }
  const std::filesystem::path dir = rt.tables.dir();
  try {
    // Refused while the full-screen program holds the tables.
    hold_tables(rt, address_table());
    auto there = with_email(dir, s.email);
    rt.tables.close_all();
    if (!there.empty()) {
      std::fprintf(out, "Schon vorhanden: %s <%s>\n", shown(there.front()).c_str(),
                   s.email.c_str());
      return 0;
    }
  } catch (const TableError& e) {
    rt.tables.close_all();
    std::fprintf(err, "kontaktwart import --absender: Fehler in der Datei %s: %s\n",
                 e.file().c_str(), e.reason().c_str());
    return 1;
  }
  // Through the import as a card: "Hans Müller" or "Müller, Hans"; without
  // a name the e-mail's local part ("hans.mueller") stands for it.
  std::string name = s.name;
  if (name.empty()) {
    // parse_sender has made sure of the '@'. "hans.mueller" becomes "hans mueller", which the
    // split below turns into family "mueller" and given "hans".
    name = s.email.substr(0, s.email.find('@'));
    for (char& c : name)
      if (c == '.' || c == '_') c = ' ';
  }
  // A comma decides first, otherwise the last blank: "Hans Peter Müller" gives family "Müller" and
  // given "Hans Peter". A single word is all family name.
  std::string family = name, given;
  if (const std::size_t comma = name.find(','); comma != std::string::npos) {
    family = trim(std::string_view(name).substr(0, comma));
    given = trim(std::string_view(name).substr(comma + 1));
  } else if (const std::size_t blank = name.rfind(' '); blank != std::string::npos) {
    family = trim(std::string_view(name).substr(blank + 1));
    given = trim(std::string_view(name).substr(0, blank));
  }
  // Each part is escaped on its own; the bare semicolons in N are the separators between its five
  // components.
  const std::string card = "BEGIN:VCARD\r\nVERSION:4.0\r\nFN:" + vcard_escaped(name) +
                           "\r\nN:" + vcard_escaped(family) + ";" + vcard_escaped(given) +
                           ";;;\r\nEMAIL:" + vcard_escaped(s.email) + "\r\nEND:VCARD\r\n";
  Input card_in(card);
  ImportResult r;
  try {
    r = import_file(rt, card_in, Format::VCard);
  } catch (const TableError& e) {
    std::fprintf(err, "kontaktwart import --absender: Fehler in der Datei %s: %s\n",
                 e.file().c_str(), e.reason().c_str());
    return 1;
  }
  for (const auto& l : r.listing) std::fprintf(out, "%s\n", l.c_str());
  // The card holds one address, so any other count means it was not added, even when no error text
  // is set.
  if (!r.error.empty() || r.stored != 1) {
    std::fprintf(err, "kontaktwart import --absender: %s nicht aufgenommen. %s\n", s.email.c_str(),
                 r.error.c_str());
    return 1;
  }
  // Read back from the table to show the number the record was given; if it is not found, the name
  // from the mail is printed instead.
  auto added = with_email(dir, s.email);
  std::fprintf(out, "Neu aufgenommen: %s <%s>\n",
               added.empty() ? text::to_utf8(name).c_str() : shown(added.back()).c_str(),
               s.email.c_str());
  return 0;
}

}  // namespace kw::exchange
