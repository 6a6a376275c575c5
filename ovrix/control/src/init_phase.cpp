/*
 * Prepares a run: fills its state from defaults, settings, the device record and the command
 * options, and ends the run with its own exit code where one of these is unusable. qtr_init_phase
 * sets the order: folders, device file, qtr_ilog, qtr_ipar, qtr_cpar, qtr_tpar, then the file
 * options. qtr_ilog resets the configuration through qtr_defaults, so it must come before
 * qtr_ipar, which fills it from the device record. Run carries the shared state; QtrFile takes
 * what concerns the one command.
 */
#include "ovrix_control/init_phase.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "ovrix_control/device_file.h"
#include "ovrix_control/frame.h"
#include "ovrix_control/parameter_field.h"
#include "ovrix_run/file_utils.h"
#include "ovrix_run/logs.h"
#include "ovrix_run/ovrix_time.h"
#include "ovrix_run/settings.h"
#include "ovrix_run/status_row.h"
#include "ovrix_run/text.h"
#include "ovrix_run/trace.h"
#include "platform/numconv.h"
#include "platform/paths.h"

namespace ovrix::control {
namespace {

// A setting taken only within its range.
template <typename T>
void takeInRange(Run& run, const char* name, std::int32_t low, std::int32_t high, T& target) {
    const std::optional<std::int32_t> v = settingDecimal(run, name);
    if (v && *v >= low && *v <= high) target = static_cast<T>(*v);
}

// The file in the QTR_LOG folder, else the QTR_INIT folder, else the
// current one.
std::string inLogFolder(Run& run, const char* name) {
    std::optional<std::string> folder = qtr_getenv(run, "QTR_LOG");
    // QTR_INIT is asked only when QTR_LOG gives no value at all; a value that is present but empty
    // leads to the bare name in the current folder.
    if (!folder) folder = qtr_getenv(run, "QTR_INIT");
    return folder && !folder->empty() ? platform::joinPath(*folder, name) : std::string(name);
}

// The folders the settings name for the logs, the lock files and the
// program-information file. Where one does not exist the run could write
// none of them and would go on unheard, setting the connection up anew at
// every command: it ends before anything goes on the line, and says so on
// standard error, the one place left to say it. False for such a folder.
bool settingFoldersExist(Run& run) {
    for (const char* setting : {"QTR_INIT", "QTR_LOG"}) {
        const std::optional<std::string> folder = qtr_getenv(run, setting);
        std::error_code ec;
        // An unset or empty setting passes. With the error code argument is_directory does not
        // throw: a path that cannot be examined counts as no folder.
        if (!folder || folder->empty() || std::filesystem::is_directory(*folder, ec)) continue;
        const std::string line = strf("Ovrix: %s folder %s does not exist (status %u)\n", setting, folder->c_str(),
                                      static_cast<unsigned>(kLogOpenError));
        std::fwrite(line.data(), 1, line.size(), stderr);
        std::fflush(stderr);
        return false;
    }
    return true;
}

// Only the first letter counts, in either case: "Even" gives 'e'. An empty or unknown text keeps
// the current parity.
char parityOf(const std::string& pari, char current) {
    switch (pari.empty() ? '\0' : pari[0]) {
        case 'E':
        case 'e': return 'e';
        case 'N':
        case 'n': return 'n';
        case 'O':
        case 'o': return 'o';
        default: return current;
    }
}

// Keeps the low 8 bits without a range check: 256 becomes 0 and -1 becomes 255.
std::uint8_t lowByte(std::int32_t v) { return static_cast<std::uint8_t>(v & 0xFF); }

}  // namespace

// From a row counted from 1 to one counted from 0: 25 gives 24. Anything outside 1 to 25 gives -1,
// no status row.
std::int32_t status_row_index(std::int32_t loze) { return loze >= 1 && loze <= 25 ? loze - 1 : -1; }

// Default times from line speed and packet size, for values the device record leaves at 0. At
// speed 9600 and size 1000, kind 1 gives 100 * 240552 / 9600 = 2505, kind 3 gives 4013000 / 9600 =
// 418 and kind 2 twice that, 836.
std::uint32_t timer_default(std::uint8_t linkKind, int kind, std::uint32_t speed, std::uint32_t size) {
    if (linkKind == 1) return kind == 1 ? 1250 : 0;
    if (speed == 0) return 0;
    // The cap also keeps the products within 32 bits: the largest is 100 * 240552 = 24055200.
    if (size == 0 || size > 1000) size = 1000;
    switch (kind) {
        // The size is divided by 10 first, so a size below 10 gives 0 and the lower bound of 1252
        // takes over.
        case 1: return std::max<std::uint32_t>((size / 10) * 240552 / speed, 1252);
        case 2: return 2 * (size * 4013 / speed);
        case 3: return size * 4013 / speed;
        case 4: return 2 * (size * 13104 / speed);
        case 5: return size * 13104 / speed;
        default: return 0;
    }
}

// Resets these parts of the run first and lets the settings override them after. Whatever a caller
// put there earlier is lost, so device values must follow this call.
Status qtr_defaults(Run& run) {
    run.chan = EdvChan{};
    run.edvConf = EdvConf{};
    run.hdlc = HdlcAddress{};
    run.conf = QtrConf{};
    run.logs.logz = 10000;
    elog_init(run.elog);
    if (std::optional<std::string> init = qtr_getenv(run, "QTR_INIT")) run.conf.initFolder = *init;
    // Only an explicit 0 has an effect; an absent setting does not compare equal to 0.
    if (settingDecimal(run, "QTR_TCO") == 0) run.conf.tco = 0;
    takeInRange(run, "QTR_HDST", 0, 3, run.conf.hdst);
    takeInRange(run, "QTR_WRNE", 0, 3, run.conf.wrne);
    takeInRange(run, "QTR_LOCK", 0, 3, run.conf.lockFlag);
    takeInRange(run, "QTR_BREAK", 0, 3, run.conf.breakFlag);
    takeInRange(run, "LOGZ", 1, 999999, run.logs.logz);
    return RET_OK;
}

// Lays environment settings over the device record. The first value out of range ends it with
// EDV_PARNOTOK_E, and fields taken before stay changed: a bad QTR_BAUD leaves the new port and
// device in the record.
Status qtr_envdev(Run& run, DevfRec& d) {
    // Numbers here take base prefixes ("0x", a leading "0"), and a text
    // without digits reads as 0.
    auto number = [&](const char* name) -> std::optional<std::int32_t> {
        const std::optional<std::string> text = qtr_getenv(run, name);
        if (!text) return std::nullopt;
        return platform::strtol32(*text, 0);
    };
    auto bad = [&](const char* name, std::int32_t v) {
        run.console.write(strf("Parameter error: %s = %li", name, static_cast<long>(v)));
        return EDV_PARNOTOK_E;
    };
    if (const auto v = number("QTR_PORT")) {
        // A text without digits reads as 0 and is refused here, since ports start at 1; for
        // QTR_INMO below the same text is taken as 0.
        if (*v < 1 || *v > 4) return bad("QTR_PORT", *v);
        d.DDID = static_cast<std::uint16_t>(*v);
    }
    if (const auto text = qtr_getenv(run, "QTR_DEVICE")) d.DEVI = *text;
    if (const auto v = number("QTR_BAUD")) {
        if (*v < 1200 || *v > 115200) return bad("QTR_BAUD", *v);
        d.BAUD = *v;
    }
    if (const auto text = qtr_getenv(run, "QTR_ERR")) d.ELOG = *text;
    if (const auto v = number("QTR_INMO")) {
        if (*v < 0 || *v > 1) return bad("QTR_INMO", *v);
        d.INMO = static_cast<std::int16_t>(*v);
    }
    return RET_OK;
}

// Picks the error log's name and opens it: the command option wins over the device record, which
// wins over QTR_ERR. qtr_defaults comes first because it replaces run.conf, where the name is
// kept.
Status qtr_ilog(Run& run, const DevfRec& device) {
    qtr_defaults(run);
    if (!run.cmdpar.err.empty()) {
        run.conf._errlog = run.cmdpar.err;
    } else if (!device.ELOG.empty()) {
        run.conf._errlog = device.ELOG;
    } else if (const auto err = qtr_getenv(run, "QTR_ERR")) {
        run.conf._errlog = *err;
    }
    const Status st = qtr_err_open(run);
    if (st != 0) log_dbg(run, 2, "qtr_ilog : qtr_err_open: error =%hd\n", static_cast<short>(st));
    return st;
}

std::string consoleTitle(const CmdPar& p) {
    std::string title = std::string(kStatusHeading).substr(0, 10) + "(ENG)";
    const std::pair<const char*, const std::string*> fields[] = {
        {" /devf%s", &p.devf}, {" /cmd%s", &p.cmd},   {" /tab%s", &p.tab},   {" /tid%s", &p.tid},
        {" /datf%s", &p.datf}, {" /parf%s", &p.parf}, {" /staf%s", &p.staf}, {" /ptab%s", &p.ptab},
        {" /ptyp%s", &p.ptyp}, {" /pext%s", &p.pext}, {" /host%s", &p.host},
    };
    for (const auto& [format, value] : fields)
        if (!value->empty()) title += strf(format, value->c_str());
    return title;
}

// A non-zero time in the device record wins, else timer_default supplies it. Link kind 2 gets four
// more timers, kind 5 one with a fixed fallback of 100, other kinds only the execution time.
void qtr_timers(Run& run, const DevfRec& d) {
    QtrConf& conf = run.conf;
    EdvConf& e = run.edvConf;
    const std::uint32_t speed = e.baudrate;
    const std::uint32_t size = e.edvCtrl.paketSize;
    auto value = [&](std::int32_t given, int kind) -> std::int32_t {
        return given != 0 ? given : static_cast<std::int32_t>(timer_default(conf._prot, kind, speed, size));
    };
    conf._tmo_exec = d.TOUT != 0 ? static_cast<std::uint32_t>(d.TOUT) : timer_default(conf._prot, 1, speed, size);
    if (conf._prot == 2) {
        e.pfTimer = value(d.PFTI, 2);
        e.frameTimer = value(d.FRTI, 3);
        e.idleDisc = value(d.IDLE, 4);
        e.synTime = value(d.SYNT, 5);
    } else if (conf._prot == 5) {
        e.pfTimer = d.PFTI != 0 ? d.PFTI : 100;
    }
}

// Spreads the device record over the run's channel, line and transfer settings, then attaches the
// FTP library for link kinds 4 and 5. Numbers are narrowed by casts, without a range check here.
Status qtr_ipar(Run& run, DevfRec& d, link::FtpClient& ftp) {
    QtrConf& conf = run.conf;
    const std::string ftpLog = inLogFolder(run, "qtr_ftp.log");
    log_dbg(run, 2, "qtr_ipar      : Statuszeile=%hd\n", d.LOZE);

    run.console.takeOver(consoleTitle(run.cmdpar));
    // One number serves two purposes: below 3 it is the print level, from 3 on the status row. 2
    // gives print level 2, 25 gives row index 24, and 26 gives neither, as status_row_index
    // returns -1.
    if (d.LOZE < 3) {
        conf.statusRow = -1;
        conf.printLevel = d.LOZE;
    } else {
        conf.printLevel = -1;
        conf.statusRow = status_row_index(d.LOZE);
    }

    EdvChan& chan = run.chan;
    chan.ddId = d.DEVI;
    chan.IPAddr = d.TELN;
    if (d.MOST == 3) chan.modemDevice = d.DEVI;
    chan.PortAddr = d.BASE;
    run.hdlc.destination = lowByte(d.DSTA);
    run.hdlc.source = lowByte(d.SRCA);

    EdvConf& e = run.edvConf;
    e.baudrate = static_cast<std::uint32_t>(d.BAUD);
    e.parity = parityOf(d.PARI, e.parity);
    e.databits = lowByte(d.DBIT);
    e.stopbits = lowByte(d.STOP);
    e.blockcheck = lowByte(d.BCHK);
    e.flowControl = lowByte(d.FLOW);
    e.retryLimit = lowByte(d.RETR);
    e.windowSize = lowByte(d.WIND);
    e.synChar = lowByte(d.SYNC);
    e.edvCtrl.kennung = static_cast<std::uint16_t>(d.KENN);
    e.edvCtrl.size = static_cast<std::uint16_t>(d.COMP);
    e.edvCtrl.paketSize = static_cast<std::uint16_t>(d.PACK);

    conf.deviceNumber = d.DDID;
    conf._prot = lowByte(d.PROT);
    conf.scaleType = d.STYP.empty() ? '\0' : d.STYP[0];
    if (conf.hdst != 0 && d.PASS == 0) {
        // A scale that wants a password every time gets the clock's text.
        d.PASS = 1;
        d.PTXT = time_stamp();
    }
    conf.passwordFlag = d.PASS;
    conf.passwordText = d.PTXT;
    conf._modem = d.MOTY;
    conf._modart = static_cast<std::uint16_t>(d.MOST);
    conf._modem_tmo = static_cast<std::uint16_t>(d.MTMO);
    conf.telephoneNumber = d.TELN;
    conf.requestSettings = {1, lowByte(d.RETR), 1, 1};
    conf.counters = {0, 0};
    conf._wblk = d.RETR;
    conf._wcmd = d.RCMD;
    conf.inmo = static_cast<std::uint8_t>(d.INMO);
    conf.kenn = static_cast<std::uint16_t>(d.KENN);
    conf.comp = static_cast<std::uint16_t>(d.COMP);
    conf.pack = static_cast<std::uint16_t>(d.PACK);
    conf.blck = static_cast<std::uint16_t>(d.BLCK);
    conf._ftpchan = d.FCHA;
    conf.ftpUser = d.FUSR;

    // Needs baudrate, paketSize and _prot from above; called earlier it would work out the times
    // from the defaults.
    qtr_timers(run, d);

    if (conf._prot == 4 || conf._prot == 5) {
        const std::int32_t channels = run.cmdpar.tid.empty() ? 1 : platform::strtol32(run.cmdpar.tid, 0);
        log_dbg(run, 9, "qtr_ipar: ftpchan=%i\n", channels);
        if (channels > 0) {
            const int code = ftp.fceAttach(channels);
            log_dbg(run, 9, "qtr_ipar: fceAttach: icode=%i\n", code);
            // The library's negative codes become distances above the base: -3 gives kFtpErrorBase
            // + 3.
            if (code < 0) return static_cast<Status>(kFtpErrorBase - code);
            ftp.fceSetString(conf._ftpchan, link::kFceOptionLogFile, ftpLog);
        }
    }
    return RET_OK;
}

// Checks command, table and scale in that order and fills the file record as it goes, so a refusal
// leaves the fields set before it. Command C is accepted without a look at table or scale.
Status qtr_cpar(Run& run, QtrFile& file, const std::string& command, const std::string& table,
                const std::string& scale) {
    auto fail = [&](Status st, const char* what) {
        qtr_log_end(run);
        log_dbg(run, 9, "qtr_cpar: error = %hd: %s \n", static_cast<short>(st), what);
        return st;
    };
    if (command.empty()) return fail(kActionIdError, "action id error");
    const char letter = command[0];
    file.commandLetter = letter;
    file.xModifier = 0;
    if ((letter == 'S' || letter == 'H') && command.size() > 1) {
        if (command[1] == 'x' || command[1] == 'X') file.xModifier = 1;
        if (command[1] == 'o' || command[1] == 'O') file.optionFlags |= 1;
    }
    file.dataKind = 2;
    if (letter == 'C') return RET_OK;
    if (table.size() >= 7) return fail(kTableNameTooLong, "table name too long");
    file._D_Name = table;
    std::size_t used = 0;
    const std::int32_t number = platform::strtol32(scale, 10, &used);
    // One to three characters that begin with a number from 0 to 64: "064" gives 64, while "65",
    // "-1", "0064" and "abc" are refused.
    if (scale.empty() || scale.size() > 3 || used == 0 || number < 0 || number > 64)
        return fail(kScaleIdWrong, "scale id wrong");
    file.scaleNumber = static_cast<std::uint16_t>(number);
    return RET_OK;
}

// An empty device file option returns at once with nothing prepared. Otherwise a bad device file,
// command or parameter ends the run through errexit, with exit codes that tell the causes apart.
Status qtr_init_phase(Frame& frame, DevfRec& device, QtrFile& file) {
    Run& run = frame.run();
    const CmdPar& p = run.cmdpar;
    if (p.devf.empty()) return RET_OK;
    if (!settingFoldersExist(run)) frame.errexit(nullptr, exitCodeOf(kLogOpenError).code);

    const Status st = qtr_filldev(run, p.devf, device);
    if (st != 0) {
        qtr_ilog(run, device);
        qtr_log_open(run);
        elog_message(run, ">QTR_GO file error, name, path, etc. " + p.devf, kOutputBoth);
        switch (st) {
            // These cases have no break: errexit must not return, or control would run on into the
            // next case.
            case kDeviceFileIncomplete: frame.errexit("devicefile incomplete.", 7);
            case kDefaultDeviceFileCreated: frame.errexit("default devicefile created.", 4);
            case kDeviceFileEmpty: frame.errexit("devicefile empty.", 6);
            case kDeviceFileNotCreated: frame.errexit("header of devicefile could not be created.", 2);
            case kDeviceFileReadError: frame.errexit("read error devicefile.", 5);
            default: frame.errexit("error in devicefile structure.", 3);
        }
    }
    log_dbg(run, 9, "qtrman: qtr_filldev END \n");

    qtr_ilog(run, device);
    run.commandTries = 0;
    if (qtr_ipar(run, device, frame.ftp()) != 0) {
        qtr_log_open(run);
        elog_message(run, " INIT PHASE time of timeout 1 is missing ", kOutputBoth);
        frame.errexit(nullptr, 99);
    }

    const char letter = p.cmd.empty() ? '\0' : p.cmd[0];
    // Cut to 7 characters, not 6: qtr_cpar refuses 7 or more, so an overlong name is still
    // noticed.
    std::string table = p.tab.substr(0, 7);
    // A missing /tid becomes -1, which qtr_cpar refuses as out of range where it checks the scale.
    std::string scale = p.tid.empty() ? std::string("-1") : p.tid;
    if (letter == 'I' || letter == 'T') {
        table = letter == 'I' ? "INIT" : "DISC";
        scale = "000";
    }
    switch (qtr_cpar(run, file, p.cmd, table, scale)) {
        case RET_OK: break;
        case kScaleIdWrong: {
            std::size_t used = 0;
            const std::int32_t tid = p.tid.empty() ? -1 : platform::strtol32(p.tid, 10, &used);
            qtr_log_open(run);
            elog_message(run, strf(" INIT PHASE  HDLC destination address %d invalid", tid), kOutputBoth);
            frame.errexit("scale id wrong.", 12);
        }
        case kTableNameTooLong:
            qtr_log_open(run);
            elog_message(run, " <<< instructions ignored", kOutputBoth);
            frame.errexit("table name too long.", 11);
        case kActionIdError:
            qtr_log_open(run);
            elog_message(run, ">QTR_GO invalid command", kOutputBoth);
            frame.errexit("action id error.", 10);
        default: frame.errexit(nullptr, 99);
    }

    // The refusal left its status and text in the file record, from where elog_from_file takes
    // them.
    if (qtr_tpar(run, file, p) != RET_OK) {
        qtr_log_open(run);
        elog_from_file(run.elog, file);
        elog_show(run, kOutputBoth);
        frame.errexit(nullptr, 99);
    }

    for (const auto& [from, to] :
         {std::pair{&CmdPar::datd, &QtrFile::dataFolder}, std::pair{&CmdPar::datf, &QtrFile::_fsw},
          std::pair{&CmdPar::parf, &QtrFile::parameterFile}, std::pair{&CmdPar::staf, &QtrFile::statusFile}})
        if (!(p.*from).empty()) file.*to = p.*from;
    return RET_OK;
}

}  // namespace ovrix::control
