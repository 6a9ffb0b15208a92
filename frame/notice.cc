// The program's own notices: rebuilt index files, recreated tables.
#include "frame/notice.h"

#include <algorithm>

#include "names/names.h"
#include "runtime/text/text.h"

namespace kw {

using namespace kw::literals;

namespace {

constexpr int kWidth = kNoticeText + 4, kLeft = 8;  // the box, frame included

// "M011 bis M017" for a run of three or more files numbered one after the
// other, else "M011, M013 und M015".
std::string names(const std::vector<std::string>& files) {
  std::vector<std::string> stems;
  // A name without a dot stays whole, since rfind then gives npos and substr takes everything.
  for (const std::string& f : files) stems.push_back(f.substr(0, f.rfind('.')));
  auto numbered_run = [&] {
    if (stems.size() < 3) return false;
    for (size_t i = 1; i < stems.size(); ++i) {
      const std::string& a = stems[i - 1];
      const std::string& b = stems[i];
      // Neighbours must have the same length, the same text up to the last character, and a last
      // character one higher. So M011, M012, M013 is a run, but M018, M019, M020 is not: "M01" and
      // "M02" differ before the last digit, and the names are listed one by one.
      if (a.size() != b.size() || a.substr(0, a.size() - 1) != b.substr(0, b.size() - 1) ||
          b.back() != a.back() + 1)
        return false;
    }
    return true;
  };
  if (numbered_run()) return stems.front() + " bis " + stems.back();
  return german_list(stems);
}

}  // namespace

std::string german_list(const std::vector<std::string>& names) {
  std::string out;
  for (size_t i = 0; i < names.size(); ++i) {
    // With two names the second is already the last, so " und " follows directly and no comma
    // appears.
    if (i > 0) out += i + 1 == names.size() ? " und " : ", ";
    out += names[i];
  }
  return out;
}

void centred_box(Runtime& rt, const std::vector<std::string>& body) {
  // The 2 stands for the top and bottom border. Each say() but the last moves row on, so after the
  // loop it is the row of the bottom border, which the cursor shares.
  int row = (kRows - static_cast<int>(body.size()) - 2) / 2;
  rt.screen.say(row++, kLeft, std::string_view(box_top(kWidth - 2)));
  for (const std::string& l : body)
    rt.screen.say(row++, kLeft,
                  std::string_view(box_side(" " + text::pad(l, kNoticeText), kWidth - 2)));
  rt.screen.say(row, kLeft, std::string_view(box_bottom(kWidth - 2)));
  rt.screen.set_cursor(row, kLeft + kWidth - 1);
}

void notice_box(Runtime& rt, const std::vector<std::string>& lines) {
  // A copy of the whole page, taken with cursor and colours before anything is drawn, because
  // centred_box overwrites all three.
  const Page kept = rt.screen.page(0);
  const int kept_row = rt.screen.row(), kept_col = rt.screen.col();
  const Colors kept_colors = rt.screen.colors();
  std::vector<std::string> body = {""};
  for (const std::string& l : lines)
    for (const std::string& w : text::wrap(l, kNoticeText)) body.push_back(w);
  body.push_back("");
  body.push_back("Weiter mit beliebiger Taste.");
  body.push_back("");
  if (body.size() > 21) body.resize(21);

  // the start-up tells before the colour variables exist
  rt.screen.set_color(rt.vars.exists(var::FARBE1) ? rt.vars.text(var::FARBE1) : std::string("13"));
  centred_box(rt, body);
  // The earlier console state is remembered rather than assumed, so a caller that runs with the
  // console off gets it back off.
  const bool console = rt.out.console();
  rt.out.set_console(false);
  rt.keyboard.wait();
  rt.out.set_console(console);

  // The page is assigned as a whole, not drawn through say(), which is why touch() follows.
  // Colours and cursor come back last.
  rt.screen.page(0) = kept;
  rt.screen.touch();
  rt.screen.set_colors(kept_colors);
  rt.screen.set_cursor(kept_row, kept_col);
}

// Sorts the files by fault into at most three sentences, in the fixed order below, then adds a
// blank line and a closing sentence. Two missing files and one stale file give four lines:
// "fehlten", "passte", the blank and the closing sentence.
std::vector<std::string> rebuilt_notice_lines(const std::vector<RebuiltIndex>& files,
                                              const std::string& table) {
  std::vector<std::string> out;
  const IndexFault order[] = {IndexFault::Missing, IndexFault::Damaged, IndexFault::Stale};
  for (IndexFault fault : order) {
    std::vector<std::string> these;
    for (const RebuiltIndex& r : files)
      if (r.fault == fault) these.push_back(r.file);
    // A fault that no file has gets no sentence.
    if (these.empty()) continue;
    const bool one = these.size() == 1;
    std::string s = std::string(one ? "Die Indexdatei " : "Die Indexdateien ") + names(these);
    switch (fault) {
      case IndexFault::Missing:
        s += one ? " fehlte." : " fehlten.";
        break;
      case IndexFault::Damaged:
        s += one ? " war beschädigt."_cp : " waren beschädigt."_cp;
        break;
      case IndexFault::Stale:
        // Who changed it is not known: an import stopped before its end
        // leaves the same as another program.
        s += std::string(one ? " passte" : " passten") + " nicht mehr zur Tabelle " + table +
             std::string(": sie wurde geändert oder kopiert, ohne dass "_cp) +
             (one ? "die Indexdatei folgte" : "die Indexdateien folgten") +
             " (etwa durch einen abgebrochenen Import oder ein anderes Programm).";
        break;
    }
    out.push_back(s);
  }
  out.push_back("");
  // Singular or plural goes by all files together, not by one group: one missing and one damaged
  // file each get a singular sentence above, but "Sie wurden" here.
  out.push_back(
      std::string(files.size() == 1 ? "Sie wurde" : "Sie wurden") +
      std::string(" aus der Tabelle neu aufgebaut; die Adressen selbst sind unverändert."_cp));
  return out;
}

void tell_rebuilt(Runtime& rt) {
  // The hold is checked before the faults are taken from the table layer, so that they stay there
  // for the first call after the hold has ended.
  if (rt.rebuilt_notice_holds > 0) return;
  const std::vector<RebuiltIndex> files = rt.tables.take_rebuilt_faults();
  if (files.empty()) return;
  // Named after the table of the current work area, for example alias M01 gives "M01.DBF"; empty
  // when no table is open.
  const std::string table = rt.tables.is_open() ? rt.tables.alias() + ".DBF" : std::string();
  notice_box(rt, rebuilt_notice_lines(files, table));
}

// A count rather than a flag, so holds may nest: with two alive, the end of the inner one leaves 1
// and tell_rebuilt stays quiet. The end of a hold shows nothing by itself; tell_rebuilt must be
// called afterwards.
RebuiltNoticeHold::RebuiltNoticeHold(Runtime& rt) : rt_(rt) { ++rt_.rebuilt_notice_holds; }
RebuiltNoticeHold::~RebuiltNoticeHold() { --rt_.rebuilt_notice_holds; }

std::string tables_in_use(const TablesInUse& e) {
  return "KONTAKTWART arbeitet bereits mit den Tabellen in " + e.dir().string();
}

}  // namespace kw
