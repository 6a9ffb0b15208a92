// Record layouts of the address table M01.DBF and the selection table
// AUSWERT.DBF, as delivered. The program itself never creates a table; the
// data tool, the tests and the benchmarks build files from these.
#pragma once

#include <vector>

#include "runtime/table/tables.h"

namespace kw::address {

// The 34 fields of M01.DBF in file order.
const std::vector<FieldInfo>& m01_fields();
// The 19 fields of AUSWERT.DBF, each as in M01.DBF.
const std::vector<FieldInfo>& auswert_fields();

}  // namespace kw::address
