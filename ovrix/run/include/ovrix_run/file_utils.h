#pragma once
// Services several modules of Ovrix share: the device lock, the marker
// file, waits with their console display, the walk over the records of a
// file to send, and small operations on files.
//
// The device lock is a file "qtr_lock.<device number>" in the QTR_INIT
// folder holding "<pid> device locked". It is created in one atomic step;
// a lock whose owner no longer runs is taken over, while one that names no
// process (damaged, or not yet written) is held; a hold count makes nested
// take/release pairs safe, and a release removes only this process's (or a
// dead process's) lock. Only the 'U' command forces it.
#include <cstdint>
#include <string>
#include <string_view>

#include "ovrix_run/run.h"

namespace ovrix {

// A name that comes from outside (the command's table name and status-file
// name, a name taken from a scale's or an FTP server's answer) and is about
// to name a file in the working folder: true when it names a file there and
// nothing else. An empty name, a folder separator of either system and ".."
// anywhere are refused. Every road that makes a file name of such a name
// asks here first; the paths the operator gives as paths (data, parameter
// and log files, folders) are used as given.
bool plainFileName(std::string_view name);
// The data file of a transfer: the record's data file name when it has
// one, else its table name without trailing blanks and zero bytes, as long
// as that is a plain file name; empty (a name no file answers to) when the
// table name would lead out of the working folder.
std::string dataFileName(const QtrFile& file);

std::string lockFileName(Run& run);
// qtr_dlock: 0, 25127 (no QTR_INIT folder), 25084 (another live process
// holds it through all retries) or 25133 (it cannot be created).
Status qtr_dlock(Run& run);
// qtr_dunlock: 0 or 25127. `force` removes the lock whoever holds it.
Status qtr_dunlock(Run& run, bool force = false);

// qtr_tmp: the marker file "<name>.tmp"; mode 1 creates it, 2 removes it.
// 0, 25164 when it cannot be created, 25095 for an empty name.
Status qtr_tmp(Run& run, const std::string& name, int mode);

// wait_ticks: waits n ticks of 10 ms on the clock, showing the seconds left
// when the wait is longer than a second. Breaks are seen between sleeps.
void wait_ticks(Run& run, std::uint32_t ticks);
// Sleeps n ticks without any display (breaks are seen between sleeps).
void sleep_ticks(Run& run, std::uint32_t ticks);

// qtr_chkblk: counts the length-prefixed records of `file` from its
// position; returns the level (0, or 3 with the status in g_tel: 25101 for
// a length word below 2 or above 1896, 25135 when the file cannot be put
// back to startOffset). On level 3 the file is closed.
std::uint16_t qtr_chkblk(Run& run, platform::File& file, std::int64_t startOffset, std::int32_t& count);

// file_copy: 0 on success, 1 on failure; mode 0 creates or truncates the
// destination, mode 1 appends. A partial destination is removed.
int file_copy(const std::string& source, const std::string& destination, int mode);
int file_exists(const std::string& name);
std::int64_t file_length(platform::File& file);
// Modification time in seconds since 1970; 0 when it cannot be read.
std::int64_t fntime(const std::string& name);
// Size of a file by name; -1 when it cannot be opened.
std::int64_t fnsize(Run& run, const std::string& name);
// Record count of a table file; 0 when it cannot be opened.
std::int32_t tbl_record_total(const std::string& name);

// Splits a path into folder, name and extension (behind the last dot);
// '/', '\' and a drive colon end the folder. Returns the folder's length
// with its separator, 0 when there is none.
struct PathParts {
    std::string folder, name, extension;
};
std::size_t splitPath(const std::string& path, PathParts& parts);

}  // namespace ovrix
