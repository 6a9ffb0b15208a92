// List printing: every address of the selection as three lines and an
// empty one, optionally in pages of 60 lines with a pause after each.
#include <string>

#include "names/names.h"
#include "runtime/screen/format.h"
#include "selection/printing.h"
#include "selection/selection.h"

namespace kw {

using namespace kw::printing;

namespace {

// A field as the list shows it: text at full width, a number in the
// field's width and decimals, a date as dd.mm.yy.
std::string field(Runtime& rt, std::string_view name) {
  const Value f = rt.tables.get(name);
  if (f.is_date()) return f.date().dmy();
  return format_value(f);
}

std::string joined(Runtime& rt, std::initializer_list<std::string_view> names) {
  std::string out;
  bool first = true;
  for (std::string_view n : names) {
    if (!first) out += ' ';
    out += field(rt, n);
    first = false;
  }
  return out;
}

}  // namespace

void LSTDRUCK(Runtime& rt) {
  Frame frame(rt.vars);
  auto& v = rt.vars;
  branch::open(rt, " DRUCK LISTE       ");
  if (!ask_to_print(rt)) return;

  // Pages of 60 lines only when both questions are answered with F10.
  help_lines(rt, 28);
  v.declare_private(var::E_BLATT, message(rt, 13));
  if (v.logical(var::E_BLATT)) {
    help_lines(rt, 11);
    v.set(var::E_BLATT, message(rt, 13));
  }

  {
    PrinterOnly printer(rt);
    rt.tables.select(1);
    rt.tables.go_top();
    v.declare_private(var::ZAEHLER, 0);
    v.declare_private(var::OUT_STR1, "");
    v.declare_private(var::OUT_STR2, "");
    v.declare_private(var::OUT_STR3, "");
    while (!rt.tables.eof()) {
      v.set(var::OUT_STR1, joined(rt, {"IDNR", "NAME1", "NAME2", "GESCHL", "GEBDAT", "ADRART"}));
      v.set(var::OUT_STR2, joined(rt, {"STRASSE", "LKZ", "PLZ", "ORT"}));
      v.set(var::OUT_STR3,
            joined(rt, {"ALPHKEY1", "ALPHKEY2", "NUMKEY1", "NUMKEY2", "DATKEY1", "DATKEY2"}));
      rt.out.line(v.text(var::OUT_STR1));
      rt.out.line(v.text(var::OUT_STR2));
      rt.out.line(v.text(var::OUT_STR3));
      rt.out.line("");
      rt.printer.break_point();  // a PDF sheet ends between whole entries
      if (printer.failed()) break;

      if (v.logical(var::E_BLATT)) {
        v.set(var::ZAEHLER, v.number(var::ZAEHLER) + 4);
        if (v.number(var::ZAEHLER) >= 60) {
          rt.out.eject();
          v.set(var::ZAEHLER, 0);
          if (!printer.pause()) break;
        }
      }
      rt.tables.skip();
    }
    printer.finish();
  }
  close_selection(rt);
}

}  // namespace kw
