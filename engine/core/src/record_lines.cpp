/*
 * Converts between text lines and telegrams with the record options of the engine's configuration.
 * At log level 2 exactly, not above it, the line is also logged, after passing through
 * loggableText.
 */
#include "engine/record_lines.h"

#include "engine/engine.h"
#include "engine/engine_log.h"
#include "records/secret_mask.h"
#include "records/vl2_codec.h"

namespace engine {
namespace {

// The lines of this level show what a caller sent and got, never a secret.
constexpr std::uint8_t kLineLogLevel = 2;

void logLine(Engine& e, std::int32_t id, const char* module, const char* prefix, const std::string& line) {
    writeLog(e, id, module, prefix + records::loggableText(line));
}

}  // namespace

int vl2LineToTelegram(Engine& e, std::string& line, records::Telegram& t) {
    const EngineConfig& c = e.config;
    if (c.log_level == kLineLogLevel) logLine(e, 20002, "kq_tools:StmVl2ToBin", "CmdIn : ", line);
    return records::StmVl2ToBin(line, t, recordOptions(c));
}

int telegramToVl2Line(Engine& e, std::string& line, const records::Telegram& t) {
    const EngineConfig& c = e.config;
    std::string text;
    const int length = records::StmBinToVl2(text, t, recordOptions(c));
    // A negative length is passed on before anything is logged or stored, so the caller's line
    // keeps its old content.
    if (length < 0) return length;
    if (c.log_level == kLineLogLevel) logLine(e, 20003, "kq_tools:StmBinToVl2", "RspOut: ", text);
    line = std::move(text);
    return length;
}

}  // namespace engine
