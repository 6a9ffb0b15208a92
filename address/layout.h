// Record layouts of the address table M01.DBF and the selection table
// AUSWERT.DBF, as delivered, read from the module's description. The
// program itself never creates a table; the data tool, the tests and the
// benchmarks build files from these.
#pragma once

#include <string>
#include <vector>

#include "runtime/table/tables.h"

namespace kw::address {

// The 34 fields of M01.DBF in file order.
const std::vector<FieldInfo>& m01_fields();
// The 19 fields of AUSWERT.DBF, each as in M01.DBF.
const std::vector<FieldInfo>& auswert_fields();

// Tells the table layer the key of each of the seven index files, so that a
// missing or unusable one is rebuilt on the right field.
void declare_m01_indexes(Tables& tables);

// Tells the table layer the fields M01.DBF and AUSWERT.DBF must have, so
// that a table of another layout is refused before anything is written.
void declare_layouts(Tables& tables);

// The names of the seven index files, for set_index.
std::vector<std::string> m01_index_files();

}  // namespace kw::address
