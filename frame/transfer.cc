#include "frame/transfer.h"

namespace kw {

void copy_to_selection(Runtime& rt, std::string_view from_alias) {
  rt.tables.append_blank();
  // A write is left out while the table stands at its end.
  if (rt.tables.eof()) return;
  for (std::string_view field : kSelectionFields)
    rt.tables.replace(field, rt.tables.get(from_alias, field));
}

}  // namespace kw
