// The address module's entry from the main menu, and the registry of every
// procedure of the module.
#include "address/m01.h"

#include "address/delete.h"
#include "address/description.h"
#include "address/help.h"
#include "address/masks.h"
#include "address/options.h"
#include "address/salutation.h"
#include "frame/frame.h"
#include "names/names.h"

namespace kw {

void M01(Runtime& rt) {
  Frame frame(rt.vars);
  auto& v = rt.vars;
  // PZWEIG and the module values: MOD, FILE, EIGNEU, MASKZAHL, INDANZ
  shell::publish_module(rt, address::description());
  // the address table, without index files
  rt.tables.select(v.text(var::SELBER));
  rt.tables.use(v.text(var::FILE));
  // the shell's mode loop, by name
  rt.call("M0");
  v.set(var::MODALT, v.get(var::PZWEIG));
  DELBER(rt);
}

void register_address(Procs& procs) {
  procs.add("M01", M01);
  procs.add("M0101MSK", M0101MSK);
  procs.add("M0102MSK", M0102MSK);
  procs.add("M0103MSK", M0103MSK);
  procs.add("M0104MSK", M0104MSK);
  procs.add("M0105MSK", M0105MSK);
  procs.add("M0101INT", M0101INT);
  procs.add("M0102INT", M0102INT);
  procs.add("M0103INT", M0103INT);
  procs.add("M0104INT", M0104INT);
  procs.add("M0105INT", M0105INT);
  procs.add("M0101SAY", M0101SAY);
  procs.add("M0102SAY", M0102SAY);
  procs.add("M0103SAY", M0103SAY);
  procs.add("M0104SAY", M0104SAY);
  procs.add("M0105SAY", M0105SAY);
  procs.add("M0101GET", M0101GET);
  procs.add("M0102GET", M0102GET);
  procs.add("M0103GET", M0103GET);
  procs.add("M0104GET", M0104GET);
  procs.add("M0101MTH", M0101MTH);
  procs.add("M0102MTH", M0102MTH);
  procs.add("M0103MTH", M0103MTH);
  procs.add("M0104MTH", M0104MTH);
  procs.add("M0101DEL", M0101DEL);
  procs.add("DELREC", DELREC);
  procs.add("M0105STR", M0105STR);
  procs.add("ANREDH", ANREDH);
  procs.add("ANREDE", ANREDE);
  procs.add("ANREDED", ANREDED);
}

}  // namespace kw
