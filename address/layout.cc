#include "address/layout.h"

#include "frame/transfer.h"

namespace kw::address {

const std::vector<FieldInfo>& m01_fields() {
  static const std::vector<FieldInfo> fields = {
      {"IDNR", 'C', 6, 0},     {"NAME1", 'C', 30, 0},    {"NAME2", 'C', 30, 0},
      {"STRASSE", 'C', 30, 0}, {"LKZ", 'C', 3, 0},       {"PLZ", 'C', 6, 0},
      {"ORT", 'C', 30, 0},     {"ADRART", 'C', 3, 0},    {"GEBDAT", 'D', 8, 0},
      {"GESCHL", 'C', 1, 0},   {"ALPHKEY1", 'C', 10, 0}, {"ALPHKEY2", 'C', 10, 0},
      {"NUMKEY1", 'N', 9, 2},  {"NUMKEY2", 'N', 9, 2},   {"DATKEY1", 'D', 8, 0},
      {"DATKEY2", 'D', 8, 0},  {"TEL1", 'C', 30, 0},     {"AN1", 'C', 30, 0},
      {"TEL2", 'C', 30, 0},    {"AN2", 'C', 30, 0},      {"TELX", 'C', 30, 0},
      {"DATEXP", 'C', 30, 0},  {"MAILKZ", 'C', 30, 0},   {"NOTIZ1", 'C', 40, 0},
      {"NOTIZ2", 'C', 40, 0},  {"NOTIZ3", 'C', 40, 0},   {"NOTIZ4", 'C', 40, 0},
      {"NOTIZ5", 'C', 40, 0},  {"NOTIZ6", 'C', 40, 0},   {"NOTIZ7", 'C', 40, 0},
      {"ANRFLAG", 'C', 1, 0},  {"ANREDE1", 'C', 51, 0},  {"ANREDE2", 'C', 51, 0},
      {"ANREDE3", 'C', 51, 0},
  };
  return fields;
}

const std::vector<FieldInfo>& auswert_fields() {
  static const std::vector<FieldInfo> fields = [] {
    std::vector<FieldInfo> out;
    for (std::string_view n : kSelectionFields)
      for (const auto& f : m01_fields())
        if (f.name == n) out.push_back(f);
    return out;
  }();
  return fields;
}

void declare_m01_indexes(Tables& tables) {
  for (const IndexKey& k : kM01Indexes) tables.declare_index(k.file, k.field);
}

void declare_layouts(Tables& tables) {
  // The salutation lines may be narrower: their width is the table's own,
  // longer texts are cut there.
  auto needed = [](std::vector<FieldInfo> fields) {
    for (FieldInfo& f : fields)
      if (f.name.rfind("ANREDE", 0) == 0) f.width = 1;
    return fields;
  };
  tables.declare_layout("M01", needed(m01_fields()));
  tables.declare_layout("AUSWERT", needed(auswert_fields()));
}

std::vector<std::string> m01_index_files() {
  std::vector<std::string> out;
  for (const IndexKey& k : kM01Indexes) out.emplace_back(k.file);
  return out;
}

}  // namespace kw::address
