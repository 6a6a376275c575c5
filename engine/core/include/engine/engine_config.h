#pragma once
// EngineConfig: the engine's one configuration and state record, shared by
// every command of the process. Field names are those of the configuration
// file and the configuration letters.
#include <cstdint>
#include <string>

namespace engine {

struct EngineConfig {
    std::int32_t last_error = 0;       // last engine error code 70000..70009
    std::string ip_offset;             // base IP address of the scale network
    std::string dms_ip_address;        // DMS server address (stored and shown only)
    std::uint8_t log_level = 0;        // 0..5
    std::int32_t report = 0;           // report time-out, seconds (limit of timer 2)
    std::int32_t receive = 0;          // shown and logged only
    std::int32_t send = 0;             // shown and logged only
    std::int32_t device_range = 0;     // highest device number in use, 1..63
    std::int32_t port_mapping = 0;     // 0 one address per scale, 1 one port per scale
    std::int32_t vx_mode = 0;
    std::int32_t sql_mode = 0;         // 0: SQL texts in double quotes, else single
    std::int32_t OemToAnsi_mode = 0;
    std::int32_t FunctionMode = 0;
    std::int32_t RequestedFunctionMode = 0;
    std::int32_t tcp_result = 0;       // 0: the TCP layer is open
    std::string log_file;
    std::string journal_log_file;
    std::string log_udpserver;         // trace viewer address
    std::string work_folder;
    std::string data_folder;
    std::string ini_file;
    std::string StoreName;
    std::string StoreAddress;
    std::int32_t StoreNo = 0;
    std::int32_t kelso_mode = 0;
    std::int32_t country_variant = 0;
    std::int32_t first_device = 0;
    std::int32_t dms_mode = 0;
};

// The process-wide record.
EngineConfig& config();

}  // namespace engine
