/*
 * Guards the device against a second process with a lock file, waits in short steps that look for
 * a break, and helps to test, copy, measure and name files. The lock file carries the process
 * number of its owner, and run.lockHolds counts the nested holds of this process, so an unforced
 * qtr_dunlock removes the file only at the last hold. Waiting for the lock goes through
 * sleep_ticks; wait_ticks is the variant with a visible countdown.
 */
#include "ovrix_run/file_utils.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>

#include "ovrix_run/ovrix_time.h"
#include "ovrix_run/status_row.h"
#include "ovrix_run/text.h"
#include "ovrix_run/trace.h"
#include "platform/clock.h"
#include "platform/lock_file.h"
#include "platform/numconv.h"
#include "platform/paths.h"
#include "platform/safe_open.h"
#include "tables/table_file.h"

namespace ovrix {
namespace {

// Upper bound for a record's length word, its own two bytes included; qtr_chkblk takes a larger
// one as damage.
constexpr std::uint16_t kMaxRecordLength = 1896;
constexpr std::size_t kCopyPiece = 4096;

// The process named by a lock file: the leading decimal number of its
// first 10 bytes. None when the file holds no process number (it cannot be
// read, is still being written, or is damaged): such a lock is held like
// one of a live process, since nothing shows that its owner has ended.
std::optional<int> lockOwner(const std::string& path) {
    const std::optional<std::string> text = platform::readFile(path);
    if (!text) return std::nullopt;
    const std::string_view head = std::string_view(*text).substr(0, 10);
    // Ten digits at most: the value fits in 64 bits, and one beyond a
    // process number's range names no process.
    std::int64_t pid = 0;
    // For a text of blanks alone the search gives npos; the minimum turns that into the end of the
    // text, so no digit is read and no owner results.
    std::size_t at = std::min(head.find_first_not_of(" \t\n\v\f\r"), head.size());
    const std::size_t first = at;
    for (; at < head.size() && head[at] >= '0' && head[at] <= '9'; ++at) pid = pid * 10 + (head[at] - '0');
    // "1234 device locked" gives 1234. A text without a leading digit, a zero, or a number such as
    // 9999999999 gives none.
    if (at == first || pid <= 0 || pid > INT32_MAX) return std::nullopt;
    return static_cast<int>(pid);
}

// On the status row the text is padded to 54 characters, so it covers columns 25 to 78 and wipes
// the transfer fields there. Without a row it becomes an ordinary console line, and at print level
// 0 nothing is shown.
void showWait(Run& run, std::uint32_t seconds, bool withHeading) {
    const std::string text = strf("Wait %5hu sec", static_cast<unsigned short>(seconds));
    if (run.conf.statusRow >= 0) {
        std::vector<console::Piece> pieces;
        if (withHeading) pieces.push_back({0, kStatusHeading});
        pieces.push_back({kStatusTextColumn, padTo(text, 54)});
        run.console.showRow(run.conf.statusRow, pieces);
    } else if (run.conf.printLevel > 0) {
        run.console.writeLine(text);
    }
}

}  // namespace

// Refuses separators and two dots in a row anywhere, so a name like "a..b" is refused as well as a
// real step to the parent folder.
bool plainFileName(std::string_view name) {
    return !name.empty() && name.find_first_of("/\\") == std::string_view::npos &&
           name.find("..") == std::string_view::npos;
}

std::string dataFileName(const QtrFile& file) {
    if (!file._fsw.empty()) return file._fsw;
    // The explicit length 2 keeps the zero character in the set of padding to strip. For a name of
    // padding alone, npos + 1 wraps to 0, the table is empty and the result is an empty string.
    const std::string table = file._D_Name.substr(0, file._D_Name.find_last_not_of(std::string_view(" \0", 2)) + 1);
    return plainFileName(table) ? table : std::string();
}

std::string lockFileName(Run& run) {
    return platform::joinPath(run.conf.initFolder, strf("qtr_lock.%d", static_cast<int>(run.conf.deviceNumber)));
}

// A call that returns RET_OK while lockFlag is set counts as one hold and needs its own
// qtr_dunlock. Only the first hold touches the file; later ones just raise run.lockHolds.
Status qtr_dlock(Run& run) {
    if (run.conf.lockFlag == 0) return RET_OK;
    if (run.conf.initFolder.empty()) {
        log_dbg(run, 5, "qtr_dlock     : EDV_NOINIT\n");
        return EDV_NOINIT;
    }
    const int pid = platform::currentProcessId();
    log_dbg(run, 5, "qtr_devlock   : ppid=%ld\n", static_cast<long>(pid));
    const std::string name = lockFileName(run);
    log_dbg(run, 5, "qtr_dlock     : file name <qtr_lock>=%s\n", name.c_str());
    if (run.lockHolds > 0) {
        ++run.lockHolds;
        return RET_OK;
    }
    const std::string content = strf("%d device locked", pid);
    // The loop header does not count down, because taking over a dead owner's lock must not use up
    // a retry. A _wcmd of 0 still makes one attempt; a negative one makes none and reports
    // kDeviceLocked.
    for (std::int32_t retries = run.conf._wcmd; retries >= 0;) {
        int error = 0;
        const platform::CreateResult created = platform::createExclusiveFile(name, content, 0644, &error);
        if (created == platform::CreateResult::Created) {
            run.lockHolds = 1;
            return RET_OK;
        }
        if (created == platform::CreateResult::Failed) {
            log_dbg(run, 5, "qtr_dlock     : open error file name <qtr_lock>=%s\n", name.c_str());
            return kLockCreateError;
        }
        log_dbg(run, 2, "%s", time_stamp().c_str());
        const std::optional<int> owner = lockOwner(name);
        log_dbg(run, 5, "qtr_dlock     : device locked by ppid =%ld\n", static_cast<long>(owner.value_or(0)));
        // The file already names this process although no hold is counted, so it is adopted as the
        // first hold instead of being waited for.
        if (owner == pid) {
            run.lockHolds = 1;
            return RET_OK;
        }
        // A lock left behind by a run that ended without releasing it is
        // taken over.
        if (owner && !platform::processExists(*owner) && platform::removeFile(name)) continue;
        // Tests before lowering: a _wcmd of 3 gives four attempts with three waits between them.
        if (retries-- == 0) break;
        // A tick is 10 ms, so each unit of _modem_tmo waits 5 seconds; a value of 2 means 1000
        // ticks or 10 seconds.
        sleep_ticks(run, static_cast<std::uint32_t>(run.conf._modem_tmo) * 500);
    }
    return kDeviceLocked;
}

// Gives back one hold, or with force all of them at once. RET_OK does not prove that the file is
// gone: a lock of another live process, or one without a readable number, stays in place unless
// forced.
Status qtr_dunlock(Run& run, bool force) {
    if (run.conf.lockFlag == 0) return RET_OK;
    if (run.conf.initFolder.empty()) {
        log_dbg(run, 5, "qtr_dunlock   : EDV_NOINIT\n");
        return EDV_NOINIT;
    }
    if (!force && run.lockHolds > 1) {
        --run.lockHolds;
        return RET_OK;
    }
    run.lockHolds = 0;
    const std::string name = lockFileName(run);
    // Forced, the name goes whatever it is, also a link that leads nowhere.
    if (!force && !platform::pathExists(name)) return RET_OK;
    const std::optional<int> owner = lockOwner(name);
    // An empty owner never equals a process number, so an unreadable lock falls through to the
    // force case alone.
    if (force || owner == platform::currentProcessId() || (owner && !platform::processExists(*owner))) {
        if (platform::removeFile(name))
            log_dbg(run, 5, "qtr_dunlock   : Delete file  %s: device unlocked \n", name.c_str());
    }
    return RET_OK;
}

// Mode 1 creates the marker file or empties an existing one, mode 2 removes it, and any other mode
// does nothing and still returns RET_OK.
Status qtr_tmp(Run& run, const std::string& name, int mode) {
    if (name.empty()) return kTableNameTooLong;
    const std::string path = name + ".tmp";
    if (mode == 1) {
        platform::File f = platform::openNoFollow(path, "w");
        if (!f.isOpen()) return kMarkerFileError;
        log_dbg(run, 5, "qtr_tmp: Create tmp file: %s\n", path.c_str());
    } else if (mode == 2) {
        platform::removeFile(path);
        log_dbg(run, 5, "qtr_tmp: Remove tmp file: %s\n", path.c_str());
    }
    return RET_OK;
}

// Sleeps in slices of at most 10 ticks (100 ms) with a break check after each, so a break is
// noticed soon even in a long wait. 25 ticks become sleeps of 100, 100 and 50 ms.
void sleep_ticks(Run& run, std::uint32_t ticks) {
    checkBreak(run);
    for (std::uint32_t done = 0; done < ticks; done += 10) {
        platform::clock().sleepMs(std::min<std::uint32_t>(ticks - done, 10) * 10);
        checkBreak(run);
    }
}

void wait_ticks(Run& run, std::uint32_t ticks) {
    checkBreak(run);
    if (ticks <= 100) {
        platform::clock().sleepMs(ticks * 10);
        checkBreak(run);
        return;
    }
    showWait(run, ticks / 100, true);
    // Rounded up to whole 100 ms sleeps. 250 ticks show 2 seconds at first, then run 25 sleeps,
    // with the display going to 1 after the tenth and 0 after the twentieth.
    const std::uint32_t sleeps = (ticks + 9) / 10;
    for (std::uint32_t i = 1; i <= sleeps; ++i) {
        platform::clock().sleepMs(100);
        checkBreak(run);
        if (i % 10 == 0) showWait(run, (sleeps - i) / 10, false);
    }
}

// Counts records from the file's current position, not from startOffset, which is only where the
// file is left afterwards. On a return of 3 the file is closed and run.tel._Q_Nummer tells why.
std::uint16_t qtr_chkblk(Run& run, platform::File& file, std::int64_t startOffset, std::int32_t& count) {
    run.tel._Q_Nummer = RET_OK;
    count = 0;
    for (;;) {
        std::array<std::uint8_t, 2> word{};
        if (!file.readExact(word)) break;
        // The length is stored low byte first: the bytes 16 and 1 mean 16 + 256 = 272.
        const std::uint16_t length = static_cast<std::uint16_t>(word[0] | word[1] << 8);
        // The length counts its own two bytes: below 2 the walk would stand
        // still on a damaged file.
        if (length > kMaxRecordLength || length < 2) {
            file.close();
            log_dbg(run, 9, "qtr_chkblk: EDV_BLKLEN u_shortslen=%d \n", static_cast<int>(length));
            run.tel._Q_Nummer = EDV_BLKLEN;
            return 3;
        }
        // Two bytes of the record are already read, so only the rest is skipped: a record at 100
        // with length 50 is read up to 102 and left at 150.
        if (!file.seek(file.tell() + length - 2)) break;
        ++count;
    }
    if (!file.seek(startOffset)) {
        file.close();
        run.tel._Q_Nummer = kPositioningError;
        return 3;
    }
    return 0;
}

// Mode 0 replaces the destination and mode 1 appends to it; 0 means copied, 1 refused or failed.
// The two names are compared as text only.
int file_copy(const std::string& source, const std::string& destination, int mode) {
    if (source == destination || (mode != 0 && mode != 1)) return 1;
    platform::File in = platform::File::open(source, "rb");
    if (!in.isOpen()) return 1;
    platform::File out = platform::openNoFollow(destination, mode == 0 ? "wb" : "ab");
    if (!out.isOpen()) return 1;
    for (;;) {
        const std::string piece = in.read(kCopyPiece);
        if (piece.empty()) break;
        if (!out.write(std::string_view(piece))) {
            out.close();
            platform::removeFile(destination);
            return 1;
        }
    }
    // Buffered data may fail to reach the disk only at closing, so the result of the close decides
    // too.
    return out.close() == 0 ? 0 : 1;
}

// Tests by opening for reading, so a file that exists but may not be read counts as missing.
int file_exists(const std::string& name) { return platform::File::open(name, "rb").isOpen() ? 1 : 0; }

std::int64_t file_length(platform::File& file) { return file.size(); }

std::int64_t fntime(const std::string& name) {
    std::error_code ec;
    const auto written = std::filesystem::last_write_time(name, ec);
    if (ec) return 0;
    // The file clock may have another epoch than the system clock; without the conversion the
    // seconds would not count from 1970.
    const auto sys = std::chrono::file_clock::to_sys(written);
    return std::chrono::duration_cast<std::chrono::seconds>(sys.time_since_epoch()).count();
}

std::int64_t fnsize(Run& run, const std::string& name) {
    platform::File f = platform::File::open(name, "rb");
    if (!f.isOpen()) {
        log_dbg(run, 5, "fnsize: open error file name <fname>=%s\n", name.c_str());
        return -1;
    }
    return f.size();
}

// An unreadable table and an empty one both give 0.
std::int32_t tbl_record_total(const std::string& name) {
    tables::tbl_handle* h = tables::tbl_open_ex(name, false, false);
    if (h == nullptr) return 0;
    const std::int32_t n = tables::tbl_count(h);
    tables::tbl_close(h);
    return n;
}

std::size_t splitPath(const std::string& path, PathParts& parts) {
    const std::size_t cut = path.find_last_of("/\\:");
    const std::size_t folderLength = cut == std::string::npos ? 0 : cut + 1;
    parts.folder = path.substr(0, folderLength);
    std::string rest = path.substr(folderLength);
    // Searched behind the folder only, so dots in folder names do not count. "/data/x.tar.gz"
    // gives folder "/data/", name "x.tar", extension "gz" and the return value 6.
    const std::size_t dot = rest.find_last_of('.');
    parts.extension = dot == std::string::npos ? std::string() : rest.substr(dot + 1);
    parts.name = dot == std::string::npos ? rest : rest.substr(0, dot);
    return folderLength;
}

}  // namespace ovrix
