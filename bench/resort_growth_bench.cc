// The re-sort's growth: address tables of N and of 4 N records (default
// 1,000,000 and 4,000,000, one in fifty marked deleted) re-sorted in the
// same run, in R alternating rounds (default 5), each from its table synced
// and in the page cache, in a child process of its own, timed as the
// program waits for it (to the table's closing); beside them dd of the
// larger table with fsync onto a new file, the least a re-sort that writes
// its new table beside the old one must do. Medians, the ratio of the two
// re-sorts and peak memory. A step that fails fails the bench.
//
//   resort_growth_bench [N] [work dir] [R]
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "address/description.h"
#include "address/layout.h"
#include "bench/address_gen.h"
#include "bench/bench_util.h"
#include "runtime/table/tables.h"
#include "tests/support/run.h"
#include "tests/support/temp_dir.h"

using namespace kw;
namespace fs = std::filesystem;

using bench::q;

namespace {

struct Size {
  uint32_t records;
  fs::path dir;
  std::vector<double> resort, peak;
};

std::vector<std::string> index_files() {
  std::vector<std::string> files;
  for (const auto& ix : address::description().indexes) files.push_back(std::string(ix.file));
  return files;
}

// The table filled once and kept as M01.SAVED; its index files made.
void prepare(const Size& s) {
  fs::create_directories(s.dir);
  const fs::path table = s.dir / (address::description().table() + ".DBF");
  Tables::create(table, address::m01_fields());
  {
    Tables t(s.dir);
    t.use(address::description().table());
    bench::fill_addresses(t, s.records);
  }
  fs::copy_file(table, s.dir / "M01.SAVED", fs::copy_options::overwrite_existing);
}

// The table as filled, synced and in the page cache; the index files of
// the round before stay, to be replaced.
void fresh(const Size& s) {
  const fs::path table = s.dir / (address::description().table() + ".DBF");
  fs::copy_file(s.dir / "M01.SAVED", table, fs::copy_options::overwrite_existing);
  testing::command_succeeds("sync; cat " + q(table) + " > /dev/null");
}

}  // namespace

int main(int argc, char** argv) {
  const long n = argc > 1 ? std::atol(argv[1]) : 1000000;
  if (n < 1 || n > 1000000) {
    std::fprintf(stderr, "N must be 1 to 1000000\n");
    return 2;
  }
  const int rounds = argc > 3 ? std::max(1, std::atoi(argv[3])) : 5;
  std::optional<testing::TempDir> own_dir;  // removed at the end
  fs::path dir;
  if (argc > 2) {
    dir = argv[2];
  } else {
    own_dir.emplace("kw-growth");
    dir = own_dir->path();
  }
  Size small{uint32_t(n), dir / "n", {}, {}}, large{uint32_t(4 * n), dir / "4n", {}, {}};
  std::printf("resort_growth_bench: %u and %u records in %s, %d rounds\n", small.records,
              large.records, dir.c_str(), rounds);
  prepare(small);
  prepare(large);
  const std::vector<std::string> files = index_files();
  bool failed = false;
  auto resort = [&](Size& s) {
    fresh(s);
    std::optional<Tables> t;  // outlives the timing, as the program's tables do
    bench::Measured m = bench::in_child([&] {
      t.emplace(s.dir);
      address::declare_m01_indexes(*t);
      t->set_deleted(false);
      t->use(address::description().table());
      t->pack_and_index(files);
      t->close_all();
    });
    if (!m.ok) {
      std::printf("FAILED: re-sort of %u\n", s.records);
      failed = true;
      return;
    }
    s.resort.push_back(m.seconds);
    s.peak.push_back(m.peak_mb);
  };
  std::vector<double> dd;
  auto dd_new = [&] {
    fresh(large);
    const fs::path table = large.dir / (address::description().table() + ".DBF"),
                   copy = large.dir / "copy";
    const double t0 = bench::now();
    const bool ok = testing::command_succeeds("dd if=" + q(table) + " of=" + q(copy) +
                                              " bs=4M conv=fsync status=none");
    const double dt = bench::now() - t0;
    fs::remove(copy);
    if (!ok) {
      std::printf("FAILED: dd\n");
      failed = true;
      return;
    }
    dd.push_back(dt);
  };
  for (int r = 0; r < rounds; ++r) {
    std::vector<std::function<void()>> steps = {[&] { resort(small); }, [&] { resort(large); },
                                                dd_new};
    if (r % 2) std::reverse(steps.begin(), steps.end());
    for (auto& step : steps) step();
  }
  bench::figures("re-sort of " + std::to_string(small.records), small.resort, "s");
  bench::figures("re-sort of " + std::to_string(large.records), large.resort, "s");
  bench::figures("dd of the larger table onto a new file", dd, "s");
  const double a = bench::median(small.resort), b = bench::median(large.resort);
  std::printf("%-48s %12.2f\n", "ratio larger / smaller re-sort (medians)", a > 0 ? b / a : 0);
  std::printf("%-48s %12.2f\n", "ratio dd of the larger / smaller re-sort",
              a > 0 ? bench::median(dd) / a : 0);
  bench::figures("peak memory, smaller re-sort", small.peak, "MB");
  bench::figures("peak memory, larger re-sort", large.peak, "MB");
  return failed ? 1 : 0;
}
