/*
 * Derives field lists, index keys and required layouts from the one module description, so the
 * table layer checks against the same fields that builders use.
 */
#include "address/layout.h"

#include "address/description.h"

namespace kw::address {

const std::vector<FieldInfo>& m01_fields() { return description().fields; }

const std::vector<FieldInfo>& auswert_fields() {
  // Built on the first call and kept, so the returned reference stays valid.
  static const std::vector<FieldInfo> fields = [] {
    const ModuleDescription& m = description();
    std::vector<FieldInfo> out;
    // Each name must be a module field: field() gives null for others.
    for (std::string_view n : m.selection_fields) out.push_back(*m.field(n));
    return out;
  }();
  return fields;
}

void declare_m01_indexes(Tables& tables) { shell::declare_indexes(tables, description()); }

void declare_layouts(Tables& tables) {
  // The salutation lines may be narrower: their width is the table's own,
  // longer texts are cut there.
  auto needed = [](std::vector<FieldInfo> fields) {
    // Changes a by-value copy, leaving the shared description's widths alone; the prefix test
    // passes over ANRFLAG.
    for (FieldInfo& f : fields)
      if (f.name.rfind("ANREDE", 0) == 0) f.width = 1;
    return fields;
  };
  const ModuleDescription& m = description();
  tables.declare_layout(m.table(), needed(m01_fields()));
  tables.declare_layout(std::string(m.selection), needed(auswert_fields()));
}

std::vector<std::string> m01_index_files() { return description().index_files(); }

}  // namespace kw::address
