// One sync of the address table M01.DBF with an address book on a CardDAV
// server: what changed on one side since the last sync goes to the other,
// the state of each link kept in SYNC.DB (exchange/sync_state.h).
//
// The table's side is compared field by field with the fields as last
// synced; the server's by its version tags, and a card whose tag changed
// by the table's fields it carries, so that a card the server merely
// rewrote counts as unchanged. Changed on one side: the other takes it
// (an upload with If-Match, a new card with If-None-Match: *). Deleted on
// one side and unchanged on the other: deleted there too (in the table
// marked, as the delete key does). Deleted on one side and changed on the
// other: the changed address is kept and goes back. Changed on both: the
// fields merged, a field changed on both to different values taken from
// the side KONTAKTWART_CARDDAV_VORRANG names (programm, the default, or
// server). An unlinked record and an unlinked card with the same UID, or
// the same names, street, post code and town (folded), are linked instead
// of added twice. A sync that would delete more than 10 % and more than 5
// addresses of either side changes nothing unless allowed.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "runtime/runtime.h"
#include "sync/settings.h"

namespace kw::sync {

struct Options {
  bool allow_deletions = false;  // --loeschen-erlauben
  bool server_first = false;     // KONTAKTWART_CARDDAV_VORRANG=server
};

struct Report {
  int64_t read = 0;  // cards read from the server
  int64_t uploaded = 0, downloaded = 0, new_on_server = 0, new_in_table = 0;
  int64_t deleted_on_server = 0, deleted_in_table = 0, linked = 0, skipped = 0;
  std::vector<std::string> listing;  // German, one line each, UTF-8
  std::string error;                 // what stopped the sync, "" if nothing did
  bool failed() const { return !error.empty() || skipped > 0; }
};

// Runs one sync in rt's directory. The tables are held for the whole run
// (a running program refuses it with the table layer's lock message, as a
// TableError). Everything done is in the table and the state when it
// returns; what failed is left for the next sync.
Report run_sync(Runtime& rt, const Settings& settings, const Options& options);

}  // namespace kw::sync
