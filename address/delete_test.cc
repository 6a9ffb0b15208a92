// Deleting an address: the record marked through every index, the remembered
// key forgotten, the counters of live and deleted records in step.
#include "address/delete.h"

#include <gtest/gtest.h>

#include "address/masks.h"
#include "names/names.h"
#include "tests/support/address_fixture.h"

namespace kw {
namespace {

class DeleteTest : public testing::AddressTest {
 protected:
  // Berg (record 1, marked deleted when marked_before) and the reserved
  // record; M0101DEL for record men1. counted: the counts have moved.
  void delete_record(double men1, bool marked_before, bool counted) {
    berg();
    if (marked_before) {
      testing::TableWriter w(dir(), "M01");
      w.tables().go_to(1);
      w.mark_deleted();
    }
    boot();
    Runtime& r = rt();
    r.vars.set(var::SELBER, "1");
    r.tables.select(1);
    r.tables.use("M01");
    M0101INT(r);
    r.vars.set(var::PARAM1, "000001");
    r.vars.set(var::MEN1, men1);
    const double ende = num("ENDE1"), loesch = num("LOESCH1");

    M0101DEL(r);

    EXPECT_EQ(str("PARAM1"), " ");
    EXPECT_EQ(num("ENDE1"), ende - (counted ? 1 : 0));
    EXPECT_EQ(num("LOESCH1"), loesch + (counted ? 1 : 0));
    r.tables.close_all();

    Tables t(dir());
    t.use("M01");
    t.go_to(1);
    EXPECT_EQ(t.deleted(), counted || marked_before);
    t.set_index(address::m01_index_files());
    EXPECT_TRUE(t.take_rebuilt().empty()) << "every index kept current";
    t.set_index({"M012"});
    t.set_deleted(true);
    t.seek("Berg");
    EXPECT_EQ(t.found(), !(counted || marked_before)) << "a marked record is not found";
  }
};

TEST_F(DeleteTest, ALiveRecordIsMarkedAndCounted) { delete_record(1, false, true); }

// A record number past the table or a record marked already: nothing is
// marked and no count moves; counted anyway, the live count and the stored
// count of deleted records would stay wrong in every later start until the
// next re-sort.
TEST_F(DeleteTest, ANumberPastTheTableMovesNoCount) { delete_record(9, false, false); }
TEST_F(DeleteTest, ARecordMarkedAlreadyIsNotCountedTwice) { delete_record(1, true, false); }

}  // namespace
}  // namespace kw
