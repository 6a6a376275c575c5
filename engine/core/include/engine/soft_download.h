#pragma once
// "-SOFTUPD=": loads a software file into one scale. The engine writes
// record 244 to the scale, waits five seconds and sends the file in
// numbered blocks to the scale's download port (records/download_block.h),
// each block acknowledged before the next goes out: ten tries a block, four
// seconds' wait for each acknowledgement, a progress star every ten percent.
//
// The answer is "0" whatever happens, as callers have always had it; the
// outcome shows in the texts handed to the callback (progress, errors, the
// closing "Flash [...] OK." or "Flash [...] Error!"), the "<FLASH> BlockNo"
// report lines and the log.
//
// The port is connected to the scale's address and download port, so only
// the scale's own acknowledgements reach the engine: a datagram from any
// other address is dropped by the system and costs no try.
#include <cstdint>
#include <span>
#include <string>

namespace engine {

struct Engine;

struct DownloadState {
    // The progress count of the last star; 0 when the engine loads and kept
    // from one download to the next.
    std::int64_t starCount = 0;
};

inline constexpr int kDownloadTries = 10;
inline constexpr std::uint32_t kDownloadAckWaitMs = 4000;
inline constexpr std::uint32_t kDownloadStartPauseMs = 5000;

// FlashDownload's results.
inline constexpr int kFlashOk = 0;
inline constexpr int kFlashFileNotFound = -1;
inline constexpr int kFlashBlockFailed = -3;
inline constexpr int kFlashRefused = -4;  // more blocks than the block number can count

// "-SOFTUPD=<fields>": "0", or "no valid parameters" (error 70005) when
// nothing follows the keyword.
void SoftUPD(Engine& e, const std::string& command, int mode);
// The fields "D<device>;F<file>" (I and P are taken and not used): writes
// record 244 to the device and sends the file. Refuses, before anything is
// sent, a missing file, a device outside 1 to 63, an address past 254 and a
// file of more than 32767 blocks. Always 0.
int SoftwareDownload(Engine& e, const std::string& fields);
// FlashDownload, then a line end to the callback.
int FlashFile(Engine& e, const std::string& path, const std::string& address);
// Sends the file to the address's download port: kFlashOk,
// kFlashFileNotFound, kFlashBlockFailed or kFlashRefused.
int FlashDownload(Engine& e, const std::string& path, const std::string& address);
// error != 0: "Error <n>\n"; a text: the text; else, for total -1, a star
// each time count has grown by ten since the last one.
void ProgressReport(Engine& e, std::int64_t count, std::int64_t total, int error, const std::string& text);
void CallEventFunc(Engine& e, const std::string& text);

// The progress of block b (from 0) of a file of `size` bytes in percent,
// computed in 64 bits: b * 1024 * 100 passes 32 bits from block 20972 on.
std::int64_t downloadPercent(std::int64_t block, std::int64_t size);

enum class AckOutcome {
    Done,       // the block may be left behind
    WaitAgain,  // an earlier block's acknowledgement: wait once more, send nothing
    Failed,     // the try failed
};
// What an answer (at most 3 bytes are read) says of block b; a negative
// acknowledgement and an earlier block's number are reported as texts. A
// negative acknowledgement naming block b or a later one still ends the
// block: the scale has it.
AckOutcome judgeAck(Engine& e, std::span<const std::uint8_t> answer, std::int16_t b);

}  // namespace engine
