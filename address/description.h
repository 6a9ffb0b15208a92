// The address module described once: M01.DBF and its seven index files,
// the five masks, the seven search keys and the copy into AUSWERT.DBF. The
// start-up hands it to the shell; the subcommands, tools, benchmarks and
// tests read it from here.
#pragma once

#include "shell/description.h"

namespace kw::address {

const ModuleDescription& description();

}  // namespace kw::address
