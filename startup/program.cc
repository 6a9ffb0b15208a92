#include "startup/program.h"

#include "address/help.h"
#include "address/layout.h"
#include "address/m01.h"
#include "frame/frame.h"
#include "screen/windows.h"
#include "selection/selection.h"
#include "shell/index.h"
#include "shell/shell.h"
#include "startup/startup.h"

namespace kw {

void register_program(Runtime& rt) {
  register_startup(rt.procs);
  register_frame(rt.procs);
  register_screen(rt.procs);
  register_help(rt.procs);
  register_index(rt.procs);
  register_shell(rt.procs);
  register_address(rt.procs);
  register_selection(rt.procs);
  address::declare_m01_indexes(rt.tables);
  address::declare_layouts(rt.tables);
  // The counters: whole numbers, NR2 of six digits.
  rt.tables.declare_layout("PARAMET", {{"NR1", 'N', 6, 0}, {"NR2", 'N', 6, 0}});
}

}  // namespace kw
