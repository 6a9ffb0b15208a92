// Selection benchmark: a synthetic address table of N records (default
// 1,000,000), searched by AUSWERT on a headless terminal (the progress line
// written to the page image, drawn through the display throttle) with the
// post code prefix "8" (R rounds, medians) and once with all eleven criteria
// set; beside it, in the same run and on the same file, `cat M01.DBF > /dev/null`
// (alternating with the post code search) and GDAL's
// ogr2ogr with the same post code condition. Each search runs in a process
// of its own (the program started again), so its peak memory is its own; the prefix search also
// runs over a table a tenth the size to show that memory does not grow
// with the table. Prints one figure per line; a case that fails (the
// program ended otherwise than at the result) fails the bench.
//
//   selection_bench [N] [work dir] [R]   (R rounds of the post code search beside cat, default 5)
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "address/layout.h"
#include "bench/bench_util.h"
#include "names/names.h"
#include "runtime/runtime.h"
#include "runtime/table/tables.h"
#include "runtime/text/text.h"
#include "selection/selection.h"
#include "startup/delivered.h"
#include "startup/program.h"
#include "startup/startup.h"
#include "tests/support/files.h"
#include "tests/support/temp_dir.h"

using namespace kw;
using namespace kw::literals;
namespace fs = std::filesystem;

namespace {

using bench::now;

void figure(const std::string& what, double value, const char* unit) {
  bench::figure(56, what, value, unit);
}

double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// The median of the rounds, and each round's figure.
void figures(const std::string& what, const std::vector<double>& v) {
  std::printf("%-56s %12.3f s  (", what.c_str(), median(v));
  for (std::size_t i = 0; i < v.size(); ++i) std::printf("%s%.3f", i ? " " : "", v[i]);
  std::printf(")\n");
  std::fflush(stdout);
}

void line(const std::string& s) {
  std::printf("%s\n", s.c_str());
  std::fflush(stdout);
}

// The address table written straight into the file: the header as Tables
// makes it, then N records of the delivered layout, 1% marked deleted.
void write_address_table(const fs::path& dir, uint32_t n) {
  const fs::path file = dir / "M01.DBF";
  Tables::create(file, address::m01_fields());
  std::string head = kw::testing::read_bytes(file);
  const std::size_t hlen = static_cast<uint8_t>(head[8]) | static_cast<uint8_t>(head[9]) << 8;
  const std::size_t reclen = static_cast<uint8_t>(head[10]) | static_cast<uint8_t>(head[11]) << 8;
  head.resize(hlen);
  head[4] = static_cast<char>(n & 0xFF);
  head[5] = static_cast<char>(n >> 8 & 0xFF);
  head[6] = static_cast<char>(n >> 16 & 0xFF);
  head[7] = static_cast<char>(n >> 24 & 0xFF);

  std::vector<std::size_t> at;  // field offsets in the record
  std::size_t pos = 1;
  for (const FieldInfo& f : address::m01_fields()) {
    at.push_back(pos);
    pos += static_cast<std::size_t>(f.width);
  }
  auto field_no = [&](std::string_view name) {
    const auto& fs = address::m01_fields();
    for (std::size_t i = 0; i < fs.size(); ++i)
      if (fs[i].name == name) return i;
    std::fprintf(stderr, "Feld %.*s fehlt\n", static_cast<int>(name.size()), name.data());
    std::exit(1);
  };
  auto put = [&](std::string& rec, std::string_view name, std::string_view value) {
    std::size_t i = field_no(name);
    std::size_t w = static_cast<std::size_t>(address::m01_fields()[i].width);
    rec.replace(at[i], std::min(w, value.size()), value.substr(0, w));
  };
  auto put_number = [&](std::string& rec, std::string_view name, double v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%9.2f", v);
    put(rec, name, buf);
  };

  static const char* surnames[] = {"Müller", "Schmidt", "Schneider", "Fischer", "Weber",
                                   "Meyer",  "Wagner",  "Becker",    "Schulz",  "Hoffmann"};
  static const char* first[] = {"Anna", "Bernd", "Claudia", "Dieter", "Elke", "Jürgen"};
  static const char* towns[] = {"München", "Nürnberg", "Augsburg", "Berlin", "Köln"};
  static const char* kinds[] = {"KUN", "LIE", "PRI", "VER"};
  static const char* countries[] = {"D", "D", "D", "D", "D", "D", "D", "D", "D", "A", "CH", "NL"};
  std::mt19937 rng(42);
  auto pick = [&](auto& list) { return list[rng() % (sizeof list / sizeof list[0])]; };
  auto date = [&](int from, int to) {
    return Date::from_ymd(from + static_cast<int>(rng() % static_cast<unsigned>(to - from)),
                          1 + static_cast<int>(rng() % 12), 1 + static_cast<int>(rng() % 28))
        .dbf();
  };

  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(head.data(), static_cast<std::streamsize>(head.size()));
  std::string block;
  const std::string blank(reclen, ' ');
  for (uint32_t i = 1; i <= n; ++i) {
    std::string rec = blank;
    char id[16];
    std::snprintf(id, sizeof id, "%06u", i % 1000000);
    put(rec, "IDNR", id);
    put(rec, "NAME1", text::from_utf8(pick(surnames)));
    put(rec, "NAME2", text::from_utf8(pick(first)));
    put(rec, "STRASSE",
        "Hauptstra\xe1"
        "e " +
            std::to_string(1 + rng() % 200));
    put(rec, "LKZ", pick(countries));
    char plz[8];
    std::snprintf(plz, sizeof plz, "%05u", 1000 + static_cast<unsigned>(rng() % 99000));
    put(rec, "PLZ", plz);
    put(rec, "ORT", text::from_utf8(pick(towns)));
    put(rec, "ADRART", pick(kinds));
    put(rec, "GEBDAT", date(1930, 2005));
    put(rec, "GESCHL", std::string(1, static_cast<char>('1' + rng() % 3)));
    std::string key1 = {static_cast<char>('A' + rng() % 26), static_cast<char>('A' + rng() % 26)};
    put(rec, "ALPHKEY1", key1);
    put(rec, "ALPHKEY2", std::string(1, static_cast<char>('A' + rng() % 26)));
    put_number(rec, "NUMKEY1", static_cast<double>(rng() % 100000) / 100 - 100);
    put_number(rec, "NUMKEY2", static_cast<double>(rng() % 1000));
    put(rec, "DATKEY1", date(1980, 2030));
    put(rec, "DATKEY2", date(1980, 2030));
    put(rec, "TEL1", "089 " + std::to_string(rng() % 10000000));
    put(rec, "NOTIZ1", "Synthetische Adresse");
    put(rec, "ANRFLAG", "1");
    put(rec, "ANREDE1", "Herrn");
    put(rec, "ANREDE2", "Sehr geehrter Herr,");
    if (rng() % 100 == 0) rec[0] = '*';
    block += rec;
    if (block.size() >= (4u << 20)) {
      out.write(block.data(), static_cast<std::streamsize>(block.size()));
      block.clear();
    }
  }
  block += '\x1a';
  out.write(block.data(), static_cast<std::streamsize>(block.size()));
}

// The small tables the program reads besides the address table; HELP.DBF
// as delivered, so that no notice of a recreated table takes a typed key.
void write_other_tables(const fs::path& dir) {
  {
    const auto help = delivered_table("HELP");
    std::ofstream out(dir / "HELP.DBF", std::ios::binary | std::ios::trunc);
    out.write(help->data(), static_cast<std::streamsize>(help->size()));
    if (!out.flush()) {
      std::fprintf(stderr, "HELP.DBF: nicht geschrieben\n");
      std::exit(1);
    }
  }
  Tables::create(dir / "PARAMET.DBF", {{"NR1", 'N', 6, 0}, {"NR2", 'N', 6, 0}});
  Tables::create(dir / "HFENSTER.DBF", {{"NR1", 'C', 78, 0}, {"NR2", 'C', 78, 0}});
  std::vector<FieldInfo> lines;
  for (int i = 1; i <= 8; ++i) lines.push_back({"FELD" + std::to_string(i), 'C', 44, 0});
  Tables::create(dir / "KOMMUN.DBF", lines);
  Tables t(dir);
  t.use("PARAMET");
  t.append_blank();
  t.replace("NR1", Value(0));
  t.replace("NR2", Value(0));
  t.use("HFENSTER");
  for (int n = 1; n <= 29; ++n) {
    t.append_blank();
    t.replace("NR1", Value(n == 20 ? " Die Adressen werden durchsucht." : " Hilfe"));
  }
  t.use("KOMMUN");
  for (int n = 1; n <= 14; ++n) t.append_blank();
  t.close_all();
}

// Times each key handed out, so the search is measured from F3 to the
// result's key wait.
class TimedTerminal : public HeadlessTerminal {
 public:
  Key read_key() override {
    if (on_read) on_read();
    return HeadlessTerminal::read_key();
  }
  std::function<void()> on_read;
};

struct Search {
  std::string name;
  std::vector<std::pair<Var, std::string>> criteria;  // variable, typed
};

// the criteria in the order of the form edit
const std::vector<Var> kFields = {
    var::V_LKZ,    var::V_PLZ,   var::V_GESCHL, var::V_GBDFL, var::V_GEBDAT, var::V_ADRART,
    var::V_ALP1FL, var::V_ALPH1, var::V_ALP2FL, var::V_ALPH2, var::V_NUM1FL, var::V_NUM1,
    var::V_NUM2FL, var::V_NUM2,  var::V_DAT1FL, var::V_DAT1,  var::V_DAT2FL, var::V_DAT2};

// The searches, by name, with the criteria typed for them.
std::vector<Search> searches() {
  return {
      {"PLZ prefix 8", {{var::V_PLZ, "8"}}},
      {"all eleven criteria",
       {{var::V_LKZ, "D"},
        {var::V_PLZ, "8"},
        {var::V_GESCHL, "2"},
        {var::V_GBDFL, "<"},
        {var::V_GEBDAT, "010190"},
        {var::V_ADRART, "K"},
        {var::V_ALP1FL, ">"},
        {var::V_ALPH1, "B"},
        {var::V_ALP2FL, "<"},
        {var::V_ALPH2, "Y"},
        {var::V_NUM1FL, ">"},
        {var::V_NUM1, "0"},
        {var::V_NUM2FL, "<"},
        {var::V_NUM2, "900"},
        {var::V_DAT1FL, "<"},  // today's date
        {var::V_DAT2FL, ">"},
        {var::V_DAT2, "010190"}}},
      {"no criteria (every address copied)", {}},
  };
}

// One search, in a process of its own: the criteria typed into the form,
// F3, the result; prints its figures and its peak memory.
int child(const fs::path& dir, std::size_t which, uint32_t n, const std::string& label) {
  const Search s = searches()[which];
  TimedTerminal term;
  Runtime rt(dir, term);
  register_program(rt);
  INIT(rt);
  DATINIT(rt);
  for (const auto& [var, typed] : s.criteria) {
    std::size_t i = 0;
    while (kFields[i].name() != var.name()) ++i;
    term.push(key::fn(4));
    for (std::size_t k = 0; k < i; ++k) term.push(key::kEnter);
    term.type(typed);
    term.push(key::kPgDn);
  }
  term.push(key::fn(3));
  term.push('x');
  term.push(key::fn(8));
  double started = 0, ended = 0;
  double hits = 0;
  int draws_before = 0, draws_after = 0;
  std::string progress;
  term.on_read = [&] {
    if (term.pending() == 2 && ended == 0) {  // the result's key wait
      ended = now();
      hits = rt.vars.number(var::AUS_ANZ);
      draws_after = term.draws();
      progress = text::to_utf8(rt.screen.row_text(23));
    } else if (term.pending() == 3) {  // F3 is handed out now
      started = now();
      draws_before = term.draws();
    }
  };
  try {
    AUSWERT(rt);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "Suche %s: %s\n", s.name.c_str(), e.what());
    return 1;
  } catch (const KeysExhausted& e) {
    std::fprintf(stderr, "Suche %s: %s\n", s.name.c_str(), e.what());
    return 1;
  }
  if (ended == 0) {
    std::fprintf(stderr, "Suche %s: das Ergebnis wurde nie angezeigt\n", s.name.c_str());
    return 1;
  }
  const double t = ended - started;
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  figure(label + ": search", t, "s");
  figure(label + ": records per second", n / t, "rec/s");
  figure(label + ": hits copied", hits, "");
  figure(label + ": terminal draws during the search", draws_after - draws_before, "");
  line(label + ": row 23 at the result: |" + text::trim_right(progress) + "|");
  figure(label + ": peak memory", ru.ru_maxrss / 1024.0, "MB");
  std::ofstream(dir / "search.time") << t << '\n';  // for the medians of the rounds
  return 0;
}

// The search's time; none when it failed (then the bench fails too).
std::optional<double> run_search(const fs::path& dir, std::size_t which, uint32_t n,
                                 const std::string& label) {
  fs::remove(dir / "AUSWERT.DBF");
  fs::remove(dir / "search.time");
  Tables::create(dir / "AUSWERT.DBF", address::auswert_fields());
  std::fflush(stdout);
  pid_t pid = fork();
  if (pid == 0) {
    const std::string w = std::to_string(which), ns = std::to_string(n);
    execl("/proc/self/exe", "selection_bench", "--search", dir.c_str(), w.c_str(), ns.c_str(),
          label.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  double t = 0;
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0 && (std::ifstream(dir / "search.time") >> t))
    return t;
  line(label + ": FAILED");
  return std::nullopt;
}

// The time of a shell command; a failed one fails the bench.
bool failed = false;
double timed_shell(const std::string& cmd) {
  double t0 = now();
  int rc = std::system(cmd.c_str());
  double t = now() - t0;
  if (rc != 0) {
    line("  (exit status " + std::to_string(rc) + ": " + cmd + ")");
    failed = true;
  }
  return t;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 6 && std::string(argv[1]) == "--search")
    return child(argv[2], std::strtoul(argv[3], nullptr, 10),
                 static_cast<uint32_t>(std::strtoul(argv[4], nullptr, 10)), argv[5]);
  uint32_t n = argc > 1 ? static_cast<uint32_t>(std::strtoul(argv[1], nullptr, 10)) : 1000000;
  const int rounds = argc > 3 ? std::max(1, std::atoi(argv[3])) : 5;
  std::optional<kw::testing::TempDir> own_dir;  // removed at the end
  if (argc <= 2) own_dir.emplace("kw-selbench");
  const fs::path work = own_dir ? own_dir->path() : fs::path(argv[2]);
  fs::create_directories(work);
  const fs::path big = work / "big", small = work / "small";
  fs::create_directories(big);
  fs::create_directories(small);

  double t0 = now();
  write_address_table(big, n);
  write_other_tables(big);
  write_address_table(small, n / 10);
  write_other_tables(small);
  figure("records in M01.DBF", n, "");
  figure("M01.DBF size", static_cast<double>(fs::file_size(big / "M01.DBF")) / (1 << 20), "MB");
  figure("writing the synthetic tables", now() - t0, "s");

  const std::string q = "'" + (big / "M01.DBF").string() + "'";
  timed_shell("cat " + q + " > /dev/null");  // the page cache warm for all

  // The post code search beside cat, alternating, in R rounds; the other
  // cases once.
  const auto all = searches();
  std::vector<double> searched, catted;
  for (int r = 0; r < rounds; ++r) {
    auto cat = [&] { catted.push_back(timed_shell("cat " + q + " > /dev/null")); };
    if (r % 2) cat();
    if (auto t = run_search(big, 0, n, all[0].name))
      searched.push_back(*t);
    else
      failed = true;
    if (r % 2 == 0) cat();
  }
  figures(all[0].name + ": search, rounds", searched);
  figures("cat M01.DBF > /dev/null, rounds", catted);
  if (!searched.empty())
    figure("ratio search / cat (medians)", median(searched) / median(catted), "");
  for (std::size_t i = 1; i < all.size(); ++i) failed |= !run_search(big, i, n, all[i].name);
  failed |= !run_search(small, 0, n / 10, all[0].name + ", table of N/10");

  if (std::system("command -v ogr2ogr > /dev/null 2>&1") == 0) {
    const fs::path out = work / "out.dbf";
    std::string cmd = "cd '" + big.string() + "' && ogr2ogr -f 'ESRI Shapefile' '" + out.string() +
                      "' M01.DBF -where \"PLZ LIKE '8%'\"";
    double ogr = timed_shell(cmd);
    figure("ogr2ogr -where \"PLZ LIKE '8%'\"", ogr, "s");
    fs::remove(out);
  } else {
    line("ogr2ogr: not installed (gdal-bin), skipped");
  }
  if (failed) line("FAILED: a case above did not run through");
  return failed ? 1 : 0;
}
