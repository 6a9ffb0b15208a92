// The program on a disk that fails: full while a new address is begun,
// failing while an address is changed, full during the re-sort. Each ends
// in a TableError naming the file with the German reason (shown in the
// error box by the program's main), the run closes as it does after any
// error, and the tables reopen sound, holding the addresses they held.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <functional>
#include <set>
#include <string>

#include "names/names.h"
#include "runtime/os_reason.h"
#include "startup/stop.h"
#include "tests/support/fault_fs.h"
#include "tests/support/program_fixture.h"

namespace kw {
namespace {

using testing::FaultFs;

struct DiskCase {
  const char* name;
  std::function<void(FaultFs&)> fault;  // armed after the start
  std::vector<int> keys;                // then typed
  std::string typed;                    // after the keys, then F6 five times
  const char* proc;
  int err;
};

void PrintTo(const DiskCase& c, std::ostream* os) { *os << c.name; }

class DiskFaultTest : public testing::ProgramTest, public ::testing::WithParamInterface<DiskCase> {
 protected:
  // Two addresses, the second marked deleted (so that a re-sort has work).
  void addresses() {
    testing::TableWriter w(dir(), "M01");
    w.append().set("IDNR", Value("000012")).set("NAME1", Value("Meier"));
    w.append().set("IDNR", Value("000013")).set("NAME1", Value("Alt")).mark_deleted();
  }
  // Numbers of the records of M01.DBF; the indexes checked on the way.
  std::set<std::string> numbers_and_indexes() {
    Tables t(dir());
    address::declare_m01_indexes(t);
    t.use("M01");
    std::set<std::string> out;
    for (uint32_t n = 1; n <= t.reccount(); ++n) {
      t.go_to(n);
      out.insert(t.get("IDNR").text());
    }
    for (const std::string& ix : address::m01_index_files()) {
      t.set_index({ix});
      uint32_t walked = 0;
      for (t.go_top(); !t.eof(); t.skip()) ++walked;
      EXPECT_EQ(walked, t.reccount()) << ix;
    }
    return out;
  }
};

TEST_P(DiskFaultTest, EndsInAGermanMessageAndLosesNoAddress) {
  const DiskCase& c = GetParam();
  addresses();
  const std::set<std::string> before = numbers_and_indexes();
  auto ffs = std::make_shared<FaultFs>();
  use_file_system(ffs);
  boot();
  rt().vars.set(var::SELBER, "1");

  c.fault(*ffs);
  for (int k : c.keys) keys({k});
  term().type(c.typed);
  keys(key::fn(6), 5);
  std::string message;
  try {
    rt().call(c.proc);
    ADD_FAILURE() << "no error";
  } catch (const TableError& e) {
    message = e.what();
    EXPECT_FALSE(e.file().empty());
    EXPECT_NE(e.reason().find(os_reason(c.err)), std::string::npos) << e.what();
  } catch (const KeysExhausted&) {
    ADD_FAILURE() << "waits for keys, no error";
  }
  std::printf("%s: %s\n", c.name, message.c_str());
  close_run(rt());  // as after every error, the disk still failing
  rt().tables.close_all();
  ffs->heal();

  const std::set<std::string> after = numbers_and_indexes();
  for (const std::string& n : before)
    if (n != "000013") {
      EXPECT_TRUE(after.count(n)) << n << " lost after: " << message;
    }
  Tables t(dir());
  t.use("PARAMET");
  ASSERT_GE(t.reccount(), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Environment, DiskFaultTest,
    ::testing::Values(
        // a surname searched for, then F10: the new address is appended at once
        DiskCase{"new_address_disk_full",
                 [](FaultFs& f) { f.set_disk_full(true); },
                 {key::kEnter, 'N', 'e', 'u', key::kEnter, key::fn(10)},
                 "Nina",
                 "M01",
                 ENOSPC},
        DiskCase{"edit_write_error",
                 [](FaultFs& f) { f.fail(FaultFs::Op::Write, 1, EIO, true, "M01"); },
                 {'0', '0', '0', '0', '1', '2', key::kEnter, key::fn(4), key::kHome},
                 "Schubert",
                 "M01",
                 EIO},
        DiskCase{"resort_disk_full",
                 [](FaultFs& f) { f.set_disk_full(true); },
                 {key::kEnter},
                 "",
                 "INDIZ",
                 ENOSPC}),
    [](const ::testing::TestParamInfo<DiskCase>& i) { return std::string(i.param.name); });

}  // namespace
}  // namespace kw
