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
  enum class Result {
    Outside,  // not part of a frame
    InFrame,  // taken, frame not complete yet
    Packet,   // a frame is complete: see packet()
    TooLong,  // the length field exceeds the limit; the frame is dropped
  };
  explicit RawFrameReader(size_t maxData = appmgr::kMaxDataRun) : maxData_(maxData) {}

  Result Feed(uint8_t b);
  const appmgr::LinkPacketData& packet() const { return packet_; }
  bool InFrame() const { return state_ != State::Hunt; }
  size_t ClaimedLength() const { return length_; }
  void Reset() { state_ = State::Hunt; }

 private:
  enum class State { Hunt, Header, Data, Crc };

  size_t maxData_;
  State state_ = State::Hunt;
  uint8_t header_[6] = {};
  size_t got_ = 0;
  size_t length_ = 0;
  uint8_t crc_[2] = {};
  appmgr::LinkPacketData packet_;
};

}  // namespace devicesim
