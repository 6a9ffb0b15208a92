// Letter printing: the head of a letter for every address of the selection,
// one sheet each.
#include <string>

#include "frame/frame.h"
#include "runtime/text/text.h"
#include "selection/printing.h"
#include "selection/selection.h"

namespace kw {

using namespace kw::literals;
using namespace kw::printing;

namespace {

std::string field(Runtime& rt, std::string_view name) { return rt.tables.get(name).text(); }

}  // namespace

void BOGDRUCK(Runtime& rt) {
  Frame frame(rt.vars);
  auto& v = rt.vars;
  rt.screen.clear();
  rt.form.clear();
  v.set("PZWEIG", " DRUCK BRIEFBÖGEN  "_cp);
  MASK0(rt);
  v.set("SELBER", "1");

  if (!ask_to_print(rt)) return;

  // F10: continuous paper, no pause between the sheets.
  help_lines(rt, 25);
  v.declare_private("E_BLATT", message(rt, 11));

  v.declare_private("RAND_Z", Value::number(7, 10, 0));
  v.declare_private("KOPF", Value::number(9, 10, 0));
  v.declare_private("UEB_ABST", Value::number(5, 10, 0));
  margins_window(rt, "Abstand Anrede: ", "UEB_ABST", 26);

  const int kopf = lines_or_columns(rt, "KOPF");
  const int ueb_abst = lines_or_columns(rt, "UEB_ABST");
  v.declare_private("RAND", std::string(static_cast<size_t>(lines_or_columns(rt, "RAND_Z")), ' '));
  const std::string rand = v.text("RAND");

  {
    PrinterOnly printer(rt);
    rt.tables.select(1);
    rt.tables.go_top();
    bool reached = true;
    while (!rt.tables.eof()) {
      for (int i = 0; i < kopf; ++i) rt.out.line("");
      rt.out.line(rand + field(rt, "ANREDE1"));
      rt.out.line(rand + text::trim_right(field(rt, "NAME1")) + ", " + field(rt, "NAME2"));
      rt.out.line(rand + field(rt, "STRASSE"));
      rt.out.line("");
      rt.out.line(rand + field(rt, "LKZ") + " - " + field(rt, "PLZ") + " " + field(rt, "ORT"));
      for (int i = 0; i < ueb_abst; ++i) rt.out.line("");
      rt.out.line(rand + field(rt, "ANREDE2"));
      rt.out.line(rand + field(rt, "ANREDE3"));
      rt.out.eject();
      if (printer.failed()) break;

      if (!v.logical("E_BLATT")) {
        // Single sheets: a pause after each, the last one included.
        if (!(reached = printer.to_screen())) break;
        help_lines(rt, 27);
        const bool go_on = message(rt, 12);
        printer.to_printer();
        if (!go_on) break;
      }
      rt.tables.skip();
    }
    if (reached) printer.to_screen();
  }
  close_selection(rt);
}

}  // namespace kw
