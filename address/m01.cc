// The address module's entry from the main menu.
#include "address/m01.h"

#include "frame/frame.h"
#include "frame/placeholder.h"

namespace kw {

// Placeholder until the address maintenance is built: the branch's frame,
// a notice, one key, and the module's way out.
void M01(Runtime& rt) {
  Frame frame(rt.vars);
  branch_placeholder(rt, " DATENPFLEGE       ", "Die Datenpflege");
  rt.vars.set("MODALT", rt.vars.get("PZWEIG"));
  DELBER(rt);
}

void register_address(Procs& procs) { procs.add("M01", M01); }

}  // namespace kw
