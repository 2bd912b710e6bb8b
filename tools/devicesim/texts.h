// The rules of the link that the simulated device reports a PC for
// breaking, by the names its report gives them: the application link's
// checker (devicesim.cpp, datafiles.cpp) and the system update's
// (osside.cpp) share them.
#pragma once

#include <cstdint>
#include <string>

namespace devicesim::rule {

inline constexpr const char* kWrongRate = "wrong rate";
inline constexpr const char* kShortDleBurst = "short DLE burst";
inline constexpr const char* kFrameTooLong = "frame too long";
inline constexpr const char* kFrameForm = "frame form";
inline constexpr const char* kUnescapedControl = "unescaped control";
inline constexpr const char* kUnknownType = "unknown type";
inline constexpr const char* kNoEndPacket = "no end packet";
inline constexpr const char* kBankList = "bank list";
inline constexpr const char* kDataRun = "data run";
inline constexpr const char* kBlankParagraph = "blank paragraph";
inline constexpr const char* kFlashNotErased = "flash not erased";
inline constexpr const char* kRecordOrder = "record order";

// What the wrong-rate report says of the two rates.
inline std::string BytesAtWrongRate(uint32_t peer, uint32_t device) {
  return "bytes at " + std::to_string(peer) + " bit/s while the device is at " +
         std::to_string(device);
}

}  // namespace devicesim::rule
