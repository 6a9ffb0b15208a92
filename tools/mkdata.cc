// mkdata: builds the delivered tables from their text sources.
//
//   mkdata SOURCE_DIR OUT_DIR
//
// Reads PARAMET.txt, HFENSTER.txt, HELP.txt and KOMMUN.txt from SOURCE_DIR
// (UTF-8) and writes PARAMET.DBF, HFENSTER.DBF, HELP.DBF, KOMMUN.DBF, the
// empty M01.DBF with its index files M011.NTX to M017.NTX, and the empty
// AUSWERT.DBF into OUT_DIR.
//
// Source format, line by line:
//   "## ..."   a note, ignored
//   "# n"      starts record n; records run 1, 2, 3 ... without gaps
//   other      the next field of the current record, in field order;
//              leading blanks count, trailing blanks and trailing empty
//              lines of a record do not (fields are padded with blanks)
//
// Every fault (a line longer than its field, a character CP437 lacks, bad
// UTF-8, a record too many or too few) is reported as "file:line: reason"
// and nothing is written. The tables are built in a scratch folder and only
// moved into OUT_DIR when all of them are complete, so a failed run never
// leaves a half-built set that a later build would take as up to date.

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "address/description.h"
#include "address/layout.h"
#include "runtime/table/table_error.h"
#include "runtime/table/tables.h"
#include "runtime/text/text.h"
#include "runtime/value.h"

namespace fs = std::filesystem;

namespace {

struct TextTable {
  std::string table;   // file name of the table, e.g. "KOMMUN.DBF"
  std::string source;  // file name of the text source, e.g. "KOMMUN.txt"
  std::vector<kw::FieldInfo> fields;
  int records;  // exact number of records the table must have
};

std::vector<kw::FieldInfo> numbered(const char* prefix, int n, int width) {
  std::vector<kw::FieldInfo> out;
  for (int i = 1; i <= n; ++i) out.push_back({prefix + std::to_string(i), 'C', width, 0});
  return out;
}

// Layouts of the tables built from text.
std::vector<TextTable> text_tables() {
  return {
      {"PARAMET.DBF", "PARAMET.txt", {{"NR1", 'N', 6, 0}, {"NR2", 'N', 6, 0}}, 1},
      {"HFENSTER.DBF", "HFENSTER.txt", {{"NR1", 'C', 78, 0}, {"NR2", 'C', 78, 0}}, 29},
      {"HELP.DBF", "HELP.txt", numbered("FELD", 12, 60), 29},
      {"KOMMUN.DBF", "KOMMUN.txt", numbered("FELD", 8, 44), 14},
  };
}

struct Record {
  int line = 0;                     // line of its "# n"
  std::vector<std::string> values;  // CP437, one per field line
  std::vector<int> lines;           // source line of each value
};

class Errors {
 public:
  void add(const std::string& where, int line, const std::string& what) {
    std::ostringstream s;
    s << where;
    if (line > 0) s << ':' << line;
    s << ": " << what;
    list_.push_back(s.str());
  }
  bool any() const { return !list_.empty(); }
  void print() const {
    for (const auto& e : list_) std::cerr << "mkdata: " << e << '\n';
  }

 private:
  std::vector<std::string> list_;
};

// Decodes one UTF-8 code point at s[i]; false for a malformed sequence.
bool decode(std::string_view s, std::size_t& i, char32_t& u) {
  auto c = static_cast<unsigned char>(s[i]);
  int len = c < 0x80             ? 1
            : (c & 0xE0) == 0xC0 ? 2
            : (c & 0xF0) == 0xE0 ? 3
            : (c & 0xF8) == 0xF0 ? 4
                                 : 0;
  if (len == 0 || i + len > s.size()) return false;
  u = len == 1 ? c : len == 2 ? (c & 0x1F) : len == 3 ? (c & 0x0F) : (c & 0x07);
  for (int k = 1; k < len; ++k) {
    auto cc = static_cast<unsigned char>(s[i + k]);
    if ((cc & 0xC0) != 0x80) return false;
    u = (u << 6) | (cc & 0x3F);
  }
  static constexpr char32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
  if (u < kMin[len]) return false;  // overlong form
  i += len;
  return true;
}

// A printable character the screen can show from a CP437 byte 0x20..0xFF.
bool in_cp437(char32_t u) {
  if (u >= 0x20 && u < 0x7F) return true;
  for (int b = 0x80; b < 256; ++b)
    if (kw::text::kGlyph[b] == u) return true;
  return false;
}

std::string describe(char32_t u) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "U+%04X", static_cast<unsigned>(u));
  return buf;
}

// Checks one field line and converts it to CP437; false with the reason.
bool convert_line(std::string_view line, std::string& cp437, std::string& why) {
  for (std::size_t i = 0; i < line.size();) {
    char32_t u = 0;
    std::size_t at = i;
    if (!decode(line, i, u)) {
      why = "kein gültiges UTF-8 (Byte " + std::to_string(at + 1) + ")";
      return false;
    }
    if (!in_cp437(u)) {
      why = "Zeichen " + describe(u) + " an Stelle " + std::to_string(at + 1) +
            " gibt es in CP437 nicht";
      return false;
    }
  }
  cp437 = kw::text::from_utf8(line);
  return true;
}

bool is_note(std::string_view l) { return l.starts_with("##"); }

// "# n" with optional blanks; n into number.
bool is_record_start(std::string_view l, int& number) {
  if (l.empty() || l[0] != '#' || is_note(l)) return false;
  std::size_t i = 1;
  while (i < l.size() && l[i] == ' ') ++i;
  std::size_t d = i;
  long n = 0;
  while (i < l.size() && l[i] >= '0' && l[i] <= '9' && n < 100000) n = n * 10 + (l[i++] - '0');
  if (i == d) return false;
  while (i < l.size() && l[i] == ' ') ++i;
  if (i != l.size()) return false;
  number = static_cast<int>(n);
  return true;
}

std::vector<Record> parse(const fs::path& file, const TextTable& t, Errors& err) {
  const std::string where = file.string();
  std::vector<Record> out;
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    err.add(where, 0, "Datei fehlt oder ist nicht lesbar");
    return out;
  }
  std::string line;
  int n = 0;
  int last_number = 0;
  while (std::getline(in, line)) {
    ++n;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (n == 1 && line.starts_with("\xEF\xBB\xBF")) line.erase(0, 3);  // byte order mark
    if (is_note(line)) continue;
    int number = 0;
    if (is_record_start(line, number)) {
      if (number != last_number + 1)  // reported once; the records after it count on from here
        err.add(where, n,
                "Satz " + std::to_string(number) + ", erwartet war Satz " +
                    std::to_string(last_number + 1));
      last_number = number;
      out.push_back({n, {}, {}});
      continue;
    }
    if (line.starts_with("#")) {
      err.add(where, n, "Zeile beginnt mit \"#\", ist aber weder \"# Nummer\" noch \"##\"");
      continue;
    }
    if (out.empty()) {
      if (line.find_first_not_of(' ') != std::string::npos)
        err.add(where, n, "Text vor dem ersten Satz (\"# 1\")");
      continue;
    }
    std::string cp, why;
    if (!convert_line(line, cp, why)) {
      err.add(where, n, why);
      cp.clear();
    }
    out.back().values.push_back(kw::text::trim_right(cp));
    out.back().lines.push_back(n);
  }
  const int last_line = n;

  for (auto& r : out) {
    while (!r.values.empty() && r.values.back().empty()) {  // trailing empty lines
      r.values.pop_back();
      r.lines.pop_back();
    }
    if (r.values.size() > t.fields.size())
      err.add(where, r.lines[t.fields.size()],
              "Satz hat mehr als " + std::to_string(t.fields.size()) + " Zeilen");
    for (std::size_t f = 0; f < r.values.size() && f < t.fields.size(); ++f) {
      const auto& fi = t.fields[f];
      const auto& v = r.values[f];
      if (fi.type == 'C') {
        if (static_cast<int>(v.size()) > fi.width)
          err.add(where, r.lines[f],
                  "Zeile hat " + std::to_string(v.size()) + " Zeichen, Feld " + fi.name +
                      " fasst " + std::to_string(fi.width));
      } else if (fi.type == 'N' && !v.empty()) {
        char* end = nullptr;
        errno = 0;
        double d = std::strtod(v.c_str(), &end);
        std::string shown = kw::text::format_number(d, fi.width, fi.decimals);
        if (errno != 0 || end == v.c_str() || *end != '\0')
          err.add(where, r.lines[f], "Feld " + fi.name + " braucht eine Zahl");
        else if (shown.find('*') != std::string::npos)
          err.add(where, r.lines[f], "Zahl passt nicht in Feld " + fi.name);
      }
    }
  }
  if (static_cast<int>(out.size()) != t.records)
    err.add(where, last_line,
            std::to_string(out.size()) + " Sätze, " + t.table + " braucht genau " +
                std::to_string(t.records));
  return out;
}

void write_text_table(const fs::path& dir, const TextTable& t, const std::vector<Record>& recs) {
  kw::Tables::create(dir / t.table, t.fields);
  kw::Tables tables(dir);
  tables.use(t.table);
  for (const auto& r : recs) {
    tables.append_blank();
    for (std::size_t f = 0; f < r.values.size(); ++f) {
      const auto& fi = t.fields[f];
      if (r.values[f].empty()) continue;
      if (fi.type == 'N')
        tables.replace(fi.name, kw::Value::number(std::strtod(r.values[f].c_str(), nullptr),
                                                  fi.width, fi.decimals));
      else
        tables.replace(fi.name, kw::Value(r.values[f]));
    }
  }
  tables.close_all();
}

void write_empty_tables(const fs::path& dir) {
  kw::Tables::create(dir / (std::string(kw::address::description().selection) + ".DBF"),
                     kw::address::auswert_fields());
  kw::Tables::create(dir / (kw::address::description().table() + ".DBF"),
                     kw::address::m01_fields());
  kw::Tables tables(dir);
  tables.use(kw::address::description().table());
  for (const auto& ix : kw::address::description().indexes) tables.index_on(ix.field, ix.file);
  tables.close_all();
}

std::vector<std::string> output_names() {
  std::vector<std::string> names;
  for (const auto& t : text_tables()) names.push_back(t.table);
  names.push_back(kw::address::description().table() + ".DBF");
  names.push_back(std::string(kw::address::description().selection) + ".DBF");
  for (const auto& ix : kw::address::description().indexes)
    names.push_back(std::string(ix.file) + ".NTX");
  return names;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "Aufruf: mkdata QUELLORDNER ZIELORDNER\n";
    return 2;
  }
  const fs::path src = argv[1];
  const fs::path out = argv[2];

  Errors err;
  std::vector<std::vector<Record>> parsed;
  for (const auto& t : text_tables()) parsed.push_back(parse(src / t.source, t, err));
  if (err.any()) {
    err.print();
    return 1;
  }

  const fs::path scratch = out / ".mkdata-neu";
  try {
    fs::create_directories(out);
    fs::remove_all(scratch);
    fs::create_directories(scratch);
    auto tables = text_tables();
    for (std::size_t i = 0; i < tables.size(); ++i) write_text_table(scratch, tables[i], parsed[i]);
    write_empty_tables(scratch);
    for (const auto& name : output_names()) {
      if (!fs::exists(scratch / name)) throw kw::TableError(name, "wurde nicht geschrieben");
    }
    for (const auto& name : output_names()) fs::rename(scratch / name, out / name);
    fs::remove_all(scratch);
  } catch (const kw::TableError& e) {
    std::cerr << "mkdata: " << e.file() << ": " << e.reason() << '\n';
    std::error_code ec;
    fs::remove_all(scratch, ec);
    return 1;
  } catch (const std::exception& e) {
    std::cerr << "mkdata: " << e.what() << '\n';
    std::error_code ec;
    fs::remove_all(scratch, ec);
    return 1;
  }
  return 0;
}
