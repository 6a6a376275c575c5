#pragma once
// The OEM (850) and ANSI (1252) code pages as one pair of 256-entry tables.
// A byte without a counterpart in the other page maps onto a byte that has
// none either (itself where possible), so the two tables are inverse
// permutations and a round trip never loses a byte.
#include <array>
#include <cstdint>
#include <string>

namespace records {

const std::array<std::uint8_t, 256>& oemToAnsiTable();
const std::array<std::uint8_t, 256>& ansiToOemTable();

inline std::uint8_t oemToAnsi(std::uint8_t c) { return oemToAnsiTable()[c]; }
inline std::uint8_t ansiToOem(std::uint8_t c) { return ansiToOemTable()[c]; }

}  // namespace records
