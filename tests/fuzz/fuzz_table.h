// The small valid table the fuzz targets and their seeds share: text,
// number, date and logical fields, 120 records (some marked
// deleted, some keys alike), so that an index on NAME spans several pages.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/table/tables.h"

namespace kw::fuzz {

inline const std::vector<FieldInfo>& table_fields() {
  static const std::vector<FieldInfo> f = {{"NAME", 'C', 20, 0},
                                           {"ORT", 'C', 12, 0},
                                           {"BETRAG", 'N', 9, 2},
                                           {"GEB", 'D', 8, 0},
                                           {"AKTIV", 'L', 1, 0}};
  return f;
}

// Creates dir/FUZZ.DBF over t's files with its records, and FUZZ1.NTX on
// NAME. rows: how many records.
inline void make_table(Tables& t, const std::filesystem::path& dir, FileSystem& fs, int rows) {
  Tables::create(fs, dir / "FUZZ.DBF", table_fields());
  t.use("FUZZ");
  static const char* names[] = {"Müller", "Meier", "Abel", "Zander", "Öztürk",
                                "Strauß", "abel",  "Ähre", "",       "Meier Anna"};
  std::vector<std::vector<Value>> recs;
  uint32_t x = 12345;
  for (int i = 0; i < rows; ++i) {
    x = x * 1103515245u + 12345u;
    std::string name = names[x % 10];
    name += " " + std::to_string((x >> 8) % 97);
    recs.push_back({Value(name), Value(std::string(i % 3 ? "Köln" : "Berlin")),
                    Value(static_cast<double>((x >> 4) % 100000) / 100.0),
                    Value(Date::from_ymd(1930 + static_cast<int>(x % 80), 1 + i % 12, 1 + i % 28)),
                    Value(i % 2 == 0)});
  }
  t.append_records({"NAME", "ORT", "BETRAG", "GEB", "AKTIV"}, recs);
  for (int n = 3; n <= rows; n += 7) {
    t.go_to(static_cast<uint32_t>(n));
    t.delete_record();
  }
  t.index_on("NAME", "FUZZ1");
  t.close_all();
}

}  // namespace kw::fuzz
