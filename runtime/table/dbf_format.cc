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
