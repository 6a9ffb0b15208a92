// kontaktwart: the address manager, run in the current directory.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "exchange/exchange.h"
#include "frame/notice.h"
#include "runtime/clock.h"
#include "runtime/os_reason.h"
#include "runtime/printer/pdf.h"
#include "runtime/runtime.h"
#include "runtime/text/text.h"
#include "startup/program.h"
#include "startup/startup.h"
#include "startup/stop.h"

namespace {

using namespace kw::literals;

int usage_error(const char* arg) {
  std::fprintf(stderr,
               "kontaktwart: unbekanntes Argument \xE2\x80\x9E%s\xE2\x80\x9C \xE2\x80\x93 Aufruf: "
               "kontaktwart (ohne Argumente), kontaktwart export ..., kontaktwart import ..., "
               "kontaktwart sync ...\n",
               arg);
  return 2;
}

// sync: kontaktwart-sync beside this program (app/sync_main.cc), which
// alone links libcurl, with the same command line. The path is this
// program's own file, never one from argv[0] or the environment.
int run_sync(char** argv) {
  std::error_code ec;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) {
    std::fprintf(stderr, "kontaktwart sync: der eigene Programmpfad ist nicht zu lesen: %s\n",
                 kw::os_reason(ec.value()).c_str());
    return 1;
  }
  const std::filesystem::path helper = self.parent_path() / "kontaktwart-sync";
  ::execv(helper.c_str(), argv);
  const int err = errno;
  std::fprintf(stderr, "kontaktwart sync: %s ist nicht zu starten: %s\n", helper.c_str(),
               kw::os_reason(err).c_str());
  return 1;
}

// kontaktwart etiketten-probe [--ausgabe DATEI]: a page with the cells of
// the label sheet in KONTAKTWART_ETIKETTEN, to hold against a sheet of
// labels when the printer's offset is to be found.
int sheet_probe(const std::vector<std::string>& args) {
  std::string target;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--ausgabe" && i + 1 < args.size()) {
      target = args[++i];
    } else if (args[i] == "--help") {
      std::puts(
          "Aufruf: kontaktwart etiketten-probe [--ausgabe DATEI]\n"
          "Schreibt eine Probeseite mit den Feldern des Etikettenbogens aus "
          "KONTAKTWART_ETIKETTEN\n(verschoben um KONTAKTWART_DRUCKVERSATZ) als PDF, "
          "ohne --ausgabe in die PDF-Datei\nvon KONTAKTWART_DRUCKER.");
      return 0;
    } else {
      return usage_error(args[i].c_str());
    }
  }
  const kw::PagePlacement place = kw::page_placement_from_environment();
  if (!place.sheet_error.empty()) {
    std::fprintf(stderr, "kontaktwart: %s\n", place.sheet_error.c_str());
    return 1;
  }
  if (!place.sheet) {
    std::fputs("kontaktwart: KONTAKTWART_ETIKETTEN nennt keinen Etikettenbogen\n", stderr);
    return 1;
  }
  if (target.empty()) {
    const char* printer = std::getenv("KONTAKTWART_DRUCKER");
    std::string p = printer ? printer : "";
    std::string ext = std::filesystem::path(p).extension().string();
    for (char& c : ext) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    if (p.empty() || p[0] == '|' || ext != ".pdf") {
      std::fputs(
          "kontaktwart: KONTAKTWART_DRUCKER ist kein PDF-Drucker; die Datei mit --ausgabe "
          "angeben\n",
          stderr);
      return 1;
    }
    target = p;
  }
  const std::string why = kw::write_sheet_probe(target, *place.sheet, place);
  if (!why.empty()) {
    std::fprintf(stderr, "kontaktwart: %s\n", why.c_str());
    return 1;
  }
  std::printf("Probeseite f\xC3\xBCr %s geschrieben: %s\n", place.sheet->name.c_str(),
              target.c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // A test setting that names no day would leave the program on the wrong one.
  if (std::string bad_day = kw::clock::setting_error(); !bad_day.empty()) {
    std::fprintf(stderr, "kontaktwart: %s\n", bad_day.c_str());
    return 2;
  }
  if (argc > 1 && std::strcmp(argv[1], "sync") == 0) return run_sync(argv);
  if (argc > 1 && std::strcmp(argv[1], "etiketten-probe") == 0)
    return sheet_probe(std::vector<std::string>(argv + 2, argv + argc));
  // export and import: the tables of the current directory, no screen.
  if (argc > 1 && kw::exchange::is_subcommand(argv[1])) {
    std::vector<std::string> args(argv + 1, argv + argc);
    std::filesystem::path dir;
    std::string error;
    if (int status = kw::exchange::take_directory(args, dir, error); status != 0) {
      std::fprintf(stderr, "kontaktwart %s: %s\n", argv[1], error.c_str());
      return status;
    }
    kw::HeadlessTerminal no_screen;
    kw::Runtime rt(dir, no_screen);
    kw::register_program(rt);
    try {
      return kw::exchange::run_subcommand(rt, args, stdout, stderr);
    } catch (const std::bad_alloc&) {  // told in German, not as the library's words
      std::fprintf(stderr, "kontaktwart %s: %s\n", argv[1], kw::os_reason(ENOMEM).c_str());
      return 1;
    }
  }
  if (argc > 1) {
    if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
      std::puts(
          "Aufruf: kontaktwart \xE2\x80\x93 Adressverwaltung; arbeitet mit den Tabellen im "
          "aktuellen Verzeichnis.\n"
          "        kontaktwart export [--auswahl] [--format vcard|csv|csv-windows] [--ausgabe "
          "DATEI] [--verzeichnis VERZEICHNIS]\n"
          "        kontaktwart import [--format vcard|csv] [--verzeichnis VERZEICHNIS] DATEI\n"
          "        kontaktwart sync [--loeschen-erlauben] [--verzeichnis VERZEICHNIS]\n"
          "        kontaktwart etiketten-probe [--ausgabe DATEI]\n"
          "        kontaktwart import --absender   (eine Mail auf der Standardeingabe)\n"
          "        kontaktwart suche [--mutt|--aerc|--format csv|vcard] TEXT...\n"
          "        kontaktwart dubletten [--format csv]\n"
          "        (jeweils auch mit --verzeichnis DIR statt des aktuellen Verzeichnisses)\n"
          "Mehr mit: kontaktwart export --help, kontaktwart import --help, kontaktwart sync "
          "--help, ...\n"
          "\n"
          "Datum: eingegeben und gezeigt als TT.MM.JJ, gespeichert mit dem vollen Jahr.\n"
          "  Geburtsdatum: nie in der Zukunft, das sp\xC3\xA4teste Jahr bis heute\n"
          "    (2026: 10 = 2010, 30 = 1930, 26 = 2026 erst ab dem Tag selbst).\n"
          "  Jedes andere Datum: in den hundert Jahren bis zwanzig Jahre nach diesem Jahr\n"
          "    (2026: 46 = 2046, 47 = 1947).\n"
          "  Bleiben beim \xC3\x84ndern die zwei Jahresziffern, bleibt das Jahrhundert (ein\n"
          "  Geburtsdatum, das so in der Zukunft l\xC3\xA4ge, bekommt das Jahrhundert davor).\n"
          "  Heute ist das Datum des Systems, oder das von KONTAKTWART_HEUTE=JJJJ-MM-TT.");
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
      // The closing box stays on the terminal, the prompt below it on row
      // 20, where the closing box put the cursor.
      rt.display.flush();
      terminal->keep_last_page(20);
    } catch (const kw::Interrupted& i) {
      end_signal = i.signal;
    } catch (const kw::TablesInUse& e) {
      head = kw::tables_in_use(e);
      status = 1;
    } catch (const kw::TableError& e) {
      head = "Fehler in der Datei " + e.file() + ":";
      reason = e.reason();
      if (reason == "Datei nicht gefunden")
        reason += " im Datenverzeichnis " + std::filesystem::current_path().string();
      status = 1;
    } catch (const std::bad_alloc&) {
      head = "Fehler im Programm:";
      reason = kw::os_reason(ENOMEM);
      status = 1;
    } catch (const std::exception& e) {
      head = "Fehler im Programm:";
      reason = e.what();
      status = 1;
    }
    if (status != 0) {
      try {
        kw::show_fatal(rt, head, reason);
      } catch (const kw::Interrupted& i) {
        end_signal = i.signal;
      } catch (...) {
        // the terminal is gone or the key wait failed: end all the same
      }
    }
    // An error or a signal: the counters are kept once they were loaded,
    // the tables closed.
    if (status != 0 || end_signal != 0) late_error = kw::close_run(rt);
    if (end_signal != 0) status = 128 + end_signal;
  }
  terminal.reset();  // restores the terminal
  if (!late_error.empty())
    std::fprintf(stderr, "kontaktwart: %s\n",
                 kw::text::to_utf8(kw::text::from_utf8(late_error)).c_str());
  return status;
}
