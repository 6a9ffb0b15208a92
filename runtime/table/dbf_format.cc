#include "runtime/table/dbf_format.h"

#include <cstring>
#include <set>

#include "runtime/text/text.h"
#include "runtime/value.h"

namespace kw::dbf {

void Header::set_date(int year, int month, int day) {
  raw[kOffDate] = static_cast<uint8_t>(year - 1900);
  raw[kOffDate + 1] = static_cast<uint8_t>(month);
  raw[kOffDate + 2] = static_cast<uint8_t>(day);
}

namespace {

// Code page 1252 at 80h..9Fh (0: unused); A0h..FFh are Latin-1.
constexpr char32_t kCp1252High[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

char32_t cp1252(int b) { return b < 0x80 ? char32_t(b) : b < 0xA0 ? kCp1252High[b - 0x80] : char32_t(b); }

CodePage make_ansi() {
  CodePage cp;
  for (int b = 0; b < 0x80; ++b) cp.to437[b] = cp.from437[b] = static_cast<unsigned char>(b);
  for (int b = 0x80; b < 256; ++b) {
    cp.to437[b] = cp.from437[b] = '?';
    for (int k = 0x80; k < 256; ++k)
      if (cp1252(b) != 0 && text::kGlyph[k] == cp1252(b)) cp.to437[b] = static_cast<unsigned char>(k);
  }
  for (int k = 0x80; k < 256; ++k)
    for (int b = 0x80; b < 256; ++b)
      if (cp1252(b) != 0 && cp1252(b) == text::kGlyph[k]) cp.from437[k] = static_cast<unsigned char>(b);
  return cp;
}

}  // namespace

const CodePage* code_page(uint8_t lang) {
  static const CodePage ansi = make_ansi();
  return lang == 0x03 || lang == 0x57 ? &ansi : nullptr;
}

std::string encode_field(const FieldInfo& f) {
  std::string d(kFieldSize, '\0');
  std::memcpy(d.data(), f.name.data(), std::min(f.name.size(), kMaxNameLen));
  d[11] = f.type;
  d[16] = static_cast<char>(f.width);
  d[17] = static_cast<char>(f.decimals);
  return d;
}

std::string decode_field(const char* desc, FieldInfo& out) {
  std::size_t len = 0;
  while (len < 11 && desc[len] != '\0') ++len;
  if (len == 0 || len > kMaxNameLen) return "Feldname fehlt oder ist zu lang";
  std::string name(desc, len);
  for (char c : name) {
    auto u = static_cast<unsigned char>(c);
    if (u <= 0x20 || u == 0x7F) return "Feldname enthält Leer- oder Steuerzeichen";
  }
  out.name = text::upper(name);
  char t = static_cast<char>(std::toupper(static_cast<unsigned char>(desc[11])));
  if (t == 'F') t = 'N';  // floating point: same text form as N
  out.type = t;
  out.width = static_cast<unsigned char>(desc[16]);
  out.decimals = static_cast<unsigned char>(desc[17]);
  switch (t) {
    case 'C':
      if (out.width == 0) return "Feld " + out.name + " hat die Breite 0";
      out.decimals = 0;  // some writers keep a high width byte here; not used
      break;
    case 'N':
      // Other writers go past dBASE III's 20 (a real is N(24,15) from GDAL).
      if (out.width == 0 || out.decimals > 15 ||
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
      return "Feld " + out.name + " hat den unbekannten Typ " + std::string(1, desc[11]);
  }
  return "";
}

std::string encode_head(const std::string& file, const std::vector<FieldInfo>& fields) {
  auto bad = [&](const std::string& why) {
    return TableError(file, "Feldbeschreibung ungültig: " + why);
  };
  if (fields.empty()) throw bad("keine Felder");
  if (fields.size() > (0xFFFF - kHeaderSize - 1) / kFieldSize) throw bad("zu viele Felder");
  std::string descs;
  std::set<std::string> names;
  std::size_t reclen = 1;
  for (FieldInfo f : fields) {
    f.name = text::upper(f.name);
    f.type = static_cast<char>(std::toupper(static_cast<unsigned char>(f.type)));
    if (f.type == 'D' && f.width == 0) f.width = 8;
    if (f.type == 'L' && f.width == 0) f.width = 1;
    if (f.type != 'N') f.decimals = 0;
    if (f.width < 0 || f.width > 255 || f.decimals < 0)
      throw bad("Feld " + f.name + " hat eine unmögliche Breite");
    if (f.type == 'N' && f.width > kMaxNumberWidth)
      throw bad("Feld " + f.name + " hat eine unmögliche Zahlenbreite");
    if (!names.insert(f.name).second) throw bad("Feld " + f.name + " doppelt");
    std::string d = encode_field(f);
    FieldInfo check;
    std::string why = decode_field(d.data(), check);
    if (!why.empty()) throw bad(why);
    if (check.name != f.name) throw bad("Feldname " + f.name + " ist zu lang");
    descs += d;
    reclen += static_cast<std::size_t>(f.width);
  }
  if (reclen > kMaxRecordLen) throw bad("Satz länger als 65535 Bytes");
  Header h;
  h.raw[kOffVersion] = kVersion;
  Date t = Date::today();
  h.set_date(t.year(), t.month(), t.day());
  h.set_count(0);
  h.set_header_len(static_cast<uint16_t>(kHeaderSize + descs.size() + 1));
  h.set_record_len(static_cast<uint16_t>(reclen));
  h.raw[kOffLang] = kLangCp437;
  return h.bytes() + descs + std::string(1, kFieldEnd);
}

}  // namespace kw::dbf
