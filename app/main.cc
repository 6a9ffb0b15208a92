// kontaktwart: the address manager, run in the current directory.
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <memory>
#include <string>

#include "address/help.h"
#include "address/m01.h"
#include "runtime/runtime.h"
#include "runtime/text/text.h"
#include "screen/windows.h"
#include "selection/selection.h"
#include "shell/index.h"
#include "startup/startup.h"

namespace {

using namespace kw::literals;

// A box over the screen with the lines of a fatal error; waits for a key.
void show_fatal(kw::Runtime& rt, const std::string& head, const std::string& reason) {
  rt.keyboard.set_f1(nullptr);  // no help window over a failing run
  rt.out.set_device(kw::Output::Device::Screen);
  rt.out.set_console(true);
  rt.screen.set_color("15/4");
  const int top = 8, left = 8, width = 64;
  std::string lines[] = {
      "",
      head,
      reason,
      "",
      std::string("Das Programm wird beendet. Weiter mit beliebiger Taste."),
      "",
  };
  std::string edge_top = std::string("╔"_cp), edge_bottom = std::string("╚"_cp);
  for (int i = 0; i < width - 2; ++i) {
    edge_top += "═"_cp;
    edge_bottom += "═"_cp;
  }
  edge_top += "╗"_cp;
  edge_bottom += "╝"_cp;
  rt.screen.say(top, left, std::string_view(edge_top));
  int row = top + 1;
  for (const auto& l : lines)
    rt.screen.say(row++, left,
                  std::string_view(std::string("║"_cp) + " " + kw::text::pad(l, width - 4) + " " +
                                   std::string("║"_cp)));
  rt.screen.say(row, left, std::string_view(edge_bottom));
  rt.keyboard.wait();
}

int usage_error(const char* arg) {
  std::fprintf(stderr, "kontaktwart: unbekanntes Argument \xE2\x80\x9E%s\xE2\x80\x9C \xE2\x80\x93 Aufruf: kontaktwart (ohne Argumente)\n", arg);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1) {
    if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
      std::puts("Aufruf: kontaktwart \xE2\x80\x93 Adressverwaltung; arbeitet mit den Tabellen im aktuellen Verzeichnis.");
      return 0;
    }
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
      std::puts("kontaktwart 1.0");
      return 0;
    }
    return usage_error(argv[1]);
  }

  std::unique_ptr<kw::Terminal> terminal;
  try {
    terminal = kw::make_curses_terminal();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "kontaktwart: %s\n", e.what());
    return 2;
  }

  int status = 0;
  std::string late_error;  // told on stderr once the terminal is back
  {
    kw::Runtime rt(std::filesystem::current_path(), *terminal);
    kw::register_startup(rt.procs);
    kw::register_screen(rt.procs);
    kw::register_help(rt.procs);
    kw::register_index(rt.procs);
    kw::register_address(rt.procs);
    kw::register_selection(rt.procs);

    std::string head, reason;
    try {
      kw::MAIN(rt);
    } catch (const kw::TableError& e) {
      head = "Fehler in der Datei " + e.file() + ":";
      reason = e.reason();
      status = 1;
    } catch (const std::exception& e) {
      head = "Fehler im Programm:";
      reason = e.what();
      status = 1;
    }
    if (status != 0) {
      try {
        show_fatal(rt, head, reason);
      } catch (...) {
        // the terminal is gone or the key wait failed: end all the same
      }
      try {
        rt.tables.close_all();  // every file left valid
      } catch (const std::exception& e) {
        late_error = e.what();
      }
    }
  }
  terminal.reset();  // restores the terminal
  if (!late_error.empty()) std::fprintf(stderr, "kontaktwart: %s\n", late_error.c_str());
  return status;
}
