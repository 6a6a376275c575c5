// Any bytes as a cabinet: the header and entry walk and the full
// extraction into a scratch folder must end with a result or a refusal,
// never a crash, and never write outside the scratch folder's "dst".
#include <cstddef>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <string_view>

#include "cabinet/cab_components.h"
#include "platform/file.h"
#include "vela_fuzz/scratch.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static vela_fuzz::ScratchFolder scratch;
    const std::string cab = scratch.file("in.cab");
    const std::string dst = scratch.file("dst");
    platform::writeFile(cab, std::string_view(reinterpret_cast<const char*>(data), size));
    std::error_code ec;
    std::filesystem::remove_all(dst, ec);
    cabinet::TSTCabReader reader;
    try {
        reader.EnumFilesEntries(cab, [](const cabinet::CabFileEntry&) { return true; });
    } catch (const std::exception&) {
    }
    try {
        reader.ExtractFiles(cab, dst);
    } catch (const std::exception&) {
    }
    return 0;
}
