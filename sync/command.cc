/*
 * Turns one sync invocation into a run and an exit status. The arguments and the environment are
 * checked first, then read_settings gathers the server data, and only then is libcurl set up and
 * run_sync called. The Report it returns is printed as a listing with totals on out and its error
 * text on err. Wrong arguments and a wrong precedence value end with 2 before the settings are
 * read; settings, table and sync failures end with 1.
 */
#include "sync/command.h"

#include <curl/curl.h>

#include <cstdlib>

#include "sync/settings.h"
#include "sync/sync.h"

namespace kw::sync {
namespace {

const char* const kHelp =
    "Aufruf: kontaktwart sync [--loeschen-erlauben] [--verzeichnis DIR]\n"
    "\n"
    "Gleicht die Adresstabelle M01.DBF mit einem Adressbuch auf einem CardDAV-Server\n"
    "ab, in beide Richtungen: was seit dem letzten Abgleich auf einer Seite neu,\n"
    "geändert oder gelöscht wurde, übernimmt die andere. Der Stand des Abgleichs\n"
    "liegt in SYNC.DB neben den Tabellen.\n"
    "\n"
    "  --loeschen-erlauben  auch löschen, wenn mehr als 10 % und mehr als 5 Adressen\n"
    "                       einer Seite gelöscht würden (sonst hält der Abgleich an)\n"
    "  --verzeichnis DIR    die Tabellen in DIR statt im aktuellen Verzeichnis\n"
    "  --help               diese Hilfe\n"
    "\n"
    "Einstellungen (Umgebungsvariablen):\n"
    "  KONTAKTWART_CARDDAV                die URL des Adressbuchs (https://…; http://\n"
    "                                     nur zu diesem Rechner; ohne Benutzer, Passwort)\n"
    "  KONTAKTWART_CARDDAV_BENUTZER       der Benutzer\n"
    "  KONTAKTWART_CARDDAV_PASSWORTDATEI  Datei mit dem Passwort in der ersten Zeile,\n"
    "                                     nur für ihren Besitzer lesbar (chmod 600)\n"
    "  KONTAKTWART_CARDDAV_PASSWORTBEFEHL oder ein Befehl, der es ausgibt (pass show …)\n"
    "  KONTAKTWART_CARDDAV_CA             eine andere CA-Datei als die des Systems\n"
    "  KONTAKTWART_CARDDAV_VORRANG        programm (Vorgabe) oder server: wessen Wert\n"
    "                                     gilt, wenn beide Seiten ein Feld änderten\n"
    "\n"
    "Solange KONTAKTWART in diesem Verzeichnis läuft, wird der Aufruf abgewiesen.\n"
    "Rückgabewert: 0 alles erledigt, 1 etwas abgewiesen oder fehlgeschlagen,\n"
    "2 falscher Aufruf.\n";

// Returns the status as well as printing, so that a caller can leave with one return statement and
// each wrong call ends with the same hint at --help.
int wrong_call(std::FILE* err, const std::string& what) {
  std::fprintf(err, "kontaktwart sync: %s\nMehr mit: kontaktwart sync --help\n", what.c_str());
  return 2;
}

}  // namespace

int run_sync_command(Runtime& rt, const std::vector<std::string>& args, std::FILE* out,
                     std::FILE* err) {
  Options opt;
  // Starts at 1 because args[0] is the word sync itself. Arguments are judged from left to right,
  // so an unknown one before --help gives status 2 and the help is not shown.
  for (std::size_t i = 1; i < args.size(); ++i) {
    if (args[i] == "--help" || args[i] == "-h") {
      std::fputs(kHelp, out);
      return 0;
    }
    if (args[i] == "--loeschen-erlauben")
      opt.allow_deletions = true;
    else
      return wrong_call(err, "unbekanntes Argument \"" + args[i] + "\"");
  }
  // Unset, empty and programm leave server_first at its default. A misspelt value is refused
  // rather than ignored, since it decides whose value wins when both sides changed a field.
  const char* first = std::getenv("KONTAKTWART_CARDDAV_VORRANG");
  std::string vorrang = first ? first : "";
  if (vorrang == "server")
    opt.server_first = true;
  else if (!vorrang.empty() && vorrang != "programm")
    return wrong_call(err,
                      "KONTAKTWART_CARDDAV_VORRANG=\"" + vorrang + "\": nur programm oder server");
  Settings s;
  std::string why;
  if (!read_settings(s, why)) {
    std::fprintf(err, "kontaktwart sync: %s\n", why.c_str());
    return 1;
  }
  // Set up before the run creates its first handle and undone on both ways out, once run_sync has
  // returned or thrown and its local objects are destroyed.
  curl_global_init(CURL_GLOBAL_DEFAULT);
  Report r;
  try {
    r = run_sync(rt, s, opt);
  } catch (const TableError& e) {
    std::fprintf(err, "kontaktwart sync: Fehler in der Datei %s: %s\n", e.file().c_str(),
                 e.reason().c_str());
    curl_global_cleanup();
    return 1;
  }
  curl_global_cleanup();
  for (const auto& l : r.listing) std::fprintf(out, "%s\n", l.c_str());
  std::fprintf(out,
               "Gelesen: %lld, hochgeladen: %lld, neu auf dem Server: %lld, heruntergeladen: "
               "%lld, neu in der Tabelle: %lld, auf dem Server gelöscht: %lld, in der Tabelle "
               "gelöscht: %lld, verknüpft: %lld, übersprungen: %lld\n",
               static_cast<long long>(r.read), static_cast<long long>(r.uploaded),
               static_cast<long long>(r.new_on_server), static_cast<long long>(r.downloaded),
               static_cast<long long>(r.new_in_table), static_cast<long long>(r.deleted_on_server),
               static_cast<long long>(r.deleted_in_table), static_cast<long long>(r.linked),
               static_cast<long long>(r.skipped));
  // Flushed so that, with both streams going to one terminal, the totals stand before the error
  // message.
  std::fflush(out);
  if (!r.error.empty())
    std::fprintf(err,
                 "kontaktwart sync: %s\nWas nicht erledigt ist, übernimmt der nächste Abgleich.\n",
                 r.error.c_str());
  // The error text only decides on the message above; the status comes from failed().
  return r.failed() ? 1 : 0;
}

}  // namespace kw::sync
