// The device's reader of unescaped link frames, as the OS update's loader
// receives them: STX, type, sequence, length (LE), mark (LE), the data and
// the CRC (LE), nothing stuffed. Without stuffing a frame's bytes can take
// any value, so the frame is delimited by its length alone: a length past
// the limit drops the frame, and the reader hunts for the next STX.
#pragma once
#include "appmgr/link/frame.h"

#include <cstddef>
#include <cstdint>

namespace devicesim {

class RawFrameReader {
 public:
  // Outside, InFrame, Packet or TooLong.
  using Result = appmgr::FrameDecoder::Result;
  explicit RawFrameReader(size_t maxData = appmgr::kMaxDataRun) : decoder_(maxData) {}

  Result Feed(uint8_t b) { return decoder_.FeedRaw(b); }
  const appmgr::LinkPacketData& packet() const { return decoder_.packet(); }
  bool InFrame() const { return decoder_.InFrame(); }
  size_t ClaimedLength() const { return decoder_.ClaimedLength(); }
  void Reset() { decoder_.Reset(); }

 private:
  appmgr::FrameDecoder decoder_;
};

}  // namespace devicesim
