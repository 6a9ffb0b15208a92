#include "frame/transfer.h"

namespace kw {

void copy_to_selection(Runtime& rt, std::string_view from_alias,
                       const std::vector<std::string_view>& fields) {
  rt.tables.append_blank();
  // A write is left out while the table stands at its end.
  if (rt.tables.eof()) return;
  for (std::string_view field : fields) rt.tables.replace(field, rt.tables.get(from_alias, field));
}

}  // namespace kw
