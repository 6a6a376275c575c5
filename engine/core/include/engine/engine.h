#pragma once
// The engine's state in one place: configuration, net map, scale link,
// request protocol, report channel, trace plug-in, failed writes, the answer
// texts and the option chain. The exports reach the process's one instance
// (processEngine); every part of the engine takes the instance it works on
// as an argument, so tests make a fresh engine for every case.
#include <cstdint>
#include <span>
#include <string>

#include "engine/command.h"
#include "engine/engine_config.h"
#include "engine/journal.h"
#include "engine/list_reads.h"
#include "engine/net_map.h"
#include "engine/read_all.h"
#include "engine/report.h"
#include "engine/request_protocol.h"
#include "engine/scale_info.h"
#include "engine/soft_download.h"
#include "engine/tcp_link.h"
#include "engine/trace_plugin.h"
#include "engine/turnover.h"
#include "engine/turnover_report.h"
#include "engine/write_failures.h"

namespace engine {

struct Engine {
    Engine();
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    EngineConfig config;
    NetMapTables netMap;
    LinkState link;
    ProtocolState protocol;
    ReadAllState readAll;
    ListState lists;
    TurnoverState turnover;
    TurnoverReportState turnoverReport;
    JournalState journal;
    ReportState report;
    TracePluginState trace;
    ScaleInfoState scaleInfo;
    DownloadState download;
    WriteFailures failures{*this};

    // The answer being built by the running command handler (ResponseText).
    std::string response;
    // The answer handed to the caller; it stays valid until the next call.
    std::string returned;
    // The number of the last "-KELSOMODE=" command.
    std::int32_t kelsoModeValue = 0;
    // Files the engine holds open; only logged.
    std::int32_t openFileCount = 0;
    // The standard data folder as the running call found it in place (empty
    // at the start of each call): it is looked at once per call.
    std::string checkedFolder;
    // The host program's whole path, read once.
    std::string programPath;
    // The separator the commands last set for their separated texts (the
    // zero character until one does).
    char separator = '\0';
    // The option chain the dispatcher seeks commands in.
    std::span<const Option> options;
};

// The instance the exports use, made at first use.
Engine& processEngine();

}  // namespace engine
