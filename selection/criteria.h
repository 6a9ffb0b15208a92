// The criteria of the address selection and the eleven tests that decide
// whether an address record is a hit, applied to the record's bytes in
// place.
#pragma once

#include <initializer_list>
#include <string>

#include "runtime/table/scan.h"
#include "runtime/value.h"
#include "runtime/vars/vars.h"

namespace kw {

// A value with the flag beside it: "<", "=" or ">" chooses the comparison,
// blank or any other character leaves the criterion out.
template <class T>
struct Flagged {
  std::string flag = " ";
  T value{};
};

// The values of the 18 criterion variables (V_LKZ ... V_DAT2).
struct Criteria {
  std::string lkz, plz, geschl, adrart;  // prefixes
  Flagged<Date> gebdat;
  Flagged<std::string> alph1, alph2;
  Flagged<double> num1, num2;
  Flagged<Date> dat1, dat2;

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
  template <class T>
  struct Key {
    ScanField field;
    bool used = false;  // flag not blank: the exact switch is set
    Cmp cmp = Cmp::None;
    T want{};
  };
  static Cmp cmp_of(const std::string& flag);
  static bool holds(Cmp c, int order);  // order: <0, 0, >0 of record against criterion
  // The keys whose flag is not blank set the exact switch to switch_to; of
  // those with "<", "=" or ">" the record's order (order(key)) decides.
  template <class T, class Order>
  static bool keys_hold(std::initializer_list<const Key<T>*> keys, bool switch_to, bool& exact,
                        Order order);
  bool prefix_ok(const Prefix& p, const TableScan& t) const;

  Prefix lkz_, plz_, geschl_, adrart_;
  Key<Date> gebdat_;
  Key<std::string> alph1_, alph2_;
  Key<double> num1_, num2_;
  Key<Date> dat1_, dat2_;
  mutable std::string scratch_;
};

}  // namespace kw
