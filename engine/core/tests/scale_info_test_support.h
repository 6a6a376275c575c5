#pragma once
// The network of the scale-information goldens: three scales and one
// inactive entry, each with a program number of its own, and the golden
// files with the network's address block put in.
#include <string>

#include "kqsim/kqsim.h"
#include "platform/file.h"

namespace scaleinfotest {

// Scale 1: an Austrian sales scale with matrix display, a cash device with
// LBM. Scale 2: a German cash scale with segment display serving ten
// departments. Scale 3: a scale that does not answer its description, a
// user device with both printers. Place 5: an inactive entry whose device
// number no request may name.
inline void goldenNetwork(kqsim::Network& net) {
    kqsim::MapEntry e1 = net.mapEntry(1);
    e1.progNo = "LR05b1-5A01";
    e1.devType = 4 | 1;
    net.setMapEntry(1, e1);
    kqsim::MapEntry e2 = net.mapEntry(2);
    e2.progNo = "LC03a1-1   ";
    e2.departments = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    e2.fcg = 2;
    net.setMapEntry(2, e2);
    kqsim::MapEntry e3 = net.mapEntry(3);
    e3.progNo = "LU07b2-K   ";
    e3.devType = 2 | 8;
    net.setMapEntry(3, e3);
    net.setDescription(3, std::nullopt);
    net.appendMapEntry({.state = 0, .device = 0, .nodeId = 5, .departments = {1}, .progNo = "LX99z9-9   "});
}

// A golden file of tests/data/scale_info; "@NET@" stands for the first
// three octets of the network's addresses and their dots.
inline std::string golden(const std::string& name, const kqsim::Network& net) {
    std::string text =
        platform::readFile(std::string(ENGINE_TEST_DATA) + "/scale_info/" + name).value_or("<missing " + name + ">");
    const std::string& base = net.baseAddress();
    const std::string head = base.substr(0, base.rfind('.') + 1);
    for (std::size_t at; (at = text.find("@NET@")) != std::string::npos;) text.replace(at, 5, head);
    return text;
}

}  // namespace scaleinfotest
