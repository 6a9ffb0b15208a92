// The system message window, the growing box, the three spare video pages
// and the scrolling of a screen rectangle by one row.
#include "screen/windows.h"

#include <algorithm>
#include <cmath>

#include "names/names.h"
#include "runtime/text/text.h"

namespace kw {
using namespace kw::literals;

namespace {

// Number of a variable as a whole record or message number; anything that
// is not a sensible number goes to 0 (end-of-table for go_to).
uint32_t record_number(double n) {
  if (!std::isfinite(n) || n < 1 || n > 4e9) return 0;
  return static_cast<uint32_t>(n);
}

void save_page(Runtime& rt, int n) { rt.screen.page(n) = rt.screen.page(0); }

void restore_page(Runtime& rt, int n) {
  rt.screen.page(0) = rt.screen.page(n);
  rt.screen.touch();
}

// The code of the first character of a routine argument; empty text is 0.
int first_code(const std::string& s) { return s.empty() ? 0 : static_cast<unsigned char>(s[0]); }

struct Rect {
  int top, left, bottom, right;
};

// The rectangle of a scroll call, or nothing when it does not lie on the
// screen or has no row to move: the page is never touched outside it.
bool scroll_rect(const std::string& wx1, const std::string& wy1, const std::string& wx2,
                 const std::string& wy2, Rect& r) {
  r = {first_code(wx1), first_code(wy1), first_code(wx2), first_code(wy2)};
  if (r.top > kRows - 1 || r.bottom > kRows - 1 || r.left > kCols - 1 || r.right > kCols - 1)
    return false;
  return r.bottom > r.top && r.right >= r.left;
}

const std::string kEmpty;
const std::string& arg(const std::vector<std::string*>& args, std::size_t i) {
  return i < args.size() && args[i] ? *args[i] : kEmpty;
}

}  // namespace

void box_lines(Runtime& rt, int top, int left, int width, int height) {
  const std::string top_line = box_top(width - 2);
  const std::string middle = box_side("", width - 2);
  const std::string bottom = box_bottom(width - 2);
  rt.out.say(top, left, std::string_view(top_line));
  for (int r = top + 1; r < top + height - 1; ++r) rt.out.say(r, left, std::string_view(middle));
  rt.out.say(top + height - 1, left, std::string_view(bottom));
}

void KOMMUN(Runtime& rt) {
  Frame frame(rt.vars);
  // The message over the screen kept in page 2, one key as the answer, then
  // the screen as it was.
  SAVESCR2(rt);
  rt.vars.set(var::MASKBEZ, "S Y S T E M M E L D U N G");
  rt.vars.set(var::KX, 2);
  rt.vars.set(var::KY, 19);
  rt.vars.set(var::EX, rt.vars.get(var::KX));
  rt.vars.set(var::EY, rt.vars.get(var::KY));
  const int kx = static_cast<int>(rt.vars.number(var::KX));
  const int ky = static_cast<int>(rt.vars.number(var::KY));
  EFFEKT1(rt);  // the frame, rows 2 to 12, columns 19 to 64
  rt.screen.set_color(rt.vars.text(var::FARBE1));
  rt.out.say(kx + 1, ky + 2, std::string_view(rt.vars.text(var::MASKBEZ)));
  rt.screen.set_color("13");
  rt.tables.select(9);
  rt.tables.use("KOMMUN");
  rt.tables.go_to(record_number(rt.vars.number(var::HELPNR)));
  for (int i = 1; i <= 8; ++i)
    rt.out.say(kx + 1 + i, ky + 1, rt.tables.get("FELD" + std::to_string(i)));
  // the number of selected addresses over positions 2 to 7 of line 3
  if (rt.vars.logical(var::SPECIAL))
    rt.out.say(6, 21, std::string_view(text::format_number(rt.vars.number(var::AUS_END), 6, 0)));
  rt.tables.select(rt.vars.text(var::SELBER));
  // the console is off while the key is awaited, and CONSW tells the help
  // window so
  wait_key(rt, true);
  RESTSCR2(rt);
}

int wait_key(Runtime& rt, bool told) {
  rt.out.set_console(false);
  if (told) rt.vars.set(var::CONSW, "1");
  rt.vars.set(var::WAHL, rt.keyboard.wait());
  rt.out.set_console(true);
  if (told) rt.vars.set(var::CONSW, "0");
  return rt.keyboard.last_key();
}

void EFFEKT1(Runtime& rt) {
  Frame frame(rt.vars);
  struct Stage {
    int row, col, width, height;
  };
  static constexpr Stage kStages[] = {
      {3, 17, 4, 2},  {2, 14, 10, 4}, {2, 14, 14, 6}, {1, 12, 18, 8}, {0, 10, 22, 10},
      {0, 8, 26, 11}, {0, 4, 34, 11}, {0, 2, 42, 11}, {0, 0, 46, 11},
  };
  const int ex = static_cast<int>(rt.vars.number(var::EX));
  const int ey = static_cast<int>(rt.vars.number(var::EY));
  rt.screen.set_color("13");
  for (const Stage& s : kStages) {
    box_lines(rt, ex + s.row, ey + s.col, s.width, s.height);
    show_stage(rt);
  }
}

void show_stage(Runtime& rt) { rt.display.stage(10); }

void SAVESCR1(Runtime& rt) { save_page(rt, 1); }
void SAVESCR2(Runtime& rt) { save_page(rt, 2); }
void SAVESCR3(Runtime& rt) { save_page(rt, 3); }
void RESTSCR1(Runtime& rt) { restore_page(rt, 1); }
void RESTSCR2(Runtime& rt) { restore_page(rt, 2); }
void RESTSCR3(Runtime& rt) { restore_page(rt, 3); }

// The page selector is not looked at: both moves work on the visible page.
void WINDUP(Runtime& rt, std::string& /*scr*/, std::string& wx1, std::string& wy1, std::string& wx2,
            std::string& wy2) {
  Rect r;
  if (!scroll_rect(wx1, wy1, wx2, wy2, r)) return;
  rt.screen.shift_rows(r.top, r.left, r.bottom, r.right, true);
}

void WINDDN(Runtime& rt, std::string& /*scr*/, std::string& wx1, std::string& wy1, std::string& wx2,
            std::string& wy2) {
  Rect r;
  if (!scroll_rect(wx1, wy1, wx2, wy2, r)) return;
  rt.screen.shift_rows(r.top, r.left, r.bottom, r.right, false);
}

void register_screen(Procs& procs) {
  procs.add("KOMMUN", KOMMUN);
  procs.add("EFFEKT1", EFFEKT1);
  const std::pair<const char*, void (*)(Runtime&)> pages[] = {
      {"SAVESCR1", SAVESCR1}, {"SAVESCR2", SAVESCR2}, {"SAVESCR3", SAVESCR3},
      {"RESTSCR1", RESTSCR1}, {"RESTSCR2", RESTSCR2}, {"RESTSCR3", RESTSCR3},
  };
  for (const auto& [name, fn] : pages) {
    procs.add(name, fn);
    procs.add_external(name, [fn](Runtime& rt, std::vector<std::string*>&) { fn(rt); });
  }
  // Missing arguments count as empty texts, so the call moves nothing.
  const std::pair<const char*, decltype(&WINDUP)> moves[] = {{"WINDUP", WINDUP},
                                                             {"WINDDN", WINDDN}};
  for (const auto& [name, fn] : moves) {
    procs.add_external(name, [fn](Runtime& rt, std::vector<std::string*>& args) {
      std::string a[5];
      for (std::size_t i = 0; i < 5; ++i) a[i] = arg(args, i);
      fn(rt, a[0], a[1], a[2], a[3], a[4]);
    });
  }
}

}  // namespace kw
