// Search and duplicate benchmark: synthetic address tables of N records
// (bench/address_gen.h: 100 surnames, a third of them double, so groups of
// thousands share a surname's sound, their spread printed with each table;
// in addition here one in two with a telephone number and one in three
// with an e-mail address), searched by
// the real program as a process (`kontaktwart suche`, `kontaktwart
// dubletten`) beside the selection's scan of the same table (AUSWERT with
// the post code prefix "8", run by selection_bench in a process of its
// own) and cat, the page cache warm for all. Medians of R rounds (7
// unless --runden says; each round runs every command, the peer's right
// after ours, so a slow moment of the machine falls on both), peak
// memory of each process. Then `suche --mutt` on a table of 1,000
// addresses, as a mail program starts it. Prints one figure per line;
// asserts nothing.
//
//   search_bench [--verzeichnis DIR] [--vergleich PROGRAM] [--runden R] [N...]
//   (default 100000 1000000; the tables stay in DIR/N when it is given;
//   PROGRAM, another build's kontaktwart, runs the same commands in the
//   same rounds, its figures marked "(vergleich)")
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <unordered_map>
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

void figure(const std::string& what, double value, const char* unit) {
  bench::figure(60, what, value, unit);
}

// How the generated surnames spread: different ones, and the share of the
// commonest, as the figures are stated beside it.
struct Spread {
  std::size_t surnames = 0;
  double commonest = 0;  // per cent of the table
};

// The addresses of bench/address_gen.h with a telephone and an e-mail.
Spread write_table(const fs::path& dir, uint32_t n) {
  std::unordered_map<std::string, uint32_t> seen;
  Tables::create(dir / "M01.DBF", address::m01_fields());
  Tables t(dir);
  t.use("M01");
  const std::vector<std::string_view> cols = {"IDNR", "NAME1", "NAME2",  "STRASSE", "LKZ",
                                              "PLZ",  "ORT",   "GESCHL", "TEL1",    "MAILKZ"};
  std::vector<std::vector<Value>> rows;
  for (uint32_t i = 1; i <= n; ++i) {
    bench::Address a = bench::make_address(i);
    ++seen[a.name1];
    std::string tel, mail;
    if (i % 2 == 0) tel = "0" + std::to_string(30 + i % 70) + " " + std::to_string(100000 + i * 7);
    if (i % 3 == 0) {
      mail = text::folded(a.name2) + "." + std::to_string(i) + "@example.de";
    }
    rows.push_back({Value(a.idnr), Value(a.name1), Value(a.name2), Value(a.strasse), Value(a.lkz),
                    Value(a.plz), Value(a.ort), Value(a.geschl), Value(tel), Value(mail)});
    if (rows.size() == 20000 || i == n) {
      t.append_records(cols, rows);
      rows.clear();
    }
  }
  t.close_all();
  for (const char* f : {"PARAMET.DBF", "HFENSTER.DBF", "KOMMUN.DBF", "HELP.DBF", "AUSWERT.DBF"})
    fs::copy_file(fs::path(KW_DATA_DIR) / f, dir / f, fs::copy_options::overwrite_existing);
  Spread spread;
  spread.surnames = seen.size();
  for (const auto& [name, count] : seen)
    spread.commonest = std::max(spread.commonest, 100.0 * count / n);
  return spread;
}

struct Run {
  double seconds = 0, peak_mb = 0;
  int status = -1;
  std::string out;  // first line of standard output
};

// A command in a process of its own (sh -c), its output to a file.
Run run(const std::string& cmd, const fs::path& out_file) {
  Run r;
  std::fflush(stdout);
  double t0 = now();
  pid_t pid = fork();
  if (pid == 0) {
    const std::string full = "exec " + cmd + " > '" + out_file.string() + "' 2>/dev/null";
    execl("/bin/sh", "sh", "-c", full.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  rusage ru{};
  wait4(pid, &status, 0, &ru);
  r.seconds = now() - t0;
  r.peak_mb = ru.ru_maxrss / 1024.0;
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

std::size_t lines_of(const fs::path& f) {
  std::FILE* in = std::fopen(f.c_str(), "rb");
  if (!in) return 0;
  std::size_t n = 0;
  for (int c; (c = std::fgetc(in)) != EOF;) n += c == '\n';
  std::fclose(in);
  return n;
}

// The selection's own figure of its scan, read from selection_bench's line.
double selection_scan(const fs::path& dir, uint32_t n, const fs::path& out) {
  fs::remove(dir / "AUSWERT.DBF");
  Tables::create(dir / "AUSWERT.DBF", address::auswert_fields());
  const std::string sel = std::string(KW_BINARY_DIR) + "/bench/selection_bench";
  Run r =
      run("'" + sel + "' --search '" + dir.string() + "' 0 " + std::to_string(n) + " scan", out);
  std::FILE* in = std::fopen(out.c_str(), "rb");
  double t = -1;
  char line[512];
  while (in && std::fgets(line, sizeof line, in))
    if (std::sscanf(line, "scan: search %lf", &t) == 1) break;
  if (in) std::fclose(in);
  return r.status == 0 ? t : -1;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<uint32_t> sizes;
  int first = 1;
  std::optional<kw::testing::TempDir> own;  // removed at the end
  fs::path work;
  std::string peer;  // another kontaktwart, run beside
  int rounds = 7;    // odd, so the median is one round's figure
  for (;;) {
    if (argc > first + 1 && std::string(argv[first]) == "--verzeichnis") {
      work = argv[first + 1];
      first += 2;
    } else if (argc > first + 1 && std::string(argv[first]) == "--vergleich") {
      peer = "'" + std::string(argv[first + 1]) + "'";
      first += 2;
    } else if (argc > first + 1 && std::string(argv[first]) == "--runden") {
      rounds = std::max(1, std::atoi(argv[first + 1]));
      first += 2;
    } else {
      break;
    }
  }
  if (work.empty()) {
    own.emplace("kw-searchbench");
    work = own->path();
  }
  for (int i = first; i < argc; ++i) sizes.push_back(static_cast<uint32_t>(std::atol(argv[i])));
  if (sizes.empty()) sizes = {100000, 1000000};
  const std::string kw = "'" + std::string(KW_BINARY_DIR) + "/kontaktwart'";
  const fs::path out = work / "out.txt";

  for (uint32_t n : sizes) {
    const fs::path dir = work / std::to_string(n);
    fs::create_directories(dir);
    double t0 = now();
    const Spread spread = write_table(dir, n);
    std::printf("--- %u addresses (%.0f MB), written in %.1f s\n", n,
                double(fs::file_size(dir / "M01.DBF")) / 1e6, now() - t0);
    std::printf("    %zu different surnames, the commonest %.2f %% of the table\n", spread.surnames,
                spread.commonest);
    const std::string q = "'" + dir.string() + "'";
    run("cat " + q + "/M01.DBF", "/dev/null");  // into the page cache
    struct Query {
      const char* label;
      std::string args;
    };
    const std::vector<Query> queries = {
        {"suche mueller (folded, whole surname)", "mueller"},
        {"suche meier hans (two words)", "meier hans"},
        {"suche meir (nothing folded: by sound)", "meir"},
        {"suche 032 100014 (telephone typed with a blank)", "032 100014"},
        {"suche --mutt hans berlin", "--mutt hans berlin"},
    };
    std::vector<double> cat, scan, dup, dup_mb, peer_dup, peer_dup_mb;
    std::vector<std::vector<double>> found(queries.size()), peer_found(queries.size());
    std::vector<std::size_t> hits(queries.size());
    std::size_t pairs = 0;
    for (int r = 0; r < rounds; ++r) {
      cat.push_back(run("cat " + q + "/M01.DBF", "/dev/null").seconds);
      scan.push_back(selection_scan(dir, n, out));
      for (std::size_t i = 0; i < queries.size(); ++i) {
        Run s = run(kw + " suche --verzeichnis " + q + " " + queries[i].args, out);
        found[i].push_back(s.seconds);
        hits[i] = lines_of(out);
        if (!peer.empty())
          peer_found[i].push_back(
              run(peer + " suche --verzeichnis " + q + " " + queries[i].args, out).seconds);
      }
      Run d = run(kw + " dubletten --verzeichnis " + q, out);
      dup.push_back(d.seconds);
      dup_mb.push_back(d.peak_mb);
      pairs = lines_of(out);
      if (!peer.empty()) {
        Run pd = run(peer + " dubletten --verzeichnis " + q, out);
        peer_dup.push_back(pd.seconds);
        peer_dup_mb.push_back(pd.peak_mb);
      }
    }
    const double base = median(scan);
    std::printf("    medians of %d rounds\n", rounds);
    figure("cat M01.DBF > /dev/null", median(cat), "s");
    figure("selection scan (AUSWERT, PLZ prefix 8)", base, "s");
    figure("  fastest of the rounds", *std::min_element(scan.begin(), scan.end()), "s");
    figure("  slowest of the rounds", *std::max_element(scan.begin(), scan.end()), "s");
    for (std::size_t i = 0; i < queries.size(); ++i) {
      figure(queries[i].label, median(found[i]), "s");
      figure("  lines out", double(hits[i]), "");
      figure("  x the selection scan", median(found[i]) / base, "x");
      if (!peer.empty()) {
        figure("  (vergleich)", median(peer_found[i]), "s");
        figure("  (vergleich) x the selection scan", median(peer_found[i]) / base, "x");
      }
    }
    figure("dubletten", median(dup), "s");
    figure("  x the selection scan", median(dup) / base, "x");
    figure("  peak memory", median(dup_mb), "MB");
    figure("  pairs listed", double(pairs), "");
    if (!peer.empty()) {
      figure("  (vergleich)", median(peer_dup), "s");
      figure("  (vergleich) x the selection scan", median(peer_dup) / base, "x");
      figure("  (vergleich) peak memory", median(peer_dup_mb), "MB");
    }
  }

  // suche --mutt on 1,000 addresses, as mutt starts it for a completion.
  {
    const fs::path dir = work / "1000";
    fs::create_directories(dir);
    write_table(dir, 1000);
    const std::string q = "'" + dir.string() + "'";
    std::vector<double> t, peer_t;
    std::size_t lines = 0;
    int status = -1;
    for (int r = 0; r < 21; ++r) {
      Run s = run(kw + " suche --mutt --verzeichnis " + q + " hans", out);
      t.push_back(s.seconds);
      lines = lines_of(out);
      status = s.status;
      if (!peer.empty())
        peer_t.push_back(run(peer + " suche --mutt --verzeichnis " + q + " hans", out).seconds);
    }
    std::printf("--- 1000 addresses\n");
    figure("suche --mutt hans (process, median of 21)", median(t) * 1000, "ms");
    figure("  slowest of 21", *std::max_element(t.begin(), t.end()) * 1000, "ms");
    figure("  lines out", double(lines), "");
    figure("  exit status", status, "");
    if (!peer.empty()) figure("  (vergleich, median of 21)", median(peer_t) * 1000, "ms");
    std::vector<double> tr;
    for (int r = 0; r < 21; ++r) tr.push_back(run("/bin/true", "/dev/null").seconds);
    figure("/bin/true through the same sh -c (median of 21)", median(tr) * 1000, "ms");
  }
  return 0;
}
