/*
 * Sends a software file to one scale as numbered UDP blocks, each of which must be acknowledged
 * before the next goes out. SoftUPD cuts the parameters from the command, and SoftwareDownload
 * checks file, device, address and size before anything reaches the scale. It then calls
 * WriteId244, pauses, and lets FlashFile run the transfer in FlashDownload. SoftwareDownload
 * returns 0 on every path, so the command's answer does not tell success from failure; the outcome
 * is in the progress texts and the log.
 */
#include "engine/soft_download.h"

#include <array>
#include <filesystem>
#include <span>
#include <string_view>
#include <system_error>
#include <vector>

#include "engine/config_items.h"
#include "engine/data_folder.h"
#include "engine/device_check.h"
#include "engine/engine.h"
#include "engine/engine_log.h"
#include "engine/list_reads.h"
#include "engine/net_map_read.h"
#include "engine/report.h"
#include "engine/tcp_link.h"
#include "link_text.h"
#include "platform/bytes.h"
#include "platform/clock.h"
#include "platform/file.h"
#include "platform/net.h"
#include "platform/numconv.h"
#include "records/download_block.h"
#include "records/scale_link.h"

namespace engine {
namespace {

constexpr std::string_view kSoftUpdKeyword = "-SOFTUPD=";
constexpr std::int32_t kSoftUpdLogId = 10000;
constexpr std::int32_t kFlashLogId = 20000;
constexpr const char* kFlashModule = "sock_mta";
// Used only as the number in the progress report; FlashDownload itself returns kFlashBlockFailed.
constexpr int kSendFailed = -2;

// A text the download reports and logs: refusals and the closing line.
void reportAndLog(Engine& e, int error, const std::string& text) {
    // With an error other than 0 the listener gets an extra line with the number before the text;
    // the log gets the text alone.
    ProgressReport(e, 0, 0, error, text);
    writeLog(e, kFlashLogId, kFlashModule, text);
}

// Both are copies, so they outlive the command text. A field that was not given stays empty.
struct Fields {
    std::string device;
    std::string file;
};

// "D<device>;F<file>;I...;P...": the last field of a letter wins, other
// letters are passed over.
Fields splitFields(std::string_view text) {
    Fields f;
    while (!text.empty()) {
        const std::size_t end = text.find(';');
        // Without a further semicolon the length is npos and the rest of the text is taken.
        // "D5;Fnew.bin;I1" gives device "5" and file "new.bin".
        const std::string_view field = text.substr(0, end);
        if (!field.empty()) {
            if (field[0] == 'D')
                f.device = field.substr(1);
            else if (field[0] == 'F')
                f.file = field.substr(1);
        }
        // Needed to end the loop: npos + 1 wraps to 0, so nothing would be removed and the last
        // field would be read forever.
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return f;
}

bool tooManyBlocks(std::int64_t size) { return records::downloadBlockCount(size) > records::kMaxDownloadBlocks; }

std::string tooManyBlocksText(const std::string& path) {
    return linkText("File %s refused: more than %lld blocks\n", path.c_str(),
                    static_cast<long long>(records::kMaxDownloadBlocks));
}

// Sends block b until it is acknowledged: true when it was.
bool sendBlock(Engine& e, platform::UdpPort& port, const platform::Endpoint& to, std::int16_t b,
               const std::vector<std::uint8_t>& datagram) {
    // Set after an acknowledgement of an earlier block: the next pass then only listens, so a late
    // answer does not put a second copy of this block on the wire.
    bool waitAgain = false;
    // A pass that only listens uses up a try as well, so a run of old acknowledgements cannot hold
    // the loop beyond kDownloadTries.
    for (int attempt = 1; attempt <= kDownloadTries; ++attempt) {
        if (!waitAgain) {
            const platform::IoResult sent = port.sendTo(datagram, to);
            if (!sent.ok() || sent.bytes < datagram.size()) {
                // A failed or short send ends the block at once; only missing or unusable answers
                // lead to another try.
                ProgressReport(e, 0, 0, 0, "Flash send error\n");
                return false;
            }
        }
        waitAgain = false;
        if (!port.waitReadable(platform::Deadline::in(kDownloadAckWaitMs))) {
            ProgressReport(e, 0, 0, 0, linkText("Flash ack timeout %d, block %d\n", attempt, b));
            continue;
        }
        std::array<std::uint8_t, records::kDownloadAckSize> answer{};
        const platform::IoResult got = port.receiveFrom(answer, nullptr, platform::Deadline::now());
        if (!got.ok()) continue;
        switch (judgeAck(e, std::span(answer).first(got.bytes), b)) {
            case AckOutcome::Done: return true;
            case AckOutcome::WaitAgain: waitAgain = true; break;
            case AckOutcome::Failed: break;
        }
    }
    return false;
}

}  // namespace

AckOutcome judgeAck(Engine& e, std::span<const std::uint8_t> answer, std::int16_t b) {
    // A full-size answer is judged by its block number; the code byte only decides whether a nak
    // is reported. Waiting for block 5, a 5 or higher is done, while a 4 belongs to an earlier
    // block and means waiting on.
    if (answer.size() == records::kDownloadAckSize) {
        platform::ByteReader r(answer);
        const std::uint8_t code = r.u8();
        const std::int16_t a = r.i16le();
        if (code != records::kDownloadAck) ProgressReport(e, 0, 0, 0, linkText("Flash nak %d, block %d\n", a, b));
        if (a >= b) return AckOutcome::Done;
        ProgressReport(e, 0, 0, 0, linkText("Flash wrong ack %d, block %d\n", a, b));
        return AckOutcome::WaitAgain;
    }
    // An answer of another size carries no number that is read, so its first byte decides. The
    // test for empty must come first, as there is no byte to look at then.
    return !answer.empty() && answer[0] == records::kDownloadAck ? AckOutcome::Done : AckOutcome::Failed;
}

std::int64_t downloadPercent(std::int64_t block, std::int64_t size) {
    // Multiplied before dividing, because the integer division would otherwise give 0 for every
    // block but those past the end. FlashDownload passes the block's number from 0, so the value
    // counts the bytes before that block and stays below 100.
    return size > 0 ? block * static_cast<std::int64_t>(records::kDownloadBlockData) * 100 / size : 0;
}

void CallEventFunc(Engine& e, const std::string& text) { e.report.eventFunc(text.c_str()); }

void ProgressReport(Engine& e, std::int64_t count, std::int64_t total, int error, const std::string& text) {
    // The error line goes out even when the text is empty. A star needs an empty text, a total of
    // -1 and a count at least 10 above that of the last star: after a star at 12 the next comes at
    // 22 or later.
    if (error != 0) CallEventFunc(e, linkText("Error %d\n", error));
    if (!text.empty()) {
        CallEventFunc(e, text);
    } else if (total == -1 && count >= e.download.starCount + 10) {
        CallEventFunc(e, "*");
        e.download.starCount = count;
    }
}

void SoftUPD(Engine& e, const std::string& command, int) {
    writeLog(e, kSoftUpdLogId, "kq_vlsbase:SoftUPD", "Software Download = " + command);
    const std::string value = command.substr(std::min(kSoftUpdKeyword.size(), command.size()));
    if (value.empty()) {
        e.response = "no valid parameters";
        e.config.last_error = kErrNotValidCommandLine;
        return;
    }
    e.response = platform::decimal(SoftwareDownload(e, value));
}

int SoftwareDownload(Engine& e, const std::string& text) {
    const Fields f = splitFields(text);
    std::error_code ec;
    // The form with an error code does not throw for a missing file; the size is used only after
    // the code was tested.
    const std::uintmax_t size = std::filesystem::file_size(f.file, ec);
    if (f.file.empty() || fileExists(f.file) != 0 || ec) {
        reportAndLog(e, kFlashFileNotFound, linkText("File %s not found!\n", f.file.c_str()));
        return 0;
    }
    const std::int32_t device = platform::atoi32(f.device);
    if (device < kFirstScaleDevice || device > kLastScaleDevice) {
        reportAndLog(e, kFlashRefused, linkText("Device %d refused: devices are 1 to 63\n", device));
        return 0;
    }
    // The download goes to the base address raised by the device number
    // whatever the port mapping, so its address is checked as such.
    if (!records::scaleEndpoint(ParseDottedIp(e.config.ip_offset.c_str()), 0, records::downloadPort(), device)) {
        // With a base address ending in 200, device 60 would come to 260 and is refused.
        reportAndLog(e, kFlashRefused, linkText("Device %d refused: its address passes 254\n", device));
        return 0;
    }
    // Checked before the scale is told of the download. FlashDownload checks again, because it
    // opens the file itself and can be called on its own.
    if (tooManyBlocks(static_cast<std::int64_t>(size))) {
        reportAndLog(e, kFlashRefused, tooManyBlocksText(f.file));
        return 0;
    }
    // The order matters: the record goes out first, then the pause, and only then the first block.
    WriteId244(e, DepartmentOfDevice(e, device), device);
    platform::clock().sleepMs(kDownloadStartPauseMs);
    FlashFile(e, f.file, DeviceIpAddress(e, device));
    return 0;
}

int FlashFile(Engine& e, const std::string& path, const std::string& address) {
    const int r = FlashDownload(e, path, address);
    CallEventFunc(e, "\n");
    return r;
}

int FlashDownload(Engine& e, const std::string& path, const std::string& address) {
    platform::File file = platform::File::open(path, "rb");
    if (!file.isOpen()) {
        ProgressReport(e, 0, 0, kFlashFileNotFound, linkText("File %s not found!\n", path.c_str()));
        return kFlashFileNotFound;
    }
    const std::int64_t size = file.size();
    // Block numbers are signed 16-bit: a longer file would wrap them and
    // overwrite its own beginning in the scale.
    if (tooManyBlocks(size)) {
        reportAndLog(e, kFlashRefused, tooManyBlocksText(path));
        return kFlashRefused;
    }
    const platform::Endpoint to{ParseDottedIp(address.c_str()), records::downloadPort()};
    const std::uint64_t start = platform::clock().millis();
    // Tied to the scale, or nothing goes out: an untied port would take an
    // acknowledgement from anyone.
    platform::UdpPort port = platform::UdpPort::open();
    bool ok = port.valid() && port.connect(to) == 0;
    if (!ok) {
        ProgressReport(e, 0, 0, 0, "Flash send error\n");
        // The code runs on from here: the loop is skipped and the closing part still frees the
        // port and reports the failure with the time used.
        ProgressReport(e, 0, 0, kSendFailed, "Send failed\n");
    }
    for (std::int64_t b = 0; ok; ++b) {
        const std::string piece = file.read(records::kDownloadBlockData);
        // An empty read is the end of the file. The last block may be shorter than the others.
        if (piece.empty()) break;
        // The block limit checked above keeps this narrowing from changing the number.
        const auto number = static_cast<std::int16_t>(b);
        const std::vector<std::uint8_t> datagram = records::buildDownloadBlock(number, platform::asBytes(piece));
        if (!sendBlock(e, port, to, number, datagram)) {
            ProgressReport(e, 0, 0, kSendFailed, "Send failed\n");
            ok = false;
            break;
        }
        ProgressReport(e, downloadPercent(b, size), -1, 0, "");
        // Counted from 1 for the reader, while the block itself carries b, counted from 0.
        reportLine(e, linkText("<FLASH> BlockNo : %d OK\r\n", static_cast<int>(b + 1)));
    }
    file.close();
    port.close();
    const auto seconds = static_cast<std::int32_t>((platform::clock().millis() - start) / 1000);
    CallEventFunc(e, "\n");
    if (ok) {
        reportAndLog(e, 0, linkText("Flash [%s] OK.    Time used %ds", address.c_str(), seconds));
        return kFlashOk;
    }
    reportAndLog(e, kFlashBlockFailed, linkText("Flash [%s] Error! Time used %ds", address.c_str(), seconds));
    return kFlashBlockFailed;
}

}  // namespace engine
