#pragma once
// The settings of the VL2 serial link in VelaL2.ini, which the outside
// link library Vl2kQCom reads. Read and written through the engine's INI
// class: the file is rewritten whole, and sections and keys that are not
// ours stay in it.
#include <cstdint>
#include <string>

namespace vl2config {

struct Vl2Settings {
    std::int32_t FliDevID = 0;  // 0 direct serial line, 1 modem, 2 TAPI
    std::string FsComPort = "COM1";
    std::string FsBaudrate = "9600";
    std::string FsStopbits = "1";
    std::string FsDatabits = "8";
    std::string FsParity = "none";
    std::string FsGenTimeout = "60";
    std::string FsTapiDevice;
    std::string FsTapiDial;
    std::string FsTapiTimeout = "60";
    std::string FsModemInit = "ATM0L0";
    std::string FsModemDial = "ATDT";
    std::string FsModemHangUp = "ATH";
    std::string FsModemTimeout = "90";
    std::string FsLogFileMax = "2";  // megabytes
    std::string FsLogMode = "OFF";
    std::int32_t FlVL2Procdure = 0;  // 0 block check character, 1 CRC32
};

// The settings folder: the common application-data folder + "Garrow/VelaL2_Win32".
std::string GetVl2DataFolder();
std::string settingsFile(const std::string& folder);  // folder + "/VelaL2.ini"
std::string logFile(const std::string& folder);       // folder + "/VelaL2.log"

// Creates the log file empty when it is missing, then reads the settings
// (defaults for what the file lacks, all defaults without a file). 0, or
// the system's error number when the log file cannot be created.
int readSettings(const std::string& folder, Vl2Settings& out);
// Writes every key, in the file's order, with logfile/file the log file's
// path. 0, or the system's error number (the file then keeps its bytes).
int writeSettings(const std::string& folder, const Vl2Settings& settings);

}  // namespace vl2config
