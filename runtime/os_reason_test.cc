#include "runtime/os_reason.h"

#include <gtest/gtest.h>

#include <cerrno>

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
  };
  for (const auto& c : cases) EXPECT_EQ(os_reason(c.err), c.text) << c.err;
}

TEST(OsReason, UnknownNumberIsNamedWithTheSystemsWords) {
  std::string r = os_reason(EHOSTUNREACH);
  EXPECT_EQ(r.rfind("Systemfehler " + std::to_string(EHOSTUNREACH) + " (", 0), 0u) << r;
  EXPECT_EQ(r.back(), ')');
}

}  // namespace
}  // namespace kw
