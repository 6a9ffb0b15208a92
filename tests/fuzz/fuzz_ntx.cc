// Fuzz target: an index file from arbitrary bytes beside a small valid
// table. Opened on its own and walked both ways and sought; then handed to
// the table layer, which must use it, or find it damaged and rebuild it.
// Bad bytes must end in a TableError or a rebuild, never in a crash, a
// hang or undefined behaviour.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "runtime/table/ntx.h"
#include "runtime/table/tables.h"
#include "tests/fuzz/fuzz_place.h"
#include "tests/fuzz/fuzz_table.h"
#include "tests/fuzz/mem_fs.h"

namespace {

struct Fixture {
  std::filesystem::path dir = kw::fuzz::place({"FUZZ.DBF", "FUZZ1.NTX"});
  std::string table;   // the table's bytes
  uint64_t stamp = 0;  // what an index of this very table carries
};

const Fixture& fixture() {
  static const Fixture f = [] {
    Fixture f;
    auto fs = std::make_shared<kw::fuzz::MemFs>();
    kw::Tables t(f.dir, fs);
    kw::fuzz::make_table(t, f.dir, *fs, 120);
    f.table = *fs->files.at(f.dir / "FUZZ.DBF");
    f.stamp = kw::NtxIndex::open(*fs, f.dir / "FUZZ1.NTX")->stamp();
    return f;
  }();
  return f;
}

// More steps than any index of a fuzz input can hold entries: a walk this
// long goes round in circles.
constexpr int kMaxSteps = 1 << 20;

void walk(const kw::NtxIndex& ix) {
  int steps = 0;
  for (auto e = ix.first(); e; e = ix.next(*e))
    if (++steps > kMaxSteps) std::abort();
  steps = 0;
  for (auto e = ix.last(); e; e = ix.prev(*e))
    if (++steps > kMaxSteps) std::abort();
  for (const char* text : {"", "M", "Meier", "Strauss", "zzz", "\xff"}) ix.seek(text);
}

void through_tables(const std::shared_ptr<kw::fuzz::MemFs>& shared) {
  kw::Tables t(fixture().dir, shared);
  t.use("FUZZ");
  t.declare_index("FUZZ1", "NAME");
  t.set_index({"FUZZ1"});
  int steps = 0;
  for (t.go_top(); !t.eof(); t.skip())
    if (++steps > kMaxSteps) std::abort();
  steps = 0;
  for (t.go_bottom(); !t.bof(); t.skip(-1))
    if (++steps > kMaxSteps) std::abort();
  for (const char* text : {"Meier", "Ab", "Zz"}) t.seek(text);
  t.set_deleted(true);
  t.count();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const Fixture& f = fixture();
  auto fs = std::make_shared<kw::fuzz::MemFs>();
  fs->put(f.dir / "FUZZ.DBF", f.table);
  fs->put(f.dir / "FUZZ1.NTX", std::string(reinterpret_cast<const char*>(data), size));
  try {
    auto ix = kw::NtxIndex::open(*fs, f.dir / "FUZZ1.NTX");
    walk(*ix);
    // Marked as matching the table, so that the table layer walks this
    // tree instead of finding it stale and rebuilding at once.
    ix->set_stamp(f.stamp);
  } catch (const kw::TableError&) {
    // not an index: the table layer must rebuild it
  }
  try {
    through_tables(fs);
  } catch (const kw::TableError&) {
  }
  return 0;
}
