/*
 * Builds an in-memory demo table of four fields whose record values all follow from the record
 * number, so the same count gives the same table again.
 */
#include "ovrixsim/demo_table.h"

#include <string>

namespace ovrixsim {

tables_testing::GenTable demoTable(int records) {
    tables_testing::GenTable t;
    t.kind = tables::HeaderKind::HE93;
    t.name = "PLST  ";
    t.fields = {{"ARNU", tables::INTEGER, 6, true, true, false, tables::fromInt64(1), tables::fromInt64(999999)},
                {"NAME", tables::STRING, 24},
                {"PREI", tables::GELD, 7, true, false, false, tables::fromInt64(0), tables::fromInt64(9999999)},
                {"DATU", tables::DATUM, 0}};
    // Record 15000 gets PREI 105000 % 100000 = 5000; a count of zero or less leaves the table
    // empty.
    for (int n = 1; n <= records; ++n) {
        t.records.push_back({{std::int64_t{n}, "Article " + std::to_string(n), std::int64_t{n * 7 % 100000},
                              std::int64_t{1'700'000'000 + n}}});
    }
    return t;
}

}  // namespace ovrixsim
