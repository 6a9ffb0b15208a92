// The process dies at every change to the disk in turn, during each kind of
// change to a table and its index; the files are then opened again on the
// real disk. Every time the table must be a sound dBASE III file holding
// exactly the changes finished before the crash (the one cut off either
// whole or not at all), and the index must match it, read as it is or
// rebuilt.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "runtime/os_reason.h"
#include "runtime/table/tables.h"
#include "tests/support/fault_fs.h"
#include "tests/support/files.h"
#include "tests/support/temp_dir.h"

namespace kw {
namespace {

namespace fs = std::filesystem;
using testing::FaultFs;
using testing::read_bytes;

// The table as the program sees it: one line per record, deletion flag,
// name, number.
using State = std::vector<std::string>;

State state_of(Tables& t) {
  State s;
  for (uint32_t r = 1; r <= t.reccount(); ++r) {
    t.go_to(r);
    s.push_back(std::string(t.deleted() ? "*" : " ") + t.get("NAME").text() + "|" +
                std::to_string(t.get("NR").number()));
  }
  return s;
}

uint32_t le(const std::string& b, std::size_t at, int n) {
  uint32_t v = 0;
  for (int i = n - 1; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(b[at + std::size_t(i)]);
  return v;
}

// What any dBASE III reader relies on, read from the bytes alone.
std::string dbf_fault(const std::string& b) {
  if (b.size() < 32 || static_cast<unsigned char>(b[0]) != 0x03) return "no dBASE III header";
  const uint32_t count = le(b, 4, 4), hlen = le(b, 8, 2), reclen = le(b, 10, 2);
  uint32_t fields = 0, sum = 1;
  std::size_t at = 32;
  for (; at + 32 <= hlen && b[at] != 0x0d; at += 32, ++fields)
    sum += static_cast<unsigned char>(b[at + 16]);
  if (at >= hlen || b[at] != 0x0d) return "field list without terminator";
  if (fields != 2 || sum != reclen) return "record length does not match the fields";
  if (b.size() < uint64_t(hlen) + uint64_t(count) * reclen) return "fewer records than stated";
  for (uint32_t r = 0; r < count; ++r) {
    char flag = b[hlen + std::size_t(r) * reclen];
    if (flag != ' ' && flag != '*') return "record " + std::to_string(r + 1) + " without flag";
  }
  return "";
}

// The live names another reader finds in the bytes as they are, walking
// as python dbfread does: record after record from the header on until the
// end byte or the end of the file, whatever the header's count says. A
// record begun but cut off by the end of the file is a fault.
std::string reader_view(const std::string& b, std::vector<std::string>& live) {
  if (b.size() < 32) return "no header";
  const uint32_t hlen = le(b, 8, 2), reclen = le(b, 10, 2);
  for (std::size_t at = hlen; at < b.size(); at += reclen) {
    const char flag = b[at];
    if (flag == '\x1A') break;
    if (at + reclen > b.size())
      return flag == ' '
                 ? "a part of a record after the last whole one: \"" + b.substr(at + 1, 10) + "\""
                 : "";
    if (flag == ' ') {
      std::string name = b.substr(at + 1, 10);
      live.push_back(name.substr(0, name.find_last_not_of(' ') + 1));
    }
  }
  return "";
}

std::vector<std::string> live_names(const State& s) {
  std::vector<std::string> out;
  for (const std::string& line : s)
    if (line[0] == ' ') {
      std::string name = line.substr(1, line.find('|') - 1);
      out.push_back(name.substr(0, name.find_last_not_of(' ') + 1));
    }
  return out;
}

struct Step {
  const char* what;
  std::function<void(Tables&)> run;
};

struct Case {
  const char* name;
  std::vector<Step> steps;
};

class CrashTest : public ::testing::Test {
 protected:
  testing::TempDir tmp_{"kw_crash"};
  fs::path base = tmp_ / "base", dir = tmp_ / "data", oracle = tmp_ / "oracle";

  // 150 people in mixed order, an index on the names: several index pages.
  void SetUp() override {
    fs::create_directories(base);
    fs::create_directories(oracle);
    Tables::create(base / "PEOPLE.DBF", {{"NAME", 'C', 10, 0}, {"NR", 'N', 5, 0}});
    Tables t(base);
    t.use("PEOPLE");
    std::vector<std::vector<Value>> rows;
    for (int i = 0; i < 150; ++i) {
      char name[16];
      std::snprintf(name, sizeof name, "N%03d", (i * 37) % 150);
      rows.push_back({Value(name), Value(i + 1)});
    }
    t.append_records({"NAME", "NR"}, rows);
    t.index_on("NAME", "PEOPLE1");
  }

  void restore() {
    fs::remove_all(dir);
    fs::copy(base, dir);
  }

  // A session as the program runs one: the index open, then the steps.
  static void session(Tables& t, const std::vector<Step>& steps, std::size_t n) {
    t.declare_index("PEOPLE1", "NAME");
    t.use("PEOPLE");
    t.set_index({"PEOPLE1"});
    for (std::size_t i = 0; i < n; ++i) steps[i].run(t);
  }

  // The table after the first n steps, run without faults.
  State expected(const Case& c, std::size_t n) {
    restore();
    {
      Tables t(dir);
      session(t, c.steps, n);
    }
    Tables t(dir);
    t.use("PEOPLE");
    return state_of(t);
  }

  // Opens the files again on the real disk and checks them; "" when they
  // recovered cleanly, else what is wrong.
  std::string check(const State& before, const State& after, const std::string& label,
                    State* found = nullptr) {
    try {
      Tables t(dir);
      t.declare_index("PEOPLE1", "NAME");
      t.declare_index("PEOPLE2", "NAME");
      t.use("PEOPLE");
      State s = state_of(t);
      if (found) *found = s;
      if (s != before && s != after) return "table holds neither the old nor the new state";
      std::vector<std::string> indexes = {"PEOPLE1"};
      if (fs::exists(dir / "PEOPLE2.NTX")) indexes.push_back("PEOPLE2");
      for (const std::string& ix : indexes) {
        t.set_index({ix});
        std::vector<std::string> keys;
        std::vector<uint32_t> seen;
        for (t.go_top(); !t.eof(); t.skip()) {
          keys.push_back(t.get("NAME").text());
          seen.push_back(t.recno());
        }
        std::sort(seen.begin(), seen.end());
        std::vector<uint32_t> all(t.reccount());
        for (uint32_t r = 0; r < all.size(); ++r) all[r] = r + 1;
        if (!std::is_sorted(keys.begin(), keys.end()) || seen != all)
          return ix + " does not match the table";
        for (const std::string& k : keys) {
          t.seek(k);
          if (!t.found() || t.get("NAME").text() != k) return ix + ": seek of " + k + " fails";
        }
      }
      t.close_all();
      std::string bytes = read_bytes(dir / "PEOPLE.DBF");
      if (std::string why = dbf_fault(bytes); !why.empty()) return why;
      // Kept for the independent reader, with the names it must find.
      if (label.empty()) return "";
      fs::copy_file(dir / "PEOPLE.DBF", oracle / (label + ".DBF"));
      std::ofstream want(oracle / (label + ".txt"));
      for (const std::string& line : s)
        if (line[0] == ' ') {
          std::string name = line.substr(1, line.find('|') - 1);
          want << name.substr(0, name.find_last_not_of(' ') + 1) << '\n';
        }
    } catch (const TableError& e) {
      return std::string("not opened: ") + e.what();
    }
    return "";
  }

  // Crashes at every change the steps make, whole and, for long writes,
  // torn; returns the crash points tried and how many recovered.
  std::vector<State> states_of(const Case& c) {
    std::vector<State> states;
    for (std::size_t n = 0; n <= c.steps.size(); ++n) states.push_back(expected(c, n));
    return states;
  }

  // Fails each read, write, sync and rename the steps make in turn, with a
  // full disk and with an input/output error, once and from then on. The
  // step hit must end in a TableError naming the file with the German
  // reason, the session must still agree with the disk, and the files must
  // reopen as after a crash.
  std::pair<int, int> fault_everywhere(const Case& c) {
    const std::vector<State> states = states_of(c);
    using Op = FaultFs::Op;
    const Op kinds[] = {Op::Write, Op::Read, Op::Sync, Op::Rename};
    int ops[4] = {0, 0, 0, 0};
    restore();
    {
      auto ffs = std::make_shared<FaultFs>();
      Tables t(dir, ffs);
      session(t, c.steps, 0);
      for (int i = 0; i < 4; ++i) ops[i] = -ffs->count(kinds[i]);
      for (const Step& s : c.steps) s.run(t);
      for (int i = 0; i < 4; ++i) ops[i] += ffs->count(kinds[i]);
    }
    const char* kind_names[] = {"write", "read", "sync", "rename"};
    int tried = 0, recovered = 0;
    for (int i = 0; i < 4; ++i)
      for (int err : {ENOSPC, EIO})
        for (int n = 1; n <= ops[i]; ++n)
          for (bool from_then_on : {false, true}) {
            restore();
            auto ffs = std::make_shared<FaultFs>();
            std::size_t done = 0;
            std::string why;
            State in_session;
            {
              Tables t(dir, ffs);
              session(t, c.steps, 0);
              ffs->fail(kinds[i], n, err, from_then_on, "", kinds[i] == Op::Write);
              try {
                for (; done < c.steps.size(); ++done) c.steps[done].run(t);
              } catch (const TableError& e) {
                if (e.file().empty() || e.reason().find(os_reason(err)) == std::string::npos)
                  why = std::string("message without file or reason: ") + e.what();
              }
              ffs->heal();
              try {
                in_session = state_of(t);
              } catch (const TableError& e) {
                why = std::string("session unusable after the error: ") + e.what();
              }
            }
            ++tried;
            const std::size_t next = std::min(done + 1, c.steps.size());
            State on_disk;
            if (why.empty()) why = check(states[done], states[next], "", &on_disk);
            if (why.empty() && in_session != on_disk) why = "the session and the disk differ";
            EXPECT_EQ(why, "") << c.name << ": " << kind_names[i] << " " << n << " of " << ops[i]
                               << " fails with " << os_reason(err)
                               << (from_then_on ? " from then on" : " once");
            recovered += why.empty();
          }
    std::printf("failing operations %-12s %3d tried, %3d recovered cleanly\n", c.name, tried,
                recovered);
    std::fflush(stdout);
    return {tried, recovered};
  }

  std::pair<int, int> crash_everywhere(const Case& c) {
    const std::vector<State> states = states_of(c);
    EXPECT_NE(states.front(), states.back()) << c.name << ": the steps change nothing";

    // Where each step's changes end, counted from the end of the opening.
    std::vector<int> ends;
    restore();
    {
      auto ffs = std::make_shared<FaultFs>();
      Tables t(dir, ffs);
      session(t, c.steps, 0);
      int start = ffs->changes();
      for (const Step& s : c.steps) {
        s.run(t);
        ends.push_back(ffs->changes() - start);
      }
    }
    int tried = 0, recovered = 0;
    for (int k = 0; k < ends.back(); ++k) {
      for (bool torn : {false, true}) {
        restore();
        auto ffs = std::make_shared<FaultFs>();
        std::size_t done = 0;
        while (ends[done] <= k) ++done;
        {
          Tables t(dir, ffs);
          session(t, c.steps, 0);
          ffs->crash_after(k, torn);
          try {
            for (const Step& s : c.steps) s.run(t);
          } catch (const FaultFs::Crash&) {
          }
          EXPECT_TRUE(ffs->crashed()) << c.name << " at change " << k + 1;
        }
        ++tried;
        std::string label = std::string(c.name) + "_" + std::to_string(k + 1) + (torn ? "t" : "");
        // Before the program opens it again: another reader sees one of
        // the two states, whole records only.
        std::vector<std::string> seen;
        std::string why = reader_view(read_bytes(dir / "PEOPLE.DBF"), seen);
        if (why.empty() && seen != live_names(states[done]) && seen != live_names(states[done + 1]))
          why = "another reader finds neither the old nor the new records";
        if (why.empty()) why = check(states[done], states[done + 1], label);
        EXPECT_EQ(why, "") << c.name << ": crash at change " << k + 1 << (torn ? " (torn)" : "")
                           << " of " << ends.back() << ", during " << c.steps[done].what;
        recovered += why.empty();
      }
    }
    std::printf("crash points %-12s %3d tried, %3d recovered cleanly\n", c.name, tried, recovered);
    std::fflush(stdout);
    return {tried, recovered};
  }
};

auto go_and = [](uint32_t r, std::function<void(Tables&)> f) {
  return [r, f](Tables& t) {
    t.go_to(r);
    f(t);
  };
};

auto append = [](const char* name) {
  return [name](Tables& t) { t.append_records({"NAME", "NR"}, {{Value(name), Value(999)}}); };
};
// Records enough for a write longer than a page, in one append, the index
// closed (as a large import does): the crash points are the append's own.
auto append_block = [](const char* stem) {
  return [stem](Tables& t) {
    t.close_indexes();
    std::vector<std::vector<Value>> rows;
    for (int i = 0; i < 300; ++i) rows.push_back({Value(stem + std::to_string(i)), Value(i)});
    t.append_records({"NAME", "NR"}, rows);
  };
};
auto rename_to = [](const char* name) {
  return [name](Tables& t) { t.replace("NAME", Value(name)); };
};
auto mark = [](Tables& t) { t.delete_record(); };

// Each kind of change, after changes of the same kind that must survive it.
std::vector<Case> all_cases() {
  return {
      {"append", {{"first append", append("A_NEU")}, {"second append", append("Z_NEU")}}},
      {"append-block", {{"first block", append_block("B")}, {"second block", append_block("C")}}},
      {"replace",
       {{"first replace", go_and(5, rename_to("AAA"))},
        {"second replace", go_and(77, rename_to("ZZZ"))}}},
      {"delete-mark", {{"first mark", go_and(3, mark)}, {"second mark", go_and(140, mark)}}},
      {"pack",
       {{"mark", go_and(3, mark)},
        {"mark", go_and(90, mark)},
        {"pack", [](Tables& t) { t.pack(); }}}},
      {"zap", {{"replace", go_and(1, rename_to("ERSTER"))}, {"zap", [](Tables& t) { t.zap(); }}}},
      {"index-build",
       {{"new index", [](Tables& t) { t.index_on("NAME", "PEOPLE2"); }},
        {"replace", go_and(8, rename_to("AAB"))},
        {"index rebuilt", [](Tables& t) { t.index_on("NAME", "PEOPLE1"); }}}},
  };
}

TEST_F(CrashTest, EveryFailingOperationIsReportedAndLeavesSoundFiles) {
  for (const Case& c : all_cases()) {
    SCOPED_TRACE(c.name);
    auto [tried, recovered] = fault_everywhere(c);
    EXPECT_GT(tried, 0);
    EXPECT_EQ(recovered, tried);
  }
}

TEST_F(CrashTest, EveryChangeSurvivesACrashAtEveryWritePoint) {
  const std::vector<Case> cases = all_cases();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto [tried, recovered] = crash_everywhere(c);
    EXPECT_GT(tried, 0);
    EXPECT_EQ(recovered, tried);
  }

  // An independent reader finds in every recovered table the live names
  // the program found.
  std::string cmd = "/usr/bin/python3 -c \"import dbfread\" 2>/dev/null";
  if (std::system(cmd.c_str()) != 0) GTEST_SKIP() << "python3-dbfread is not installed";
  const std::string script =
      "import glob,sys\n"
      "from dbfread import DBF\n"
      "bad=0\n"
      "files=sorted(glob.glob(sys.argv[1]+'/*.DBF'))\n"
      "for f in files:\n"
      "  want=open(f[:-4]+'.txt').read().split()\n"
      "  got=[r['NAME'] for r in DBF(f,encoding='cp437')]\n"
      "  if got!=want: bad+=1; print('differs:',f)\n"
      "print('read by dbfread:',len(files),'tables,',bad,'differ')\n"
      "sys.exit(1 if bad or not files else 0)\n";
  std::ofstream(tmp_ / "read.py") << script;
  cmd = "/usr/bin/python3 " + (tmp_ / "read.py").string() + " " + oracle.string();
  EXPECT_EQ(std::system(cmd.c_str()), 0);
}

}  // namespace
}  // namespace kw
