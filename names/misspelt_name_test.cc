// Compiled by CTest, never linked: with KW_BY_DECLARATION the variable is
// named by its declaration and the file compiles; without it, by a text
// (misspelt), and the compiler must refuse it.
#include "names/names.h"

void use(kw::Vars& vars) {
#ifdef KW_BY_DECLARATION
  vars.set(kw::var::HELPNR, 8);
  vars.set(kw::var::ENDEn["1"], 1);
#else
  vars.set("HELPRN", 8);
#endif
}
