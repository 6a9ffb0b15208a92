/*
 * Maps an errno value to a fixed German text through one switch, with related numbers sharing a
 * text. A number without a case falls to the default, which builds its text from the number and
 * its symbol.
 */
#include "runtime/os_reason.h"

#include <cerrno>
#include <cstring>

namespace kw {

// The number comes in as an argument and errno itself is never read, so a caller must pass or save
// errno before another call can change it.
std::string os_reason(int err) {
  switch (err) {
    case ENOENT:
      return "Datei oder Verzeichnis nicht vorhanden";
    case EACCES:
    case EPERM:
      return "keine Berechtigung";
    // A used-up quota reads the same to the user as a full disk.
    case ENOSPC:
    case EDQUOT:
      return "Datenträger voll";
    case EFBIG:
      return "Datei zu groß";
    case EISDIR:
      return "ist ein Verzeichnis";
    case ENOTDIR:
      return "ein Teil des Pfades ist kein Verzeichnis";
    case EROFS:
      return "Datenträger schreibgeschützt";
    case EEXIST:
      return "Datei schon vorhanden";
    case ENAMETOOLONG:
      return "Name zu lang";
    // EMFILE is the limit of the process, ENFILE that of the whole system.
    case EMFILE:
    case ENFILE:
      return "zu viele offene Dateien";
    case ENOMEM:
      return "Speicher erschöpft";
    case EBUSY:
    case ETXTBSY:
      return "Datei wird benutzt";
    case EXDEV:
      return "nicht auf demselben Datenträger";
    case EPIPE:
      return "der Befehl nimmt keine Daten mehr an";
    case EIO:
      return "Ein-/Ausgabefehler";
    case ELOOP:
      return "zu viele symbolische Verknüpfungen (Schleife?)";
    case EINVAL:
      return "ungültiger Aufruf für diese Datei";
    case EBADF:
      return "Datei nicht geöffnet";
    // On Linux EWOULDBLOCK is the same number, so a case of its own would be a duplicate label and
    // not compile.
    case EAGAIN:
      return "gerade nicht möglich, später noch einmal versuchen";
    case EINTR:
      return "unterbrochen";
    case ENXIO:
    case ENODEV:
      return "Gerät nicht vorhanden";
    case ESPIPE:
      return "Datei erlaubt kein Positionieren";
    case EOPNOTSUPP:
      return "vom Dateisystem nicht unterstützt";
    case ENOSYS:
      return "vom System nicht unterstützt";
    case EOVERFLOW:
      return "Datei zu groß für diesen Zugriff";
    case ESTALE:
      return "Datei auf dem Netzlaufwerk nicht mehr gültig";
    case ETIMEDOUT:
      return "Zeitüberschreitung";
    case ENOLCK:
      return "keine Sperre möglich";
    case EMLINK:
      return "zu viele Verknüpfungen";
    case ENOTEMPTY:
      return "Verzeichnis nicht leer";
    case ECHILD:
      return "kein Kindprozess";
    case EFAULT:
      return "ungültige Adresse";
    case EDEADLK:
      return "Verklemmung vermieden";
    case ENOTCONN:
      return "keine Verbindung";
    case ENOEXEC:
      return "kein ausführbares Programm";
    case E2BIG:
      return "Argumentliste zu lang";
    case ENOTTY:
      return "kein Terminal";
    case ECANCELED:
      return "abgebrochen";
    default: {
      // The symbol of the number (EHOSTUNREACH), never English prose.
      const char* name = strerrorname_np(err);
      // The symbol is null for a number the C library doesn't know; the text then ends after the
      // number. On Linux 113 gives "Systemfehler 113 (EHOSTUNREACH)".
      return "Systemfehler " + std::to_string(err) + (name ? std::string(" (") + name + ")" : "");
    }
  }
}

}  // namespace kw
