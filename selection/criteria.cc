/*
 * Decides for one record at a time whether it is a hit. from_vars gathers the form's variables
 * into a Criteria, the AddressTest constructor turns that into trimmed prefixes and keys tied to
 * field positions, and passes runs the tests against the scan's current record and stops at the
 * first miss. Alongside the answer it carries the exact switch, whose last state depends on the
 * order of the tests and on which criteria are filled, so the tests cannot be rearranged freely.
 */
#include "selection/criteria.h"

#include "names/names.h"
#include "runtime/table/table_error.h"
#include "runtime/text/text.h"

namespace kw {
namespace {

std::string_view trimmed(std::string_view s) {
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

// The flag as the form leaves it; a variable of another kind (set by
// hand) counts as blank.
std::string flag(const Vars& v, const VarName& name) {
  const Value& x = v.get(name);
  return x.is_text() ? x.text() : " ";
}

bool blank(const std::string& flag) { return trimmed(flag).empty(); }

template <class T>
int order(const T& a, const T& b) {
  return a < b ? -1 : a == b ? 0 : 1;
}

}  // namespace

Criteria Criteria::from_vars(const Vars& v) {
  Criteria c;
  c.lkz = v.text(var::V_LKZ);
  c.plz = v.text(var::V_PLZ);
  c.geschl = v.text(var::V_GESCHL);
  c.gebdat = {flag(v, var::V_GBDFL), v.date(var::V_GEBDAT)};
  c.adrart = v.text(var::V_ADRART);
  c.alph1 = {flag(v, var::V_ALP1FL), v.text(var::V_ALPH1)};
  c.alph2 = {flag(v, var::V_ALP2FL), v.text(var::V_ALPH2)};
  c.num1 = {flag(v, var::V_NUM1FL), v.number(var::V_NUM1)};
  c.num2 = {flag(v, var::V_NUM2FL), v.number(var::V_NUM2)};
  c.dat1 = {flag(v, var::V_DAT1FL), v.date(var::V_DAT1)};
  c.dat2 = {flag(v, var::V_DAT2FL), v.date(var::V_DAT2)};
  return c;
}

AddressTest::Cmp AddressTest::cmp_of(const std::string& flag) {
  if (flag == "<") return Cmp::Less;
  if (flag == "=") return Cmp::Equal;
  if (flag == ">") return Cmp::Greater;
  return Cmp::None;
}

// The record stands on the left: a NUMKEY1 of 5 against a criterion of 7 gives -1, so "<" holds
// and ">" does not.
bool AddressTest::holds(Cmp c, int order) {
  switch (c) {
    case Cmp::Less:
      return order < 0;
    case Cmp::Equal:
      return order == 0;
    case Cmp::Greater:
      return order > 0;
    case Cmp::None:
      return true;
  }
  return true;
}

// Field positions are looked up once here, so a table without one of the fields fails on
// construction and passes never has to check for it.
AddressTest::AddressTest(const Criteria& c, const TableScan& t) {
  auto field = [&](std::string_view name) {
    auto f = t.field(name);
    if (!f) throw TableError(t.name(), "Feld " + std::string(name) + " gibt es nicht");
    return *f;
  };
  auto prefix = [&](std::string_view name, const std::string& want) {
    return Prefix{field(name), std::string(trimmed(want))};
  };
  // used and cmp are kept apart: the flag "x" gives used true and cmp None, so keys_hold sets the
  // exact switch for such a key but compares nothing.
  auto key = [&]<class T>(std::string_view name, const Flagged<T>& f) {
    return Key<T>{field(name), !blank(f.flag), cmp_of(f.flag), f.value};
  };
  lkz_ = prefix("LKZ", c.lkz);
  plz_ = prefix("PLZ", c.plz);
  geschl_ = prefix("GESCHL", c.geschl);
  adrart_ = prefix("ADRART", c.adrart);
  gebdat_ = key("GEBDAT", c.gebdat);  // its flag leaves the exact switch alone
  alph1_ = key("ALPHKEY1", Flagged<std::string>{c.alph1.flag, std::string(trimmed(c.alph1.value))});
  alph2_ = key("ALPHKEY2", Flagged<std::string>{c.alph2.flag, std::string(trimmed(c.alph2.value))});
  num1_ = key("NUMKEY1", c.num1);
  num2_ = key("NUMKEY2", c.num2);
  dat1_ = key("DATKEY1", c.dat1);
  dat2_ = key("DATKEY2", c.dat2);
}

// The record's text, trailing blanks cut, begins with the criterion (the
// comparison with the exact switch off).
bool AddressTest::prefix_ok(const Prefix& p, const TableScan& t) const {
  if (p.want.empty()) return true;
  // With the criterion "80" the post code "80331" passes and "1010" does not.
  return text::compare(trimmed(t.text(p.field, scratch_)), p.want, false) == 0;
}

template <class T, class Order>
bool AddressTest::keys_hold(std::initializer_list<const Key<T>*> keys, bool switch_to, bool& exact,
                            Order order) {
  for (const Key<T>* k : keys) {
    if (!k->used) continue;
    // Set before the comparison, so a key that rejects the record still leaves its own switch
    // state behind.
    exact = switch_to;
    if (k->cmp != Cmp::None && !holds(k->cmp, order(*k))) return false;
  }
  return true;
}

bool AddressTest::passes(const TableScan& t, bool& exact) const {
  exact = false;
  // Country code, post code and sex as prefixes.
  if (!prefix_ok(lkz_, t) || !prefix_ok(plz_, t) || !prefix_ok(geschl_, t)) return false;
  // A miss in the three tests above leaves the switch off; from here it is on until an ADRART
  // criterion or a text key turns it off again.
  exact = true;
  if (gebdat_.cmp != Cmp::None &&
      !holds(gebdat_.cmp, order(TableScan::date(t.raw(gebdat_.field)), gebdat_.want)))
    return false;
  // The kind of address as a prefix.
  if (!adrart_.want.empty()) {
    exact = false;
    if (!prefix_ok(adrart_, t)) return false;
  }
  // The text keys, compared as far as the criterion reaches.
  auto text_order = [&](const Key<std::string>& k) {
    return text::compare(trimmed(t.text(k.field, scratch_)), k.want, false);
  };
  if (!keys_hold<std::string>({&alph1_, &alph2_}, false, exact, text_order)) return false;
  auto num_order = [&](const Key<double>& k) {
    return order(TableScan::number(t.raw(k.field)), k.want);
  };
  if (!keys_hold<double>({&num1_, &num2_}, true, exact, num_order)) return false;
  auto date_order = [&](const Key<Date>& k) {
    return order(TableScan::date(t.raw(k.field)), k.want);
  };
  return keys_hold<Date>({&dat1_, &dat2_}, true, exact, date_order);
}

}  // namespace kw
