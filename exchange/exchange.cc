/*
 * Turns the words of the command line into work on the address tables, and the outcome into
 * messages and an exit status. take_directory has to run first: it fixes the data directory and
 * removes --verzeichnis from args, which run_export and run_import would reject as an unknown
 * argument. run_subcommand then sends suche and dubletten on with just the directory, while export
 * and import share the Runtime's tables and get handlers that report table damage and outside
 * changes on err. Both check their arguments before they open a file, so a wrong call ends with 2
 * and touches nothing.
 */
#include "exchange/exchange.h"

#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <new>
#include <optional>
#include <stdexcept>

#include "address/description.h"
#include "exchange/duplicates.h"
#include "exchange/export.h"
#include "exchange/import.h"
#include "exchange/search.h"
#include "exchange/sender.h"
#include "frame/notice.h"
#include "runtime/file_into_place.h"
#include "runtime/os_reason.h"

namespace kw::exchange {
namespace {

// The format names, the default by file ending and the exit statuses promised here are produced by
// parse_format, run_export and wrong_call; change them together.
const char* const kExportHelp =
    "Aufruf: kontaktwart export [--auswahl] [--format vcard|csv|csv-windows]\n"
    "                           [--ausgabe DATEI] [--verzeichnis VERZEICHNIS]\n"
    "\n"
    "Gibt die Adressen der Adresstabelle M01.DBF im Datenverzeichnis aus\n"
    "(ohne gelöschte Adressen und ohne den Satz 000000).\n"
    "\n"
    "  --auswahl         statt dessen die Adressen der Auswertung (AUSWERT.DBF)\n"
    "  --format vcard    vCard 4.0 (UTF-8), für Telefon und Mailprogramm\n"
    "  --format csv      CSV (UTF-8, Komma, Kopfzeile mit den Feldnamen), für die\n"
    "                    Tabellenkalkulation; Datumsangaben als TT.MM.JJJJ\n"
    "  --format csv-windows  CSV für die Tabellenkalkulation unter deutschem\n"
    "                    Windows (Semikolon, Byte Order Mark, Dezimalkomma, CR LF)\n"
    "  --ausgabe DATEI   in diese Datei statt auf die Standardausgabe\n"
    "  --verzeichnis VERZEICHNIS  das Datenverzeichnis (sonst das aktuelle)\n"
    "  --help            diese Hilfe\n"
    "\n"
    "Ohne --format: CSV, wenn DATEI auf .csv endet, sonst vCard.\n"
    "Solange KONTAKTWART in diesem Verzeichnis läuft, wird der Aufruf abgewiesen.\n"
    "Rückgabewert: 0 erledigt, 1 Fehler, 2 falscher Aufruf.\n";

const char* const kImportHelp =
    "Aufruf: kontaktwart import [--format vcard|csv] [--verzeichnis VERZEICHNIS] DATEI\n"
    "Aufruf: kontaktwart import [--format vcard|csv] [--verzeichnis VERZEICHNIS] DATEI\n"
    "        kontaktwart import --absender [--verzeichnis VERZEICHNIS] < MAIL\n"
    "\n"
    "Hängt die Adressen aus DATEI an die Adresstabelle M01.DBF im Datenverzeichnis\n"
    "an, jede mit einer neuen Nummer, über alle sieben Indexdateien. Eine Adresse,\n"
    "die es mit denselben Namen, Straße, PLZ und Ort schon gibt, kommt nicht\n"
    "noch einmal hinein; eine ohne jeden Namen wird abgewiesen.\n"
    "\n"
    "  --format vcard    vCard 2.1, 3.0 oder 4.0 (auch mehrere Karten in einer Datei)\n"
    "  --format csv      CSV mit Kopfzeile: Feldnamen der Adresstabelle, deutsche\n"
    "                    Spaltennamen (Nachname, Vorname, Straße, PLZ, Ort, ...) oder\n"
    "                    die Spalten von Google Contacts, Outlook und Thunderbird\n"
    "                    (UTF-8 oder Windows-1252; Komma, Semikolon oder Tabulator)\n"
    "  --verzeichnis VERZEICHNIS  das Datenverzeichnis (sonst das aktuelle)\n"
    "  --absender        den Absender (From:) der Mail auf der Standardeingabe als\n"
    "                    neue Adresse aufnehmen, wenn keine Adresse diese E-Mail hat\n"
    "  --help            diese Hilfe\n"
    "\n"
    "Ohne --format nach der Endung (.vcf, .csv) oder dem Inhalt der Datei.\n"
    "Die Anrede wird aus dem Geschlecht abgeleitet (weiblich 1, männlich 0,\n"
    "Firma 4). Zu lange Werte werden gekürzt und gezählt; was keinen Platz hat,\n"
    "steht in den Notizzeilen oder wird je Adresse als \"nicht übernommen\" genannt;\n"
    "nicht lesbare Zeilen oder Karten werden mit Zeilennummer genannt und\n"
    "abgewiesen. Zu jeder neuen Adresse, die wahrscheinlich schon da ist (wie\n"
    "kontaktwart dubletten), nennt eine Zeile die vorhandene.\n"
    "Solange KONTAKTWART in diesem Verzeichnis läuft, wird der Aufruf abgewiesen.\n"
    "Rückgabewert: 0 alles übernommen, 1 etwas abgewiesen oder Fehler,\n"
    "2 falscher Aufruf.\n";

std::string reason(int err) { return os_reason(err); }

// Returns 2 so that a caller can report and leave in one return statement. cmd is the bare
// subcommand, used both as the prefix and in the hint to --help.
int wrong_call(std::FILE* err, const std::string& what, const char* cmd) {
  std::fprintf(err, "kontaktwart %s: %s\nMehr mit: kontaktwart %s --help\n", cmd, what.c_str(),
               cmd);
  return 2;
}

// Names match exactly, so "CSV" or an empty value gives nullopt. The Windows variant matters for
// writing; on the import side it means plain Csv, whose help text already admits semicolons and
// Windows-1252.
std::optional<Format> parse_format(const std::string& s, bool export_side) {
  if (s == "vcard" || s == "vcf") return Format::VCard;
  if (s == "csv") return Format::Csv;
  if (s == "csv-windows") return export_side ? Format::CsvWindows : Format::Csv;
  return std::nullopt;
}

// Takes s by value because it lowers the copy; only A to Z are changed, and tail must already be
// lower case. The size test has to come first: for "a" and ".csv", 1 - 4 would wrap around and
// compare would throw. "Liste.CSV" has 9 characters, so the comparison starts at 5 and succeeds.
bool ends_with(std::string s, std::string_view tail) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// "--name value" or "--name=value"; i moves past what was taken.
bool option_value(const std::vector<std::string>& args, std::size_t& i, const char* name,
                  std::string& value, bool& missing) {
  const std::string& a = args[i];
  const std::string eq = std::string(name) + "=";
  // Matches at position 0 only. "--format=csv" gives "csv"; "--format=" gives an empty value with
  // missing still false, so callers that need a name test for empty as well.
  if (a.rfind(eq, 0) == 0) {
    value = a.substr(eq.size());
    return true;
  }
  if (a != name) return false;
  // Still returns true, as the option itself was recognised; callers must look at missing before
  // they use value.
  if (i + 1 >= args.size()) {
    missing = true;
    return true;
  }
  // The next word is taken whatever it looks like, even another option. i stays on the value, and
  // the caller's ++i steps past it.
  value = args[++i];
  return true;
}

// Order: arguments, target, table, commit. Every message goes to err, because out may be carrying
// the exported data.
int run_export(Runtime& rt, const std::vector<std::string>& args, std::FILE* out, std::FILE* err) {
  bool selection = false;
  std::optional<Format> format;
  std::string target;
  for (std::size_t i = 1; i < args.size(); ++i) {
    std::string v;
    bool missing = false;
    if (args[i] == "--help" || args[i] == "-h") {
      std::fputs(kExportHelp, out);
      return 0;
    }
    if (args[i] == "--auswahl") {
      selection = true;
    } else if (option_value(args, i, "--format", v, missing)) {
      if (missing)
        return wrong_call(err, "--format ohne Wert (vcard, csv oder csv-windows)", "export");
      // An option given twice is no error; the last one counts.
      format = parse_format(v, true);
      if (!format)
        return wrong_call(err, "unbekanntes Format \"" + v + "\" (vcard, csv oder csv-windows)",
                          "export");
    } else if (option_value(args, i, "--ausgabe", v, missing)) {
      if (missing || v.empty()) return wrong_call(err, "--ausgabe ohne Dateinamen", "export");
      target = v;
    } else {
      return wrong_call(err, "unbekanntes Argument \"" + args[i] + "\"", "export");
    }
  }
  // From here on format is set, so *format below is valid. Standard output, with no target or "-",
  // gets vCard unless --format says otherwise.
  if (!format) format = !target.empty() && ends_with(target, ".csv") ? Format::Csv : Format::VCard;

  // Onto what the name leads to, never onto a table or index file of the
  // directory (whatever the name), in place for a FIFO, a device or "-".
  std::unique_ptr<FileIntoPlace> dest;
  FileSystem& files = rt.tables.file_system();
  if (target.empty() || target == "-") {
    // The export writes through the descriptor, past the stdio buffer; text still waiting there
    // would otherwise come out after the data.
    std::fflush(out);
    dest = std::make_unique<FileIntoPlace>(files, fileno(out), "Standardausgabe");
  } else {
    dest = std::make_unique<FileIntoPlace>(files, target, target);
  }
  dest->keep_off(file_ids_in(files, rt.tables.dir(), {".DBF", ".NTX"}),
                 "ist eine Tabelle oder Indexdatei dieses Verzeichnisses; nicht überschrieben.");
  std::error_code ec;
  // The overload with ec does not throw: a path that cannot be examined counts as no directory,
  // and open() below reports the trouble.
  if (!target.empty() && std::filesystem::is_directory(target, ec)) {
    std::fprintf(err, "kontaktwart export: %s ist ein Verzeichnis, keine Datei.\n", target.c_str());
    return 1;
  }
  if (!dest->open()) {
    std::fprintf(err, "kontaktwart export: %s\n", dest->error().c_str());
    return 1;
  }
  int status = 0;
  try {
    const ModuleDescription& m = address::description();
    int64_t n = export_table(rt, selection ? std::string(m.selection) : m.table(), *format, *dest);
    // A failed commit is thrown so that it ends in the handler for std::exception below. The count
    // is therefore printed only once the target is complete.
    if (!dest->commit()) throw std::runtime_error(dest->error());
    std::fprintf(err, "%lld Adressen ausgegeben.\n", static_cast<long long>(n));
  } catch (const TablesInUse& e) {
    std::fprintf(err, "kontaktwart export: %s\n", tables_in_use(e).c_str());
    status = 1;
  } catch (const TableError& e) {
    std::fprintf(err, "kontaktwart export: Fehler in der Datei %s: %s\n", e.file().c_str(),
                 e.reason().c_str());
    status = 1;
  } catch (const std::bad_alloc&) {
    // bad_alloc is a std::exception too, so this handler must stand before the general one, which
    // would print what() instead of the system's reason for ENOMEM.
    std::fprintf(err, "kontaktwart export: %s\n", reason(ENOMEM).c_str());
    status = 1;
  } catch (const std::exception& e) {
    std::fprintf(err, "kontaktwart export: %s\n", e.what());
    status = 1;
  }
  dest.reset();  // not committed: the target as it was
  // Reached after success and after a caught failure alike, which is why the handlers set status
  // and do not return.
  rt.tables.close_all();
  return status;
}

int run_import(Runtime& rt, const std::vector<std::string>& args, std::FILE* out, std::FILE* err) {
  std::optional<Format> format;
  std::string source;
  for (std::size_t i = 1; i < args.size(); ++i) {
    std::string v;
    bool missing = false;
    if (args[i] == "--help" || args[i] == "-h") {
      std::fputs(kImportHelp, out);
      return 0;
    }
    if (args[i] == "--absender") {
      // Exactly two words, the subcommand and --absender: a file or --format beside it is refused.
      // --verzeichnis does not count, as it was removed earlier.
      if (args.size() != 2)
        return wrong_call(err, "--absender liest die Mail von der Standardeingabe, ohne DATEI",
                          "import");
      return import_sender(rt, stdin, out, err);
    }
    if (option_value(args, i, "--format", v, missing)) {
      if (missing) return wrong_call(err, "--format ohne Wert (vcard oder csv)", "import");
      format = parse_format(v, false);
      if (!format)
        return wrong_call(err, "unbekanntes Format \"" + v + "\" (vcard oder csv)", "import");
    } else if (args[i].rfind("--", 0) == 0 && args[i].size() > 2) {
      // Reached by words that start with "--" and go on after it; "-", "-x" and a bare "--" are
      // taken as file names.
      return wrong_call(err, "unbekanntes Argument \"" + args[i] + "\"", "import");
    } else if (!source.empty()) {
      return wrong_call(err, "nur eine Datei, nicht auch \"" + args[i] + "\"", "import");
    } else {
      source = args[i];
    }
  }
  // An empty argument also leaves source empty and ends here.
  if (source.empty()) return wrong_call(err, "welche Datei? (kontaktwart import DATEI)", "import");
  // Read through the tables' file system, as every file the program reads.
  FileSystem& fs = rt.tables.file_system();
  FileSystem::Node node;
  // Asked before opening, since a directory can often be opened for reading and fails only at the
  // first read. If node() finds nothing, open() below fails and supplies the reason.
  if (fs.node(source, node) && node.kind == FileSystem::Node::Kind::Directory) {
    std::fprintf(err, "kontaktwart import: %s ist ein Verzeichnis, keine Datei.\n", source.c_str());
    return 1;
  }
  std::unique_ptr<File> file = fs.open(source, FileSystem::Mode::Read);
  if (!file) {
    std::fprintf(err, "kontaktwart import: %s: %s\n", source.c_str(), reason(errno).c_str());
    return 1;
  }
  Input in(*file);
  if (!format) {
    if (ends_with(source, ".vcf") || ends_with(source, ".vcard"))
      format = Format::VCard;
    else if (ends_with(source, ".csv"))
      format = Format::Csv;
    else {  // by the content
      // A copy, so that it can be put in capitals and "begin:vcard" is found too. in itself goes
      // on to import_file, so this look must not use up input. A first card beginning beyond these
      // 4096 bytes is not seen, and the file is read as CSV.
      std::string h(in.ahead().substr(0, 4096));
      for (char& c : h)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
      format = h.find("BEGIN:VCARD") != std::string::npos ? Format::VCard : Format::Csv;
    }
  }
  ImportResult r;
  // Must be taken before import_file appends, or the new records would be counted among the old
  // ones and could not be told apart.
  const uint32_t before = records_before_import(rt.tables.dir());
  try {
    r = import_file(rt, in, *format);
    // Works on r before the listing is printed, so what it adds appears there.
    list_probable_duplicates(rt.tables.dir(), before, r);
  } catch (const TablesInUse& e) {
    // Leaves without listing or summary: out stays empty when the tables are held by the running
    // program.
    std::fprintf(err, "kontaktwart import: %s\n", tables_in_use(e).c_str());
    return 1;
  } catch (const TableError& e) {
    std::fprintf(err, "kontaktwart import: Fehler in der Datei %s: %s\n", e.file().c_str(),
                 e.reason().c_str());
    return 1;
  }
  for (const auto& l : r.listing) std::fprintf(out, "%s\n", l.c_str());
  // An error does not suppress the summary: an empty CSV file gives this message and then a line
  // of zeros.
  if (!r.error.empty()) std::fprintf(err, "kontaktwart import: %s\n", r.error.c_str());
  std::fprintf(out,
               "Gelesen: %lld, gespeichert: %lld (davon gekürzt: %lld), abgewiesen: %lld, "
               "schon vorhanden: %lld\n",
               static_cast<long long>(r.read), static_cast<long long>(r.stored),
               static_cast<long long>(r.cut), static_cast<long long>(r.refused),
               static_cast<long long>(r.present));
  // Puts the summary out before the message on err that may follow, in case both lead to the same
  // place.
  std::fflush(out);
  if (r.read == 0 && r.error.empty())
    std::fprintf(err, "kontaktwart import: %s enthält keine Adresse.\n", source.c_str());
  // Shortened and already present addresses do not count as failure: 4 read and 4 present gives 0,
  // while 3 read with 1 refused gives 1.
  return r.refused > 0 || !r.error.empty() || r.read == 0 ? 1 : 0;
}

}  // namespace

int take_directory(std::vector<std::string>& args, std::filesystem::path& dir, std::string& error) {
  dir = std::filesystem::current_path();
  for (std::size_t i = 1; i < args.size(); ++i) {
    std::string v;
    bool missing = false;
    // option_value may move i on to the value, so the place of the option itself is kept.
    const std::size_t at = i;
    if (!option_value(args, i, "--verzeichnis", v, missing)) continue;
    if (missing || v.empty()) {
      error = "--verzeichnis ohne Verzeichnis";
      return 2;
    }
    // Removes one word for "--verzeichnis=DIR", where i equals at, and two for the separate form:
    // with the option at 2, i is 3 and words 2 and 3 go.
    args.erase(args.begin() + static_cast<std::ptrdiff_t>(at),
               args.begin() + static_cast<std::ptrdiff_t>(i + 1));
    std::error_code ec;
    if (!std::filesystem::is_directory(v, ec)) {
      error = "das Datenverzeichnis " + v + " gibt es nicht";
      return 1;
    }
    dir = std::filesystem::absolute(v, ec);
    // The word after the removed ones now stands at position at, and ++i lands on it. at is at
    // least 1, so this cannot wrap. The search goes on to the end: of several directories the last
    // counts, and all are taken out.
    i = at - 1;
  }
  return 0;
}

// Keep in step with run_subcommand: its last line runs everything but export as an import, so a
// word added here without its own branch there would import.
bool is_subcommand(const std::string& word) {
  return word == "export" || word == "import" || word == "suche" || word == "dubletten";
}

int run_subcommand(Runtime& rt, const std::vector<std::string>& args, std::FILE* out,
                   std::FILE* err) {
  // The test for empty protects args[0]. The 2 comes without a message, so the caller has to print
  // one if it is wanted.
  if (args.empty() || !is_subcommand(args[0])) return 2;
  if (args[0] == "suche") return run_search(rt.tables.dir(), args, out, err);
  if (args[0] == "dubletten") return run_duplicates(rt.tables.dir(), args, out, err);
  // A table found cut short, or ending in the rest of a killed write, is
  // told here: the full-screen program's notice needs a screen and a key.
  rt.tables.on_cut([err, cmd = args[0]](const Tables::CutTable& c) {
    if (c.unfinished)
      std::fprintf(err,
                   "kontaktwart %s: %s endete mit %llu Bytes eines abgebrochenen "
                   "Schreibvorgangs; sie wurden in %s gesichert.\n",
                   cmd.c_str(), c.file.c_str(), static_cast<unsigned long long>(c.bytes),
                   c.rest_file.c_str());
    else
      std::fprintf(err,
                   "kontaktwart %s: %s endet mitten in einem Satz: der Kopf nennt %u Sätze, ganz "
                   "vorhanden sind %u; die Bytes danach werden vor der ersten Änderung in %s "
                   "gesichert.\n",
                   cmd.c_str(), c.file.c_str(), c.stated, c.whole, c.rest_file.c_str());
  });
  rt.tables.on_outside([err, cmd = args[0]](const Tables::OutsideChange& c) {
    // A replaced file is reported with its new record count alone; for a changed one the count
    // before is named as well.
    if (c.replaced)
      std::fprintf(err,
                   "kontaktwart %s: %s wurde von einem anderen Programm ersetzt; die neue Datei "
                   "mit %u Sätzen wird übernommen.\n",
                   cmd.c_str(), c.file.c_str(), c.now);
    else
      std::fprintf(
          err,
          "kontaktwart %s: %s wurde von einem anderen Programm geändert (jetzt %u statt %u "
          "Sätze); der neue Stand wird übernommen.\n",
          cmd.c_str(), c.file.c_str(), c.now, c.before);
  });
  return args[0] == "export" ? run_export(rt, args, out, err) : run_import(rt, args, out, err);
}

}  // namespace kw::exchange
