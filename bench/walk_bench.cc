// Walk benchmark: the steps the overview and the look-up make, over a
// synthetic address table of N records (default 1,000,000, one in fifty
// marked deleted) with its seven index files, all in the page cache (the
// table is read once before the rounds). In each of R rounds (default 5),
// each in a fresh process: the walk through the NAME1 index from first to
// last, 200,000 seeks on NAME1 for the start of a stored surname, and the
// walk again reading ORT (past the key) at every step. Per step and per
// seek, medians of the rounds.
//
// With --vergleich PROGRAM another build's walk_bench measures the same on
// the same files in the same rounds, alternating which goes first; its
// figures are marked "(vergleich)".
//
//   walk_bench [--vergleich PROGRAM] [N] [work dir] [R]
//   walk_bench --einmal DIR ROUND   (one round in DIR: "walk seek whole" in µs)
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "address/layout.h"
#include "bench/address_gen.h"
#include "bench/bench_util.h"
#include "runtime/table/tables.h"
#include "tests/support/temp_dir.h"

using namespace kw;
namespace fs = std::filesystem;

namespace {

using bench::now;

struct Round {
  double walk = 0, seek = 0, whole = 0;
  bool ok = false;
};

// One round on the table in dir, in this process.
Round measure(const fs::path& dir, unsigned round) {
  Round r;
  Tables t(dir);
  kw::address::declare_m01_indexes(t);
  t.use("M01");
  // The probes: starts of surnames the table holds, from records picked at random.
  std::mt19937 rng(5 + round);
  t.go_bottom();
  const uint32_t records = t.recno();
  std::vector<std::string> probes;
  for (int i = 0; i < 200000; ++i) {
    t.go_to(1 + rng() % records);
    std::string s = t.get("NAME1").text();
    s.erase(s.find_last_not_of(' ') + 1);
    if (s.empty()) continue;
    probes.push_back(s.substr(0, 1 + rng() % s.size()));
  }
  t.set_index({"M012"});
  uint32_t steps = 0;
  double t0 = now();
  for (t.go_top(); !t.eof(); t.skip(1)) ++steps;
  r.walk = (now() - t0) / steps * 1e6;
  t0 = now();
  for (const auto& p : probes) t.seek(p);
  r.seek = (now() - t0) / double(probes.size()) * 1e6;
  uint32_t same = 0;
  t0 = now();
  for (t.go_top(); !t.eof(); t.skip(1)) same += t.get("ORT").text()[0] == 'X';
  r.whole = (now() - t0) / steps * 1e6;
  if (same == UINT32_MAX) std::printf("-");
  r.ok = steps > 0;
  return r;
}

// A round of program (this one when empty) in a process of its own.
Round in_child(const std::string& program, const fs::path& dir, unsigned round) {
  Round r;
  const std::string self = fs::read_symlink("/proc/self/exe").string();
  const std::string cmd = "'" + (program.empty() ? self : program) + "' --einmal '" + dir.string() +
                          "' " + std::to_string(round);
  std::FILE* p = ::popen(cmd.c_str(), "r");
  if (p == nullptr) return r;
  r.ok = std::fscanf(p, "%lf %lf %lf", &r.walk, &r.seek, &r.whole) == 3;
  if (::pclose(p) != 0) r.ok = false;
  return r;
}

double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

void make_table(const fs::path& dir, uint32_t records) {
  const fs::path table = dir / "M01.DBF";
  Tables::create(table, kw::address::m01_fields());
  Tables t(dir);
  t.use("M01");
  bench::fill_addresses(t, records);
  kw::address::declare_m01_indexes(t);
  t.set_index({"M011", "M012", "M013", "M014", "M015", "M016", "M017"});  // built: none there
}

}  // namespace

int main(int argc, char** argv) {
  try {
    if (argc == 4 && std::string(argv[1]) == "--einmal") {
      Round r = measure(argv[2], unsigned(std::atoi(argv[3])));
      if (!r.ok) return 1;
      std::printf("%f %f %f\n", r.walk, r.seek, r.whole);
      return 0;
    }
    int first = 1;
    std::string peer;
    if (argc > 2 && std::string(argv[1]) == "--vergleich") peer = argv[2], first = 3;
    const uint32_t records =
        argc > first ? uint32_t(std::strtoul(argv[first], nullptr, 10)) : 1000000;
    std::optional<kw::testing::TempDir> temp;
    fs::path dir;
    if (argc > first + 1) {
      dir = argv[first + 1];
      fs::create_directories(dir);
    } else {
      temp.emplace();
      dir = temp->path();
    }
    const int rounds = argc > first + 2 ? std::atoi(argv[first + 2]) : 5;
    if (!fs::exists(dir / "M01.DBF")) make_table(dir, records);
    // Into the page cache.
    std::string cat = "cat '" + dir.string() + "'/M01* > /dev/null";
    if (std::system(cat.c_str()) != 0) return 1;
    std::printf("records %u, table %.1f MB, files in the page cache\n", records,
                double(fs::file_size(dir / "M01.DBF")) / 1e6);
    std::vector<double> walk, seek, whole, pwalk, pseek, pwhole;
    for (int r = 0; r < rounds; ++r) {
      auto own = [&] {
        Round x = in_child("", dir, unsigned(r));
        if (!x.ok) throw TableError("M01.DBF", std::string("Messung fehlgeschlagen"));
        walk.push_back(x.walk), seek.push_back(x.seek), whole.push_back(x.whole);
      };
      auto other = [&] {
        Round x = in_child(peer, dir, unsigned(r));
        if (!x.ok) throw TableError("M01.DBF", std::string("Messung (vergleich) fehlgeschlagen"));
        pwalk.push_back(x.walk), pseek.push_back(x.seek), pwhole.push_back(x.whole);
      };
      if (peer.empty()) {
        own();
      } else if (r % 2) {
        other(), own();
      } else {
        own(), other();
      }
    }
    auto figure = [](const char* what, const std::vector<double>& v) {
      bench::figure(48, what, median(v), "us");
    };
    figure("walk through NAME1 via skip, per step", walk);
    if (!peer.empty()) figure("  (vergleich)", pwalk);
    figure("seek on NAME1, per seek", seek);
    if (!peer.empty()) figure("  (vergleich)", pseek);
    figure("walk through NAME1 reading ORT, per step", whole);
    if (!peer.empty()) figure("  (vergleich)", pwhole);
  } catch (const TableError& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  return 0;
}
