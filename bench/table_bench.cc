// Table benchmark: a synthetic address table of N records (default
// 1,000,000, at most 4,000,000, one in fifty marked deleted). In each of R
// rounds (default 5), from the same table synced and in the page cache,
// alternating: the re-sort the program does (pack and the seven index files
// M011 to M017, timed to the table's closing, as the program goes back to
// its menu; the replaced files are freed beside it, which the figure to the
// end of its process includes, with its processor time), sqlite3's seven CREATE INDEX on the same
// columns of the same data, and dd of the table with fsync, onto a new file and over an existing
// one; the re-sort again with its keys held to 32 MB (sorted on disk in parts); then the index
// repair of a first start without index files beside dd; a walk through the NAME1 index (also once
// reading a field past the key) and seeks; a read of every record comparing two fields beside cat.
// Medians and peak memory of each. Prints one figure per line; a step that fails fails the bench.
//
//   table_bench [N] [work dir] [R]
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "address/description.h"
#include "address/layout.h"
#include "bench/address_gen.h"
#include "bench/bench_util.h"
#include "runtime/table/ntx.h"
#include "runtime/table/tables.h"
#include "runtime/text/text.h"
#include "tests/support/run.h"
#include "tests/support/temp_dir.h"

using namespace kw;
using namespace kw::literals;
namespace fs = std::filesystem;

namespace {

using bench::Address;
using bench::figures;
using bench::in_child;
using bench::make_address;
using bench::Measured;
using bench::median;
using bench::now;
using bench::peak_rss_kb;
using bench::q;

void figure(const std::string& what, double value, const char* unit) {
  bench::figure(48, what, value, unit);
}

std::string csv(const std::string& s) {
  std::string out = "\"";
  for (char c : text::to_utf8(s)) out += c == '"' ? std::string("\"\"") : std::string(1, c);
  return out + "\"";
}

Measured command(const std::string& cmd) {
  Measured m;
  double t0 = now();
  m.ok = kw::testing::command_succeeds(cmd);
  m.seconds = now() - t0;
  return m;
}

}  // namespace

int main(int argc, char** argv) {
  long n = argc > 1 ? std::atol(argv[1]) : 1000000;
  if (n < 1 || n > 4000000) {
    std::fprintf(stderr, "N must be 1 to 4000000\n");
    return 2;
  }
  const int rounds = argc > 3 ? std::max(1, std::atoi(argv[3])) : 5;
  fs::path dir;
  std::optional<kw::testing::TempDir> own_dir;  // removed at the end
  if (argc <= 2) {
    try {
      own_dir.emplace("table_bench");
    } catch (const std::exception& e) {
      std::fprintf(stderr, "%s\n", e.what());
      return 1;
    }
    dir = own_dir->path();
  } else {
    dir = argv[2];
    fs::create_directories(dir);
  }
  const uint32_t records = uint32_t(n);
  std::printf("table_bench: %u records in %s, %d rounds\n", records, dir.c_str(), rounds);
  const fs::path table = dir / (kw::address::description().table() + ".DBF"),
                 saved = dir / "M01.SAVED", copy = dir / "copy";
  std::vector<std::string> files;
  for (const auto& ix : kw::address::description().indexes) files.push_back(std::string(ix.file));
  auto remove_indexes = [&] {
    for (const auto& f : files) fs::remove(dir / (f + ".NTX"));
  };
  // The table as filled, synced and in the page cache.
  auto fresh_table = [&](bool keep_indexes) {
    fs::copy_file(saved, table, fs::copy_options::overwrite_existing);
    if (!keep_indexes) remove_indexes();
    kw::testing::command_succeeds("sync; cat " + q(table) + " > /dev/null");
  };
  const std::string dd = "dd if=" + q(table) + " of=" + q(copy) + " bs=4M conv=fsync status=none";
  // the same over the blocks of an existing file of that size
  const std::string dd_over =
      "dd if=" + q(table) + " of=" + q(copy) + " bs=4M conv=notrunc,fsync status=none";
  bool failed = false;  // a step that did not run through fails the bench
  auto ok = [&](const Measured& m, const char* what) {
    if (!m.ok) {
      std::printf("FAILED: %s\n", what);
      failed = true;
    }
    return m.ok;
  };

  try {
    // ---- fill: batched appends, then one in fifty marked deleted ----
    double t0 = now();
    Tables::create(table, kw::address::m01_fields());
    uint32_t deleted = 0;
    {
      Tables t(dir);
      t.use(kw::address::description().table());
      deleted = kw::bench::fill_addresses(t, records);
    }
    fs::copy_file(table, saved, fs::copy_options::overwrite_existing);
    figure("fill (batched appends, 2 % marked deleted)", now() - t0, "s");
    figure("table file size", double(fs::file_size(table)) / 1e6, "MB");

    // sqlite3 gets the records the pack keeps, once.
    const fs::path csvf = dir / "m01.csv", db = dir / "m01.sqlite";
    bool have_sqlite = false;
    {
      std::ofstream out(csvf, std::ios::binary);
      for (uint32_t i = 0; i < records; ++i) {
        if ((i + 1) % 50 == 0) continue;
        Address a = make_address(i);
        out << csv(text::pad(a.idnr, 6)) << ',' << csv(text::pad(a.name1, 30)) << ','
            << csv(text::pad(a.name2, 30)) << ',' << csv(text::pad(a.strasse, 30)) << ','
            << csv(text::pad(a.lkz, 3)) << ',' << csv(text::pad(a.plz, 6)) << ','
            << csv(text::pad(a.ort, 30)) << '\n';
      }
    }
    fs::remove(db);  // left by an earlier run in the same directory
    have_sqlite = kw::testing::command_succeeds(
        "sqlite3 " + q(db) +
        " 'CREATE TABLE m01(IDNR TEXT, NAME1 TEXT, NAME2 TEXT, STRASSE TEXT, LKZ TEXT, PLZ TEXT, "
        "ORT TEXT);' '.mode csv' '.import " +
        csvf.string() + " m01'");
    fs::remove(csvf);
    if (!have_sqlite) {
      std::printf("FAILED: sqlite3 import; no sqlite3 figure\n");
      failed = true;
    }
    std::string create = "sqlite3 " + q(db), drop = "sqlite3 " + q(db);
    for (const auto& ix : kw::address::description().indexes) {
      create +=
          " 'CREATE INDEX " + std::string(ix.file) + " ON m01(" + std::string(ix.field) + ");'";
      drop += " 'DROP INDEX IF EXISTS " + std::string(ix.file) + ";'";
    }

    // ---- re-sort beside sqlite3 and dd, alternating ----
    std::vector<double> resort, resort_whole, resort_cpu, sqlite, ddt, dd_overt, resort_mb, first,
        first_dd, first_mb;
    for (int r = 0; r < rounds; ++r) {
      std::vector<std::function<void()>> steps = {
          [&] {
            fresh_table(true);        // the index files of the round before are replaced
            std::optional<Tables> t;  // outlives the timing, as the program's tables do
            Measured m = in_child([&] {
              t.emplace(dir);
              kw::address::declare_m01_indexes(*t);
              t->set_deleted(false);
              t->use(kw::address::description().table());
              t->pack_and_index(files);
              t->close_all();
            });
            if (ok(m, "re-sort")) {
              resort.push_back(m.seconds);
              resort_whole.push_back(m.whole);
              resort_cpu.push_back(m.cpu);
              resort_mb.push_back(m.peak_mb);
            }
          },
          [&] {
            if (!have_sqlite) return;
            kw::testing::command_succeeds(drop + "; sync");
            Measured m = command(create);
            if (ok(m, "sqlite3 CREATE INDEX")) sqlite.push_back(m.seconds);
          },
          [&] {
            fresh_table(false);
            Measured m = command(dd);
            fs::remove(copy);
            if (ok(m, "dd")) ddt.push_back(m.seconds);
          },
          [&] {
            fresh_table(false);
            kw::testing::command_succeeds(dd);  // the file to write over, synced
            Measured m = command(dd_over);
            fs::remove(copy);
            if (ok(m, "dd over an existing file")) dd_overt.push_back(m.seconds);
          },
      };
      if (r % 2) std::reverse(steps.begin(), steps.end());
      for (auto& s : steps) s();
    }
    figures("re-sort: pack and seven index files", resort, "s");
    figures("  the same to the end of its process", resort_whole, "s");
    figures("  its processor time (user and system, to the end)", resort_cpu, "s");
    figures("sqlite3: seven CREATE INDEX together", sqlite, "s");
    figures("dd of the table, bs=4M conv=fsync", ddt, "s");
    figures("dd over an existing file, conv=notrunc,fsync", dd_overt, "s");
    figure("ratio re-sort / sqlite3 (medians)", median(resort) / median(sqlite), "");
    figure("ratio re-sort / dd (medians)", median(resort) / median(ddt), "");
    figure("ratio re-sort / dd over a file (medians)", median(resort) / median(dd_overt), "");
    if (!ddt.empty() && !dd_overt.empty())
      figure("ratio re-sort / fastest dd of the rounds",
             median(resort) / std::min(*std::min_element(ddt.begin(), ddt.end()),
                                       *std::min_element(dd_overt.begin(), dd_overt.end())),
             "");
    figures("peak memory of the re-sort", resort_mb, "MB");
    std::printf("%-48s %12u (removed %u)\n", "records after the re-sort", records - deleted,
                deleted);

    // ---- the re-sort with its keys held to 32 MB: sorted parts on disk,
    // as for a table several times larger ----
    std::vector<double> parted, parted_mb;
    for (int r = 0; r < rounds; ++r) {
      fresh_table(true);
      std::optional<Tables> t;
      Measured m = in_child([&] {
        t.emplace(dir);
        kw::address::declare_m01_indexes(*t);
        t->set_deleted(false);
        t->use(kw::address::description().table());
        t->set_sort_memory(std::size_t(32) << 20);
        t->pack_and_index(files);
        t->close_all();
      });
      if (ok(m, "re-sort, keys held to 32 MB"))
        parted.push_back(m.seconds), parted_mb.push_back(m.peak_mb);
    }
    figures("re-sort, keys held to 32 MB (parts on disk)", parted, "s");
    figures("peak memory of that re-sort", parted_mb, "MB");

    // ---- first start: every index file missing, built together ----
    for (int r = 0; r < rounds; ++r) {
      std::vector<std::function<void()>> steps = {
          [&] {
            fresh_table(false);
            Measured m = in_child([&] {
              Tables t(dir);
              kw::address::declare_m01_indexes(t);
              t.use(kw::address::description().table());
              t.set_index(files);
            });
            if (ok(m, "index repair")) first.push_back(m.seconds), first_mb.push_back(m.peak_mb);
          },
          [&] {
            fresh_table(false);
            Measured m = command(dd);
            fs::remove(copy);
            if (ok(m, "dd")) first_dd.push_back(m.seconds);
          },
      };
      if (r % 2) std::reverse(steps.begin(), steps.end());
      for (auto& s : steps) s();
    }
    figures("seven missing index files built at opening", first, "s");
    figures("dd of the table, bs=4M conv=fsync", first_dd, "s");
    figure("ratio index repair / dd (medians)", median(first) / median(first_dd), "");
    figures("peak memory of the index repair", first_mb, "MB");

    // ---- walking and seeking the NAME1 index (files from the last repair) ----
    std::vector<double> walk_us, seek_us, walk_mb, whole_us;
    for (int r = 0; r < rounds; ++r) {
      Measured m = in_child([&] {
        Tables t(dir);
        kw::address::declare_m01_indexes(t);
        t.use(kw::address::description().table());
        t.set_index({std::string(kw::address::description().indexes[1].file)});
        uint32_t steps = 0;
        double t1 = now();
        for (t.go_top(); !t.eof(); t.skip(1)) ++steps;
        double walk = (now() - t1) / steps * 1e6;
        std::mt19937 rng(5 + unsigned(r));
        std::vector<std::string> probes;
        for (int i = 0; i < 200000; ++i) {
          std::string s = make_address(rng() % records).name1;
          probes.push_back(s.substr(0, 1 + rng() % s.size()));
        }
        t1 = now();
        for (const auto& p : probes) t.seek(p);
        double seek = (now() - t1) / double(probes.size()) * 1e6;
        // The walk again, reading a field that lies past the key (ORT): the
        // whole record each step (its pages in the page cache from the walks before).
        uint32_t same = 0;
        t1 = now();
        for (t.go_top(); !t.eof(); t.skip(1)) same += t.get("ORT").text()[0] == 'X';
        double whole = (now() - t1) / steps * 1e6;
        if (same == UINT32_MAX) std::printf("-");
        std::FILE* f = std::fopen((dir / "walk.txt").c_str(), "w");
        if (f) std::fprintf(f, "%f %f %f %u\n", walk, seek, whole, steps), std::fclose(f);
      });
      double w = 0, s = 0, wh = 0;
      unsigned steps = 0;
      std::FILE* f = std::fopen((dir / "walk.txt").c_str(), "r");
      if (ok(m, "walk and seeks") && f &&
          std::fscanf(f, "%lf %lf %lf %u", &w, &s, &wh, &steps) == 4) {
        walk_us.push_back(w), seek_us.push_back(s), walk_mb.push_back(m.peak_mb);
        whole_us.push_back(wh);
      }
      if (f) std::fclose(f);
    }
    figures("walk through NAME1 via skip, per step", walk_us, "us");
    figures("  the same, ORT read at each step", whole_us, "us");
    figures("seek on NAME1 via Tables, per seek", seek_us, "us");
    figures("peak memory of walk and seeks", walk_mb, "MB");

    // ---- every record read, two fields compared, beside cat ----
    std::vector<double> read_all, cat, read_mb;
    for (int r = 0; r < rounds; ++r) {
      std::vector<std::function<void()>> steps = {
          [&] {
            Measured m = in_child([&] {
              Tables t(dir);
              t.use(kw::address::description().table());
              uint32_t same = 0;
              for (t.go_top(); !t.eof(); t.skip(1))
                same += t.get("NAME1").text() == t.get("ORT").text();
              if (same == UINT32_MAX) std::printf("-");
            });
            if (ok(m, "read")) read_all.push_back(m.seconds), read_mb.push_back(m.peak_mb);
          },
          [&] {
            Measured m = command("cat " + q(table) + " > /dev/null");
            if (ok(m, "cat")) cat.push_back(m.seconds);
          },
      };
      if (r % 2) std::reverse(steps.begin(), steps.end());
      for (auto& s : steps) s();
    }
    figures("read every record, compare NAME1 with ORT", read_all, "s");
    figures("cat of the table", cat, "s");
    figure("ratio read / cat (medians)", median(read_all) / median(cat), "");
    figures("peak memory of the read", read_mb, "MB");
    fs::remove(db);
    fs::remove(saved);
  } catch (const TableError& e) {
    std::fprintf(stderr, "%s\n", text::to_utf8(e.what()).c_str());
    return 1;
  }
  return failed ? 1 : 0;
}
