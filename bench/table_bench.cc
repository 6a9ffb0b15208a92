// Table benchmark: a synthetic address table of N records (default and at
// most 1,000,000), then the re-sort the program does (pack and the seven
// index builds M011 to M017), the same seven indexes made by sqlite3's
// CREATE INDEX on the same data, seeks and a full skip through an index,
// and peak memory. Prints one figure per line; asserts nothing.
//
//   table_bench [N] [work dir]
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "address/layout.h"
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
using bench::now;
using bench::peak_rss_kb;

void figure(const std::string& what, double value, const char* unit) {
  bench::figure(48, what, value, unit);
}

// One synthetic address, the same for the same number on every run.

Address make_address(uint32_t i) {
  static const std::vector<std::string> surnames = {"Müller"_cp.data(),
                                                    "Schmidt",
                                                    "Schneider",
                                                    "Fischer",
                                                    "Weber",
                                                    "Meyer",
                                                    "Wagner",
                                                    "Becker",
                                                    "Schulz",
                                                    "Hoffmann",
                                                    "Schäfer"_cp.data(),
                                                    "Koch",
                                                    "Bauer",
                                                    "Richter",
                                                    "Klein",
                                                    "Wolf",
                                                    "Schröder"_cp.data(),
                                                    "Neumann",
                                                    "Schwarz",
                                                    "Zimmermann",
                                                    "Braun",
                                                    "Krüger"_cp.data(),
                                                    "Hofmann",
                                                    "Hartmann",
                                                    "Lange",
                                                    "Schmitt",
                                                    "Werner",
                                                    "Schmitz",
                                                    "Krause",
                                                    "Meier",
                                                    "Lehmann",
                                                    "Schmid",
                                                    "Schulze",
                                                    "Maier",
                                                    "Köhler"_cp.data(),
                                                    "Herrmann",
                                                    "König"_cp.data(),
                                                    "Walter",
                                                    "Mayer",
                                                    "Huber",
                                                    "Kaiser",
                                                    "Fuchs",
                                                    "Peters",
                                                    "Lang",
                                                    "Scholz",
                                                    "Möller"_cp.data(),
                                                    "Weiß"_cp.data(),
                                                    "Jung",
                                                    "Hahn",
                                                    "Schubert",
                                                    "Vogel",
                                                    "Friedrich",
                                                    "Keller",
                                                    "Günther"_cp.data(),
                                                    "Frank",
                                                    "Berger",
                                                    "Winkler",
                                                    "Roth",
                                                    "Beck",
                                                    "Lorenz",
                                                    "Baumann",
                                                    "Franke",
                                                    "Albrecht",
                                                    "Schuster",
                                                    "Simon",
                                                    "Ludwig",
                                                    "Böhm"_cp.data(),
                                                    "Winter",
                                                    "Kraus",
                                                    "Martin",
                                                    "Schumacher",
                                                    "Krämer"_cp.data(),
                                                    "Vogt",
                                                    "Stein",
                                                    "Jäger"_cp.data(),
                                                    "Otto",
                                                    "Sommer",
                                                    "Groß"_cp.data(),
                                                    "Seidel",
                                                    "Heinrich",
                                                    "Brandt",
                                                    "Haas",
                                                    "Schreiber",
                                                    "Graf",
                                                    "Schulte",
                                                    "Dietrich",
                                                    "Ziegler",
                                                    "Kuhn",
                                                    "Kühn"_cp.data(),
                                                    "Pohl",
                                                    "Engel",
                                                    "Horn",
                                                    "Busch",
                                                    "Bergmann",
                                                    "Thomas",
                                                    "Voigt",
                                                    "Sauer",
                                                    "Arnold",
                                                    "Wolff",
                                                    "Pfeiffer"};
  static const std::vector<std::string> first = {"Anna",
                                                 "Bernd",
                                                 "Claudia",
                                                 "Dieter",
                                                 "Elke",
                                                 "Frank",
                                                 "Gabriele",
                                                 "Hans",
                                                 "Ingrid",
                                                 "Jürgen"_cp.data(),
                                                 "Karin",
                                                 "Lothar",
                                                 "Monika",
                                                 "Norbert",
                                                 "Olga",
                                                 "Peter",
                                                 "Renate",
                                                 "Stefan",
                                                 "Tanja",
                                                 "Uwe",
                                                 "Vera",
                                                 "Werner",
                                                 "Xaver",
                                                 "Yvonne",
                                                 "Zoë"_cp.data(),
                                                 "Jörg"_cp.data(),
                                                 "Sören"_cp.data(),
                                                 "Bärbel"_cp.data(),
                                                 "Ulrike",
                                                 "Thomas"};
  static const std::vector<std::string> streets = {"Hauptstraße"_cp.data(),
                                                   "Schulstraße"_cp.data(),
                                                   "Gartenweg",
                                                   "Bahnhofstraße"_cp.data(),
                                                   "Dorfstraße"_cp.data(),
                                                   "Bergstraße"_cp.data(),
                                                   "Birkenweg",
                                                   "Lindenstraße"_cp.data(),
                                                   "Kirchgasse",
                                                   "Waldstraße"_cp.data(),
                                                   "Ringstraße"_cp.data(),
                                                   "Am Markt",
                                                   "Mühlenweg"_cp.data(),
                                                   "Rosenstraße"_cp.data(),
                                                   "Goethestraße"_cp.data(),
                                                   "Schillerplatz"};
  static const std::vector<std::string> towns = {"Berlin",
                                                 "Hamburg",
                                                 "München"_cp.data(),
                                                 "Köln"_cp.data(),
                                                 "Frankfurt",
                                                 "Stuttgart",
                                                 "Düsseldorf"_cp.data(),
                                                 "Leipzig",
                                                 "Dortmund",
                                                 "Essen",
                                                 "Bremen",
                                                 "Dresden",
                                                 "Hannover",
                                                 "Nürnberg"_cp.data(),
                                                 "Duisburg",
                                                 "Bochum",
                                                 "Wuppertal",
                                                 "Bielefeld",
                                                 "Bonn",
                                                 "Münster"_cp.data(),
                                                 "Wien",
                                                 "Graz",
                                                 "Zürich"_cp.data(),
                                                 "Basel",
                                                 "Linz",
                                                 "Salzburg",
                                                 "Innsbruck",
                                                 "Bern"};
  static const char* lkz[] = {"D", "D", "D", "D", "D", "D", "A", "CH"};
  std::mt19937 rng(i * 2654435761u + 17);
  Address a;
  char buf[16];
  std::snprintf(buf, sizeof buf, "%06u", i);
  a.idnr = buf;
  a.name1 = surnames[rng() % surnames.size()];
  if (rng() % 3 == 0) a.name1 += "-" + surnames[rng() % surnames.size()];
  a.name2 = first[rng() % first.size()];
  a.strasse = streets[rng() % streets.size()] + " " + std::to_string(1 + rng() % 180);
  a.lkz = lkz[rng() % 8];
  std::snprintf(buf, sizeof buf, "%05u", unsigned(1000 + rng() % 99000));
  a.plz = buf;
  a.ort = towns[rng() % towns.size()];
  a.geschl = std::to_string(1 + rng() % 3);
  return a;
}

std::string csv(const std::string& s) {
  std::string out = "\"";
  for (char c : text::to_utf8(s)) out += c == '"' ? std::string("\"\"") : std::string(1, c);
  return out + "\"";
}

}  // namespace

int main(int argc, char** argv) {
  long n = argc > 1 ? std::atol(argv[1]) : 1000000;
  if (n < 1 || n > 1000000) {
    std::fprintf(stderr, "N must be 1 to 1000000\n");
    return 2;
  }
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
  std::printf("table_bench: %u records in %s\n", records, dir.c_str());

  try {
    // ---- fill (through the table layer, as the program would) ----
    double t0 = now();
    Tables::create(dir / "M01.DBF", kw::address::m01_fields());
    uint32_t deleted = 0;
    {
      Tables t(dir);
      t.use("M01");
      for (uint32_t i = 0; i < records; ++i) {
        bench::append_address(t, make_address(i));
        if (i % 20 == 19) {  // one in twenty marked deleted, for pack to remove
          t.delete_record();
          ++deleted;
        }
      }
    }
    figure("fill through Tables (append + 8 replaces)", now() - t0, "s");
    figure("table file size", double(fs::file_size(dir / "M01.DBF")) / 1e6, "MB");
    figure("peak RSS after fill", double(peak_rss_kb()) / 1024, "MB");

    // ---- the re-sort: pack, then the seven indexes ----
    double builds = 0;
    uint32_t kept = 0;
    {
      Tables t(dir);
      t.set_deleted(false);
      t.use("M01");
      t0 = now();
      t.pack();
      figure("pack", now() - t0, "s");
      kept = t.reccount();
      std::printf("%-48s %12u (removed %u)\n", "records after pack", kept, deleted);
      for (const auto& ix : kw::address::kM01Indexes) {
        t0 = now();
        t.index_on(ix.field, ix.file);
        double dt = now() - t0;
        builds += dt;
        std::string label = "index_on " + std::string(ix.file) + " (" + std::string(ix.field) + ")";
        figure(label.c_str(), dt, "s");
      }
    }
    figure("seven index builds together", builds, "s");
    figure("peak RSS of fill + pack + seven builds", double(peak_rss_kb()) / 1024, "MB");

    // ---- sqlite3 CREATE INDEX on the same seven columns of the same data ----
    {
      fs::path csvf = dir / "m01.csv", db = dir / "m01.sqlite";
      {
        std::ofstream out(csvf, std::ios::binary);
        for (uint32_t i = 0; i < records; ++i) {
          if (i % 20 == 19) continue;  // the records pack removed
          Address a = make_address(i);
          out << csv(text::pad(a.idnr, 6)) << ',' << csv(text::pad(a.name1, 30)) << ','
              << csv(text::pad(a.name2, 30)) << ',' << csv(text::pad(a.strasse, 30)) << ','
              << csv(text::pad(a.lkz, 3)) << ',' << csv(text::pad(a.plz, 6)) << ','
              << csv(text::pad(a.ort, 30)) << '\n';
        }
      }
      std::string import = "sqlite3 '" + db.string() +
                           "' 'CREATE TABLE m01(IDNR TEXT, NAME1 TEXT, NAME2 TEXT, STRASSE TEXT, "
                           "LKZ TEXT, PLZ TEXT, ORT TEXT);' '.mode csv' '.import " +
                           csvf.string() + " m01'";
      if (!kw::testing::run_command(import).ok()) {
        std::printf("sqlite3 import failed; no sqlite3 figure\n");
      } else {
        std::string idx = "sqlite3 '" + db.string() + "'";
        for (const auto& ix : kw::address::kM01Indexes)
          idx +=
              " 'CREATE INDEX " + std::string(ix.file) + " ON m01(" + std::string(ix.field) + ");'";
        t0 = now();
        const bool built = kw::testing::run_command(idx).ok();
        double dt = now() - t0;
        if (!built)
          std::printf("sqlite3 CREATE INDEX failed\n");
        else
          figure("sqlite3: seven CREATE INDEX together", dt, "s");
        figure("ratio seven builds / sqlite3", builds / dt, "");
      }
      fs::remove(csvf);
      fs::remove(db);
    }

    // ---- seeks on the NAME1 index ----
    {
      std::mt19937 rng(5);
      std::vector<std::string> probes;
      for (int i = 0; i < 200000; ++i) {
        std::string s = make_address(rng() % records).name1;
        probes.push_back(s.substr(0, 1 + rng() % s.size()));
      }
      Tables t(dir);
      t.use("M01");
      kw::address::declare_m01_indexes(t);
      t.set_index({"M012"});
      uint32_t found = 0;
      t0 = now();
      for (const auto& p : probes) {
        t.seek(p);
        found += t.found();
      }
      double dt = now() - t0;
      figure("seeks/s on NAME1 through Tables", double(probes.size()) / dt, "1/s");
      std::printf("%-48s %12u of %zu\n", "  found", found, probes.size());

      auto ntx = NtxIndex::open(dir / "M012.NTX");
      uint64_t before = ntx->pages_read();
      t0 = now();
      for (const auto& p : probes) ntx->seek(p);
      dt = now() - t0;
      figure("seeks/s on NAME1, index alone (page cache)", double(probes.size()) / dt, "1/s");
      figure("  pages read per seek, warm cache",
             double(ntx->pages_read() - before) / double(probes.size()), "pages");
      uint64_t worst = 0, total = 0;
      const int cold = 2000;
      for (int i = 0; i < cold; ++i) {
        auto fresh = NtxIndex::open(dir / "M012.NTX");
        fresh->seek(probes[size_t(i)]);
        worst = std::max(worst, fresh->pages_read());
        total += fresh->pages_read();
      }
      figure("  tree depth of M012", double(ntx->depth()), "pages");
      figure("  pages read per seek, cold (mean)", double(total) / cold, "pages");
      figure("  pages read per seek, cold (most)", double(worst), "pages");

      // ---- a full skip through an index ----
      t0 = now();
      uint32_t steps = 0;
      for (t.go_top(); !t.eof(); t.skip(1)) ++steps;
      dt = now() - t0;
      figure("full skip through M012 via Tables", dt, "s");
      std::printf("%-48s %12u\n", "  records visited", steps);
      t0 = now();
      steps = 0;
      for (auto e = ntx->first(); e; e = ntx->next(*e)) ++steps;
      figure("full walk through M012, index alone", now() - t0, "s");
      std::printf("%-48s %12u\n", "  entries visited", steps);
    }
    figure("peak RSS at the end", double(peak_rss_kb()) / 1024, "MB");
  } catch (const TableError& e) {
    std::fprintf(stderr, "%s\n", text::to_utf8(e.what()).c_str());
    return 1;
  }
  return 0;
}
