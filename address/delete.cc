// Deleting an address: the record is marked, every index follows, and the
// counters of live and deleted records are kept in step.
#include "address/delete.h"

#include <cmath>
#include <string>

#include "names/names.h"
#include "shell/index.h"

namespace kw {

void M0101DEL(Runtime& rt) {
  Frame frame(rt.vars);
  DELREC(rt);
}

void DELREC(Runtime& rt) {
  Frame frame(rt.vars);
  auto& v = rt.vars;
  // every index file open, so none keeps the record's keys as live
  v.set(var::SPARAM3, "0");
  INDSET(rt);
  const double men1 = v.number(var::MEN1);
  rt.tables.go_to(std::isfinite(men1) && men1 >= 1 && men1 < 4e9 ? static_cast<uint32_t>(men1) : 0);
  // only a live record is marked
  const bool marked = !rt.tables.eof() && !rt.tables.deleted();
  if (marked) rt.tables.delete_record();
  // the key of the deleted record is forgotten in any case
  v.set(var::PARAMn[v.text(var::PARAM)], " ");
  // The counts move only with a record that was marked: counted
  // without one, they would stay wrong in PARAMET.DBF and in every later
  // start until the next re-sort.
  if (!marked) return;
  const VarName ende = var::ENDEn[v.text(var::DATNR)];
  const VarName loesch = var::LOESCHn[v.text(var::DATNR)];
  v.set(ende, v.number(ende) - 1);
  v.set(loesch, v.number(loesch) + 1);
}

}  // namespace kw
