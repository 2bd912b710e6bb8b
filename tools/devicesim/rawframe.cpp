/*
 * Turns a byte stream into link packets one byte at a time, moving from the hunt for STX through
 * header and data to the CRC, with the header's length deciding how many data bytes are taken.
 */
#include "tools/devicesim/rawframe.h"

#include "common/crc16.h"

namespace devicesim {

using appmgr::STX;

RawFrameReader::Result RawFrameReader::Feed(uint8_t b) {
  switch (state_) {
    case State::Hunt:
      if (b != STX) return Result::Outside;
      state_ = State::Header;
      got_ = 0;
      return Result::InFrame;
    case State::Header:
      header_[got_++] = b;
      if (got_ < sizeof header_) return Result::InFrame;
      length_ = static_cast<size_t>(header_[2] | header_[3] << 8);
      // The last packet stays readable until the next header is complete.
      packet_ = {};
      packet_.type = header_[0];
      packet_.sequence = header_[1];
      packet_.mark = static_cast<uint16_t>(header_[4] | header_[5] << 8);
      if (length_ > maxData_) {
        state_ = State::Hunt;
        return Result::TooLong;
      }
      packet_.data.reserve(length_);
      got_ = 0;
      // An empty frame must skip Data, which stores a byte before it compares and would never
      // match 0.
      state_ = length_ ? State::Data : State::Crc;
      return Result::InFrame;
    case State::Data:
      packet_.data.push_back(b);
      if (packet_.data.size() == length_) state_ = State::Crc;
      return Result::InFrame;
    case State::Crc:
      crc_[got_++] = b;
      if (got_ < 2) return Result::InFrame;
      state_ = State::Hunt;
      packet_.crc = static_cast<uint16_t>(crc_[0] | crc_[1] << 8);
      {
        uint16_t crc = common::Crc16Update(0xFFFF, header_, sizeof header_);
        crc = common::Crc16Update(crc, packet_.data.data(), packet_.data.size());
        // A bad CRC still yields Packet, so the caller has to look at crcOk.
        packet_.crcOk = crc == packet_.crc;
      }
      return Result::Packet;
  }
  return Result::Outside;
}

}  // namespace devicesim
