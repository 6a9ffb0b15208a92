// What a module is, described once: its table and prefix, its index files
// with their keys, its masks with their slots and control values, its
// search keys and overview layouts, and the fields it copies into the
// selection table. A module gives one such value (the address module's
// lives in address/); the start-up hands it to the shell (use_module), and
// publish_module / publish_mask put it into the variables the shell's
// procedures read, so those read as before: MOD, FILE, SELBER, HIERNEU,
// SUCHIDn, UEBn, the mask parameters.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "runtime/runtime.h"

namespace kw {

// A field's place on a mask, relative to the mask's corner (X, Y); a date
// field names what kind of date it holds.
struct MaskSlot {
  std::string_view field;
  int row, col;
  DateKind date_kind = DateKind::General;
};

// One mask: its slots in the order it shows and edits them, and the
// control values its INT procedure sets for the maintenance submenu.
struct MaskDescription {
  std::vector<MaskSlot> slots;
  std::string_view type;  // MASKTYP: "N" a record's page, "S" a page of actions (Enter: STR)
  bool page_lock;         // BLATTSPERR "1": no paging to the next record
  bool update_lock;       // UPDSPERR "1": F4 does not edit
  bool delete_lock;       // DELSPERR "1": F5 does not delete
  bool own_table;         // sets FILE, DATNR and SELBER to the module's again
  bool remembers_key;     // sets PARAM, the remembered key's number
};

// An index file of the module's table and the field it is keyed on.
struct IndexDescription {
  std::string_view file;  // "M011"
  std::string_view field;
};

// Search key n: its entry field on mask 1, the fields shown in the overview
// (two-digit field numbers, "01;02;17;06;") and the overview's heading.
// Search key n searches field n through index file n.
struct SearchKeyDescription {
  int row, col;
  std::string_view columns;
  std::string_view heading;
};

struct ModuleDescription {
  std::string_view prefix;  // MOD: the start of every procedure name, "m01"
  std::string_view file;    // FILE: the table, its index files FILE + n, its counter FILE + "END"
  int work_area;            // SELBER
  std::string_view data_number;           // DATNR: the counters "ENDE" + DATNR, "LOESCH" + DATNR
  std::string_view remembered;            // PARAM: the remembered key is "PARAM" + PARAM
  std::string_view branch;                // PZWEIG while the module runs (19 characters)
  bool own_new;                           // EIGNEU: the module's NEU procedure makes new records
  std::vector<FieldInfo> fields;          // the table's record layout, in file order
  std::vector<IndexDescription> indexes;  // in the order of the search keys
  std::vector<MaskDescription> masks;     // mask 1 first
  std::vector<SearchKeyDescription> search_keys;
  std::string_view new_masks;   // HIERNEU: the masks a new record is filled in on, "01;02;"
  int first_mask, last_mask;    // VORMASK, NACHMASK: where paging through the masks stops
  std::string_view done_masks;  // FERTMASK
  std::string_view selection;   // the selection table the options page and the search fill
  std::vector<std::string_view> selection_fields;  // the fields copied there, in that order

  // The table's name as its file is named ("M01" for M01.DBF).
  std::string table() const;
  // The index files, for Tables::set_index: number index first.
  std::vector<std::string> index_files() const;
  // The field's layout, or nullptr when the table has no field of that name.
  const FieldInfo* field(std::string_view name) const;
};

namespace shell {

// The module the shell serves from now on (the program has one). The value
// must outlive every use; a module gives a static one.
void use_module(const ModuleDescription& m);
// The module handed over by use_module; std::logic_error before that.
const ModuleDescription& module();

// Tells the table layer the key of each index file, so that a missing or
// unusable one is rebuilt on the right field.
void declare_indexes(Tables& tables, const ModuleDescription& m);

// The module's values as its entry sets them: PZWEIG, MOD, FILE, EIGNEU,
// MASKZAHL, INDANZ (assigned, as existing variables are).
void publish_module(Runtime& rt, const ModuleDescription& m);
// The control values of mask n (1 ..) as its INT sets them: MASKTYP,
// BLATTSPERR, UPDSPERR, DELSPERR, NACHMASK, VORMASK, FERTMASK, and FILE,
// DATNR, SELBER, PARAM as the mask says; on mask 1 also KEYANZ, INDANZ,
// HIERNEU and SUCHIDn, Xn, Yn, UEBn, UEBUEBn of every search key.
void publish_mask(Runtime& rt, const ModuleDescription& m, int n);

}  // namespace shell
}  // namespace kw
