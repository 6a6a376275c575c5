#pragma once
// A fresh run for the conversion tests: scale field lists made from short
// descriptions, and the run's debug lines read back.
#include <initializer_list>
#include <ostream>
#include <string>

#include "ovrix_run/trace.h"
#include "ovrix_run_testing/run_fixture.h"
#include "platform/file.h"
#include "tables/field_list.h"
#include "tables/table_format.h"
#include "tables_testing/table_gen.h"

namespace convert_testing {

// Cases show by their names in test listings.
template <typename T>
requires requires(const T& t) { t.name; }
void PrintTo(const T& c, std::ostream* os) { *os << c.name; }

// A field of the scale field list, as the table generator describes one.
using Row = tables_testing::GenField;
inline tables::tbl_field field(const Row& r) { return tables_testing::descriptorOf(r); }

class ConvertFixture : public ovrix_testing::RunFixture {
protected:
    ConvertFixture() {
        run.trace.testMode = 9;
        ovrix::openTraceFile(run, ovrix::TraceFileKind::Debug, file("debug.log"));
    }

    // The scale field list of the telegram state.
    void scaleFields(std::initializer_list<Row> rows) {
        run.tel._Q_Feldanz = static_cast<std::uint16_t>(rows.size());
        std::size_t i = 0;
        for (const Row& r : rows) run.tel.attributes[i++] = field(r);
    }
    // What the run's trace print wrote so far (text mode: LF).
    std::string debugText() {
        run.trace.debug.flush();
        return platform::fromDiskText(read("debug.log"));
    }
};

}  // namespace convert_testing
