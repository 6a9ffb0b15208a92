/*
 * Answers questions about a module's description and copies its values into the runtime variables.
 * A single pointer holds the description being served, so it has to be set before it is read.
 * Publishing works on two levels: values of the whole module, then those of one mask, with mask 1
 * also carrying the search keys.
 */
#include "shell/description.h"

#include <stdexcept>

#include "names/names.h"
#include "runtime/text/text.h"

namespace kw {

std::string ModuleDescription::table() const { return text::upper(file); }

std::vector<std::string> ModuleDescription::index_files() const {
  std::vector<std::string> out;
  for (const IndexDescription& ix : indexes) out.emplace_back(ix.file);
  return out;
}

// Only the requested name is upper-cased, so a layout name containing small letters would never
// match. The result points into the fields vector.
const FieldInfo* ModuleDescription::field(std::string_view name) const {
  const std::string u = text::upper(name);
  for (const FieldInfo& f : fields)
    if (f.name == u) return &f;
  return nullptr;
}

namespace shell {
namespace {
const ModuleDescription* served = nullptr;
}  // namespace

void use_module(const ModuleDescription& m) { served = &m; }

const ModuleDescription& module() {
  if (!served) throw std::logic_error("no module handed to the shell (shell::use_module)");
  return *served;
}

void declare_indexes(Tables& tables, const ModuleDescription& m) {
  for (const IndexDescription& ix : m.indexes) tables.declare_index(ix.file, ix.field);
}

void publish_module(Runtime& rt, const ModuleDescription& m) {
  auto& v = rt.vars;
  v.set(var::PZWEIG, m.branch);
  v.set(var::MOD, m.prefix);
  v.set(var::FILE, m.file);
  v.set(var::EIGNEU, m.own_new ? "1" : "0");
  v.set(var::MASKZAHL, static_cast<int>(m.masks.size()));
  v.set(var::INDANZ, static_cast<int>(m.indexes.size()));
}

void publish_mask(Runtime& rt, const ModuleDescription& m, int n) {
  // Masks count from 1: n = 1 reads masks[0]. For n = 0 the index wraps to a huge value and at()
  // throws before any variable is changed.
  const MaskDescription& mask = m.masks.at(static_cast<std::size_t>(n - 1));
  auto& v = rt.vars;
  v.set(var::MASKTYP, mask.type);
  v.set(var::BLATTSPERR, mask.page_lock ? "1" : "0");
  v.set(var::UPDSPERR, mask.update_lock ? "1" : "0");
  v.set(var::DELSPERR, mask.delete_lock ? "1" : "0");
  v.set(var::NACHMASK, m.last_mask);
  v.set(var::VORMASK, m.first_mask);
  v.set(var::FERTMASK, m.done_masks);
  // Without own_table these three variables keep their earlier values.
  if (mask.own_table) {
    v.set(var::FILE, m.file);
    v.set(var::DATNR, m.data_number);
    v.set(var::SELBER, std::to_string(m.work_area));
  }
  if (mask.remembers_key) v.set(var::PARAM, m.remembered);
  if (n != 1) return;
  v.set(var::KEYANZ, static_cast<int>(m.search_keys.size()));
  v.set(var::INDANZ, static_cast<int>(m.indexes.size()));
  v.set(var::HIERNEU, m.new_masks);
  for (std::size_t i = 0; i < m.search_keys.size(); ++i) {
    const SearchKeyDescription& k = m.search_keys[i];
    // The suffix is one above the index: search_keys[0] fills the entries for "1".
    const std::string d = std::to_string(i + 1);
    v.set(var::SUCHIDn[d], static_cast<int>(i + 1));  // search key n searches field n
    v.set(var::Xn[d], k.row);
    v.set(var::Yn[d], k.col);
    v.set(var::UEBn[d], k.columns);
    v.set(var::UEBUEBn[d], k.heading);
  }
}

}  // namespace shell
}  // namespace kw
