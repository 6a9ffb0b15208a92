// Shared set-up of the address module's tests: the program's tables with one
// address filled in on every page, the module entered through the shell as
// the main menu enters it, and every screen noted as a key is read.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "address/m01.h"
#include "names/names.h"
#include "tests/support/program_fixture.h"
#include "tests/support/screen_expect.h"

namespace kw::testing {

using namespace kw::literals;

class AddressTest : public ProgramTest {
 protected:
  // Record 1 of M01.DBF, after the reserved record's place: one value in
  // every slot of pages 1 to 4 (DATKEY2 left empty).
  void berg() {
    TableWriter w(dir(), "M01");
    w.append()
        .set("IDNR", Value("000001"))
        .set("NAME1", Value("Berg"))
        .set("NAME2", Value("Vera"))
        .set("STRASSE", Value("Lindenweg 4"))
        .set("LKZ", Value("D"))
        .set("PLZ", Value("80331"))
        .set("ORT", Value("München"_cp))
        .set("ADRART", Value("KUN"))
        .set("ANRFLAG", Value("1"))
        .set("ANREDE1", Value("Frau"))
        .set("ANREDE2", Value("Sehr geehrte Frau Berg,"))
        .set("GEBDAT", Value(Date::from_ymd(1960, 3, 7)))
        .set("GESCHL", Value("1"))
        .set("ALPHKEY1", Value("Kundin"))
        .set("ALPHKEY2", Value("Golf"))
        .set("NUMKEY1", Value(12.5))
        .set("NUMKEY2", Value(-3.25))
        .set("DATKEY1", Value(Date::from_ymd(1999, 2, 1)))
        .set("TEL1", Value("089 123456"))
        .set("AN1", Value("selbst"))
        .set("TEL2", Value("089 654321"))
        .set("AN2", Value("Büro"_cp))
        .set("TELX", Value("5 21234"))
        .set("DATEXP", Value("45890012"))
        .set("MAILKZ", Value("VBERG"))
        .set("NOTIZ1", Value("Erste Notiz"))
        .set("NOTIZ7", Value("Letzte Notiz"));
  }

  // Start-up as the program runs it, then the main menu's part before M01.
  void start() {
    boot();
    rt().vars.set(var::SELBER, "1");
    probe().on_read = [this] { shots.push_back(rt().screen.page(0)); };
  }

  // The keys that bring Berg onto page 1 of the submenu: search key 1 left
  // empty, the surname on search key 2.
  void find_berg() {
    term().push(key::kEnter);
    term().type("Berg");
    term().push(key::kEnter);
  }

  // The module entered as from the main menu; true when it returned.
  bool run_module() { return run(M01); }

  void fkey(int n) { term().push(key::fn(n)); }
  void push(int code, int times = 1) { keys(code, times); }

  // A field of record recno, read with a reader of the test's own after the
  // program's tables are closed.
  std::string field(std::string_view file, uint32_t recno, std::string_view name) {
    rt().tables.close_all();
    Tables t(dir());
    t.use(file);
    t.go_to(recno);
    return text::trim_right(text::to_utf8(t.get(name).text()));
  }

  // The screen as it was when key i was read, put back on the screen.
  Screen& shot(size_t i) {
    EXPECT_LT(i, shots.size()) << "fewer keys were read";
    if (i < shots.size()) rt().screen.page(0) = shots[i];
    return rt().screen;
  }

  std::vector<Page> shots;  // the screen at every key read
};

}  // namespace kw::testing
