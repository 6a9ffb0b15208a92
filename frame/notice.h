// Notices of the program's own (no message of KOMMUN.DBF): a box over the
// screen that waits for a key and then gives the screen back as it was.
#pragma once

#include <string>
#include <vector>

#include "runtime/runtime.h"

namespace kw {

// The box with these lines (CP437, cut to fit) and "Weiter mit beliebiger
// Taste." below them, centred; after the key the screen as before.
void notice_box(Runtime& rt, const std::vector<std::string>& lines);

// "KONTAKTWART arbeitet bereits mit den Tabellen in " and the directory
// (UTF-8): what a second copy of the program and the subcommands say when
// the tables are in use.
std::string tables_in_use(const TablesInUse& e);

// The lines that say which index files were rebuilt and why; table: the
// table they belong to ("M01.DBF").
std::vector<std::string> rebuilt_notice_lines(const std::vector<RebuiltIndex>& files,
                                              const std::string& table);

// One notice for the index files the table layer rebuilt since the last
// one; nothing when there were none, or while a hold stands.
void tell_rebuilt(Runtime& rt);

// While one of these lives, tell_rebuilt waits: a procedure that opens
// index files in several steps tells about them once, afterwards.
class RebuiltNoticeHold {
 public:
  RebuiltNoticeHold();
  ~RebuiltNoticeHold();
  RebuiltNoticeHold(const RebuiltNoticeHold&) = delete;
  RebuiltNoticeHold& operator=(const RebuiltNoticeHold&) = delete;
};

}  // namespace kw
