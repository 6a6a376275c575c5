#pragma once
// xmllint over a file the XML routines wrote. The transfer files close
// their telegram fields with the raw ESC byte, which the peer needs and XML
// 1.0 forbids; xmllint sees those bytes as '|' and checks all the rest.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "platform/child_process.h"
#include "platform/file.h"

namespace ovrix_link_testing {

inline ::testing::AssertionResult wellFormed(const std::string& path) {
    auto bytes = platform::readFile(path);
    if (!bytes) return ::testing::AssertionFailure() << path << " cannot be read";
    std::replace(bytes->begin(), bytes->end(), '\x1B', '|');
    const std::string copy = path + ".lint";
    if (!platform::writeFile(copy, *bytes)) return ::testing::AssertionFailure() << copy << " cannot be written";
    const platform::ChildResult r = platform::runChild({"/usr/bin/xmllint", "--noout", copy});
    std::remove(copy.c_str());
    if (!r.started) return ::testing::AssertionFailure() << "xmllint did not start";
    if (r.exitCode != 0) return ::testing::AssertionFailure() << "xmllint: " << r.output;
    return ::testing::AssertionSuccess();
}

}  // namespace ovrix_link_testing
