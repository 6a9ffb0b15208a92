// Address maintenance benchmark: the real program (start-up, then the
// module entry M01) over an address table of N records with its seven index
// files, driven through a headless terminal whose key reads are timed. The
// time of an action is from handing out its key to the program's next key
// wait, so it holds the work and the drawing of the page.
//
// Actions: the look-up by each of the seven search keys, found and not
// found (to message 3); the first overview page (13 lines, by surname);
// 1,000 steps Down and 1,000 Up through the overview (scrolling at its last
// and first row); End and Home redraws. Each figure: median and worst.
//
// The peer, measured in the same run: the same session over a table of
// 10,000 records. The big table's session runs twice: with its files in
// the page cache as the build left them, and "cold", after the cached pages
// of its files were dropped (posix_fadvise). Building and session each run in a fresh process of
// their own, so the peak memory of a session is that session's alone.
//
//   address_bench [N] [work dir]     (N at most 4,000,000; default 999,999; beyond
//                                    999,999 the six-digit numbers repeat)
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "address/description.h"
#include "address/layout.h"
#include "bench/bench_util.h"
#include "frame/frame.h"
#include "names/names.h"
#include "runtime/runtime.h"
#include "runtime/text/text.h"
#include "startup/program.h"
#include "startup/startup.h"
#include "tests/support/temp_dir.h"

using namespace kw;
using namespace kw::literals;
namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

using bench::Address;
using bench::peak_rss_kb;

// A synthetic address for record i (1-based), the same on every run.

Address make_address(uint32_t i) {
  static const char* surnames[] = {
      "Müller",   "Schmidt",  "Schneider", "Fischer",    "Weber", "Meyer",   "Wagner",  "Becker",
      "Schulz",   "Hoffmann", "Schäfer",   "Koch",       "Bauer", "Richter", "Klein",   "Wolf",
      "Schröder", "Neumann",  "Schwarz",   "Zimmermann", "Braun", "Krüger",  "Hofmann", "Hartmann",
      "Lange",    "Schmitt",  "Werner",    "Krause",     "Meier", "Lehmann", "Köhler",  "König"};
  static const char* first[] = {"Anna",     "Bernd",   "Claudia", "Dieter", "Elke",  "Frank",
                                "Gabriele", "Hans",    "Ingrid",  "Jürgen", "Karin", "Lothar",
                                "Monika",   "Norbert", "Olga",    "Peter"};
  static const char* streets[] = {"Hauptstraße", "Schulstraße", "Gartenweg", "Bahnhofstraße",
                                  "Dorfstraße",  "Bergstraße",  "Birkenweg", "Lindenstraße"};
  static const char* towns[] = {"Berlin",    "Hamburg",   "München", "Köln",
                                "Frankfurt", "Stuttgart", "Leipzig", "Dresden",
                                "Hannover",  "Nürnberg",  "Wien",    "Zürich"};
  static const char* lkz[] = {"D", "D", "D", "D", "D", "D", "A", "CH"};
  uint64_t h = i * 0x9E3779B97F4A7C15ull;
  auto pick = [&](uint64_t n) {
    h ^= h >> 29;
    h *= 0xBF58476D1CE4E5B9ull;
    h ^= h >> 32;
    return static_cast<size_t>(h % n);
  };
  Address a;
  char buf[16];
  std::snprintf(buf, sizeof buf, "%06u", i);
  a.idnr = buf;
  a.name1 = text::from_utf8(surnames[pick(std::size(surnames))]);
  if (pick(3) == 0) a.name1 += "-" + text::from_utf8(surnames[pick(std::size(surnames))]);
  a.name2 = text::from_utf8(first[pick(std::size(first))]);
  a.strasse =
      text::from_utf8(streets[pick(std::size(streets))]) + " " + std::to_string(1 + pick(180));
  a.lkz = lkz[pick(std::size(lkz))];
  std::snprintf(buf, sizeof buf, "%05u", unsigned(1000 + pick(99000)));
  a.plz = buf;
  a.ort = text::from_utf8(towns[pick(std::size(towns))]);
  return a;
}

// The delivered tables, then M01.DBF with n addresses and its seven index
// files built on it, PARAMET's counter at the last number.
void build(const fs::path& dir, uint32_t n) {
  fs::create_directories(dir);
  for (const auto& e : fs::directory_iterator(KW_DATA_DIR)) {
    const std::string ext = text::upper(e.path().extension().string());
    if (ext == ".DBF")
      fs::copy_file(e.path(), dir / e.path().filename(), fs::copy_options::overwrite_existing);
  }
  Tables::create(dir / (address::description().table() + ".DBF"), address::m01_fields());
  Tables t(dir);
  t.use(address::description().table());
  // in batches, as an import appends them
  const std::vector<std::string_view> cols = {"IDNR", "NAME1", "NAME2", "STRASSE",
                                              "LKZ",  "PLZ",   "ORT",   "GESCHL"};
  std::vector<std::vector<Value>> rows;
  for (uint32_t i = 1; i <= n; ++i) {
    const Address a = make_address(i);
    rows.push_back({Value(a.idnr), Value(a.name1), Value(a.name2), Value(a.strasse), Value(a.lkz),
                    Value(a.plz), Value(a.ort), Value(a.geschl)});
    if (rows.size() == 20000 || i == n) {
      t.append_records(cols, rows);
      rows.clear();
    }
  }
  for (const auto& k : address::description().indexes) t.index_on(k.field, k.file);
  t.use("PARAMET");
  t.go_to(1);
  // the last number given; six digits, as the field holds (beyond a million
  // the synthetic numbers repeat)
  t.replace("NR2", Value(static_cast<double>(std::min<uint32_t>(n, 999999))));
  t.close_all();
}

// Keys handed out one by one; a labelled key's time runs until the program
// asks for the next key.
class TimedTerminal : public HeadlessTerminal {
 public:
  void key(int code, std::string label = {}) { steps_.push_back({Key{code}, std::move(label)}); }
  void text(std::string_view cp437) {
    for (char c : cp437) key(static_cast<unsigned char>(c));
  }
  Key read_key() override {
    const auto t = Clock::now();
    if (!running_.empty()) {
      times[running_].push_back(std::chrono::duration<double, std::milli>(t - handed_).count());
      if (check) check(running_);
    }
    if (steps_.empty()) throw KeysExhausted();
    Step s = std::move(steps_.front());
    steps_.pop_front();
    running_ = std::move(s.label);
    handed_ = Clock::now();
    return s.key;
  }
  std::map<std::string, std::vector<double>> times;  // milliseconds per label
  std::function<void(const std::string&)> check;     // after each timed action

 private:
  struct Step {
    Key key;
    std::string label;
  };
  std::deque<Step> steps_;
  std::string running_;
  Clock::time_point handed_;
};

// The session: keys as a user would press them in the module.
void queue_session(TimedTerminal& term, uint32_t n) {
  const Address mid = make_address(n / 2 + 1);
  const std::string found[7] = {
      mid.idnr.substr(0, 4), mid.name1, mid.name2, mid.strasse.substr(0, 6), mid.lkz,
      mid.plz.substr(0, 3),  mid.ort};
  // texts that fall between keys: the seek goes to the middle of the index
  const std::string missing[7] = {
      "5x", text::from_utf8("Müllerx"), "Hansx", "Gartenwegx", "DX", "5x", "Hamburgx"};
  for (int k = 1; k <= 7; ++k) {
    const std::string n_ = std::to_string(k);
    for (int rep = 0; rep < 5; ++rep) {
      for (int i = 1; i < k; ++i) term.key(key::kEnter);  // the keys before are left empty
      term.text(found[k - 1]);
      if (!(k == 1 && found[0].size() == 6)) term.key(key::kEnter, "look-up key " + n_ + ", found");
      term.key(key::fn(6));  // submenu: back to the search
      for (int i = 1; i < k; ++i) term.key(key::kEnter);
      term.text(missing[k - 1]);
      term.key(key::kEnter, "look-up key " + n_ + ", not found (message 3)");
      term.key(key::kEsc);  // declined: the search field of key 1
    }
  }
  // the overview by surname; F6 from the list offers the same search field again
  term.key(key::kEnter);
  for (int rep = 0; rep < 5; ++rep) {
    term.text("?");
    term.key(key::kEnter, "overview: first page of 13 lines");
    if (rep < 4) term.key(key::fn(6));
  }
  for (int i = 0; i < 1000; ++i) term.key(key::kDown, "overview: Down (988 of them scroll)");
  for (int i = 0; i < 1000; ++i) term.key(key::kUp, "overview: Up (988 of them scroll)");
  for (int i = 0; i < 20; ++i) {
    term.key(key::kEnd, "overview: End (redraws the last page)");
    term.key(key::kHome, "overview: Home (redraws the first page)");
  }
  term.key(key::fn(6));
  term.key(key::fn(8));  // leaves the module
}

struct Figure {
  double median, worst;
  size_t count;
};

// One session over the tables in dir; prints "label\tmedian\tworst\tcount"
// lines and the peak memory on stdout.
int session(const fs::path& dir, uint32_t n) {
  TimedTerminal term;
  Runtime rt(dir, term);
  register_program(rt);
  const auto t0 = Clock::now();
  COPYRI(rt);
  SOFTREC(rt);
  INIT(rt);
  DATINIT(rt);
  rt.vars.set(var::SELBER, "1");
  const double boot = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
  queue_session(term, n);
  // each action must have ended where a user would expect it to
  int wrong = 0;
  term.check = [&](const std::string& label) {
    const double help = rt.vars.number(var::HELP);
    bool right = true;
    if (label.find("not found") != std::string::npos)
      right = rt.vars.number(var::HELPNR) == 3 &&
              rt.screen.row_text(3).find("S Y S T E M") != std::string::npos;
    else if (label.find("found") != std::string::npos)
      right = help == 2 && rt.vars.text(var::SPARAM1) == "M";
    else if (label.find("overview") != std::string::npos) {
      int pointers = 0;  // the list open with its one pointer
      for (int r = 8; r <= 20; ++r) pointers += rt.screen.char_at(r, 2) == 0x10;
      right = help == 4 && pointers == 1;
    }
    if (!right) ++wrong;
  };
  try {
    rt.call("M01");
  } catch (const KeysExhausted&) {
    std::fprintf(stderr, "session ended early: the program waited for another key\n");
    return 1;
  }
  rt.tables.close_all();
  if (wrong) std::fprintf(stderr, "%d actions did not end as a user would expect\n", wrong);
  std::printf("actions that ended elsewhere\t%d\t%d\t1\n", wrong, wrong);
  std::printf("start-up\t%.3f\t%.3f\t1\n", boot, boot);
  for (auto& [label, v] : term.times) {
    std::sort(v.begin(), v.end());
    std::printf("%s\t%.3f\t%.3f\t%zu\n", label.c_str(), v[v.size() / 2], v.back(), v.size());
  }
  std::printf("peak memory of the session\t%.1f\t%.1f\t1\n", double(peak_rss_kb()) / 1024,
              double(peak_rss_kb()) / 1024);
  return 0;
}

// Asks the kernel to drop the cached pages of every file in dir (written
// back first), so that the next session reads them from the disk.
void drop_cache(const fs::path& dir) {
  for (const auto& e : fs::directory_iterator(dir)) {
    const int fd = ::open(e.path().c_str(), O_RDONLY);
    if (fd < 0) continue;
    ::fsync(fd);
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    ::close(fd);
  }
}

// Runs this program again as "--build" or "--session" in a process of its
// own (a fresh process, so its peak memory is its own) and gives back what
// it printed.
std::string in_child(const char* mode, const fs::path& dir, uint32_t n) {
  int fd[2];
  if (::pipe(fd) != 0) return {};
  std::fflush(stdout);
  const std::string d = dir.string(), count = std::to_string(n);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fd[0]);
    ::dup2(fd[1], 1);
    ::execl("/proc/self/exe", "address_bench", mode, d.c_str(), count.c_str(), nullptr);
    ::_exit(127);
  }
  ::close(fd[1]);
  std::string out;
  char buf[4096];
  for (ssize_t r; (r = ::read(fd[0], buf, sizeof buf)) > 0;)
    out.append(buf, static_cast<size_t>(r));
  ::close(fd[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) std::fprintf(stderr, "%s failed\n", mode);
  return out;
}

std::map<std::string, Figure> parse(const std::string& out, std::vector<std::string>& order) {
  std::map<std::string, Figure> m;
  size_t pos = 0;
  while (pos < out.size()) {
    size_t end = out.find('\n', pos);
    if (end == std::string::npos) end = out.size();
    const std::string line = out.substr(pos, end - pos);
    pos = end + 1;
    const size_t a = line.find('\t'), b = line.find('\t', a + 1), c = line.find('\t', b + 1);
    if (c == std::string::npos) continue;
    const std::string label = line.substr(0, a);
    if (std::find(order.begin(), order.end(), label) == order.end()) order.push_back(label);
    m[label] = {std::stod(line.substr(a + 1)), std::stod(line.substr(b + 1)),
                std::stoul(line.substr(c + 1))};
  }
  return m;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::string(argv[1]) == "--build") {
    build(argv[2], static_cast<uint32_t>(std::atol(argv[3])));
    std::printf("peak memory of the build\t%.1f\t%.1f\t1\n", double(peak_rss_kb()) / 1024,
                double(peak_rss_kb()) / 1024);
    return 0;
  }
  if (argc == 4 && std::string(argv[1]) == "--session")
    return session(argv[2], static_cast<uint32_t>(std::atol(argv[3])));
  if (argc == 4 && std::string(argv[1]) == "--cold-session") {
    drop_cache(argv[2]);
    return session(argv[2], static_cast<uint32_t>(std::atol(argv[3])));
  }
  const long n = argc > 1 ? std::atol(argv[1]) : 999999;
  if (n < 10 || n > 4000000) {
    std::fprintf(stderr, "N must be 10 to 4000000\n");
    return 2;
  }
  fs::path work;
  std::optional<kw::testing::TempDir> own_dir;  // removed at the end
  if (argc > 2) {
    work = argv[2];
  } else {
    try {
      own_dir.emplace("address_bench");
    } catch (const std::exception& e) {
      std::fprintf(stderr, "%s\n", e.what());
      return 1;
    }
    work = own_dir->path();
  }
  const uint32_t big = static_cast<uint32_t>(n), small = std::min<uint32_t>(10000, big);
  std::printf("address_bench: %u addresses (+ the reserved record), peer %u, in %s\n", big, small,
              work.c_str());
  std::vector<std::string> order;
  std::map<std::string, Figure> figs[3];
  const uint32_t sizes[2] = {small, big};
  for (int s = 0; s < 2; ++s) {
    const fs::path dir = work / std::to_string(sizes[s]);
    const auto t0 = Clock::now();
    const std::string built = in_child("--build", dir, sizes[s]);
    std::printf("built %u addresses with seven index files: %.1f s\n", sizes[s],
                std::chrono::duration<double>(Clock::now() - t0).count());
    figs[s] = parse(built + in_child("--session", dir, sizes[s]), order);
    if (s == 1) figs[2] = parse(built + in_child("--cold-session", dir, sizes[s]), order);
  }
  std::printf("\n%-48s %17s %17s %17s\n", "action (ms; memory MB)", std::to_string(small).c_str(),
              std::to_string(big).c_str(), (std::to_string(big) + " cold").c_str());
  std::printf("%-48s %8s %8s %8s %8s %8s %8s %6s\n", "", "median", "worst", "median", "worst",
              "median", "worst", "count");
  for (const std::string& label : order) {
    const Figure& a = figs[0][label];
    const Figure& b = figs[1][label];
    const Figure& c = figs[2][label];
    std::printf("%-48s %8.3f %8.3f %8.3f %8.3f %8.3f %8.3f %6zu\n", label.c_str(), a.median,
                a.worst, b.median, b.worst, c.median, c.worst, b.count);
  }
  return 0;
}
