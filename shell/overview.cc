// The search field and the overview list of the search mode.
#include <string>
#include <vector>

#include "frame/frame.h"
#include "frame/system_notice.h"
#include "names/names.h"
#include "runtime/screen/format.h"
#include "runtime/text/text.h"
#include "screen/windows.h"
#include "shell/index.h"
#include "shell/module.h"
#include "shell/shell.h"

namespace kw {
using namespace kw::literals;

namespace {

// Both bounds belong to the list, so a page holds 13 records.
constexpr int kTop = 8, kBottom = 20;  // list rows
constexpr char kPointer = 0x10;

std::string digit(Runtime& rt, const VarName& name) { return std::to_string(rt.vars.whole(name)); }

void pointer(Runtime& rt, int row) {
  rt.out.say(row, 2, std::string_view(std::string(1, kPointer)));
  rt.screen.set_cursor(row, 3);
}

// The old mark is blanked first, so the cursor ends beside the new one.
void move_pointer(Runtime& rt, int from, int to) {
  rt.out.say(from, 2, " ");
  pointer(rt, to);
}

// Opening step 7: lines from the current record down to row 20 or the end.
void fill(Runtime& rt) {
  // Ends with ZEILE, SATZ and the table one step past the last line written: five records from row
  // 8 leave ZEILE at 13. Callers must therefore set all three again before the pointer is used.
  while (rt.vars.whole(var::ZEILE) < kBottom + 1 && !rt.tables.eof()) {
    MUEBSAY(rt);
    rt.vars.set(var::ZEILE, rt.vars.whole(var::ZEILE) + 1);
    // MUEBSAY has moved SPALT behind its last column; the next line needs the left edge again.
    rt.vars.set(var::SPALT, rt.vars.get(var::SPALTE));
    rt.vars.set(var::SATZ, rt.vars.whole(var::SATZ) + 1);
    rt.tables.skip(1);
  }
}

// The window is handed over in variables that MUEBER declares, so this works only while MUEBER is
// running.
void scroll(Runtime& rt, const char* routine) {
  rt.procs.call_external(rt, routine, {var::SCR, var::WX1, var::WY1, var::WX2, var::WY2});
}

// F2: every record in the list's order on the printer; the list on the
// screen stays. A printer that fails is told, and the help lines then do
// not claim the list printed.
void print_list(Runtime& rt) {
  // A failure is told in the notice below, not across the help lines.
  rt.printer.set_error_hook(nullptr);
  // The destructor turns the usual printer messages on again at either return below.
  struct Restore {
    Runtime& rt;
    ~Restore() { rt.out.show_printer_errors(); }
  } restore{rt};
  // Printing walks the whole table, yet the pointer on the screen still belongs to this record.
  const uint32_t shown = rt.tables.recno();
  rt.vars.set(var::HELPNR, 7);
  KOMMUN(rt);
  rt.vars.set(var::HELP, 16);
  rt.tables.go_top();
  rt.out.set_console(false);
  rt.out.set_device(Output::Device::Printer);
  rt.out.set_print(true);
  rt.out.line(rt.vars.text(var::UEBUEBn[digit(rt, var::DURCHL)]));
  rt.out.line(std::string(80, '='));
  rt.out.line("");
  rt.out.line("");
  for (; !rt.tables.eof(); rt.tables.skip(1)) {
    std::string line;
    for (int a = 1; a <= 9; ++a) {
      const std::string& fe = rt.vars.text(var::FEn[a]);
      // A blank name marks a column slot that MUEBPAR left unused.
      if (fe == " ") continue;
      const std::string& type = rt.vars.text(var::FELn[a]);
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
  // Asked only after the device is back on the screen, because that switch ends the job.
  const std::string failure = rt.printer.job_error();
  // the list goes on from the record the pointer shows
  rt.tables.go_to(shown);
  if (failure.empty()) {
    HFENSTER(rt);
    return;
  }
  // Help 4 is the list's own help, as MUEBER sets it; help 16 stays only after a print without
  // failure.
  rt.vars.set(var::HELP, 4);
  HFENSTER(rt);
  std::vector<std::string> lines = {"", std::string(" Die Übersicht wurde NICHT gedruckt."_cp)};
  for (const std::string& l : wrap_words(failure, 42)) {
    // Two lines are already there, so at most four lines of the failure text fit; the rest is
    // dropped.
    if (lines.size() >= 6) break;
    lines.push_back(" " + l);
  }
  lines.push_back("");
  lines.push_back(" Weiter mit beliebiger Taste ...");
  system_notice(rt, lines);
}

}  // namespace

// One pass of the search field for key DURCHL. The result goes to M0 in SPARAM1 and SPARAM2: "M"
// for a record picked from the list, "A" for a typed key, "N" with "F" for leaving. If neither is
// changed, M0 moves on to the next key.
void MNTR(Runtime& rt) {
  Frame frame(rt.vars);
  // F8 ends the search field at once
  rt.keyboard.set_function_key(8, rt.vars.text(var::F8) + ";");
  rt.vars.declare_private(var::SUCH, "");
  for (;;) {
    rt.vars.set(var::HELP, 5);
    shell::help_lines(rt);
    const std::string n = digit(rt, var::DURCHL);
    rt.tables.select(rt.vars.text(var::SELBER));
    // The entry is made as wide as the key's table field, whose number SUCHID gives for this key.
    const FieldInfo field = rt.tables.field_info(rt.vars.whole(var::SUCHIDn[n]));
    rt.vars.set(var::SUCH, std::string(static_cast<std::size_t>(field.width), ' '));
    rt.screen.set_color(rt.vars.text(var::FARBE6));
    rt.get_var(rt.vars.whole(var::Xn[n]), rt.vars.whole(var::Yn[n]), var::SUCH);
    rt.form.read();
    rt.form.clear();
    rt.screen.set_color(rt.vars.text(var::FARBE5));
    const std::string such = rt.vars.text(var::SUCH);
    const char first = such.empty() ? ' ' : such[0];
    if (first == rt.vars.text(var::F8)[0]) {
      shell::set_remembered(rt, Value(" "));
      rt.vars.set(var::SPARAM1, "N");
      rt.vars.set(var::SPARAM2, "F");
      break;
    }
    if (first == '?') {
      if (rt.vars.number(var::ENDEn[rt.vars.text(var::DATNR)]) == 0) {
        rt.vars.set(var::HELPNR, 4);
        KOMMUN(rt);
        continue;
      }
      MUEBER(rt);
      // MEN1 is 0 when the list was left without a choice; the same search field is then offered
      // again.
      if (rt.vars.whole(var::MEN1) == 0) continue;
      rt.tables.go_to(static_cast<uint32_t>(rt.vars.whole(var::MEN1)));
      shell::call_current(rt, "SAY");
      // MSUBMEN restores this slot when it changes masks, so the picture must already show the
      // chosen record.
      rt.screen.save_slot();
      rt.vars.set(var::SPARAM1, "M");
      break;
    }
    // Mode and SPARAM2 stay as they are, which makes M0 raise DURCHL and wrap to 1 after KEYANZ:
    // with three keys the order is 1, 2, 3, 1.
    if (first == ' ' || first == rt.vars.text(var::F6)[0]) break;
    shell::set_remembered(rt, Value(text::trim_right(such)));
    rt.vars.set(var::SPARAM1, "A");
    break;
  }
  // Each way out of the loop is a break, so the key gets its plain value back in every case.
  rt.keyboard.set_function_key(8, rt.vars.text(var::F8));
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

// Turns the layout text of key SPARAM3 into field names and types for MUEBSAY and print_list. Each
// column takes three characters, of which the first two hold the field number: "02 07 " gives
// fields 2 and 7. An incomplete last group is dropped, as are columns after the ninth.
void MUEBPAR(Runtime& rt) {
  rt.tables.select(rt.vars.text(var::SELBER));
  const std::string layout = rt.vars.text(var::UEBn[rt.vars.text(var::SPARAM3)]);
  // Cleared first, or a shorter layout would keep columns of the one before.
  for (int a = 1; a <= 9; ++a) rt.vars.set(var::FEn[a], " ");
  const int columns = static_cast<int>(layout.size() / 3);
  for (int a = 1; a <= columns && a <= 9; ++a) {
    const std::string pos = layout.substr(static_cast<std::size_t>(3 * a - 3), 2);
    int p = 0;
    // Characters other than digits are passed over, so " 7" reads as 7.
    for (char c : pos)
      if (c >= '0' && c <= '9') p = p * 10 + (c - '0');
    const FieldInfo f = rt.tables.field_info(p);
    rt.vars.set(var::FELn[a], std::string(1, f.type));
    rt.vars.set(var::FEn[a], f.name);
  }
}

// Draws the current record on row ZEILE, starting at SPALT, and leaves SPALT behind the last
// column. Callers must reset it for each line. A text of six characters at column 4 puts the next
// column at 11.
void MUEBSAY(Runtime& rt) {
  const int row = rt.vars.whole(var::ZEILE);
  for (int a = 1; a <= 9; ++a) {
    const std::string& fe = rt.vars.text(var::FEn[a]);
    if (fe == " ") continue;
    const Value v = rt.tables.get(fe);
    rt.out.say(row, rt.vars.whole(var::SPALT), v);
    const std::string& type = rt.vars.text(var::FELn[a]);
    int advance = 0;
    if (type == "C")
      advance = 1 + static_cast<int>(v.text().size());
    else if (type == "D")
      advance = 1 + 8;
    else if (type == "N")
      advance = 1 + static_cast<int>(format_value(v).size());
    rt.vars.set(var::SPALT, rt.vars.whole(var::SPALT) + advance);
  }
}

// Columns 0 and 79 are spared, as they hold the frame drawn by UEBRAM.
void ARBCLR(Runtime& rt) {
  const std::string blanks(78, ' ');
  for (int r = kTop; r <= kBottom; ++r) rt.out.say(r, 1, blanks);
}

// Lets the user pick a record and returns its number in MEN1, or 0 for no choice. Between keys
// three things must agree: ZEILE is the pointer's row, SATZ the record's position in the list
// counted from 1, and the table stands on that record. Every move below changes them together.
void MUEBER(Runtime& rt) {
  Frame frame(rt.vars);
  rt.vars.set(var::HELP, 4);
  shell::help_lines(rt);
  SAVESCR3(rt);
  UEBRAM(rt);
  // the order of the current search key
  const std::string n = digit(rt, var::DURCHL);
  rt.vars.set(var::SPARAM3, n);
  // SPARAM3 is a key number here, not "0", so INDSET opens that key's single index file. MUEBPAR
  // later reads the same SPARAM3 for the column layout.
  INDSET(rt);
  rt.screen.set_color(rt.vars.text(var::FARBE5));
  rt.vars.declare_private(var::ZEILE, kTop);
  rt.vars.declare_private(var::SPALTE, 4);
  rt.vars.declare_private(var::SPALT, 4);
  rt.vars.declare_private(var::SATZ, 1);
  rt.vars.declare_private(var::ENDE, var::ENDEn[rt.vars.text(var::DATNR)].str());
  rt.vars.declare_private(var::WEITER, "1");
  rt.vars.declare_private(var::SCHLEIFE, "1");
  rt.vars.declare_private(var::SCR, std::string(1, '\x01'));
  rt.vars.declare_private(var::WX1, std::string(1, static_cast<char>(kTop)));
  rt.vars.declare_private(var::WY1, std::string(1, '\x04'));
  rt.vars.declare_private(var::WX2, std::string(1, static_cast<char>(kBottom)));
  rt.vars.declare_private(var::WY2, std::string(1, static_cast<char>(79)));
  rt.screen.set_color(rt.vars.text(var::FARBE1));
  rt.out.say(6, 4, rt.vars.text(var::UEBUEBn[n]));
  rt.screen.set_color(rt.vars.text(var::FARBE5));
  rt.tables.go_top();
  MUEBPAR(rt);
  fill(rt);
  // fill has run ahead of the pointer, so row, position and record go back to the start together.
  rt.vars.set(var::ZEILE, kTop);
  rt.vars.set(var::SATZ, 1);
  rt.tables.go_top();
  pointer(rt, kTop);

  // ENDE holds the name of the live count
  auto live = [&] { return rt.vars.whole(Var(rt.vars.text(var::ENDE))); };
  auto set = [&](const VarName& name, int v) { rt.vars.set(name, v); };
  for (;;) {
    const int last = wait_key(rt, true);
    const std::string& wahl = rt.vars.text(var::WAHL);
    // The test for an empty WAHL keeps a key without a character from matching an empty function
    // key variable.
    auto fkey = [&](const VarName& f) { return !wahl.empty() && wahl == rt.vars.text(f); };
    auto code = [&](const VarName& k) { return last == rt.vars.whole(k); };
    const int zeile = rt.vars.whole(var::ZEILE);
    const int satz = rt.vars.whole(var::SATZ);
    if (fkey(var::F6)) {
      rt.vars.set(var::MEN1, 0);
      break;
    }
    if (fkey(var::F2)) {
      print_list(rt);
      continue;
    }
    if (code(var::RET)) {
      // a list that trusts a live count above the table's may stand past its end
      rt.vars.set(var::MEN1, rt.tables.eof() ? 0u : rt.tables.recno());
      rt.screen.set_color(rt.vars.text(var::FARBE6));
      rt.vars.set(var::SPALT, rt.vars.get(var::SPALTE));
      MUEBSAY(rt);
      rt.screen.set_color(rt.vars.text(var::FARBE5));
      break;
    }
    const bool down = code(var::RUNTER), up = code(var::RAUF), home = code(var::ANFANG),
               end = code(var::END);
    if (!down && !up && !home && !end) continue;
    // Several branches below draw lines, and each drawing starts from the left edge.
    rt.vars.set(var::SPALT, rt.vars.get(var::SPALTE));
    if (down) {
      if (satz == live()) continue;
      if (zeile < kBottom) {
        move_pointer(rt, zeile, zeile + 1);
        set(var::ZEILE, zeile + 1);
        set(var::SATZ, satz + 1);
        rt.tables.skip(1);
      } else {
        // On the bottom row the list moves instead of the pointer: ZEILE stays at 20 and only SATZ
        // grows. The table must skip before MUEBSAY, which draws the current record.
        scroll(rt, "WINDUP");
        rt.out.say(zeile - 1, 2, " ");
        pointer(rt, zeile);
        set(var::SATZ, satz + 1);
        rt.tables.skip(1);
        MUEBSAY(rt);
        rt.screen.set_cursor(zeile, 3);
      }
    } else if (up) {
      if (satz == 1) continue;
      if (zeile > kTop) {
        move_pointer(rt, zeile, zeile - 1);
        set(var::ZEILE, zeile - 1);
        set(var::SATZ, satz - 1);
        rt.tables.skip(-1);
      } else {
        // The mirror case on the top row: ZEILE stays at 8 while SATZ falls by one.
        scroll(rt, "WINDDN");
        rt.out.say(zeile + 1, 2, " ");
        pointer(rt, zeile);
        set(var::SATZ, satz - 1);
        rt.tables.skip(-1);
        MUEBSAY(rt);
        rt.screen.set_cursor(zeile, 3);
      }
    } else if (home) {
      if (satz == 1 && zeile == kTop) continue;
      // The left side is the position of the record on the top row. Position 5 on row 12 gives 1,
      // so the first page is already shown and only the pointer moves; position 20 on row 12 gives
      // 16 and needs a new page.
      if (satz - (zeile - kTop) == 1) {
        set(var::SATZ, 1);
        rt.tables.go_top();
        move_pointer(rt, zeile, kTop);
        set(var::ZEILE, kTop);
      } else {
        ARBCLR(rt);
        set(var::SATZ, 1);
        rt.tables.go_top();
        set(var::ZEILE, kTop);
        fill(rt);
        set(var::SATZ, 1);
        rt.tables.go_top();
        set(var::ZEILE, kTop);
        pointer(rt, kTop);
      }
    } else if (end) {
      const int count = live();
      if (satz == count) continue;
      // True when the last record is already on the page. With position 3 on row 10 and 10
      // records, row 20 would be position 13, so the pointer goes straight to row 17.
      if (zeile < kBottom && satz + (kBottom - zeile) >= count) {
        const int to = zeile + count - satz;
        move_pointer(rt, zeile, to);
        set(var::ZEILE, to);
        set(var::SATZ, count);
        rt.tables.go_bottom();
      } else {
        ARBCLR(rt);
        // the last page: its first record the page's rows less one before the last
        set(var::SATZ, count - (kBottom - kTop));
        rt.tables.go_bottom();
        // Fewer than 13 records would give a position below 1; the page then starts at the first
        // record.
        if (rt.vars.whole(var::SATZ) < 1) {
          set(var::SATZ, 1);
          rt.tables.go_top();
        } else {
          // Twelve back from the last record fills all 13 rows: of 40 records, 28 to 40 are shown.
          rt.tables.skip(-(kBottom - kTop));
        }
        set(var::ZEILE, kTop);
        fill(rt);
        set(var::SATZ, rt.vars.whole(var::SATZ) - 1);
        // Takes back the one step fill went too far: with 40 records SATZ falls from 41 to 40,
        // ZEILE from 21 to 20, and the table returns from its end to the last record.
        rt.tables.skip(-1);
        set(var::ZEILE, rt.vars.whole(var::ZEILE) - 1);
        pointer(rt, rt.vars.whole(var::ZEILE));
      }
    }
  }
  // leaving
  rt.tables.select(rt.vars.text(var::SELBER));
  // Both ways out of the loop come through here, so the screen kept by SAVESCR3 is given back with
  // or without a choice.
  RESTSCR3(rt);
  rt.vars.set(var::WEITER, "0");
  rt.vars.set(var::SCHLEIFE, "0");
}

}  // namespace kw
