// Export and import benchmark: kontaktwart export of N addresses (default
// 1,000,000 records: the millionth has the number 000000 of the reserved
// record, which stays out) to CSV and to vCard, and import of M (default 100,000) from
// each into an empty address table with its seven index files, beside
// peers measured in the same run:
//  - vCard export: python3-vobject building and writing the same cards
//    (from the exported CSV, read before the clock starts), on P addresses
//    (default 100,000: vobject needs minutes for a million), given per
//    address as well;
//  - CSV export: sqlite3 writing the same table as CSV;
//  - import: sqlite3 .import of the same CSV into a table with the same
//    seven indexes, in one transaction, synced at the end.
// Every run of ours is a process of its own, so its peak memory is its own;
// the export is measured on N/10 addresses too, to show that memory does
// not grow with the table.
//
//   exchange_bench [N] [M] [P] [work dir]
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "address/description.h"
#include "address/layout.h"
#include "exchange/exchange.h"
#include "runtime/runtime.h"
#include "runtime/text/text.h"
#include "startup/program.h"

using namespace kw;
namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

// A synthetic address for record i, the same on every run: the fields an
// address book fills, with umlauts, a comma now and then, notes.
std::vector<Value> make_address(uint32_t i) {
  static const char* surnames[] = {"Müller", "Schmidt", "Schneider", "Fischer", "Weber", "Meyer",
                                   "Wagner", "Becker",  "Schäfer",   "Köhler",  "König", "Krüger"};
  static const char* first[] = {"Anna", "Bernd",  "Claudia", "Dieter",
                                "Elke", "Jürgen", "Karin",   "Peter"};
  static const char* streets[] = {"Hauptstraße", "Schulstraße", "Gartenweg", "Am Markt, Hof"};
  static const char* towns[] = {"Berlin", "Hamburg", "München", "Köln", "Wien", "Zürich"};
  uint64_t h = i * 0x9E3779B97F4A7C15ull;
  auto pick = [&](uint64_t n) {
    h ^= h >> 29;
    h *= 0xBF58476D1CE4E5B9ull;
    h ^= h >> 32;
    return static_cast<size_t>(h % n);
  };
  char id[16];
  std::snprintf(id, sizeof id, "%06u", i % 1000000);
  const std::string name1 = text::from_utf8(surnames[pick(std::size(surnames))]);
  const int sex = static_cast<int>(pick(3)) + 1;
  return {
      Value(id),
      Value(name1),
      Value(text::from_utf8(first[pick(std::size(first))])),
      Value(text::from_utf8(streets[pick(std::size(streets))]) + " " +
            std::to_string(1 + pick(180))),
      Value("D"),
      Value(std::to_string(10000 + pick(89999))),
      Value(text::from_utf8(towns[pick(std::size(towns))])),
      Value("KUN"),
      Value(Date::from_ymd(1930 + static_cast<int>(pick(70)), 1 + static_cast<int>(pick(12)),
                           1 + static_cast<int>(pick(28)))),
      Value(std::to_string(sex)),
      Value("0" + std::to_string(30 + pick(70)) + " " + std::to_string(100000 + pick(899999))),
      Value("p" + std::to_string(i) + "@example.de"),
      Value(text::from_utf8("Kunde seit " + std::to_string(1990 + pick(30)) + ", ruft gern an")),
      Value(sex == 1   ? "1"
            : sex == 2 ? "0"
                       : "4"),
      Value(sex == 1   ? "Frau"
            : sex == 2 ? "Herrn"
                       : "Firma"),
      Value((sex == 1   ? "Sehr geehrte Frau "
             : sex == 2 ? "Sehr geehrter Herr "
                        : "") +
            name1 + ",")};
}

const std::vector<std::string_view> kFields = {
    "IDNR",   "NAME1",  "NAME2", "STRASSE", "LKZ",    "PLZ",     "ORT",     "ADRART",
    "GEBDAT", "GESCHL", "TEL1",  "MAILKZ",  "NOTIZ1", "ANRFLAG", "ANREDE1", "ANREDE2"};

// M01.DBF with n addresses (or none, with its seven index files), PARAMET
// with its counter.
void build(const fs::path& dir, uint32_t n) {
  fs::remove_all(dir);
  fs::create_directories(dir);
  Tables::create(dir / (address::description().table() + ".DBF"), address::m01_fields());
  Tables::create(dir / "PARAMET.DBF", {{"NR1", 'N', 6, 0}, {"NR2", 'N', 6, 0}});
  Tables t(dir);
  t.use("PARAMET");
  t.append_blank();
  t.replace("NR1", Value(0));
  t.replace("NR2", Value(static_cast<double>(std::min<uint32_t>(n, 999999))));
  t.use(address::description().table());
  std::vector<std::vector<Value>> rows;
  for (uint32_t i = 1; i <= n; ++i) {
    rows.push_back(make_address(i));
    if (rows.size() == 10000 || i == n) {
      t.append_records(kFields, rows);
      rows.clear();
    }
  }
  if (n == 0)
    for (const auto& k : address::description().indexes) t.index_on(k.field, k.file);
  t.close_all();
}

struct Run {
  double seconds = 0;
  long peak_kb = 0;
};

// args run as "kontaktwart ..." in a child process in dir.
Run ours(const fs::path& dir, std::vector<std::string> args) {
  std::fflush(stdout);
  const auto start = Clock::now();
  const pid_t pid = ::fork();
  if (pid == 0) {
    fs::current_path(dir);
    HeadlessTerminal term;
    Runtime rt(dir, term);
    register_program(rt);
    std::FILE* devnull = std::fopen("/dev/null", "w");
    ::_exit(exchange::run_subcommand(rt, args, devnull, stderr));
  }
  int status = 0;
  rusage ru{};
  ::wait4(pid, &status, 0, &ru);
  Run r{std::chrono::duration<double>(Clock::now() - start).count(), ru.ru_maxrss};
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    std::fprintf(stderr, "kontaktwart %s: status %d\n", args[0].c_str(), status);
  return r;
}

// A shell command, timed with its peak memory.
Run peer(const std::string& command) {
  std::fflush(stdout);
  const auto start = Clock::now();
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  int status = 0;
  rusage ru{};
  ::wait4(pid, &status, 0, &ru);
  Run r{std::chrono::duration<double>(Clock::now() - start).count(), ru.ru_maxrss};
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    std::fprintf(stderr, "peer failed: %s\n", command.c_str());
  return r;
}

void line(const char* what, uint32_t n, const Run& r) {
  std::printf("%-52s %9u  %8.2f s  %10.0f /s  %7.1f MB\n", what, n, r.seconds, n / r.seconds,
              r.peak_kb / 1024.0);
}

// The first m addresses of a CSV or vCard file.
void head(const fs::path& from, const fs::path& to, uint32_t m, bool vcard) {
  std::ifstream in(from, std::ios::binary);
  std::ofstream out(to, std::ios::binary);
  std::string l;
  uint32_t n = 0;
  bool first = !vcard;
  while (std::getline(in, l)) {
    out << l << '\n';
    if (first) {
      first = false;
      continue;
    }
    if (!vcard || l.rfind("END:VCARD", 0) == 0)
      if (++n == m) break;
  }
}

}  // namespace

int main(int argc, char** argv) {
  const uint32_t n = argc > 1 ? static_cast<uint32_t>(std::atol(argv[1])) : 1000000;
  const uint32_t m = argc > 2 ? static_cast<uint32_t>(std::atol(argv[2])) : 100000;
  const uint32_t p = argc > 3 ? static_cast<uint32_t>(std::atol(argv[3])) : 100000;
  const fs::path work =
      argc > 4 ? fs::path(argv[4]) : fs::temp_directory_path() / "kw-exchange-bench";
  const bool vobject = std::system("/usr/bin/python3 -c 'import vobject' 2>/dev/null") == 0;
  const bool sqlite = std::system("command -v sqlite3 >/dev/null") == 0;

  std::printf("building %u and %u addresses in %s ...\n", n, n / 10, work.c_str());
  build(work / "big", n);
  build(work / "small", n / 10);
  std::printf("%-52s %9s  %10s  %12s  %10s\n", "", "addresses", "time", "rate", "peak");

  // ---- export ----
  line("kontaktwart export --format csv", n,
       ours(work / "big", {"export", "--format", "csv", "--ausgabe", (work / "all.csv").string()}));
  line("kontaktwart export --format vcard", n,
       ours(work / "big",
            {"export", "--format", "vcard", "--ausgabe", (work / "all.vcf").string()}));
  line("  the same, a tenth of the table: csv", n / 10,
       ours(work / "small",
            {"export", "--format", "csv", "--ausgabe", (work / "small.csv").string()}));
  line("  the same, a tenth of the table: vcard", n / 10,
       ours(work / "small",
            {"export", "--format", "vcard", "--ausgabe", (work / "small.vcf").string()}));
  if (sqlite) {
    const std::string db = (work / "peer.db").string();
    fs::remove(db);
    peer("sqlite3 '" + db + "' '.import --csv " + (work / "all.csv").string() +
         " m01'");  // set-up, not timed
    line("peer: sqlite3 select * as CSV", n,
         peer("sqlite3 -csv -header '" + db + "' 'select * from m01' > '" +
              (work / "peer.csv").string() + "'"));
  } else {
    std::printf("peer sqlite3 missing (Debian package sqlite3)\n");
  }
  if (vobject) {
    const fs::path script = work / "peer_vobject.py";
    std::ofstream(script) << R"(import csv, sys, time, vobject
rows = []
with open(sys.argv[1], newline="", encoding="utf-8") as f:
    for i, r in enumerate(csv.DictReader(f)):
        if i >= int(sys.argv[3]): break
        rows.append(r)
start = time.monotonic()
with open(sys.argv[2], "w", newline="") as out:
    for r in rows:
        c = vobject.vCard()
        c.add("version").value = "4.0"
        c.add("uid").value = "urn:kontaktwart:" + r["IDNR"]
        c.add("fn").value = (r["NAME2"] + " " + r["NAME1"]).strip()
        c.add("n").value = vobject.vcard.Name(family=r["NAME1"], given=r["NAME2"])
        c.add("adr").value = vobject.vcard.Address(street=r["STRASSE"], city=r["ORT"], code=r["PLZ"], country=r["LKZ"])
        if r["TEL1"]: c.add("tel").value = r["TEL1"]
        if r["MAILKZ"]: c.add("email").value = r["MAILKZ"]
        if r["GEBDAT"]: c.add("bday").value = r["GEBDAT"][6:] + r["GEBDAT"][3:5] + r["GEBDAT"][:2]
        notes = [r["NOTIZ%d" % k] for k in range(1, 8)]
        while notes and not notes[-1]: notes.pop()
        if notes: c.add("note").value = "\n".join(notes)
        if r["ADRART"]: c.add("categories").value = [r["ADRART"]]
        out.write(c.serialize())
print(time.monotonic() - start)
)";
    FILE* pp =
        ::popen(("/usr/bin/python3 '" + script.string() + "' '" + (work / "all.csv").string() +
                 "' '" + (work / "peer.vcf").string() + "' " + std::to_string(p))
                    .c_str(),
                "r");
    char buf[64] = {};
    const bool got = pp && std::fgets(buf, sizeof buf, pp);
    if (pp) ::pclose(pp);
    Run r{got ? std::atof(buf) : 0, 0};
    if (r.seconds > 0) line("peer: python3-vobject building and writing the cards", p, r);
  } else {
    std::printf("peer python3-vobject missing (Debian package python3-vobject)\n");
  }

  // ---- import ----
  head(work / "all.csv", work / "in.csv", m, false);
  head(work / "all.vcf", work / "in.vcf", m, true);
  // How many records the table has after an import (the reserved one
  // included): every address stored, none left out as already there.
  auto stored = [&] {
    Tables t(work / "empty");
    t.use("M01");
    std::printf("  records in the table afterwards: %u\n", t.reccount());
  };
  build(work / "empty", 0);
  line("kontaktwart import (csv) into 7 indexes", m,
       ours(work / "empty", {"import", (work / "in.csv").string()}));
  stored();
  build(work / "empty", 0);
  line("kontaktwart import (vcard) into 7 indexes", m,
       ours(work / "empty", {"import", (work / "in.vcf").string()}));
  stored();
  if (sqlite) {
    const fs::path sql = work / "peer_import.sql";
    std::ofstream s(sql);
    s << "PRAGMA synchronous=FULL;\nBEGIN;\nCREATE TABLE m01(";
    bool firstf = true;
    for (const auto& f : address::m01_fields()) {
      s << (firstf ? "" : ", ") << f.name << " TEXT";
      firstf = false;
    }
    s << ");\n";
    for (const auto& k : address::description().indexes)
      s << "CREATE INDEX " << k.file << " ON m01(" << k.field << ");\n";
    s << ".import --csv --skip 1 " << (work / "in.csv").string() << " m01\nCOMMIT;\n";
    s.close();
    const std::string db = (work / "peer_import.db").string();
    fs::remove(db);
    line("peer: sqlite3 .import into 7 indexes, synced", m,
         peer("sqlite3 '" + db + "' < '" + sql.string() + "'"));
  }
  fs::remove_all(work);
  return 0;
}
