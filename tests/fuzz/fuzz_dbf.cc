// Fuzz target: a table file from arbitrary bytes, opened and read to the
// end, every field of every record. Bad bytes must end in a TableError,
// never in a crash, a hang or undefined behaviour.
#include <cstddef>
#include <cstdint>
#include <string>

#include "runtime/table/tables.h"
#include "tests/fuzz/fuzz_place.h"
#include "tests/fuzz/mem_fs.h"

namespace {

const std::filesystem::path& dir() {
  static const std::filesystem::path d = kw::fuzz::place({"FUZZ.DBF"});
  return d;
}

void read_all(kw::Tables& t) {
  t.use("FUZZ");
  int n = t.field_count();
  for (int i = 1; i <= n; ++i) t.field_info(i);
  for (t.go_top(); !t.eof(); t.skip()) {
    t.deleted();
    for (int i = 1; i <= n; ++i) t.get(t.field_info(i).name);
  }
  // Backwards and by number as well: a different path through the reader.
  for (t.go_bottom(); !t.bof(); t.skip(-1)) {
  }
  t.go_to(t.reccount());
  t.set_deleted(true);
  t.count();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  auto fs = std::make_shared<kw::fuzz::MemFs>();
  fs->put(dir() / "FUZZ.DBF", std::string(reinterpret_cast<const char*>(data), size));
  kw::Tables t(dir(), fs);
  try {
    read_all(t);
  } catch (const kw::TableError&) {
    // the expected answer to a damaged file
  }
  return 0;
}
