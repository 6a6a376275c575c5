#pragma once
// VL2 lines in and out of the engine: the records codec with the engine's
// configuration, and the lines shown in the log at log level 2.
#include <string>

#include "records/telegram.h"

namespace engine {

struct Engine;

// records::StmVl2ToBin; at log level 2 the line first goes to the log
// ("CmdIn : ", id 20002).
int vl2LineToTelegram(Engine& e, std::string& line, records::Telegram& t);
// records::StmBinToVl2; at log level 2 the line goes to the log
// ("RspOut: ", id 20003).
int telegramToVl2Line(Engine& e, std::string& line, const records::Telegram& t);

}  // namespace engine
