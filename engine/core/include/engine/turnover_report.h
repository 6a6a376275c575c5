#pragma once
// Turnover reports: a list request for a turnover record walks over the
// departments, vendors, article groups, articles, hours or numbers of that
// record, reads each total and writes one row per total, as CSV text (output
// modes 1 and 4), HTML rows (3) or fixed-width VL2 lines (2). The journal
// lists 911 and 914 go to the ticket journal.
#include <array>
#include <cstdint>
#include <string>

#include "records/telegram.h"

namespace engine {

struct Engine;

// The vendor names 0 to 200, refilled by every list read of record 204.
struct VendorName {
    bool present = false;
    std::uint8_t number = 0;
    std::string name;  // up to 20 characters
};
using VendorNameTable = std::array<VendorName, 201>;

struct TurnoverReportState {
    VendorNameTable vendors;
    int outputMode = 1;
    int rowCounter = 0;  // alternates the HTML colours of the article rows
};

// Runs the writer of the record ID (401, 404, 405, 406, 408, 409, 410, 411,
// 416) or the journal (911, 914) into `answer`; any other ID leaves the
// answer as it was and gives 0. `department` is not used.
std::int32_t TurnoverReport(Engine& e, int flag, int outputMode, int ken, int department, std::string& answer);
// The VL2 line of a summed turnover record, replacing `line`; IDs without
// a line format of their own give the line head alone.
int TurnoverToVl2Line(Engine& e, int mode, const records::Telegram& record, std::string& line);

}  // namespace engine
