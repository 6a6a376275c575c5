#pragma once
// The telegram runner: one request Telegram, built from a VL2 line, is run
// by the routine its record-ID range names (reads, lists, writes, turnover,
// journal, controls), which puts its answer into the caller's text.
#include <cstdint>
#include <string>

#include "records/telegram.h"

namespace engine {

struct Engine;

// Output modes of the readers.
inline constexpr int kOutCsv = 1;
inline constexpr int kOutVl2 = 2;
inline constexpr int kOutHtml = 3;
inline constexpr int kOutSql = 4;

// The control word of a list request.
inline constexpr std::uint16_t kListSteu = 7;
// The result of the runner when no routine ran (nobody reads it).
inline constexpr std::int32_t kNothingRan = -1;

std::int32_t kQVelaXCmd(Engine& e, std::int32_t ken, std::int32_t outputMode, records::Telegram& request,
                        std::string& answer);
// Turnover records 400 to 499 outside list mode: the summed record as a VL2
// line; -1 (answer unchanged) for a control word other than 2 to 6.
std::int32_t TurnoverIdCmd(Engine& e, records::Telegram& request, std::string& answer);
// Control records 600 to 699 and 800 to 899: written to the selected devices,
// the answer's VL2 line (or the request's with flag byte 1) appended.
std::int32_t ControlIdCmd(Engine& e, records::Telegram& request, std::string& answer);
// Record 2 to one device, which restarts; the connections are closed and
// opened again after the restart wait.
std::int32_t SendPrimaryConfig(Engine& e, std::int32_t ken, std::int32_t outputMode, std::uint8_t device,
                               records::Telegram& request, std::string& answer);
// Whether a clone line of the record ID keeps its own department: the
// records whose write layouts admit departments from 1 only, kept per
// department on every scale (a department's articles with their additional
// data and extra texts, article groups, tares, fixed and picture keys), and
// the head and running texts and barcodes, which a scale keeps per
// department too. Every other line is written to its target's first
// department.
bool keepsLineDepartment(std::int32_t ken);
// One base-data line of a clone file for its device, read or written.
std::int32_t DepartmentFill(Engine& e, std::int32_t ken, std::int32_t outputMode, std::uint8_t device,
                            records::Telegram& request, std::string& answer);

}  // namespace engine
