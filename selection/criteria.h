// The criteria of the address selection and the eleven tests that decide
// whether an address record is a hit, applied to the record's bytes in
// place.
#pragma once

#include <string>

#include "runtime/table/scan.h"
#include "runtime/value.h"
#include "runtime/vars/vars.h"

namespace kw {

// The values of the 18 criterion variables (V_LKZ ... V_DAT2). A flag is
// one character: "<", "=" or ">" chooses the comparison, blank or any other
// character leaves the criterion out.
struct Criteria {
  std::string lkz, plz, geschl, adrart;  // prefixes
  std::string gebdat_flag = " ";
  Date gebdat;
  std::string alph1_flag = " ", alph1, alph2_flag = " ", alph2;
  std::string num1_flag = " ", num2_flag = " ";
  double num1 = 0, num2 = 0;
  std::string dat1_flag = " ", dat2_flag = " ";
  Date dat1, dat2;

  // From the variables V_LKZ ... V_DAT2 as the criteria form leaves them.
  static Criteria from_vars(const Vars& vars);
};

// The tests bound to the field positions of one address table.
class AddressTest {
 public:
  // Throws TableError naming the table if one of the compared fields is
  // missing.
  AddressTest(const Criteria& c, const TableScan& table);

  // True when the scan's current record passes all eleven tests. exact
  // gets the state the exact switch is left in: off after tests 1 to 3
  // and the text keys, on after the date of birth and the other keys.
  bool passes(const TableScan& table, bool& exact) const;

 private:
  enum class Cmp { None, Less, Equal, Greater };  // None: not applied
  struct Prefix {
    ScanField field;
    std::string want;  // trailing blanks cut; empty: every record passes
  };
  struct Text {
    ScanField field;
    bool used = false;  // flag not blank: the exact switch goes off
    Cmp cmp = Cmp::None;
    std::string want;
  };
  struct Num {
    ScanField field;
    bool used = false;  // flag not blank: the exact switch goes on
    Cmp cmp = Cmp::None;
    double want = 0;
  };
  struct Day {
    ScanField field;
    bool used = false;
    Cmp cmp = Cmp::None;
    Date want;
  };
  static Cmp cmp_of(const std::string& flag);
  static bool holds(Cmp c, int order);  // order: <0, 0, >0 of record against criterion
  bool prefix_ok(const Prefix& p, const TableScan& t) const;

  Prefix lkz_, plz_, geschl_, adrart_;
  Day gebdat_;
  Text alph1_, alph2_;
  Num num1_, num2_;
  Day dat1_, dat2_;
  mutable std::string scratch_;
};

}  // namespace kw
