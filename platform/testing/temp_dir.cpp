/*
 * Creates uniquely named folders below the system's temporary folder and deletes them on
 * destruction, with one shared root made at first use.
 */
#include "vela_testing/temp_dir.h"

#include <stdlib.h>

#include <filesystem>
#include <stdexcept>

namespace vela_testing {

TempDir::TempDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "vela-test-XXXXXX").string();
    // mkdtemp fills in the X's in place, so it needs a writable string.
    if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    m_path = tmpl;
}

TempDir::~TempDir() {
    // With an error code remove_all reports failures there, so a failed removal does not throw out
    // of the destructor.
    std::error_code ec;
    std::filesystem::remove_all(m_path, ec);
}

const std::string& processTempRoot() {
    static TempDir root;
    return root.path();
}

}  // namespace vela_testing
