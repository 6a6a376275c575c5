/*
 * Answers commands by filling e.response, mostly by handing that string to a reader that writes
 * into it. Handlers that take a number cut it from the command at the length of their keyword. Two
 * paths also write the answer into the data folder: the map view, which then shows the file and
 * empties the answer, and the scale information list, which keeps it. Both write through
 * writeResultFile, which gives no result back, so a failed write does not stop the command.
 */
#include "scale_commands.h"

#include <algorithm>
#include <string_view>

#include "engine/data_folder.h"
#include "engine/engine.h"
#include "engine/net_map_read.h"
#include "engine/scale_info.h"
#include "link_text.h"
#include "list_commands.h"
#include "platform/file.h"
#include "platform/numconv.h"
#include "platform/paths.h"
#include "records/vl2_codec.h"

namespace engine {
namespace {

constexpr const char* kExtMapFile = "RspExtmap.csv";
constexpr const char* kScaleInfoFile = "ScaleInfo.csv";
constexpr int kGridView = 1;
constexpr int kRefreshInfo = 99;

// The number after the keyword: only the characters the command has.
std::int32_t numberAfter(const std::string& command, std::string_view keyword) {
    return platform::atoi32(std::string_view(command).substr(std::min(keyword.size(), command.size())));
}

// Result files are written whole, in text mode; one that cannot be written
// is logged and then shows as missing.
void writeResultFile(Engine& e, const std::string& path, const std::string& text) {
    if (const auto status = platform::writeFile(path, text, true); !status) e.failures.cannotWrite(path, status.error);
}

}  // namespace

void ShowMapFile(Engine& e, const char* fileName) {
    if (!platform::pathExists(znBaseDllPath())) return;
    const std::string path = platform::joinPath(e.config.data_folder, fileName);
    // The count covers only the writing. It is lowered again before the window opens, however long
    // that stays up.
    ++e.openFileCount;
    writeResultFile(e, path, e.response);
    --e.openFileCount;
    if (!platform::isRegularFile(path)) {
        e.response = "File not found " + path;
        return;
    }
    RunZnBaseView(kGridView, path);
    // Set after the window closed: commands sent from it have used the
    // answer text meanwhile.
    e.response.clear();
}

void ExtMapCmd(Engine& e, const std::string&, int mode) {
    e.response.clear();
    // Mode 2 builds the wireless map, any other mode the extended one. Only mode 1 goes on to the
    // view; the rest answer the CSV text itself.
    ScaleInfoCsv(e, mode == 2 ? 2 : 1, e.response);
    if (mode == 1) ShowMapFile(e, kExtMapFile);
}

void GetTimeCmd(Engine& e, const std::string&, int) { ScaleTimeText(e, e.response); }

void SetTimeCmd(Engine& e, const std::string&, int) {
    SetScaleTime(e);
    ScaleTimeText(e, e.response);
}

void VxTableCmd(Engine& e, const std::string&, int) {
    std::string table;
    // The numbers run down the columns, 40 to each: row 1 holds 1, 41, 81, 121 and 161, and row 40
    // ends with 200, shown as Hex=c8.
    for (int i = 1; i <= 40; ++i) {
        table += "Vx : ";
        for (int column = 0; column < 5; ++column) {
            const int n = i + 40 * column;
            if (column > 0) table += " | ";
            table += linkText("Num=%03d Hex=%02x", n, n);
        }
        table += '\n';
    }
    e.response = std::move(table);
}

void KidlCmd(Engine& e, const std::string& command, int) {
    // 0 keeps the dispatcher's "Unknown Command " answer.
    if (const std::int32_t ken = numberAfter(command, "-KIDL="); ken != 0) {
        e.response = records::BuildListRequestLine(ken);
    }
}

void KqInfoCmd(Engine& e, const std::string& command, int) {
    const std::int32_t mode = numberAfter(command, "-KQINFO=");
    kQInfo(e, mode, e.response);
    // Mode 99 stores fresh texts but answers only a short notice, so a second call with mode 0
    // replaces the notice by the texts just stored.
    if (mode == kRefreshInfo) kQInfo(e, 0, e.response);
    PrintMemoryUsage(e);
}

void ScaleNetCmd(Engine& e, const std::string&, int) { e.response = ScaleListCsv(e, 0); }

void ScaleInfoCmd(Engine& e, const std::string&, int) {
    e.response = ScaleListCsv(e, 1);
    writeResultFile(e, platform::joinPath(e.config.data_folder, kScaleInfoFile), e.response);
}

void UsbVersionCmd(Engine& e, const std::string&, int) { ReadUsbVersion(e, 1, e.response); }

}  // namespace engine
