#pragma once
// The demo table of the simulator's program and the fetch benchmark: one
// record per article, with its number, name, price and a date, in a table
// file with an HE93 header.
#include "tables_testing/table_gen.h"

namespace ovrixsim {

tables_testing::GenTable demoTable(int records);

}  // namespace ovrixsim
