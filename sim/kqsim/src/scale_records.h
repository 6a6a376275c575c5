#pragma once
// The record kinds a scale answers by rules of their own, beside its plain
// store: turnover records, whose reads match more of the request than the
// merge key, the ticket journal, handed out line by line, and the records
// that describe the scale itself.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "kqsim/kqsim.h"
#include "records/merge_key.h"
#include "records/telegram.h"

namespace kqsim::detail {

// The request bytes besides the merge key that a turnover read must match
// (405: the weekday, 406: the turnover kind); empty for other IDs.
std::span<const std::uint8_t> turnoverSelector(std::uint16_t ken);
// Whether the record matches the request's selector bytes.
bool turnoverMatches(const Record& r, const records::Telegram& request);

// Record 200, the scale's network configuration, as its map entry holds it.
inline constexpr std::uint16_t kConfigurationKen = 200;
std::vector<std::uint8_t> configurationRecord(const MapEntry& e);
// Record 2, the primary configuration, taken on by the entry: departments,
// net mode, circles, program number and device type.
inline constexpr std::uint16_t kPrimaryConfigurationKen = 2;
void applyPrimaryConfiguration(MapEntry& e, std::span<const std::uint8_t> data);

// Whether two records of one ID carry the same selector bytes.
bool sameSelector(const Record& a, const Record& b);

struct Journal {
    std::vector<JournalLine> lines;
    int linesPerAnswer = 14;
    int answers = 0;  // journal answers given since the faults were last set
};

// Puts the lines in the order of date, receipt and line number.
void sortJournal(Journal& j);

// The answer to a journal request: the lines from the position the request
// names (day, receipt and line number), at most linesPerAnswer of them;
// none left gives the not-found status. A journal fault answers otherwise
// (JournalFault).
void answerJournal(Journal& j, JournalFault fault, const records::Telegram& request, records::Telegram& answer);

// The data of a description answer; false (answer "not found") when the
// scale has none.
bool answerDescription(const std::optional<records::ScaleDescription>& d, std::vector<std::uint8_t>& data);
// The data of a USB-version answer: the selector, then the text in its 25
// bytes from data byte 12; false for any other selector.
bool answerUsbVersion(const std::string& text, const records::Telegram& request, std::vector<std::uint8_t>& data);

}  // namespace kqsim::detail
