/*
 * Translates between a table's bytes on disk and the program's fields and values. For a new table
 * encode_head checks the field list and builds the head; for an existing one decode_fields finds
 * where each field lies in a record, and encode_value and decode_value use that description for
 * single fields. A bad descriptor comes back as a German reason, empty when it is good, while what
 * cannot be written throws TableError. Text in memory is CP437; code_page supplies the tables for
 * ANSI files.
 */
#include "runtime/table/dbf_format.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <set>

#include "runtime/clock.h"
#include "runtime/table/table_error.h"
#include "runtime/text/text.h"

namespace kw::dbf {

void Header::set_date(int year, int month, int day) {
  raw[kOffDate] = static_cast<uint8_t>(year - kYearBase);
  raw[kOffDate + 1] = static_cast<uint8_t>(month);
  raw[kOffDate + 2] = static_cast<uint8_t>(day);
}

namespace {

// Code page 1252 at 80h..9Fh (0: unused); A0h..FFh are Latin-1.
constexpr char32_t kCp1252High[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

char32_t cp1252(int b) {
  return b < 0x80 ? char32_t(b) : b < 0xA0 ? kCp1252High[b - 0x80] : char32_t(b);
}

// Pairs the two upper halves by Unicode value: "Ä" is C4h in ANSI and 8Eh in CP437, so to437[C4h]
// is 8Eh and from437[8Eh] is C4h. What the other page lacks, such as the frame characters, stays
// "?" and is lost on conversion.
CodePage make_ansi() {
  CodePage cp;
  for (int b = 0; b < 0x80; ++b) cp.to437[b] = cp.from437[b] = static_cast<unsigned char>(b);
  for (int b = 0x80; b < 256; ++b) {
    cp.to437[b] = cp.from437[b] = '?';
    for (int k = 0x80; k < 256; ++k)
      if (cp1252(b) != 0 && text::kGlyph[k] == cp1252(b))
        cp.to437[b] = static_cast<unsigned char>(k);
  }
  // Needs its own pass: the loop above presets from437 slot by slot and would wipe an entry set
  // early, such as ADh for "¡", which is A1h in ANSI.
  for (int k = 0x80; k < 256; ++k)
    for (int b = 0x80; b < 256; ++b)
      if (cp1252(b) != 0 && cp1252(b) == text::kGlyph[k])
        cp.from437[k] = static_cast<unsigned char>(b);
  return cp;
}

}  // namespace

// Null means no conversion, also for language bytes not known here. The tables are built at the
// first call and live until the program ends, so the pointer may be kept.
const CodePage* code_page(uint8_t lang) {
  static const CodePage ansi = make_ansi();
  return lang == kLangAnsi || lang == kLangAnsiAlt ? &ansi : nullptr;
}

// Checks nothing: a name too long is cut and the width is squeezed into one byte. The zero fill
// ends a shorter name and clears the unused bytes.
std::string encode_field(const FieldInfo& f) {
  std::string d(kFieldSize, '\0');
  std::memcpy(d.data() + kDescName, f.name.data(), std::min(f.name.size(), kMaxNameLen));
  d[kDescType] = f.type;
  d[kDescWidth] = static_cast<char>(f.width);
  d[kDescDecimals] = static_cast<char>(f.decimals);
  return d;
}

// On an error out may be half filled. The name needs its zero byte within kMaxNameLen + 1 bytes.
std::string decode_field(const char* desc, FieldInfo& out) {
  std::size_t len = 0;
  while (len < kMaxNameLen + 1 && desc[kDescName + len] != '\0') ++len;
  if (len == 0 || len > kMaxNameLen) return "Feldname fehlt oder ist zu lang";
  std::string name(desc + kDescName, len);
  for (char c : name) {
    // As signed chars, bytes from 80h on would be negative and umlauts would be refused as control
    // characters.
    auto u = static_cast<unsigned char>(c);
    if (u <= 0x20 || u == 0x7F) return "Feldname enthält Leer- oder Steuerzeichen";
  }
  out.name = text::upper(name);
  char t = static_cast<char>(std::toupper(static_cast<unsigned char>(desc[kDescType])));
  if (t == 'F') t = 'N';  // floating point: same text form as N
  out.type = t;
  out.width = static_cast<unsigned char>(desc[kDescWidth]);
  out.decimals = static_cast<unsigned char>(desc[kDescDecimals]);
  switch (t) {
    case 'C':
      if (out.width == 0) return "Feld " + out.name + " hat die Breite 0";
      out.decimals = 0;  // some writers keep a high width byte here; not used
      break;
    // Decimals need room for the point and one digit before it: width 5 holds 3 decimals, width 4
    // does not.
    case 'N':
      // Other writers go past dBASE III's 20 (a real is N(24,15) from GDAL).
      if (out.width == 0 || out.decimals > kMaxDecimals ||
          (out.decimals > 0 && out.decimals + 2 > out.width))
        return "Feld " + out.name + " hat eine unmögliche Zahlenbreite";
      break;
    case 'D':
      if (out.width != 8) return "Datumsfeld " + out.name + " ist nicht 8 breit";
      break;
    case 'L':
      if (out.width != 1) return "Logisches Feld " + out.name + " ist nicht 1 breit";
      break;
    default:
      return "Feld " + out.name + " hat den unbekannten Typ " + std::string(1, desc[kDescType]);
  }
  return "";
}

std::string encode_head(const std::string& file, const std::vector<FieldInfo>& fields) {
  auto bad = [&](const std::string& why) {
    return TableError(file, "Feldbeschreibung ungültig: " + why);
  };
  if (fields.empty()) throw bad("keine Felder");
  if (fields.size() > (kMaxHeaderLen - kHeaderSize - 1) / kFieldSize) throw bad("zu viele Felder");
  std::string descs;
  std::set<std::string> names;
  std::size_t reclen = 1;
  for (FieldInfo f : fields) {
    f.name = text::upper(f.name);
    f.type = static_cast<char>(std::toupper(static_cast<unsigned char>(f.type)));
    if (f.type == 'D' && f.width == 0) f.width = 8;
    if (f.type == 'L' && f.width == 0) f.width = 1;
    if (f.type != 'N') f.decimals = 0;
    // Has to come before encode_field, whose cast to one byte would turn a width of 260 into 4.
    if (f.width < 0 || f.width > kMaxWidth || f.decimals < 0)
      throw bad("Feld " + f.name + " hat eine unmögliche Breite");
    if (f.type == 'N' && f.width > kMaxNumberWidth)
      throw bad("Feld " + f.name + " hat eine unmögliche Zahlenbreite");
    if (!names.insert(f.name).second) throw bad("Feld " + f.name + " doppelt");
    std::string d = encode_field(f);
    FieldInfo check;
    // The finished descriptor is read back, so a table is created only with fields that
    // decode_field accepts. The name comparison below catches a name that encode_field has cut.
    std::string why = decode_field(d.data(), check);
    if (!why.empty()) throw bad(why);
    if (check.name != f.name) throw bad("Feldname " + f.name + " ist zu lang");
    descs += d;
    reclen += static_cast<std::size_t>(f.width);
  }
  // Checked before the cast to 16 bits below. The sum started at 1 for the deletion flag: C 10 and
  // N 5 give 16.
  if (reclen > kMaxRecordLen) throw bad("Satz länger als 65535 Bytes");
  Header h;
  h.raw[kOffVersion] = kVersion;
  Date t = clock::today();
  h.set_date(t.year(), t.month(), t.day());
  h.set_count(0);
  h.set_header_len(static_cast<uint16_t>(kHeaderSize + descs.size() + 1));
  h.set_record_len(static_cast<uint16_t>(reclen));
  h.raw[kOffLang] = kLangCp437;
  return h.bytes() + descs + std::string(1, kFieldEnd);
}

std::string decode_fields(std::string_view head, std::vector<Field>& out, std::size_t& reclen) {
  std::size_t pos = kHeaderSize;
  reclen = 1;
  out.clear();
  for (;;) {
    // Tested before the length, since the end byte may be the last of head, with no room for
    // another descriptor.
    if (pos < head.size() && head[pos] == kFieldEnd) break;
    if (pos + kFieldSize > head.size()) return "Ende der Feldliste (0Dh) fehlt";
    Field f;
    std::string why = decode_field(head.data() + pos, f.info);
    if (!why.empty()) return "Feld " + std::to_string(out.size() + 1) + ": " + why;
    for (const auto& g : out)
      if (g.info.name == f.info.name) return "Feld " + f.info.name + " doppelt";
    // Offsets leave out the deletion flag that reclen includes: after a first field of width 10
    // the next has offset 10, while reclen is 11.
    f.offset = reclen - 1;
    reclen += static_cast<std::size_t>(f.info.width);
    out.push_back(f);
    pos += kFieldSize;
  }
  if (out.empty()) return "keine Felder";
  return "";
}

std::string text_in(const CodePage* cp, std::string_view raw) {
  std::string s(raw);
  if (cp)
    for (char& c : s) c = static_cast<char>(cp->to437[static_cast<unsigned char>(c)]);
  return s;
}

std::string encode_value(const std::string& file, const Field& f, const CodePage* cp,
                         const Value& v) {
  const FieldInfo& fi = f.info;
  auto wrong = [&](const char* want) {
    throw TableError(file, "Feld " + fi.name + ": " + want + " erwartet");
  };
  switch (fi.type) {
    case 'C': {
      if (!v.is_text()) wrong("Text");
      std::string s = text::pad(v.text(), static_cast<std::size_t>(fi.width));
      // One byte becomes one byte, so the width holds, and padding blanks map to themselves.
      if (cp)
        for (char& c : s) c = static_cast<char>(cp->from437[static_cast<unsigned char>(c)]);
      return s;
    }
    case 'N': {
      if (!v.is_number()) wrong("Zahl");
      std::string s = text::format_number(v.number(), fi.width, fi.decimals);
      // An asterisk marks a number too wide for the field, and must not reach the file.
      if (s.find('*') != std::string::npos)
        throw TableError(file, "Zahl passt nicht in Feld " + fi.name);
      return s;
    }
    case 'D':
      if (!v.is_date()) wrong("Datum");
      return v.date().dbf();
    case 'L':
      if (!v.is_logical()) wrong("Wahrheitswert");
      return v.logical() ? "T" : "F";
  }
  throw TableError(file, "Feld " + fi.name + " hat einen unbekannten Typ");
}

double number_in(std::string_view raw) {
  while (!raw.empty() && raw.front() == ' ') raw.remove_prefix(1);
  while (!raw.empty() && raw.back() == ' ') raw.remove_suffix(1);
  if (raw.empty()) return 0;
  char buf[512];  // widths are one byte
  if (raw.size() >= sizeof buf) return 0;
  raw.copy(buf, raw.size());
  buf[raw.size()] = '\0';
  char* end = nullptr;
  const double n = std::strtod(buf, &end);
  // The whole text must be a number: "12.5" is taken, "12x" and "***" give 0.
  return end == buf || *end != '\0' ? 0 : n;  // overflow marks or garbage
}

// A number keeps the field's width and decimals along with its value. In a logical field a blank
// or "?" reads as false.
Value decode_value(const Field& f, const CodePage* cp, std::string_view raw) {
  switch (f.info.type) {
    case 'N':
      return Value::number(number_in(raw), f.info.width, f.info.decimals);
    case 'D':
      return Value(Date::from_dbf(raw));
    case 'L': {
      char c = raw.empty() ? ' ' : raw[0];
      return Value(c == 'T' || c == 't' || c == 'Y' || c == 'y');
    }
    default:
      return Value(text_in(cp, raw));
  }
}

}  // namespace kw::dbf
