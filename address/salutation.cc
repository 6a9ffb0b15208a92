// The salutation chooser: key table, derived texts, individual window.
#include "address/salutation.h"

#include <array>
#include <string>
#include <string_view>

#include "names/names.h"
#include "runtime/text/text.h"
#include "screen/windows.h"

namespace kw {
using namespace kw::literals;

namespace {

constexpr std::array<std::string_view, 14> kKeyTable = {
    "╔═══════════════════════════════════════════╗"_cp,
    "║       A N R E D E S C H L Ü S S E L       ║"_cp,
    "║ X = Individuell                           ║"_cp,
    "║ 0 = Sehr geehrter Herr                    ║"_cp,
    "║ 1 = Sehr geehrte Frau                     ║"_cp,
    "║ 2 = Sehr geehrtes Fräulein                ║"_cp,
    "║ 3 = Sehr geehrte Frau, Sehr geehrter Herr ║"_cp,
    "║ 4 = Sehr geehrte Damen und Herren         ║"_cp,
    "║ 5 = Sehr geehrte Familie                  ║"_cp,
    "║ 6 = Lieber Herr                           ║"_cp,
    "║ 7 = Liebe Frau                            ║"_cp,
    "║ 8 = Liebes Fräulein                       ║"_cp,
    "║ 9 = Liebe Familie                         ║"_cp,
    "╚═══════════════════════════════════════════╝"_cp,
};

constexpr std::array<std::string_view, 5> kWindow = {
    "┌─────────────────────────────────────────────────────────────┐"_cp,
    "│ANREDE 1 :                                                   │"_cp,
    "│ANREDE 2 :                                                   │"_cp,
    "│ANREDE 3 :                                                   │"_cp,
    "└─────────────────────────────────────────────────────────────┘"_cp,
};

// One key's texts: ANREDE1, and ANREDE2 and ANREDE3 as the words before the
// surname ("" for a line without it; a line without words stays blank).
struct Standard {
  std::string_view anrede1;
  std::string_view before2;  // "" with fixed2: the whole line is fixed2
  std::string_view fixed2;
  std::string_view before3;  // "": ANREDE3 is blank
};
constexpr std::array<Standard, 10> kStandard = {{
    {"Herrn", "Sehr geehrter Herr ", "", ""},
    {"Frau", "Sehr geehrte Frau ", "", ""},
    {"Fräulein"_cp, "Sehr geehrtes Fräulein "_cp, "", ""},
    {"Herrn und Frau", "Sehr geehrte Frau ", "", "Sehr geehrter Herr "},
    {"Firma", "", "Sehr geehrte Damen und Herren,", ""},
    {"Familie", "Sehr geehrte Familie ", "", ""},
    {"Herrn", "Lieber Herr ", "", ""},
    {"Frau", "Liebe Frau ", "", ""},
    {"Fräulein"_cp, "Liebes Fräulein "_cp, "", ""},
    {"Familie", "Liebe Familie ", "", ""},
}};

}  // namespace

std::optional<Salutation> standard_salutation(std::string_view key, std::string_view name1) {
  if (key.size() != 1 || key[0] < '0' || key[0] > '9') return std::nullopt;
  const Standard& s = kStandard[static_cast<size_t>(key[0] - '0')];
  const std::string n = text::trim_right(name1);
  Salutation out;
  out.anrede1 = std::string(s.anrede1);
  out.anrede2 = s.fixed2.empty() ? std::string(s.before2) + n + "," : std::string(s.fixed2);
  out.anrede3 = s.before3.empty() ? " " : std::string(s.before3) + n + ",";
  return out;
}

void ANREDH(Runtime& rt) {
  Frame frame(rt.vars);
  // the screen to come back to
  SAVESCR3(rt);
  for (size_t i = 0; i < kKeyTable.size(); ++i)
    rt.out.say(1 + static_cast<int>(i), 35, kKeyTable[i]);
}

void ANREDE(Runtime& rt) {
  Frame frame(rt.vars);
  const std::string key = rt.tables.get("ANRFLAG").text();
  if (key == "X" || key == "x") {
    // texts of one's own
    ANREDED(rt);
  } else if (auto s = standard_salutation(key, rt.tables.get("NAME1").text())) {
    // a standard salutation; each write is left out at end-of-table
    rt.tables.replace("ANREDE1", Value(s->anrede1));
    rt.tables.replace("ANREDE2", Value(s->anrede2));
    rt.tables.replace("ANREDE3", Value(s->anrede3));
  }
  // any other key keeps the texts; in every case the screen comes back
  RESTSCR3(rt);
}

void ANREDED(Runtime& rt) {
  Frame frame(rt.vars);
  rt.screen.set_color(rt.vars.text(var::FARBE5));
  for (size_t i = 0; i < kWindow.size(); ++i) rt.out.say(8 + static_cast<int>(i), 9, kWindow[i]);
  // the three lines, edited in place
  rt.screen.set_color(rt.vars.text(var::FARBE6));
  rt.get_field(9, 20, "ANREDE1");
  rt.get_field(10, 20, "ANREDE2");
  rt.get_field(11, 20, "ANREDE3");
  rt.form.read();
  rt.form.clear();
}

}  // namespace kw
