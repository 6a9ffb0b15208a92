// "kontaktwart sync": the address table of the data directory and an
// address book on a CardDAV server kept in step (sync/sync.h), with the
// settings of sync/settings.h.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "runtime/runtime.h"

namespace kw::sync {

// args: "sync" and its options (argv without the program name and without
// --verzeichnis, which the caller has taken). Listing to out, messages to
// err, UTF-8. Exit status: 0 all done, 1 something refused or failed, 2 a
// wrong call.
int run_sync_command(Runtime& rt, const std::vector<std::string>& args, std::FILE* out,
                     std::FILE* err);

}  // namespace kw::sync
