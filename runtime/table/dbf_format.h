// Byte layout of a dBASE III table file (docs/dbf_format.md): the 32-byte
// header, 32-byte field descriptors, the 0Dh terminator, fixed-length
// records led by the deletion flag, and the 1Ah end byte. All numbers are
// little-endian.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/value.h"

namespace kw {

// A field as the program sees it.
struct FieldInfo {
  std::string name;  // capitals
  char type = 'C';   // C, N, D or L
  int width = 0;
  int decimals = 0;
};

}  // namespace kw

namespace kw::dbf {

inline constexpr std::size_t kHeaderSize = 32;
inline constexpr std::size_t kFieldSize = 32;
inline constexpr char kFieldEnd = 0x0D;
inline constexpr char kEndByte = 0x1A;
inline constexpr uint8_t kVersion = 0x03;      // dBASE III without memo
inline constexpr uint8_t kVersionMemo = 0x83;  // with memo file: read as well
inline constexpr uint8_t kLangCp437 = 0x01;    // language driver: code page 437
inline constexpr uint8_t kLangAnsi = 0x03;     // language drivers of Windows ANSI
inline constexpr uint8_t kLangAnsiAlt = 0x57;
inline constexpr char kLive = ' ';
inline constexpr char kDeleted = '*';
inline constexpr std::size_t kMaxNameLen = 10;
inline constexpr std::size_t kMaxRecordLen = 65535;
inline constexpr std::size_t kMaxHeaderLen = 65535;
inline constexpr int kMaxWidth = 255;       // one byte of the descriptor
inline constexpr int kMaxNumberWidth = 20;  // widest number a new table gets
inline constexpr int kMaxDecimals = 15;
inline constexpr int kYearBase = 1900;  // the header's year byte counts from here

// Header offsets.
inline constexpr std::size_t kOffVersion = 0;
inline constexpr std::size_t kOffDate = 1;        // year - kYearBase, month, day
inline constexpr std::size_t kOffCount = 4;       // uint32
inline constexpr std::size_t kOffHeaderLen = 8;   // uint16
inline constexpr std::size_t kOffRecordLen = 10;  // uint16
inline constexpr std::size_t kOffCounter = 16;    // uint32 change counter, reserved bytes
inline constexpr std::size_t kOffLang = 29;
// The smallest header: one field and the terminator.
inline constexpr std::size_t kMinHeaderLen = kHeaderSize + kFieldSize + 1;

// Field descriptor offsets.
inline constexpr std::size_t kDescName = 0;  // kMaxNameLen + 1 bytes, NUL-padded
inline constexpr std::size_t kDescType = 11;
inline constexpr std::size_t kDescWidth = 16;
inline constexpr std::size_t kDescDecimals = 17;

struct Header {
  std::array<uint8_t, kHeaderSize> raw{};  // kept whole: foreign bytes survive a rewrite

  uint8_t version() const { return raw[kOffVersion]; }
  uint32_t count() const { return get32(kOffCount); }
  uint16_t header_len() const { return get16(kOffHeaderLen); }
  uint16_t record_len() const { return get16(kOffRecordLen); }
  uint32_t counter() const { return get32(kOffCounter); }
  uint8_t lang() const { return raw[kOffLang]; }

  void set_count(uint32_t n) { put32(kOffCount, n); }
  void set_header_len(uint16_t n) { put16(kOffHeaderLen, n); }
  void set_record_len(uint16_t n) { put16(kOffRecordLen, n); }
  void set_counter(uint32_t n) { put32(kOffCounter, n); }
  void set_date(int year, int month, int day);

  uint16_t get16(std::size_t at) const { return static_cast<uint16_t>(raw[at] | raw[at + 1] << 8); }
  uint32_t get32(std::size_t at) const {
    return static_cast<uint32_t>(raw[at]) | static_cast<uint32_t>(raw[at + 1]) << 8 |
           static_cast<uint32_t>(raw[at + 2]) << 16 | static_cast<uint32_t>(raw[at + 3]) << 24;
  }
  void put16(std::size_t at, uint16_t v) {
    raw[at] = static_cast<uint8_t>(v);
    raw[at + 1] = static_cast<uint8_t>(v >> 8);
  }
  void put32(std::size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) raw[at + i] = static_cast<uint8_t>(v >> (8 * i));
  }
  std::string bytes() const { return std::string(raw.begin(), raw.end()); }
};

// A field as stored, with its offset inside the record (after the flag).
struct Field {
  FieldInfo info;
  std::size_t offset = 0;
};

// Text fields of a table whose language driver says Windows ANSI (03h or
// 57h, what other tools write by default) hold code page 1252; inside the
// program text is CP437. Characters the other code page lacks become "?".
struct CodePage {
  std::array<unsigned char, 256> to437{};
  std::array<unsigned char, 256> from437{};
};
// nullptr: the text is stored as CP437 (01h, and any driver not known here).
const CodePage* code_page(uint8_t lang);

// One field descriptor. decode_field gives "" on success, else what is wrong.
std::string encode_field(const FieldInfo& f);
std::string decode_field(const char* desc, FieldInfo& out);

// The descriptors of a header (head: the bytes from 0 to the header
// length), with their offsets in the record. "" on success, else what is
// wrong ("Feld 2: ...", "Ende der Feldliste (0Dh) fehlt"). reclen: the
// record length the fields need, flag included.
std::string decode_fields(std::string_view head, std::vector<Field>& out, std::size_t& reclen);

// Header plus descriptors plus terminator for a new table of these fields.
// Throws TableError(file, ...) if a field is not valid for a table.
std::string encode_head(const std::string& file, const std::vector<FieldInfo>& fields);

// A value as the field's bytes (text in the table's code page cp, cut or
// padded; numbers in width and decimals). TableError(file, ...) for a value
// of the wrong type or a number too wide for the field.
std::string encode_value(const std::string& file, const Field& f, const CodePage* cp,
                         const Value& v);
// The field's bytes as a value: C as CP437 text at full width, N as number
// (blank or garbage: 0), D as date, L as logical.
Value decode_value(const Field& f, const CodePage* cp, std::string_view raw);
// The number a stored N field holds, blanks around it ignored: 0 when it is
// blank, an overflow mark ("****") or anything else that is no number.
double number_in(std::string_view raw);
// A text field's bytes as CP437.
std::string text_in(const CodePage* cp, std::string_view raw);

}  // namespace kw::dbf
