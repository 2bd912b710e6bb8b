// The device sends a packet again when the PC's ACK was lost on the line.
// Such a repeat has the sequence byte, type, mark and content of the packet
// accepted just before; it is acknowledged (the link did that) and dropped.
#pragma once
#include "appmgr/link/link.h"

#include <algorithm>
#include <cstdint>
#include <span>
#include <vector>

namespace appmgr {

class RepeatFilter {
 public:
  // True when the packet repeats the last one taken; otherwise it becomes
  // the last one.
  bool Repeated(const RecvInfo& info, std::span<const uint8_t> data) {
    if (have_ && info.sequence == last_.sequence && info.type == last_.type &&
        info.mark == last_.mark &&
        std::equal(data.begin(), data.end(), bytes_.begin(), bytes_.end()))
      return true;
    have_ = true;
    last_ = info;
    bytes_.assign(data.begin(), data.end());
    return false;
  }

 private:
  bool have_ = false;
  RecvInfo last_;
  std::vector<uint8_t> bytes_;
};

}  // namespace appmgr
