// segmove: copies an Intel HEX image and moves it to another base segment.
// Every segment record (":02000002ssss") is shifted by the same amount, so
// that the first one names the new base and the later ones keep their
// distance to it; every other line is copied byte for byte.
#pragma once
#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace segmove {

inline constexpr int kFailure = 255;  // -1 as the shell sees it

int RunSegmove(const std::vector<std::string>& args, std::ostream& out);

// The text of the input with its segment records moved so that the first
// names `base`. Every record is checked on the way; returns "" on success,
// else what is wrong with record line `badLine` (0: with the file as a
// whole, which holds no record at all).
std::string MoveSegments(std::string_view input, uint16_t base, std::string& output, int& badLine);

}  // namespace segmove
