/*
 * Handlers for single engine commands: each gets the command text and leaves its answer in
 * e.response, except kelsoModeCmd, which leaves that text as it was. Handlers that set a mode cut
 * their value out with valueOf and pass it on as a number.
 */
#include "basic_commands.h"

#include <algorithm>
#include <string_view>
#include "engine/engine.h"

#include "engine/command.h"
#include "engine/dispatcher.h"
#include "engine/engine_config.h"
#include "engine/write_failures.h"
#include "platform/numconv.h"
#include "records/record_doc.h"

namespace engine {
namespace {

constexpr std::string_view kFncModeKeyword = "-FNCMODE=";
constexpr std::string_view kKelsoModeKeyword = "-KELSOMODE=";
constexpr std::string_view kDmsModeKeyword = "-VELAXDMS=";

// A handler reads its value at the keyword's length from the start of the
// command, wherever the keyword was found.
std::string_view valueOf(const std::string& command, std::string_view keyword) {
    // The min keeps substr from throwing on a command shorter than its keyword, which gives an
    // empty value. The view points into command and must not outlive it.
    return std::string_view(command).substr(std::min(keyword.size(), command.size()));
}

}  // namespace

void fncModeCmd(Engine& e, const std::string& command, int) {
    setFunctionMode(e, platform::atoi32(valueOf(command, kFncModeKeyword)));
    e.response.clear();
}

void versionCmd(Engine& e, const std::string&, int) { e.response = kVersionText; }

void testCmd(Engine& e, const std::string&, int) {
    const std::string n = platform::decimal(48);
    e.response = n + n + n + n;
}

void bugFixCmd(Engine& e, const std::string&, int) {
    std::string& answer = e.response;
    answer.clear();
    // The table ends at the first entry starting with '0'; no other bound stops the loop.
    for (int i = 0; bugFixEntry(i)[0] != '0'; ++i) {
        answer += bugFixEntry(i);
        answer += '\n';
    }
}

void dmsModeCmd(Engine& e, const std::string& command, int) {
    std::string_view value = valueOf(command, kDmsModeKeyword);
    // Callers that pass a whole line ("-VELAXDMS=!" CR LF) still ask.
    while (!value.empty() && (value.back() == '\r' || value.back() == '\n')) value.remove_suffix(1);
    const bool query = value == "?" || value == "!";
    // Numbers outside 0 to 1 are clamped: 5 sets 1, -2 sets 0.
    if (!query) setDmsMode(e, std::clamp(platform::atoi32(value), 0, 1));
    // Read back after the set, so the answer shows the mode in force.
    const bool active = getDmsMode(e) != 0;
    if (value == "!") {
        e.response = active ? "1" : "0";
    } else {
        e.response = e.failures.appendedTo(active ? "VelaXDms Mode = active" : "VelaXDms Mode = inactive");
    }
}

void getDmsModeCmd(Engine& e, const std::string&, int mode) { dmsModeCmd(e, std::string(kDmsModeKeyword) + "!", mode); }

void recordDocCmd(Engine& e, const std::string& command, int mode) {
    // RecordDocText runs before appendedTo, so write failures it notes in e.failures reach this
    // answer.
    e.response = e.failures.appendedTo(records::RecordDocText(mode, command, e.config.data_folder, &e.failures));
}

void kelsoModeCmd(Engine& e, const std::string& command) {
    const std::int32_t n = platform::atoi32(valueOf(command, kKelsoModeKeyword));
    setKelsoMode(e, n);
    e.kelsoModeValue = n;
}

}  // namespace engine
