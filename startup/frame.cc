// The screen frame: notice box, status box, closing box and the two bottom
// help lines.
#include <string>

#include "startup/maker.h"
#include "startup/startup.h"

namespace kw {

using namespace kw::literals;

namespace {

// Text at (row, col) on the output device.
void say(Runtime& rt, int row, int col, std::string_view s) { rt.out.say(row, col, s); }

int num(Runtime& rt, std::string_view name) { return static_cast<int>(rt.vars.number(name)); }

void color(Runtime& rt, std::string_view var) { rt.screen.set_color(rt.vars.text(var)); }

// A box line: left edge, interior of width characters, right edge.
std::string edge(std::string_view left, std::string_view fill, std::string_view right, int width) {
  std::string s(left);
  for (int i = 0; i < width; ++i) s += fill;
  s += right;
  return s;
}

// "║", text filled up with blanks to width, "║".
std::string inner(std::string_view text, int width) {
  return std::string("║"_cp) + text::pad(text, static_cast<size_t>(width)) + std::string("║"_cp);
}

// Interior text that starts at screen column col of a box whose left edge
// is column 0.
std::string at(int col, std::string_view text) {
  return std::string(static_cast<size_t>(col - 1), ' ') + std::string(text);
}

}  // namespace

void COPYRI(Runtime& rt) {
  Frame frame(rt.vars);
  // Runs before the colour globals exist, hence the literal colour.
  rt.screen.set_color("13");
  rt.vars.set("MASKBEZ", maker::kNotice);
  rt.vars.set("X", 0);
  rt.vars.set("Y", 0);
  int x = num(rt, "X"), y = num(rt, "Y");

  std::string lines[11];
  lines[0] = edge("╔"_cp, "═"_cp, "╗"_cp, 44);
  lines[1] = inner("", 44);
  lines[2] = inner(at(13, "K O N T A K T W A R T"), 44);
  lines[3] = inner(at(13, "Version " + std::string(maker::kVersion)), 44);
  lines[4] = inner("", 44);
  for (int i = 0; i < 5; ++i) {
    const auto& l = maker::kRelease[static_cast<size_t>(i)];
    lines[5 + i] = inner(at(l.col, l.text), 44);
  }
  lines[10] = edge("╚"_cp, "═"_cp, "╝"_cp, 44);
  for (int i = 0; i < 11; ++i) say(rt, x + i, y, lines[i]);

  say(rt, x + 1, y + 2, rt.vars.text("MASKBEZ"));
}

void MASK0(Runtime& rt) {
  Frame frame(rt.vars);
  COPYRI(rt);
  rt.vars.set("Y", 57);
  rt.vars.set("MASKBEZ", "*** S T A T U S ***");
  int x = num(rt, "X"), y = num(rt, "Y");

  color(rt, "FARBE1");
  say(rt, x, y, edge("╔"_cp, "═"_cp, "╗"_cp, 21));
  for (int i = 1; i <= 5; ++i) say(rt, x + i, y, inner("", 21));
  say(rt, x + 6, y, edge("╚"_cp, "═"_cp, "╝"_cp, 21));
  say(rt, 1, 59, rt.vars.text("MASKBEZ"));

  color(rt, "FARBE5");
  rt.vars.set("WINDOW1", rt.vars.get("PZWEIG"));
  rt.vars.set("WINDOW2", rt.vars.get("MODALT"));
  color(rt, "FARBE2");
  say(rt, 2, 59, rt.vars.text("WINDOW01"));
  say(rt, 4, 59, rt.vars.text("WINDOW02"));
  color(rt, "FARBE3");
  say(rt, 3, 59, rt.vars.text("WINDOW1"));
  say(rt, 5, 59, rt.vars.text("WINDOW2"));
  color(rt, "FARBE5");
}

void MASK1(Runtime& rt) {
  Frame frame(rt.vars);
  rt.vars.set("X", 0);
  rt.vars.set("Y", 0);
  int x = num(rt, "X"), y = num(rt, "Y");
  color(rt, "FARBE1");

  std::string lines[11];
  for (auto& l : lines) l = inner("", 44);
  lines[0] = edge("╔"_cp, "═"_cp, "╗"_cp, 44);
  lines[2] = inner(at(10, maker::kFirmCaps), 44);
  lines[4] = inner(at(15, maker::kStreet), 44);
  lines[5] = inner(at(14, std::string(maker::kPlz) + " " + std::string(maker::kOrt)), 44);
  lines[7] = inner(at(13, "Tel. " + std::string(maker::kTel)), 44);
  lines[10] = edge("╚"_cp, "═"_cp, "╝"_cp, 44);
  for (int i = 0; i < 11; ++i) say(rt, x + i, y, lines[i]);

  say(rt, 20, 0, "");
}

void HFENSTER(Runtime& rt) {
  Frame frame(rt.vars);
  color(rt, "FARBE3");
  rt.tables.select(10);
  // HELP 0 or beyond the last record: end-of-table, the lines read blank.
  double help = rt.vars.number("HELP");
  uint32_t rec = help >= 1 && help <= rt.tables.reccount() ? static_cast<uint32_t>(help)
                                                           : rt.tables.reccount() + 1;
  rt.tables.go_to(rec);
  // Full field width, so the rest of an older, longer line is overwritten.
  say(rt, 23, 1, rt.tables.get("NR1").text());
  say(rt, 24, 1, rt.tables.get("NR2").text());
  say(rt, 23, 79, "");
  rt.tables.select(rt.vars.text("SELBER"));
  color(rt, "FARBE5");
}

}  // namespace kw
