#include "startup/program.h"

#include "address/description.h"
#include "address/help.h"
#include "address/layout.h"
#include "address/m01.h"
#include "frame/frame.h"
#include "frame/notice.h"
#include "runtime/text/text.h"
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
  // the shell serves the address module; its index keys for the table layer
  shell::use_module(address::description());
  shell::declare_indexes(rt.tables, address::description());
  address::declare_layouts(rt.tables);
  // A table whose end was cut short: the user learns it before the first change.
  rt.tables.on_cut([&rt](const Tables::CutTable& c) {
    using namespace kw::literals;
    if (c.unfinished) {
      notice_box(rt, {c.file + " endete mit " + std::to_string(c.bytes) +
                          std::string(" Bytes eines abgebrochenen Schreibvorgangs."_cp),
                      std::string("Sie wurden in "_cp) + c.rest_file +
                          std::string(" gesichert; die Tabelle hat "_cp) + std::to_string(c.whole) +
                          std::string(" ganze Sätze."_cp)});
      return;
    }
    notice_box(rt,
               {c.file + " endet mitten in einem Satz: der Kopf nennt " + std::to_string(c.stated) +
                    std::string(" Sätze, ganz vorhanden sind "_cp) + std::to_string(c.whole) + ".",
                std::string("Diese "_cp) + std::to_string(c.whole) +
                    std::string(" Sätze werden benutzt; die Bytes danach werden vor der "_cp) +
                    std::string("ersten Änderung in "_cp) + c.rest_file + " gesichert."});
  });
  // A table another program changed or replaced while it was open here:
  // its new state is taken in before the change, and the user learns it.
  rt.tables.on_outside([&rt](const Tables::OutsideChange& c) {
    using namespace kw::literals;
    if (c.replaced)
      notice_box(rt, {c.file + " wurde von einem anderen Programm ersetzt.",
                      std::string("Die neue Datei mit "_cp) + std::to_string(c.now) +
                          std::string(" Sätzen wird übernommen; erst dann wird geändert."_cp)});
    else
      notice_box(rt,
                 {c.file + std::string(" wurde von einem anderen Programm geändert (jetzt "_cp) +
                      std::to_string(c.now) + " statt " + std::to_string(c.before) +
                      std::string(" Sätze)."_cp),
                  std::string("Der neue Stand wird übernommen und die Indexdateien neu "_cp) +
                      "aufgebaut; erst dann wird geändert."});
  });
  // The counters: whole numbers, NR2 of six digits.
  rt.tables.declare_layout("PARAMET", {{"NR1", 'N', 6, 0}, {"NR2", 'N', 6, 0}});
}

}  // namespace kw
