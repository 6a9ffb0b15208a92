// Notices of the program's own (no message of KOMMUN.DBF): a box over the
// screen that waits for a key and then gives the screen back as it was.
#pragma once

#include <string>
#include <vector>

#include "runtime/runtime.h"

namespace kw {

// The box of the program's own notices and of the fatal error: 64 columns
// wide with its frame, its lines of kNoticeText columns each (padded, cut
// to fit), centred on the screen in the current colour; the cursor after
// its bottom right corner.
inline constexpr int kNoticeText = 60;
void centred_box(Runtime& rt, const std::vector<std::string>& body);

// The box with these lines (CP437, wrapped to fit) and "Weiter mit
// beliebiger Taste." below them, centred; after the key the screen as
// before.
void notice_box(Runtime& rt, const std::vector<std::string>& lines);

// Names joined as German lists them: "A", "A und B", "A, B und C".
std::string german_list(const std::vector<std::string>& names);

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
  explicit RebuiltNoticeHold(Runtime& rt);
  ~RebuiltNoticeHold();
  RebuiltNoticeHold(const RebuiltNoticeHold&) = delete;
  RebuiltNoticeHold& operator=(const RebuiltNoticeHold&) = delete;

 private:
  Runtime& rt_;
};

}  // namespace kw
