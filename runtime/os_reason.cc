#include "runtime/os_reason.h"

#include <cerrno>
#include <cstring>

namespace kw {

std::string os_reason(int err) {
  switch (err) {
    case ENOENT:
      return "Datei oder Verzeichnis nicht vorhanden";
    case EACCES:
    case EPERM:
      return "keine Berechtigung";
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
    default:
      return "Systemfehler " + std::to_string(err) + " (" + std::strerror(err) + ")";
  }
}

}  // namespace kw
