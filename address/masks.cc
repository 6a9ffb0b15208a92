// The five address pages: their lines, titles, field slots and control
// values, and the procedures that draw, set up, show and edit them.
#include "address/masks.h"

#include <array>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "address/description.h"
#include "address/salutation.h"
#include "names/names.h"
#include "runtime/text/text.h"

namespace kw {
using namespace kw::literals;

namespace {

struct Page {
  std::string_view title;
  int x, y;  // corner: row, column
  // Lines 2 to 9; lines 0, 1 and 10 are the same on every page.
  std::array<std::string_view, 8> lines;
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
        "║ Ort       [                              ] ║"_cp}},
      {"P E R S Ö N L I C H E   D A T E N"_cp,
       10,
       10,
       {kBlank, "║ Adressart  [   ]                           ║"_cp,
        "║ Geb.-Dat.  [  .  .  ]                      ║"_cp,
        "║ Geschlecht [ ]    (1 = weibl.  2 = männl.  ║"_cp,
        "║                    3 = Firma)              ║"_cp,
        "║ AlphKey1 [          ] AlphKey2 [          ]║"_cp,
        "║ NumKey1  [      .  ]  NumKey2  [      .  ] ║"_cp,
        "║ DatumKey1 [  .  .  ]  DatumKey2 [  .  .  ] ║"_cp}},
      {"T E L E F O N / T E L E X",
       8,
       8,
       {kBlank, "║ Telefon1  [                              ] ║"_cp,
        "║ Ansprech  [                              ] ║"_cp,
        "║ Telefon2  [                              ] ║"_cp,
        "║ Ansprech  [                              ] ║"_cp,
        "║ Telex     [                              ] ║"_cp,
        "║ Datex-P   [                              ] ║"_cp,
        "║ Mailboxkz.[                              ] ║"_cp}},
      {"N O T I Z E N", 6, 6, {kBlank, kNote, kNote, kNote, kNote, kNote, kNote, kNote}},
      {"O P T I O N E N",
       4,
       4,
       {kBlank, "║      Adresse an Sonderdatei übergeben      ║"_cp,
        "║      Adresse an Textverarbeitung           ║"_cp, kBlank, kBlank, kBlank, kBlank,
        kBlank}},
  }};
  return pages[static_cast<size_t>(n - 1)];
}

// The slots of page n (the fields it shows and edits), from the module's
// description.
const std::vector<MaskSlot>& slots_of(int n) {
  return address::description().masks.at(static_cast<size_t>(n - 1)).slots;
}

// MSK of page n.
void draw(Runtime& rt, int n) {
  const Page& p = page(n);
  rt.vars.set(var::MASKBEZ, p.title);
  rt.vars.set(var::X, p.x);
  rt.vars.set(var::Y, p.y);
  const int x = rt.vars.whole(var::X), y = rt.vars.whole(var::Y);
  // the eleven lines; the blank interior covers the pages behind
  rt.out.say(x, y, kTop);
  rt.out.say(x + 1, y, kBlank);
  for (int k = 2; k <= 9; ++k) rt.out.say(x + k, y, p.lines[static_cast<size_t>(k - 2)]);
  rt.out.say(x + 10, y, kBottom);
  rt.screen.set_color(rt.vars.text(var::FARBE6));
  rt.out.say(x + 1, y + 2, std::string_view(rt.vars.text(var::MASKBEZ)));
  rt.screen.set_color(rt.vars.text(var::FARBE5));
}

// SAY of page n: every slot's field in the current colour.
void show(Runtime& rt, int n) {
  const int x = rt.vars.whole(var::X), y = rt.vars.whole(var::Y);
  for (const MaskSlot& s : slots_of(n)) rt.out.say(x + s.row, y + s.col, rt.tables.get(s.field));
}

// The place of a field's slot among those of page n.
size_t slot_of(int n, std::string_view field) {
  const auto& slots = slots_of(n);
  for (size_t i = 0; i < slots.size(); ++i)
    if (slots[i].field == field) return i;
  throw std::logic_error("page " + std::to_string(n) + " has no slot " + std::string(field));
}

// A field in its slot of page n, in the current colour.
void show_slot(Runtime& rt, int n, std::string_view field) {
  const int x = rt.vars.whole(var::X), y = rt.vars.whole(var::Y);
  const MaskSlot& s = slots_of(n)[slot_of(n, field)];
  rt.out.say(x + s.row, y + s.col, rt.tables.get(s.field));
}

// One input field per slot of page n, from..to (indexes into the slots).
void fields(Runtime& rt, int n, size_t from, size_t to) {
  const int x = rt.vars.whole(var::X), y = rt.vars.whole(var::Y);
  const auto& slots = slots_of(n);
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
  fields(rt, n, 0, slots_of(n).size());
  edit(rt);
}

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
  // with the search keys: their fields, entry fields and overview layouts
  shell::publish_mask(rt, address::description(), 1);
}
void M0102INT(Runtime& rt) {
  Frame frame(rt.vars);
  shell::publish_mask(rt, address::description(), 2);
}
void M0103INT(Runtime& rt) {
  Frame frame(rt.vars);
  shell::publish_mask(rt, address::description(), 3);
}
void M0104INT(Runtime& rt) {
  Frame frame(rt.vars);
  shell::publish_mask(rt, address::description(), 4);
}
void M0105INT(Runtime& rt) {
  Frame frame(rt.vars);
  shell::publish_mask(rt, address::description(), 5);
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
  // The groups of page 1 in the order of its slots: number and address
  // kind, the name, the salutation key, the address.
  const size_t name = slot_of(1, "NAME1"), key = slot_of(1, "ANRFLAG");
  const size_t address = slot_of(1, "STRASSE");
  // number and address kind are shown, not edited
  show_slot(rt, 1, "IDNR");
  show_slot(rt, 1, "ADRART");
  // the name; however an edit ends, the next group follows
  fields(rt, 1, name, key);
  edit(rt);
  // the salutation key with its table beside it
  ANREDH(rt);
  fields(rt, 1, key, key + 1);
  edit(rt);
  // the salutation texts; the saved screen comes back with the old key
  ANREDE(rt);
  // so the new key is written again
  show_slot(rt, 1, "ANRFLAG");
  // the address group
  fields(rt, 1, address, slots_of(1).size());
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
