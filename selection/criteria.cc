#include "selection/criteria.h"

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
std::string flag(const Vars& v, std::string_view name) {
  const Value& x = v.get(name);
  return x.is_text() ? x.text() : " ";
}

bool blank(const std::string& flag) { return trimmed(flag).empty(); }

}  // namespace

Criteria Criteria::from_vars(const Vars& v) {
  Criteria c;
  c.lkz = v.text("V_LKZ");
  c.plz = v.text("V_PLZ");
  c.geschl = v.text("V_GESCHL");
  c.gebdat_flag = flag(v, "V_GBDFL");
  c.gebdat = v.date("V_GEBDAT");
  c.adrart = v.text("V_ADRART");
  c.alph1_flag = flag(v, "V_ALP1FL");
  c.alph1 = v.text("V_ALPH1");
  c.alph2_flag = flag(v, "V_ALP2FL");
  c.alph2 = v.text("V_ALPH2");
  c.num1_flag = flag(v, "V_NUM1FL");
  c.num1 = v.number("V_NUM1");
  c.num2_flag = flag(v, "V_NUM2FL");
  c.num2 = v.number("V_NUM2");
  c.dat1_flag = flag(v, "V_DAT1FL");
  c.dat1 = v.date("V_DAT1");
  c.dat2_flag = flag(v, "V_DAT2FL");
  c.dat2 = v.date("V_DAT2");
  return c;
}

AddressTest::Cmp AddressTest::cmp_of(const std::string& flag) {
  if (flag == "<") return Cmp::Less;
  if (flag == "=") return Cmp::Equal;
  if (flag == ">") return Cmp::Greater;
  return Cmp::None;
}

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

AddressTest::AddressTest(const Criteria& c, const TableScan& t) {
  auto field = [&](std::string_view name) {
    auto f = t.field(name);
    if (!f) throw TableError(t.name(), "Feld " + std::string(name) + " gibt es nicht");
    return *f;
  };
  auto prefix = [&](std::string_view name, const std::string& want) {
    return Prefix{field(name), std::string(trimmed(want))};
  };
  lkz_ = prefix("LKZ", c.lkz);
  plz_ = prefix("PLZ", c.plz);
  geschl_ = prefix("GESCHL", c.geschl);
  adrart_ = prefix("ADRART", c.adrart);
  gebdat_ = Day{field("GEBDAT"), false, cmp_of(c.gebdat_flag), c.gebdat};
  auto text = [&](std::string_view name, const std::string& fl, const std::string& want) {
    return Text{field(name), !blank(fl), cmp_of(fl), std::string(trimmed(want))};
  };
  alph1_ = text("ALPHKEY1", c.alph1_flag, c.alph1);
  alph2_ = text("ALPHKEY2", c.alph2_flag, c.alph2);
  num1_ = Num{field("NUMKEY1"), !blank(c.num1_flag), cmp_of(c.num1_flag), c.num1};
  num2_ = Num{field("NUMKEY2"), !blank(c.num2_flag), cmp_of(c.num2_flag), c.num2};
  dat1_ = Day{field("DATKEY1"), !blank(c.dat1_flag), cmp_of(c.dat1_flag), c.dat1};
  dat2_ = Day{field("DATKEY2"), !blank(c.dat2_flag), cmp_of(c.dat2_flag), c.dat2};
}

// The record's text, trailing blanks cut, begins with the criterion (the
// comparison with the exact switch off).
bool AddressTest::prefix_ok(const Prefix& p, const TableScan& t) const {
  if (p.want.empty()) return true;
  return text::compare(trimmed(t.text(p.field, scratch_)), p.want, false) == 0;
}

bool AddressTest::passes(const TableScan& t, bool& exact) const {
  exact = false;
  // 1 to 3: country code, post code, sex as prefixes.
  if (!prefix_ok(lkz_, t) || !prefix_ok(plz_, t) || !prefix_ok(geschl_, t)) return false;
  exact = true;
  // 4: date of birth.
  if (gebdat_.cmp != Cmp::None) {
    Date d = TableScan::date(t.raw(gebdat_.field));
    if (!holds(gebdat_.cmp, d < gebdat_.want ? -1 : d == gebdat_.want ? 0 : 1)) return false;
  }
  // 5: kind of address as a prefix.
  if (!adrart_.want.empty()) {
    exact = false;
    if (!prefix_ok(adrart_, t)) return false;
  }
  // 6, 7: text keys, compared as far as the criterion reaches.
  for (const Text* k : {&alph1_, &alph2_}) {
    if (!k->used) continue;
    exact = false;
    if (k->cmp == Cmp::None) continue;
    int order = text::compare(trimmed(t.text(k->field, scratch_)), k->want, false);
    if (!holds(k->cmp, order)) return false;
  }
  // 8, 9: numeric keys.
  for (const Num* k : {&num1_, &num2_}) {
    if (!k->used) continue;
    exact = true;
    if (k->cmp == Cmp::None) continue;
    double n = TableScan::number(t.raw(k->field));
    if (!holds(k->cmp, n < k->want ? -1 : n == k->want ? 0 : 1)) return false;
  }
  // 10, 11: date keys.
  for (const Day* k : {&dat1_, &dat2_}) {
    if (!k->used) continue;
    exact = true;
    if (k->cmp == Cmp::None) continue;
    Date d = TableScan::date(t.raw(k->field));
    if (!holds(k->cmp, d < k->want ? -1 : d == k->want ? 0 : 1)) return false;
  }
  return true;
}

}  // namespace kw
