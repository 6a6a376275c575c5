/*
 * Maps the settings to the sections and keys of VelaL2.ini, in both directions. Reading first
 * makes sure that the log file exists, then fills every field from the file or its default.
 * Writing sends every field, plus the log file's path, through one held INI object and reports the
 * result of its commit. The key names stand in both functions and must agree, or a saved value
 * would come back as its default.
 */
#include "vl2config/vl2_settings.h"

#include "engine/ini_file.h"
#include "platform/file.h"
#include "platform/paths.h"

namespace vl2config {
namespace {

// Outside the engine a failed write is the caller's to show; nothing counts
// open files.
const engine::IniFileHooks kNoHooks{};

}  // namespace

std::string GetVl2DataFolder() { return platform::joinPath(platform::commonAppDataFolder(), "Garrow/VelaL2_Win32"); }
std::string settingsFile(const std::string& folder) { return platform::joinPath(folder, "VelaL2.ini"); }
std::string logFile(const std::string& folder) { return platform::joinPath(folder, "VelaL2.log"); }

// The caller's settings are replaced only at the end, so a failure to create the log leaves them
// untouched.
int readSettings(const std::string& folder, Vl2Settings& out) {
    const std::string log = logFile(folder);
    // An existing log is left as it is; writing the empty text then would wipe it.
    if (!platform::pathExists(log)) {
        if (const platform::WriteStatus status = platform::writeFile(log, ""); !status) return status.error;
    }
    Vl2Settings s;
    {
        // A missing file gives the defaults; reading it creates nothing.
        engine::TIniFile ini(kNoHooks, settingsFile(folder), engine::TIniFile::Missing::Leave);
        // The number is not checked against 0 to 2, so an unknown device type reaches the caller
        // and can be written back unchanged.
        s.FliDevID = ini.readInteger("init", "devicetype", 0);
        s.FsComPort = ini.readString("init", "device", "COM1");
        s.FsBaudrate = ini.readString("init", "baudrate", "9600");
        s.FsStopbits = ini.readString("init", "stopbits", "1");
        s.FsDatabits = ini.readString("init", "databits", "8");
        s.FsParity = ini.readString("init", "parity", "none");
        s.FsGenTimeout = ini.readString("init", "timeout", "60");
        s.FsTapiDevice = ini.readString("tapi", "device", "");
        s.FsTapiDial = ini.readString("tapi", "dial", "");
        // The tapi, modem and init sections each have a key named timeout; only the section tells
        // them apart.
        s.FsTapiTimeout = ini.readString("tapi", "timeout", "60");
        s.FsModemInit = ini.readString("modem", "init", "ATM0L0");
        s.FsModemDial = ini.readString("modem", "dial", "ATDT");
        s.FsModemHangUp = ini.readString("modem", "hangup", "ATH");
        s.FsModemTimeout = ini.readString("modem", "timeout", "90");
        s.FsLogFileMax = ini.readString("logfile", "maxlogsize", "2");
        s.FsLogMode = ini.readString("logfile", "active", "OFF");
        s.FlVL2Procdure = ini.readInteger("redundancycheck", "redundancycheck", 0);
    }
    out = s;
    return 0;
}

int writeSettings(const std::string& folder, const Vl2Settings& s) {
    engine::TIniFile ini(kNoHooks, settingsFile(folder));
    // All writes between hold and commit belong to one change of the file, so the file is not left
    // with half of the new settings.
    ini.hold();
    // In a new file the keys stand in the order of these calls, so moving a line changes the bytes
    // written. Keys already in the file keep their place.
    ini.writeInteger("init", "devicetype", s.FliDevID);
    ini.writeString("init", "device", s.FsComPort);
    ini.writeString("init", "baudrate", s.FsBaudrate);
    ini.writeString("init", "stopbits", s.FsStopbits);
    ini.writeString("init", "databits", s.FsDatabits);
    ini.writeString("init", "parity", s.FsParity);
    ini.writeString("init", "timeout", s.FsGenTimeout);
    ini.writeString("tapi", "device", s.FsTapiDevice);
    ini.writeString("tapi", "dial", s.FsTapiDial);
    ini.writeString("tapi", "timeout", s.FsTapiTimeout);
    ini.writeString("modem", "init", s.FsModemInit);
    ini.writeString("modem", "dial", s.FsModemDial);
    ini.writeString("modem", "hangup", s.FsModemHangUp);
    ini.writeString("modem", "timeout", s.FsModemTimeout);
    // Built from the folder on each save and not read back by readSettings, so a path edited by
    // hand in the file is replaced.
    ini.writeString("logfile", "file", logFile(folder));
    ini.writeString("logfile", "maxlogsize", s.FsLogFileMax);
    ini.writeString("logfile", "active", s.FsLogMode);
    ini.writeInteger("redundancycheck", "redundancycheck", s.FlVL2Procdure);
    return ini.commit();
}

}  // namespace vl2config
