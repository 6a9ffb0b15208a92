// The five address pages: their lines, titles, field slots and control
// values, and the procedures that draw, set up, show and edit them.
#include "address/masks.h"

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "address/salutation.h"
#include "runtime/text/text.h"

namespace kw {
using namespace kw::literals;

namespace {

// A field's slot, relative to the page corner (X, Y); a date field names
// what kind of date it holds.
struct Slot {
  std::string_view field;
  int row, col;
  DateKind date_kind = DateKind::General;
};

struct Page {
  std::string_view title;
  int x, y;  // corner: row, column
  // Lines 2 to 9; lines 0, 1 and 10 are the same on every page.
  std::array<std::string_view, 8> lines;
  // In the order the page shows and edits them.
  std::vector<Slot> slots;
};

constexpr std::string_view kTop = "╔════════════════════════════════════════════╗"_cp;
constexpr std::string_view kBlank = "║                                            ║"_cp;
constexpr std::string_view kBottom = "╚════════════════════════════════════════════╝"_cp;
constexpr std::string_view kNote = "║ [                                        ] ║"_cp;

const Page& page(int n) {
  static const std::array<Page, 5> pages = {{
      {"A N S C H R I F T",
       12,
       12,
       {"║ IDNR      [      ]         Adressart [   ] ║"_cp, kBlank,
        "║ Nachname  [                              ] ║"_cp,
        "║ Vorname   [                              ] ║"_cp,
        "║ Anrede    [ ]                              ║"_cp,
        "║ Strasse   [                              ] ║"_cp,
        "║ Lkz/Plz   [   -      ]                     ║"_cp,
        "║ Ort       [                              ] ║"_cp},
       {{"IDNR", 2, 13},
        {"ADRART", 2, 40},
        {"NAME1", 4, 13},
        {"NAME2", 5, 13},
        {"ANRFLAG", 6, 13},
        {"STRASSE", 7, 13},
        {"LKZ", 8, 13},
        {"PLZ", 8, 17},
        {"ORT", 9, 13}}},
      {"P E R S Ö N L I C H E   D A T E N"_cp,
       10,
       10,
       {kBlank, "║ Adressart  [   ]                           ║"_cp,
        "║ Geb.-Dat.  [  .  .  ]                      ║"_cp,
        "║ Geschlecht [ ]    (1 = weibl.  2 = männl.  ║"_cp,
        "║                    3 = Firma)              ║"_cp,
        "║ AlphKey1 [          ] AlphKey2 [          ]║"_cp,
        "║ NumKey1  [      .  ]  NumKey2  [      .  ] ║"_cp,
        "║ DatumKey1 [  .  .  ]  DatumKey2 [  .  .  ] ║"_cp},
       {{"ADRART", 3, 14},
        {"GEBDAT", 4, 14, DateKind::Birth},
        {"GESCHL", 5, 14},
        {"ALPHKEY1", 7, 12},
        {"ALPHKEY2", 7, 34},
        {"NUMKEY1", 8, 12},
        {"NUMKEY2", 8, 34},
        {"DATKEY1", 9, 13, DateKind::General},
        {"DATKEY2", 9, 35, DateKind::General}}},
      {"T E L E F O N / T E L E X",
       8,
       8,
       {kBlank, "║ Telefon1  [                              ] ║"_cp,
        "║ Ansprech  [                              ] ║"_cp,
        "║ Telefon2  [                              ] ║"_cp,
        "║ Ansprech  [                              ] ║"_cp,
        "║ Telex     [                              ] ║"_cp,
        "║ Datex-P   [                              ] ║"_cp,
        "║ Mailboxkz.[                              ] ║"_cp},
       {{"TEL1", 3, 13},
        {"AN1", 4, 13},
        {"TEL2", 5, 13},
        {"AN2", 6, 13},
        {"TELX", 7, 13},
        {"DATEXP", 8, 13},
        {"MAILKZ", 9, 13}}},
      {"N O T I Z E N",
       6,
       6,
       {kBlank, kNote, kNote, kNote, kNote, kNote, kNote, kNote},
       {{"NOTIZ1", 3, 3},
        {"NOTIZ2", 4, 3},
        {"NOTIZ3", 5, 3},
        {"NOTIZ4", 6, 3},
        {"NOTIZ5", 7, 3},
        {"NOTIZ6", 8, 3},
        {"NOTIZ7", 9, 3}}},
      {"O P T I O N E N",
       4,
       4,
       {kBlank, "║      Adresse an Sonderdatei übergeben      ║"_cp,
        "║      Adresse an Textverarbeitung           ║"_cp, kBlank, kBlank, kBlank, kBlank,
        kBlank},
       {}},
  }};
  return pages[static_cast<size_t>(n - 1)];
}

int corner(Runtime& rt, std::string_view var) { return static_cast<int>(rt.vars.number(var)); }

// MSK of page n.
void draw(Runtime& rt, int n) {
  const Page& p = page(n);
  rt.vars.set("MASKBEZ", p.title);
  rt.vars.set("X", p.x);
  rt.vars.set("Y", p.y);
  const int x = corner(rt, "X"), y = corner(rt, "Y");
  // the eleven lines; the blank interior covers the pages behind
  rt.out.say(x, y, kTop);
  rt.out.say(x + 1, y, kBlank);
  for (int k = 2; k <= 9; ++k) rt.out.say(x + k, y, p.lines[static_cast<size_t>(k - 2)]);
  rt.out.say(x + 10, y, kBottom);
  rt.screen.set_color(rt.vars.text("FARBE6"));
  rt.out.say(x + 1, y + 2, std::string_view(rt.vars.text("MASKBEZ")));
  rt.screen.set_color(rt.vars.text("FARBE5"));
}

// SAY of page n: every slot's field in the current colour.
void show(Runtime& rt, int n) {
  const int x = corner(rt, "X"), y = corner(rt, "Y");
  for (const Slot& s : page(n).slots) rt.out.say(x + s.row, y + s.col, rt.tables.get(s.field));
}

// One input field per slot of page n, from..to (indexes into the slots).
void fields(Runtime& rt, int n, size_t from, size_t to) {
  const int x = corner(rt, "X"), y = corner(rt, "Y");
  const auto& slots = page(n).slots;
  for (size_t i = from; i < to && i < slots.size(); ++i)
    rt.get_field(x + slots[i].row, y + slots[i].col, slots[i].field, slots[i].date_kind);
}

// Form edit of the pending fields, then none pending.
void edit(Runtime& rt) {
  rt.form.read();
  rt.form.clear();
}

// GET of pages 2 to 4: all slots in one edit.
void edit_page(Runtime& rt, int n) {
  fields(rt, n, 0, page(n).slots.size());
  edit(rt);
}

// The control values of pages 1 to 5 that the shell reads.
void controls(Runtime& rt, int n) {
  auto& v = rt.vars;
  v.set("MASKTYP", n == 5 ? "S" : "N");
  v.set("BLATTSPERR", n == 1 ? "0" : "1");
  v.set("UPDSPERR", n == 5 ? "1" : "0");
  v.set("DELSPERR", n == 1 ? "0" : "1");
  v.set("NACHMASK", 5);
  v.set("VORMASK", 1);
  v.set("FERTMASK", "01");
  if (n <= 4) {
    v.set("FILE", "m01");
    v.set("DATNR", "1");
    v.set("SELBER", "1");
  }
  if (n <= 2) v.set("PARAM", "1");
}

// Search keys 1 to 7: their entry field on page 1, the overview columns
// (field numbers) and the overview heading.
struct SearchKey {
  int row, col;
  std::string_view columns;
  std::string_view heading;
};
constexpr std::array<SearchKey, 7> kSearchKeys = {{
    {14, 25, "01;02;17;06;",
     "IDNR   NACHNAME                       TELEFON                        PLZ"},
    {16, 25, "02;03;08;06;",
     "NACHNAME                       VORNAME                        ART PLZ"},
    {17, 25, "03;02;08;06;",
     "VORNAME                        NACHNAME                       ART PLZ"},
    {19, 25, "04;07;08;06;",
     "STRASSE                        ORT                            ART PLZ"},
    {20, 25, "05;06;07;02;", "LKZ PLZ    ORT                            NACHNAME"},
    {20, 29, "06;05;07;02;", "PLZ    LKZ ORT                            NACHNAME"},
    {21, 25, "07;05;06;02;", "ORT                            LKZ PLZ    NACHNAME"},
}};

}  // namespace

void M0101MSK(Runtime& rt) {
  Frame frame(rt.vars);
  draw(rt, 1);
}
void M0102MSK(Runtime& rt) {
  Frame frame(rt.vars);
  draw(rt, 2);
}
void M0103MSK(Runtime& rt) {
  Frame frame(rt.vars);
  draw(rt, 3);
}
void M0104MSK(Runtime& rt) {
  Frame frame(rt.vars);
  draw(rt, 4);
}
void M0105MSK(Runtime& rt) {
  Frame frame(rt.vars);
  draw(rt, 5);
}

void M0101INT(Runtime& rt) {
  Frame frame(rt.vars);
  controls(rt, 1);
  auto& v = rt.vars;
  v.set("KEYANZ", 7);
  v.set("INDANZ", 7);
  v.set("HIERNEU", "01;02;03;04;");
  for (int n = 1; n <= 7; ++n) {
    const SearchKey& k = kSearchKeys[static_cast<size_t>(n - 1)];
    const std::string d = std::to_string(n);
    v.set("SUCHID" + d, n);  // search key n searches field n
    v.set("X" + d, k.row);
    v.set("Y" + d, k.col);
    v.set("UEB" + d, k.columns);
    v.set("UEBUEB" + d, k.heading);
  }
}
void M0102INT(Runtime& rt) {
  Frame frame(rt.vars);
  controls(rt, 2);
}
void M0103INT(Runtime& rt) {
  Frame frame(rt.vars);
  controls(rt, 3);
}
void M0104INT(Runtime& rt) {
  Frame frame(rt.vars);
  controls(rt, 4);
}
void M0105INT(Runtime& rt) {
  Frame frame(rt.vars);
  controls(rt, 5);
}

void M0101SAY(Runtime& rt) {
  Frame frame(rt.vars);
  show(rt, 1);
}
void M0102SAY(Runtime& rt) {
  Frame frame(rt.vars);
  show(rt, 2);
}
void M0103SAY(Runtime& rt) {
  Frame frame(rt.vars);
  show(rt, 3);
}
void M0104SAY(Runtime& rt) {
  Frame frame(rt.vars);
  show(rt, 4);
}
void M0105SAY(Runtime& rt) { Frame frame(rt.vars); }

void M0101GET(Runtime& rt) {
  Frame frame(rt.vars);
  const int x = corner(rt, "X"), y = corner(rt, "Y");
  // Slots of page 1: 0 IDNR, 1 ADRART, 2 NAME1, 3 NAME2, 4 ANRFLAG,
  // 5 STRASSE, 6 LKZ, 7 PLZ, 8 ORT.
  // number and address kind are shown, not edited
  rt.out.say(x + 2, y + 13, rt.tables.get("IDNR"));
  rt.out.say(x + 2, y + 40, rt.tables.get("ADRART"));
  // the name; however an edit ends, the next group follows
  fields(rt, 1, 2, 4);
  edit(rt);
  // the salutation key with its table beside it
  ANREDH(rt);
  fields(rt, 1, 4, 5);
  edit(rt);
  // the salutation texts; the saved screen comes back with the old key
  ANREDE(rt);
  // so the new key is written again
  rt.out.say(x + 6, y + 13, rt.tables.get("ANRFLAG"));
  // the address group
  fields(rt, 1, 5, 9);
  edit(rt);
  M0101MTH(rt);
}
void M0102GET(Runtime& rt) {
  Frame frame(rt.vars);
  edit_page(rt, 2);
  M0102MTH(rt);
}
void M0103GET(Runtime& rt) {
  Frame frame(rt.vars);
  edit_page(rt, 3);
  M0103MTH(rt);
}
void M0104GET(Runtime& rt) {
  Frame frame(rt.vars);
  edit_page(rt, 4);
  M0104MTH(rt);
}

void M0101MTH(Runtime& rt) { Frame frame(rt.vars); }
void M0102MTH(Runtime& rt) { Frame frame(rt.vars); }
void M0103MTH(Runtime& rt) { Frame frame(rt.vars); }
void M0104MTH(Runtime& rt) { Frame frame(rt.vars); }

}  // namespace kw
