// kontaktwart: the address manager, run in the current directory.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "exchange/exchange.h"
#include "runtime/runtime.h"
#include "runtime/screen/screen.h"
#include "runtime/text/text.h"
#include "startup/program.h"
#include "startup/startup.h"

namespace {

using namespace kw::literals;

// Error texts come as CP437 or as UTF-8; the screen wants CP437. Bytes that
// are not UTF-8 are kept as they are.
std::string screen_text(const std::string& s) { return kw::text::from_utf8(s); }

// The reason cut into lines that fit the box.
std::vector<std::string> wrap(const std::string& s, size_t width) {
  std::vector<std::string> out;
  std::string rest = s;
  while (rest.size() > width) {
    size_t cut = rest.rfind(' ', width);
    if (cut == std::string::npos || cut == 0) cut = width;
    out.push_back(rest.substr(0, cut));
    rest = kw::text::trim(rest.substr(cut));
  }
  out.push_back(rest);
  return out;
}

// A box over the screen with the lines of a fatal error; waits for a key.
void show_fatal(kw::Runtime& rt, const std::string& head, const std::string& reason) {
  rt.keyboard.set_f1(nullptr);  // no help window over a failing run
  rt.out.set_device(kw::Output::Device::Screen);
  rt.out.set_console(true);
  rt.screen.set_color("15/4");
  constexpr int kWidth = 64, kLeft = 8;
  std::vector<std::string> lines = {"", screen_text(head)};
  for (auto& l : wrap(screen_text(reason), kWidth - 4)) lines.push_back(l);
  lines.push_back("");
  lines.push_back("Das Programm wird beendet. Weiter mit beliebiger Taste.");
  lines.push_back("");
  if (lines.size() > 20) lines.resize(20);

  int row = (kw::kRows - static_cast<int>(lines.size()) - 2) / 2;
  rt.screen.say(row++, kLeft, std::string_view(kw::box_top(kWidth - 2)));
  for (const auto& l : lines)
    rt.screen.say(row++, kLeft,
                  std::string_view(kw::box_side(" " + kw::text::pad(l, kWidth - 4), kWidth - 2)));
  rt.screen.say(row, kLeft, std::string_view(kw::box_bottom(kWidth - 2)));
  rt.screen.set_cursor(row, kLeft + kWidth - 1);
  rt.keyboard.wait();
}

// The run ends on SIGINT, SIGTERM or SIGHUP (kw::Interrupted, thrown out of
// a key wait or a draw with the terminal already put back): the counters
// are saved unless a fatal error came first, and the tables are closed.
void end_on_signal(kw::Runtime& rt, bool failed) {
  try {
    if (!failed && rt.vars.exists("LOESCH1") && rt.vars.exists("M01END")) kw::PARAMET(rt);
  } catch (...) {
    // the counters stay as last saved
  }
  try {
    rt.tables.close_all();
  } catch (...) {
  }
}

int usage_error(const char* arg) {
  std::fprintf(stderr,
               "kontaktwart: unbekanntes Argument \xE2\x80\x9E%s\xE2\x80\x9C \xE2\x80\x93 Aufruf: "
               "kontaktwart (ohne Argumente), kontaktwart export ..., kontaktwart import ...\n",
               arg);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  // export and import: the tables of the current directory, no screen.
  if (argc > 1 && kw::exchange::is_subcommand(argv[1])) {
    kw::HeadlessTerminal no_screen;
    kw::Runtime rt(std::filesystem::current_path(), no_screen);
    kw::register_program(rt);
    return kw::exchange::run_subcommand(rt, std::vector<std::string>(argv + 1, argv + argc), stdout,
                                        stderr);
  }
  if (argc > 1) {
    if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
      std::puts(
          "Aufruf: kontaktwart \xE2\x80\x93 Adressverwaltung; arbeitet mit den Tabellen im "
          "aktuellen Verzeichnis.\n"
          "        kontaktwart export [--auswahl] [--format vcard|csv] [--ausgabe DATEI]\n"
          "        kontaktwart import [--format vcard|csv] DATEI\n"
          "Mehr mit: kontaktwart export --help, kontaktwart import --help");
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
    kw::register_program(rt);

    std::string head, reason;
    int end_signal = 0;
    try {
      kw::MAIN(rt);
    } catch (const kw::Interrupted& i) {
      end_signal = i.signal;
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
      } catch (const kw::Interrupted& i) {
        end_signal = i.signal;
      } catch (...) {
        // the terminal is gone or the key wait failed: end all the same
      }
      try {
        rt.tables.close_all();  // every file left valid
      } catch (const std::exception& e) {
        late_error = e.what();
      }
    }
    if (end_signal != 0) {
      end_on_signal(rt, status != 0);
      status = 128 + end_signal;
    }
  }
  terminal.reset();  // restores the terminal
  if (!late_error.empty())
    std::fprintf(stderr, "kontaktwart: %s\n", kw::text::to_utf8(screen_text(late_error)).c_str());
  return status;
}
