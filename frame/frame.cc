// The screen frame: notice box, status box, closing box and the two bottom
// help lines; the menu selector; the closing of the branch work areas.
#include "frame/frame.h"

#include <string>

#include "frame/maker.h"
#include "names/names.h"
#include "runtime/screen/screen.h"
#include "screen/windows.h"

namespace kw {

using namespace kw::literals;

namespace {

// Text at (row, col) on the output device.
void say(Runtime& rt, int row, int col, std::string_view s) { rt.out.say(row, col, s); }

void color(Runtime& rt, const VarName& var) { rt.screen.set_color(rt.vars.text(var)); }

// Interior text that starts at screen column col of a box whose left edge
// is column 0.
std::string at(int col, std::string_view text) {
  return std::string(static_cast<size_t>(col - 1), ' ') + std::string(text);
}

constexpr std::string_view kMark = "\x10";  // the right-pointing triangle

}  // namespace

void COPYRI(Runtime& rt) {
  Frame frame(rt.vars);
  // Runs before the colour globals exist, hence the literal colour.
  rt.screen.set_color("13");
  rt.vars.set(var::MASKBEZ, maker::kNotice);
  rt.vars.set(var::X, 0);
  rt.vars.set(var::Y, 0);
  int x = rt.vars.whole(var::X), y = rt.vars.whole(var::Y);

  std::string lines[11];
  lines[0] = box_top(44);
  lines[1] = box_side("", 44);
  lines[2] = box_side(at(13, "K O N T A K T W A R T"), 44);
  lines[3] = box_side(at(13, "Version " + std::string(maker::kVersion)), 44);
  lines[4] = box_side("", 44);
  for (int i = 0; i < 5; ++i) {
    const auto& l = maker::kRelease[static_cast<size_t>(i)];
    lines[5 + i] = box_side(at(l.col, l.text), 44);
  }
  lines[10] = box_bottom(44);
  for (int i = 0; i < 11; ++i) say(rt, x + i, y, lines[i]);

  say(rt, x + 1, y + 2, rt.vars.text(var::MASKBEZ));
}

void MASK0(Runtime& rt) {
  Frame frame(rt.vars);
  COPYRI(rt);
  rt.vars.set(var::Y, 57);
  rt.vars.set(var::MASKBEZ, "*** S T A T U S ***");
  int x = rt.vars.whole(var::X), y = rt.vars.whole(var::Y);

  color(rt, var::FARBE1);
  say(rt, x, y, box_top(21));
  for (int i = 1; i <= 5; ++i) say(rt, x + i, y, box_side("", 21));
  say(rt, x + 6, y, box_bottom(21));
  say(rt, 1, 59, rt.vars.text(var::MASKBEZ));

  color(rt, var::FARBE5);
  rt.vars.set(var::WINDOW1, rt.vars.get(var::PZWEIG));
  rt.vars.set(var::WINDOW2, rt.vars.get(var::MODALT));
  color(rt, var::FARBE2);
  say(rt, 2, 59, rt.vars.text(var::WINDOW01));
  say(rt, 4, 59, rt.vars.text(var::WINDOW02));
  color(rt, var::FARBE3);
  say(rt, 3, 59, rt.vars.text(var::WINDOW1));
  say(rt, 5, 59, rt.vars.text(var::WINDOW2));
  color(rt, var::FARBE5);
}

void MASK1(Runtime& rt) {
  Frame frame(rt.vars);
  rt.vars.set(var::X, 0);
  rt.vars.set(var::Y, 0);
  int x = rt.vars.whole(var::X), y = rt.vars.whole(var::Y);
  color(rt, var::FARBE1);

  std::string lines[11];
  for (auto& l : lines) l = box_side("", 44);
  lines[0] = box_top(44);
  lines[2] = box_side(at(10, maker::kFirmCaps), 44);
  lines[4] = box_side(at(15, maker::kStreet), 44);
  lines[5] = box_side(at(14, std::string(maker::kPlz) + " " + std::string(maker::kOrt)), 44);
  lines[7] = box_side(at(13, "Tel. " + std::string(maker::kTel)), 44);
  lines[10] = box_bottom(44);
  for (int i = 0; i < 11; ++i) say(rt, x + i, y, lines[i]);

  say(rt, 20, 0, "");
}

void HFENSTER(Runtime& rt) {
  Frame frame(rt.vars);
  color(rt, var::FARBE3);
  rt.tables.select(10);
  // HELP 0 or beyond the last record: end-of-table, the lines read blank.
  double help = rt.vars.number(var::HELP);
  uint32_t rec = help >= 1 && help <= rt.tables.reccount() ? static_cast<uint32_t>(help)
                                                           : rt.tables.reccount() + 1;
  rt.tables.go_to(rec);
  // Full field width, so the rest of an older, longer line is overwritten.
  say(rt, 23, 1, rt.tables.get("NR1").text());
  say(rt, 24, 1, rt.tables.get("NR2").text());
  say(rt, 23, 79, "");
  rt.tables.select(rt.vars.text(var::SELBER));
  color(rt, var::FARBE5);
}

void DELBER(Runtime& rt) {
  Frame frame(rt.vars);
  for (int area = 1; area <= 5; ++area) {
    rt.tables.select(area);
    rt.tables.close();
  }
  rt.tables.select(1);
}

void AUSWAHL(Runtime& rt) {
  Frame frame(rt.vars);
  auto& v = rt.vars;
  // The row, column and count of the column the mark is in.
  auto zeile = [&] { return var::ZEILEn[v.text(var::HALFT)]; };
  auto spalte = [&] { return var::SPALTEn[v.text(var::HALFT)]; };
  auto anzahl = [&] { return var::ANZAHLn[v.text(var::HALFT)]; };
  auto mark = [&](std::string_view s) {
    say(rt, rt.vars.whole(zeile()), rt.vars.whole(spalte()), s);
  };

  rt.screen.set_color("13");
  v.set(var::POSIT, 1);
  say(rt, rt.vars.whole(var::ZEILE1), rt.vars.whole(var::SPALTE1), kMark);

  for (;;) {
    // Other menus show help record 6; the main menu has drawn its own.
    if (v.text(var::PZWEIG).rfind(" HAUPTMENUE", 0) != 0) {
      v.set(var::HELP, 6);
      if (v.text(var::KONSTH) == "1") HFENSTER(rt);
    }

    // Wait until a key the selector takes; others are passed over at once.
    int code;
    for (;;) {
      code = wait_key(rt);
      if (code == rt.vars.whole(var::RECHTS) || code == rt.vars.whole(var::LINKS) ||
          code == rt.vars.whole(var::RAUF) || code == rt.vars.whole(var::RUNTER) ||
          code == rt.vars.whole(var::RET) || v.text(var::WAHL) == v.text(var::F8))
        break;
    }

    int posit = rt.vars.whole(var::POSIT);
    if (code == rt.vars.whole(var::RECHTS)) {
      if (v.text(var::HALFT) == "1" && posit <= rt.vars.whole(var::ANZAHL2)) {
        mark(" ");
        v.set(var::ZEILE2, v.get(var::ZEILE1));
        v.set(var::HALFT, "2");
        mark(kMark);
      }
    } else if (code == rt.vars.whole(var::LINKS)) {
      if (v.text(var::HALFT) == "2" && posit <= rt.vars.whole(var::ANZAHL1)) {
        mark(" ");
        v.set(var::ZEILE1, v.get(var::ZEILE2));
        v.set(var::HALFT, "1");
        mark(kMark);
      }
    } else if (code == rt.vars.whole(var::RUNTER)) {
      if (posit < rt.vars.whole(anzahl())) {
        mark(" ");
        v.set(var::POSIT, posit + 1);
        v.set(zeile(), rt.vars.whole(zeile()) + 1);
        mark(kMark);
      }
    } else if (code == rt.vars.whole(var::RAUF)) {
      if (posit > 1) {
        mark(" ");
        v.set(var::POSIT, posit - 1);
        v.set(zeile(), rt.vars.whole(zeile()) - 1);
        mark(kMark);
      }
    } else if (code == rt.vars.whole(var::RET)) {
      v.set(var::MWAHL, posit);
      return;
    } else {  // F8
      v.set(var::MWAHL, 0);
      return;
    }
  }
}

void register_frame(Procs& procs) {
  procs.add("COPYRI", COPYRI);
  procs.add("MASK0", MASK0);
  procs.add("MASK1", MASK1);
  procs.add("HFENSTER", HFENSTER);
  procs.add("DELBER", DELBER);
  procs.add("AUSWAHL", AUSWAHL);
}

}  // namespace kw
