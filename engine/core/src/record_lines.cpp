#include "engine/record_lines.h"

#include "engine/engine_config.h"
#include "engine/engine_log.h"
#include "records/secret_mask.h"
#include "records/vl2_codec.h"

namespace engine {
namespace {

// The lines of this level show what a caller sent and got, never a secret.
constexpr std::uint8_t kLineLogLevel = 2;

void logLine(std::int32_t id, const char* module, const char* prefix, const std::string& line) {
    writeLog(id, module, prefix + records::loggableText(line));
}

}  // namespace

int vl2LineToTelegram(std::string& line, records::Telegram& t) {
    const EngineConfig& c = config();
    if (c.log_level == kLineLogLevel) logLine(20002, "kq_tools:StmVl2ToBin", "CmdIn : ", line);
    return records::StmVl2ToBin(line, t, recordOptions(c));
}

int telegramToVl2Line(std::string& line, const records::Telegram& t) {
    const EngineConfig& c = config();
    std::string text;
    const int length = records::StmBinToVl2(text, t, recordOptions(c));
    if (length < 0) return length;
    if (c.log_level == kLineLogLevel) logLine(20003, "kq_tools:StmBinToVl2", "RspOut: ", text);
    line = std::move(text);
    return length;
}

}  // namespace engine
