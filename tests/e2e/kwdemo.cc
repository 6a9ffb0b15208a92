// A small program on the screen, terminal and keyboard layers for the
// end-to-end terminal test: a framed screen with umlauts and colours, and
// the code of every key it receives. "x" ends it; an end signal ends it
// with 128 + signal, as the program does.
#include <cstdio>
#include <exception>
#include <string>

#include "runtime/keyboard/keyboard.h"
#include "runtime/screen/screen.h"
#include "runtime/terminal/display.h"
#include "runtime/terminal/terminal.h"
#include "runtime/text/text.h"

using namespace kw::literals;

int main() {
  std::unique_ptr<kw::Terminal> term;
  try {
    term = kw::make_curses_terminal();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 2;
  }
  kw::Screen screen;
  kw::Display display(*term, screen);
  kw::Keyboard keyboard(*term, display);
  screen.set_change_hook([&] { display.tick(); });

  screen.set_color("GR+/B");
  screen.box(0, 0, 24, 79, true);
  screen.box(2, 2, 6, 40, false);
  screen.set_color("13");
  screen.say(1, 3, "KONTAKTWART Terminalprobe"_cp);
  screen.set_color("W+/R");
  screen.say(3, 4, "Grüße aus Köln: ÄÖÜ äöü ß"_cp);
  screen.set_color("+/3");
  screen.say(4, 4, "dunkelgrau auf türkis"_cp);
  screen.set_color("W/N");
  screen.say(22, 3, "Tasten drücken, x beendet"_cp);

  int f1 = 0;
  keyboard.set_f1([&] {
    ++f1;
    screen.say(9, 3, "F1-Hilfe aufgerufen: " + std::to_string(f1));
  });

  std::string history;
  try {
    for (;;) {
      std::string c = keyboard.wait();
      int code = keyboard.last_key();
      screen.clear_area(10, 3, 11, 78);
      screen.say(10, 3,
                 "Letzte Taste: " + std::to_string(code) + (c.empty() ? "" : " Zeichen " + c));
      history += std::to_string(code) + " ";
      if (history.size() > 60) history.erase(0, history.find(' ', history.size() - 60) + 1);
      screen.say(11, 3, "Folge: " + history);
      if (c == "x") break;
    }
  } catch (const kw::Interrupted& i) {
    return 128 + i.signal;
  }
  return 0;
}
