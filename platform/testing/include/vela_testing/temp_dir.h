#pragma once
// A temporary folder removed with its contents when the object dies.
#include <string>

namespace vela_testing {

class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return m_path; }
    std::string file(const std::string& name) const { return m_path + "/" + name; }

private:
    std::string m_path;
};

// The per-process folder that test_main points PROGRAMDATA and VELA_DMS_ROOT into.
const std::string& processTempRoot();

}  // namespace vela_testing
