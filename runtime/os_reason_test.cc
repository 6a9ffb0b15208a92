#include "runtime/os_reason.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <set>

namespace kw {
namespace {

TEST(OsReason, GermanTextForEachErrorNumber) {
  const struct {
    int err;
    const char* text;
  } cases[] = {
      {ENOSPC, "Datenträger voll"},
      {EDQUOT, "Datenträger voll"},
      {EIO, "Ein-/Ausgabefehler"},
      {EACCES, "keine Berechtigung"},
      {EPERM, "keine Berechtigung"},
      {ENOENT, "Datei oder Verzeichnis nicht vorhanden"},
      {EISDIR, "ist ein Verzeichnis"},
      {ENOTDIR, "ein Teil des Pfades ist kein Verzeichnis"},
      {EROFS, "Datenträger schreibgeschützt"},
      {EFBIG, "Datei zu groß"},
      {EMFILE, "zu viele offene Dateien"},
      {EPIPE, "der Befehl nimmt keine Daten mehr an"},
      {ELOOP, "zu viele symbolische Verknüpfungen (Schleife?)"},
      {ENXIO, "Gerät nicht vorhanden"},
      {EOPNOTSUPP, "vom Dateisystem nicht unterstützt"},
  };
  for (const auto& c : cases) EXPECT_EQ(os_reason(c.err), c.text) << c.err;
}

// Every number a call of the program can give (open, read, write, fsync,
// rename, link, flock, mkfifo, pipe, fork, exec, wait, poll, chmod on local
// and network file systems) has a German text of its own kind.
TEST(OsReason, EveryNumberTheProgramCanMeetHasAGermanText) {
  const int met[] = {
      ENOENT,     EACCES,       EPERM,     ENOSPC,  EDQUOT,    EFBIG,  EISDIR,   ENOTDIR,   EROFS,
      EEXIST,     ENAMETOOLONG, EMFILE,    ENFILE,  ENOMEM,    EBUSY,  ETXTBSY,  EXDEV,     EPIPE,
      EIO,        ELOOP,        EINVAL,    EBADF,   EAGAIN,    EINTR,  ENXIO,    ENODEV,    ESPIPE,
      EOPNOTSUPP, ENOSYS,       EOVERFLOW, ESTALE,  ETIMEDOUT, ENOLCK, EMLINK,   ENOTEMPTY, ECHILD,
      EFAULT,     EDEADLK,      ENOTCONN,  ENOEXEC, E2BIG,     ENOTTY, ECANCELED};
  for (int e : met) {
    const std::string r = os_reason(e);
    EXPECT_EQ(r.find("Systemfehler"), std::string::npos) << e << ": " << r;
    EXPECT_FALSE(r.empty()) << e;
  }
}

// No number at all brings the system's English words to the user.
TEST(OsReason, NoNumberGivesEnglishWords) {
  for (int e = 1; e < 134; ++e) {
    const std::string english = std::strerror(e);
    if (english.rfind("Unknown error", 0) == 0) continue;
    EXPECT_EQ(os_reason(e).find(english), std::string::npos) << e << ": " << os_reason(e);
  }
  EXPECT_EQ(os_reason(EHOSTUNREACH),
            "Systemfehler " + std::to_string(EHOSTUNREACH) + " (EHOSTUNREACH)");
}

}  // namespace
}  // namespace kw
