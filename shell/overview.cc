// The search field and the overview list of the search mode.
#include <string>
#include <vector>

#include "frame/frame.h"
#include "frame/system_notice.h"
#include "runtime/screen/format.h"
#include "runtime/text/text.h"
#include "screen/windows.h"
#include "shell/index.h"
#include "shell/module.h"
#include "shell/shell.h"

namespace kw {
using namespace kw::literals;

namespace {

constexpr int kTop = 8, kBottom = 20;  // list rows
constexpr char kPointer = 0x10;

std::string digit(Runtime& rt, std::string_view name) {
  return std::to_string(shell::whole(rt, name));
}

int num(Runtime& rt, std::string_view name) { return shell::whole(rt, name); }

void pointer(Runtime& rt, int row) {
  rt.out.say(row, 2, std::string_view(std::string(1, kPointer)));
  rt.screen.set_cursor(row, 3);
}

void move_pointer(Runtime& rt, int from, int to) {
  rt.out.say(from, 2, " ");
  pointer(rt, to);
}

// Opening step 7: lines from the current record down to row 20 or the end.
void fill(Runtime& rt) {
  while (num(rt, "ZEILE") < kBottom + 1 && !rt.tables.eof()) {
    MUEBSAY(rt);
    rt.vars.set("ZEILE", num(rt, "ZEILE") + 1);
    rt.vars.set("SPALT", rt.vars.get("SPALTE"));
    rt.vars.set("SATZ", num(rt, "SATZ") + 1);
    rt.tables.skip(1);
  }
}

void scroll(Runtime& rt, const char* routine) {
  rt.procs.call_external(rt, routine, {"SCR", "WX1", "WY1", "WX2", "WY2"});
}

// F2: every record in the list's order on the printer; the list on the
// screen stays. A printer that fails is told, and the help lines then do
// not claim the list printed.
void print_list(Runtime& rt) {
  // A failure is told in the notice below, not across the help lines.
  rt.printer.set_error_hook(nullptr);
  struct Restore {
    Runtime& rt;
    ~Restore() { rt.out.show_printer_errors(); }
  } restore{rt};
  const uint32_t shown = rt.tables.recno();
  rt.vars.set("HELPNR", 7);
  KOMMUN(rt);
  rt.vars.set("HELP", 16);
  rt.tables.go_top();
  rt.out.set_console(false);
  rt.out.set_device(Output::Device::Printer);
  rt.out.set_print(true);
  rt.out.line(rt.vars.text("UEBUEB" + digit(rt, "DURCHL")));
  rt.out.line(std::string(80, '='));
  rt.out.line("");
  rt.out.line("");
  for (; !rt.tables.eof(); rt.tables.skip(1)) {
    std::string line;
    for (int a = 1; a <= 9; ++a) {
      const std::string& fe = rt.vars.text("FE" + std::to_string(a));
      if (fe == " ") continue;
      const std::string& type = rt.vars.text("FEL" + std::to_string(a));
      const Value v = rt.tables.get(fe);
      if (type == "C")
        line += v.text() + " ";
      else if (type == "D")
        line += v.date().dmy() + " ";
      else if (type == "N")
        line += format_value(v) + " ";
    }
    rt.out.line(line);
    rt.printer.break_point();  // a PDF sheet may end after any record
  }
  rt.out.line("");
  rt.out.line("");
  rt.out.line("");
  rt.out.set_print(false);
  rt.out.set_device(Output::Device::Screen);  // ends the job
  rt.out.set_console(true);
  const std::string failure = rt.printer.job_error();
  // the list goes on from the record the pointer shows
  rt.tables.go_to(shown);
  if (failure.empty()) {
    HFENSTER(rt);
    return;
  }
  rt.vars.set("HELP", 4);
  HFENSTER(rt);
  std::vector<std::string> lines = {"", std::string(" Die Übersicht wurde NICHT gedruckt."_cp)};
  for (const std::string& l : wrap_words(failure, 42)) {
    if (lines.size() >= 6) break;
    lines.push_back(" " + l);
  }
  lines.push_back("");
  lines.push_back(" Weiter mit beliebiger Taste ...");
  system_notice(rt, lines);
}

}  // namespace

void MNTR(Runtime& rt) {
  Frame frame(rt.vars);
  // F8 ends the search field at once
  rt.keyboard.set_function_key(8, rt.vars.text("F8") + ";");
  rt.vars.declare_private("SUCH", "");
  for (;;) {
    rt.vars.set("HELP", 5);
    shell::help_lines(rt);
    const std::string n = digit(rt, "DURCHL");
    rt.tables.select(rt.vars.text("SELBER"));
    const FieldInfo field = rt.tables.field_info(num(rt, "SUCHID" + n));
    rt.vars.set("SUCH", std::string(static_cast<std::size_t>(field.width), ' '));
    rt.screen.set_color(rt.vars.text("FARBE6"));
    rt.get_var(num(rt, "X" + n), num(rt, "Y" + n), "SUCH");
    rt.form.read();
    rt.form.clear();
    rt.screen.set_color(rt.vars.text("FARBE5"));
    const std::string such = rt.vars.text("SUCH");
    const char first = such.empty() ? ' ' : such[0];
    if (first == rt.vars.text("F8")[0]) {
      shell::set_remembered(rt, Value(" "));
      rt.vars.set("SPARAM1", "N");
      rt.vars.set("SPARAM2", "F");
      break;
    }
    if (first == '?') {
      if (rt.vars.number("ENDE" + rt.vars.text("DATNR")) == 0) {
        rt.vars.set("HELPNR", 4);
        KOMMUN(rt);
        continue;
      }
      MUEBER(rt);
      if (num(rt, "MEN1") == 0) continue;
      rt.tables.go_to(static_cast<uint32_t>(num(rt, "MEN1")));
      shell::call_current(rt, "SAY");
      rt.screen.save_slot();
      rt.vars.set("SPARAM1", "M");
      break;
    }
    if (first == ' ' || first == rt.vars.text("F6")[0]) break;
    shell::set_remembered(rt, Value(text::trim_right(such)));
    rt.vars.set("SPARAM1", "A");
    break;
  }
  rt.keyboard.set_function_key(8, rt.vars.text("F8"));
}

void UEBRAM(Runtime& rt) {
  std::string rule;
  for (int i = 0; i < 78; ++i) rule += "═"_cp;
  const std::string blank = std::string("║"_cp) + std::string(78, ' ') + std::string("║"_cp);
  rt.out.say(5, 0, std::string("╔"_cp) + rule + std::string("╗"_cp));
  rt.out.say(6, 0, blank);
  rt.out.say(7, 0, std::string("╠"_cp) + rule + std::string("╣"_cp));
  for (int r = kTop; r <= kBottom; ++r) rt.out.say(r, 0, blank);
  rt.out.say(21, 0, std::string("╚"_cp) + rule + std::string("╝"_cp));
}

void MUEBPAR(Runtime& rt) {
  rt.tables.select(rt.vars.text("SELBER"));
  const std::string layout = rt.vars.text("UEB" + rt.vars.text("SPARAM3"));
  for (int a = 1; a <= 9; ++a) rt.vars.set("FE" + std::to_string(a), " ");
  const int columns = static_cast<int>(layout.size() / 3);
  for (int a = 1; a <= columns && a <= 9; ++a) {
    const std::string pos = layout.substr(static_cast<std::size_t>(3 * a - 3), 2);
    int p = 0;
    for (char c : pos)
      if (c >= '0' && c <= '9') p = p * 10 + (c - '0');
    const FieldInfo f = rt.tables.field_info(p);
    rt.vars.set("FEL" + std::to_string(a), std::string(1, f.type));
    rt.vars.set("FE" + std::to_string(a), f.name);
  }
}

void MUEBSAY(Runtime& rt) {
  const int row = num(rt, "ZEILE");
  for (int a = 1; a <= 9; ++a) {
    const std::string& fe = rt.vars.text("FE" + std::to_string(a));
    if (fe == " ") continue;
    const Value v = rt.tables.get(fe);
    rt.out.say(row, num(rt, "SPALT"), v);
    const std::string& type = rt.vars.text("FEL" + std::to_string(a));
    int advance = 0;
    if (type == "C")
      advance = 1 + static_cast<int>(v.text().size());
    else if (type == "D")
      advance = 1 + 8;
    else if (type == "N")
      advance = 1 + static_cast<int>(format_value(v).size());
    rt.vars.set("SPALT", num(rt, "SPALT") + advance);
  }
}

void ARBCLR(Runtime& rt) {
  const std::string blanks(78, ' ');
  for (int r = kTop; r <= kBottom; ++r) rt.out.say(r, 1, blanks);
}

void MUEBER(Runtime& rt) {
  Frame frame(rt.vars);
  rt.vars.set("HELP", 4);
  shell::help_lines(rt);
  SAVESCR3(rt);
  UEBRAM(rt);
  // the order of the current search key
  const std::string n = digit(rt, "DURCHL");
  rt.vars.set("SPARAM3", n);
  INDSET(rt);
  rt.screen.set_color(rt.vars.text("FARBE5"));
  rt.vars.declare_private("ZEILE", kTop);
  rt.vars.declare_private("SPALTE", 4);
  rt.vars.declare_private("SPALT", 4);
  rt.vars.declare_private("SATZ", 1);
  rt.vars.declare_private("ENDE", "ENDE" + rt.vars.text("DATNR"));
  rt.vars.declare_private("WEITER", "1");
  rt.vars.declare_private("SCHLEIFE", "1");
  rt.vars.declare_private("SCR", std::string(1, '\x01'));
  rt.vars.declare_private("WX1", std::string(1, static_cast<char>(kTop)));
  rt.vars.declare_private("WY1", std::string(1, '\x04'));
  rt.vars.declare_private("WX2", std::string(1, static_cast<char>(kBottom)));
  rt.vars.declare_private("WY2", std::string(1, static_cast<char>(79)));
  rt.screen.set_color(rt.vars.text("FARBE1"));
  rt.out.say(6, 4, rt.vars.text("UEBUEB" + n));
  rt.screen.set_color(rt.vars.text("FARBE5"));
  rt.tables.go_top();
  MUEBPAR(rt);
  fill(rt);
  rt.vars.set("ZEILE", kTop);
  rt.vars.set("SATZ", 1);
  rt.tables.go_top();
  pointer(rt, kTop);

  auto live = [&] { return num(rt, rt.vars.text("ENDE")); };
  auto set = [&](const char* name, int v) { rt.vars.set(name, v); };
  for (;;) {
    const int last = shell::wait_key(rt);
    const std::string& wahl = rt.vars.text("WAHL");
    auto fkey = [&](const char* f) { return !wahl.empty() && wahl == rt.vars.text(f); };
    auto code = [&](const char* k) { return last == num(rt, k); };
    const int zeile = num(rt, "ZEILE");
    const int satz = num(rt, "SATZ");
    if (fkey("F6")) {
      rt.vars.set("MEN1", 0);
      break;
    }
    if (fkey("F2")) {
      print_list(rt);
      continue;
    }
    if (code("RET")) {
      // a list that trusts a live count above the table's may stand past its end
      rt.vars.set("MEN1", rt.tables.eof() ? 0u : rt.tables.recno());
      rt.screen.set_color(rt.vars.text("FARBE6"));
      rt.vars.set("SPALT", rt.vars.get("SPALTE"));
      MUEBSAY(rt);
      rt.screen.set_color(rt.vars.text("FARBE5"));
      break;
    }
    const bool down = code("RUNTER"), up = code("RAUF"), home = code("ANFANG"), end = code("END");
    if (!down && !up && !home && !end) continue;
    rt.vars.set("SPALT", rt.vars.get("SPALTE"));
    if (down) {
      if (satz == live()) continue;
      if (zeile < kBottom) {
        move_pointer(rt, zeile, zeile + 1);
        set("ZEILE", zeile + 1);
        set("SATZ", satz + 1);
        rt.tables.skip(1);
      } else {
        scroll(rt, "WINDUP");
        rt.out.say(zeile - 1, 2, " ");
        pointer(rt, zeile);
        set("SATZ", satz + 1);
        rt.tables.skip(1);
        MUEBSAY(rt);
        rt.screen.set_cursor(zeile, 3);
      }
    } else if (up) {
      if (satz == 1) continue;
      if (zeile > kTop) {
        move_pointer(rt, zeile, zeile - 1);
        set("ZEILE", zeile - 1);
        set("SATZ", satz - 1);
        rt.tables.skip(-1);
      } else {
        scroll(rt, "WINDDN");
        rt.out.say(zeile + 1, 2, " ");
        pointer(rt, zeile);
        set("SATZ", satz - 1);
        rt.tables.skip(-1);
        MUEBSAY(rt);
        rt.screen.set_cursor(zeile, 3);
      }
    } else if (home) {
      if (satz == 1 && zeile == kTop) continue;
      if (satz - (zeile - kTop) == 1) {
        set("SATZ", 1);
        rt.tables.go_top();
        move_pointer(rt, zeile, kTop);
        set("ZEILE", kTop);
      } else {
        ARBCLR(rt);
        set("SATZ", 1);
        rt.tables.go_top();
        set("ZEILE", kTop);
        fill(rt);
        set("SATZ", 1);
        rt.tables.go_top();
        set("ZEILE", kTop);
        pointer(rt, kTop);
      }
    } else if (end) {
      const int count = live();
      if (satz == count) continue;
      if (zeile < kBottom && satz + (kBottom - zeile) >= count) {
        const int to = zeile + count - satz;
        move_pointer(rt, zeile, to);
        set("ZEILE", to);
        set("SATZ", count);
        rt.tables.go_bottom();
      } else {
        ARBCLR(rt);
        set("SATZ", count - 12);
        rt.tables.go_bottom();
        if (num(rt, "SATZ") < 1) {
          set("SATZ", 1);
          rt.tables.go_top();
        } else {
          rt.tables.skip(-12);
        }
        set("ZEILE", kTop);
        fill(rt);
        set("SATZ", num(rt, "SATZ") - 1);
        rt.tables.skip(-1);
        set("ZEILE", num(rt, "ZEILE") - 1);
        pointer(rt, num(rt, "ZEILE"));
      }
    }
  }
  // leaving
  rt.tables.select(rt.vars.text("SELBER"));
  RESTSCR3(rt);
  rt.vars.set("WEITER", "0");
  rt.vars.set("SCHLEIFE", "0");
}

}  // namespace kw
