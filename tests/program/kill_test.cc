// The program killed at every write it makes (the fault layer stops the
// n-th change to the disk and every later one, as a SIGKILL there would)
// while a new address is made and while addresses are imported. After each
// kill the files are read as another program reads them: no live record
// without a number, no number twice, the counter at or past the highest
// number, the addresses that were there unchanged, whole records only.
// Then the program starts on them again and ends: its counters agree, and
// every index file holds exactly the table's records with their keys.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "exchange/exchange.h"
#include "names/names.h"
#include "runtime/table/ntx.h"
#include "tests/support/fault_fs.h"
#include "tests/support/program_fixture.h"

namespace kw {
namespace {

namespace fs = std::filesystem;
using testing::FaultFs;

uint32_t le(const std::string& b, std::size_t at, int n) {
  uint32_t v = 0;
  for (int i = n - 1; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(b[at + std::size_t(i)]);
  return v;
}

// A table's bytes as another reader walks them (python dbfread): record
// after record from the header on until the end byte or the end of the
// file, whatever the header's count says.
struct Walked {
  struct Rec {
    bool deleted;
    std::map<std::string, std::string> fields;  // trimmed, CP437
  };
  std::vector<Rec> recs;
  std::string fault;  // a record begun and cut off by the end of the file
};

Walked walk_table(const fs::path& file) {
  const std::string b = testing::read_bytes(file);
  Walked w;
  if (b.size() < 32) {
    w.fault = "no header";
    return w;
  }
  const uint32_t hlen = le(b, 8, 2), reclen = le(b, 10, 2);
  std::vector<std::pair<std::string, std::pair<std::size_t, std::size_t>>> fields;
  std::size_t off = 1;
  for (std::size_t at = 32; at + 32 <= hlen && b[at] != 0x0D; at += 32) {
    std::string name = b.substr(at, 11);
    name = name.substr(0, name.find('\0'));
    const std::size_t width = static_cast<unsigned char>(b[at + 16]);
    fields.push_back({name, {off, width}});
    off += width;
  }
  for (std::size_t at = hlen; at < b.size(); at += reclen) {
    const char flag = b[at];
    if (flag == 0x1A) break;
    if (flag != ' ' && flag != '*') continue;  // skipped as dbfread skips it
    if (at + reclen > b.size()) {
      w.fault = "a part of a record after the last whole one (" + std::to_string(b.size() - at) +
                " bytes)";
      break;
    }
    Walked::Rec r{flag == '*', {}};
    for (const auto& [name, place] : fields)
      r.fields[name] = text::trim(b.substr(at + place.first, place.second));
    w.recs.push_back(std::move(r));
  }
  return w;
}

bool six_digits(const std::string& s) {
  return s.size() == 6 && s.find_first_not_of("0123456789") == std::string::npos;
}

// An address: its number and surname.
using Addr = std::pair<std::string, std::string>;

class KillTest : public testing::ProgramTest {
 public:
  // A run of the program on the tables in d, over the file system given
  // (nullptr: the real files).
  struct Run {
    Run(const fs::path& d, std::shared_ptr<FileSystem> fs)
        : rt(d, term, make_print_sink(d, ""), std::move(fs)) {
      register_program(rt);
    }
    testing::ProbeTerminal term;
    Runtime rt;
  };
  // What a flow does, from the program's start to its end.
  using Flow = std::function<void(Run&)>;

  // The start of MAIN: notice box, reserved record, globals, counters.
  static void start(Runtime& rt) {
    rt.screen.clear();
    rt.form.clear();
    COPYRI(rt);
    SOFTREC(rt);
    INIT(rt);
    DATINIT(rt);
    rt.vars.set(var::SELBER, "1");
  }
  // The end of MAIN after "Programmende": the counters saved, the tables closed.
  static void end(Runtime& rt) {
    PARAMET(rt);
    rt.tables.close_all();
  }

 protected:
  // The base tables: the fixture's, with these addresses besides the
  // reserved record and the counter at the highest of them.
  void addresses(const std::vector<Addr>& list, double nr2) {
    {
      testing::TableWriter w(dir(), "M01");
      for (const Addr& a : list)
        w.append().set("IDNR", Value(a.first)).set("NAME1", Value(a.second));
    }
    {
      Tables t(dir());
      t.use("PARAMET");
      t.go_to(1);
      t.replace("NR2", Value(nr2));
    }
    // the reserved record and the index files as the program leaves them
    Run r(dir(), nullptr);
    start(r.rt);
    end(r.rt);
    for (const Walked::Rec& rec : walk_table(dir() / "M01.DBF").recs)
      before_.insert({rec.fields.at("IDNR"), rec.fields.at("NAME1")});
  }

  // A fresh copy of the base tables in work_, file times kept (the index
  // files check them).
  void copy_base() {
    fs::remove_all(work_);
    fs::create_directories(work_);
    for (const auto& e : fs::directory_iterator(dir())) {
      if (!e.is_regular_file()) continue;
      fs::copy_file(e.path(), work_ / e.path().filename());
      fs::last_write_time(work_ / e.path().filename(), fs::last_write_time(e.path()));
    }
  }

  // The changes the flow makes when nothing stops it.
  int changes_of(const Flow& flow) {
    copy_base();
    auto ffs = std::make_shared<FaultFs>();
    {
      Run r(work_, ffs);
      flow(r);
    }
    return ffs->changes();
  }

  // The files after a kill, as another reader finds them; "" when sound.
  // new_record: what a record the flow made must hold to be whole.
  std::string after_kill(const std::function<std::string(const Walked::Rec&)>& new_record) {
    const Walked w = walk_table(work_ / "M01.DBF");
    if (!w.fault.empty()) return "M01.DBF: " + w.fault;
    std::set<std::string> numbers;
    std::set<Addr> live;
    int64_t highest = 0;
    for (const Walked::Rec& r : w.recs) {
      const std::string& idnr = r.fields.at("IDNR");
      if (!r.deleted && !six_digits(idnr))
        return "a live record without a number (\"" + idnr + "\", " + r.fields.at("NAME1") + ")";
      if (!numbers.insert(idnr).second) return "number " + idnr + " twice";
      if (six_digits(idnr)) highest = std::max<int64_t>(highest, std::stoll(idnr));
      if (r.deleted) continue;
      const Addr a{idnr, r.fields.at("NAME1")};
      live.insert(a);
      if (!before_.count(a))
        if (std::string why = new_record(r); !why.empty()) return idnr + ": " + why;
    }
    for (const Addr& a : before_)
      if (!live.count(a)) return a.first + " " + a.second + " lost";
    const Walked p = walk_table(work_ / "PARAMET.DBF");
    if (p.recs.empty()) return "PARAMET.DBF without record 1";
    const double nr2 = std::stod("0" + p.recs[0].fields.at("NR2"));
    if (nr2 < static_cast<double>(highest))
      return "counter " + std::to_string(static_cast<int64_t>(nr2)) + " behind number " +
             std::to_string(highest);
    live_ = live.size();
    highest_ = highest;
    return "";
  }

  // The next start and "Programmende" on the files a kill left; "" when
  // the counters agree with the table and every index file holds exactly
  // its records and keys (each live one, none that is not in the table).
  std::string after_restart() {
    {
      Run r(work_, nullptr);
      for (int i = 0; i < 20; ++i) r.term.push('x');  // for the notices of the start
      start(r.rt);
      if (r.rt.vars.number(var::M01END) < static_cast<double>(highest_))
        return "M01END behind the highest number after the start";
      if (r.rt.vars.number(var::ENDE1) != static_cast<double>(live_))
        return "ENDE1 " + std::to_string(r.rt.vars.number(var::ENDE1)) + ", live records " +
               std::to_string(live_);
      end(r.rt);
    }
    if (std::string why = after_kill([](const Walked::Rec&) { return ""; }); !why.empty())
      return "after the restart: " + why;
    Tables t(work_);
    t.use("M01");
    for (const auto& k : address::description().indexes) {
      std::set<std::pair<uint32_t, std::string>> all, live, indexed;
      for (uint32_t n = 1; n <= t.reccount(); ++n) {
        t.go_to(n);
        std::pair<uint32_t, std::string> p{n, text::trim_right(t.stored(k.field))};
        all.insert(p);
        if (!t.deleted()) live.insert(p);
      }
      auto ix = NtxIndex::open(work_ / (std::string(k.file) + ".NTX"));
      for (auto e = ix->first(); e; e = ix->next(*e)) {
        std::pair<uint32_t, std::string> p{e->recno, text::trim_right(e->key)};
        if (!all.count(p)) return std::string(k.file) + " holds an entry the table has not";
        if (!indexed.insert(p).second) return std::string(k.file) + " holds an entry twice";
      }
      for (const auto& p : live)
        if (!indexed.count(p))
          return std::string(k.file) + " lacks record " + std::to_string(p.first);
    }
    return "";
  }

  // Kills the flow at each of the write points given (0-based: killed at
  // the change after that many); returns those tried and those clean.
  std::pair<int, int> kill_at(const char* name, const Flow& flow, const std::vector<int>& points,
                              const std::function<std::string(const Walked::Rec&)>& new_record) {
    int clean = 0;
    for (int k : points) {
      copy_base();
      auto ffs = std::make_shared<FaultFs>();
      ffs->crash_after(k, true);  // a long write cut at the kill writes its first half
      {
        Run r(work_, ffs);
        try {
          flow(r);
        } catch (const FaultFs::Crash&) {
        }
      }
      std::string why;
      if (!ffs->crashed()) why = "not killed";
      if (why.empty()) why = after_kill(new_record);
      if (why.empty()) why = after_restart();
      EXPECT_EQ(why, "") << name << ": killed at write " << k + 1;
      clean += why.empty();
    }
    std::printf("write points %-16s %4zu tried, %4d clean\n", name, points.size(), clean);
    std::fflush(stdout);
    return {static_cast<int>(points.size()), clean};
  }

  static std::vector<int> every(int n) {
    std::vector<int> out;
    for (int k = 0; k < n; ++k) out.push_back(k);
    return out;
  }

  testing::TempDir tmp_{"kw-kill"};
  const fs::path work_ = tmp_ / "run";
  std::set<Addr> before_;
  std::size_t live_ = 0;
  int64_t highest_ = 0;
};

const std::vector<Addr> kThree = {{"000012", "Meier"}, {"000123", "Schulz"}, {"120005", "Zander"}};

// Search by surname, F10 for a new address, a first name typed, the
// masks passed with F6, the module left with F8; then "Programmende".
void new_address(KillTest::Run& r) {
  KillTest::start(r.rt);
  r.term.push(key::kEnter);
  r.term.type("Neu");
  r.term.push(key::kEnter);
  r.term.push(key::fn(10));
  r.term.push(key::kEnter);  // the surname kept
  r.term.type("Nina");
  for (int i = 0; i < 6; ++i) r.term.push(key::fn(6));  // mask 1's three edits, masks 2 to 4
  r.term.push(key::fn(8));
  r.rt.call("M01");
  KillTest::end(r.rt);
}

TEST_F(KillTest, NewAddressKilledAtEveryWrite) {
  addresses(kThree, 120005);
  const int n = changes_of(new_address);
  ASSERT_GT(n, 10);
  auto [tried, clean] =
      kill_at("new address", new_address, every(n), [](const Walked::Rec& r) -> std::string {
        if (r.fields.at("IDNR") != "120006") return "not the next number";
        if (r.fields.at("NAME1") != "Neu") return "without the search text";
        return "";
      });
  EXPECT_EQ(clean, tried);
}

// An import of CSV rows "Imp<n>,Vor<n>,Ort<n>": a record is whole when its
// three fields belong to the same row.
std::string imported_whole(const Walked::Rec& r) {
  const std::string& name = r.fields.at("NAME1");
  if (name.rfind("Imp", 0) != 0) return "not an imported address: " + name;
  const std::string n = name.substr(3);
  if (r.fields.at("NAME2") != "Vor" + n || r.fields.at("ORT") != "Ort" + n)
    return "a record of parts: " + name + ", " + r.fields.at("NAME2") + ", " + r.fields.at("ORT");
  return "";
}

KillTest::Flow import_of(const fs::path& csv) {
  return [csv](KillTest::Run& r) {
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    try {
      exchange::run_subcommand(r.rt, {"import", csv.string()}, out, err);
    } catch (...) {
      std::fclose(out);
      std::fclose(err);
      throw;
    }
    std::fclose(out);
    std::fclose(err);
  };
}

fs::path write_csv(const fs::path& p, int rows) {
  std::string s = "NAME1,NAME2,ORT,GESCHL\r\n";
  for (int i = 1; i <= rows; ++i) {
    const std::string n = std::to_string(i);
    s += "Imp" + n + ",Vor" + n + ",Ort" + n + "," + (i % 2 ? "1" : "2") + "\r\n";
  }
  testing::write_bytes(p, s);
  return p;
}

// A small import: the index files follow each record.
TEST_F(KillTest, ImportKilledAtEveryWrite) {
  addresses(kThree, 120005);
  const KillTest::Flow flow = import_of(write_csv(tmp_ / "small.csv", 12));
  const int n = changes_of(flow);
  ASSERT_GT(n, 10);
  auto [tried, clean] = kill_at("import", flow, every(n), imported_whole);
  EXPECT_EQ(clean, tried);
}

// A large import (past one batch): the later batches go in without the
// index files, which are built anew at the end. Every write point after
// the first batch, and every 1000th within it.
TEST_F(KillTest, LargeImportKilledAtEveryWriteAfterItsFirstBatch) {
  addresses(kThree, 120005);
  const KillTest::Flow flow = import_of(write_csv(tmp_ / "large.csv", 2300));
  const KillTest::Flow first_batch = import_of(write_csv(tmp_ / "batch.csv", 2000));
  const int n = changes_of(flow);
  const int first = changes_of(first_batch);
  ASSERT_GT(n, first);
  std::printf("large import: %d writes, %d of them before the second batch\n", n, first);
  std::vector<int> points;
  for (int k = 0; k < n; ++k)
    if (k >= first - 20 || k % 1000 == 0) points.push_back(k);
  auto [tried, clean] = kill_at("large import", flow, points, imported_whole);
  EXPECT_EQ(clean, tried);
}

}  // namespace
}  // namespace kw
