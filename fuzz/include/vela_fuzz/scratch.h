#pragma once
// A scratch folder for the fuzz targets that must hand their input over as
// a file: one per process, made at first use and removed with its contents
// when the process ends.
#include <filesystem>
#include <random>
#include <string>
#include <system_error>

namespace vela_fuzz {

class ScratchFolder {
public:
    ScratchFolder() {
        std::random_device random;
        m_path = std::filesystem::temp_directory_path() / ("vela-fuzz-" + std::to_string(random()));
        std::filesystem::create_directories(m_path);
    }
    ~ScratchFolder() {
        std::error_code ec;
        std::filesystem::remove_all(m_path, ec);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    std::string path() const { return m_path.string(); }
    std::string file(const std::string& name) const { return (m_path / name).string(); }

private:
    std::filesystem::path m_path;
};

inline const ScratchFolder& scratch() {
    static ScratchFolder folder;
    return folder;
}

}  // namespace vela_fuzz
