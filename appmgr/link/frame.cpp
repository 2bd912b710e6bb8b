/*
 * Builds the PC's frames and turns wire bytes back into packets. Sending runs from PacketFrame,
 * which settles mark and data by type, through BuildFrame to EscapeFrame, so the CRC is made over
 * unescaped values. Reading enters at Feed or FeedRaw, which both hand plain values to Take, a
 * state machine that goes through header, data and CRC and back to hunting for an STX. A finished
 * packet can be read only until the next STX, because Start clears it.
 */
#include "appmgr/link/frame.h"

#include "common/crc16.h"

#include <iterator>

namespace appmgr {

// Index 2 gives 300 and 11 gives 115200; index 7, for example, reads kSpeeds[5], which is 9600.
uint32_t SpeedOfIndex(int index) {
  static const uint32_t kSpeeds[] = {300, 600, 1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200};
  if (index < 2 || index > 11) return 0;
  return kSpeeds[index - 2];
}

// Only the low 16 bits of the length are written, so the caller must keep it within 0xFFFF, as
// PacketFrame does. Four data bytes make a frame of 13.
std::vector<uint8_t> BuildFrame(uint8_t type, uint8_t sequence, uint16_t mark, const uint8_t* data,
                                size_t length) {
  std::vector<uint8_t> f;
  f.reserve(length + kFrameOverhead);
  f.push_back(kStx);
  f.push_back(type);
  f.push_back(sequence);
  f.push_back(static_cast<uint8_t>(length));
  f.push_back(static_cast<uint8_t>(length >> 8));
  f.push_back(static_cast<uint8_t>(mark));
  f.push_back(static_cast<uint8_t>(mark >> 8));
  if (length) f.insert(f.end(), data, data + length);
  uint16_t crc = common::Crc16(f.data() + 1, f.size() - 1);
  f.push_back(static_cast<uint8_t>(crc));
  f.push_back(static_cast<uint8_t>(crc >> 8));
  return f;
}

std::vector<uint8_t> PacketFrame(uint8_t type, uint8_t sequence, const uint8_t* data, uint16_t mark,
                                 size_t length) {
  // By type: the mark every packet of it carries, or the one given (data:
  // its offset; command: its number), and whether it goes without data.
  struct Form {
    bool givenMark;
    uint16_t mark;
    bool noData;
  };
  // The row number is the packet type, so the rows must stay in PacketType order. kPtRecord (11)
  // has no row and yields an empty frame.
  static constexpr Form kForms[] = {
      {false, kMarkSync, false},             // 0 synchronisation
      {false, kMarkBlockhead, false},        // 1 block header
      {true, 0, false},                      // 2 data
      {false, kMarkOsSpare, false},          // 3 loader only
      {false, kMarkBootinfoRequest, false},  // 4 loader only
      {false, kMarkBootinfoOk, false},       // 5 loader only
      {false, kMarkInventory, true},         // 6 inventory request
      {true, 0, false},                      // 7 command
      {false, kMarkBegin, true},             // 8 begin of changes
      {false, kMarkEnd, true},               // 9 end of changes
      {false, kMarkSpeed, false},            // 10 speed change request
  };
  static const uint8_t kZeros[kSyncLength] = {};
  if (type >= std::size(kForms)) return {};
  const Form& f = kForms[type];
  if (!f.givenMark) mark = f.mark;
  if (f.noData) length = 0;
  if (type == kPtSync) {
    data = kZeros;
    length = kSyncLength;
  }
  // Checked after the substitutions above, so a null pointer is fine for a synchronisation and for
  // the types that go without data.
  if (length > 0xFFFF || (length && !data)) return {};
  return BuildFrame(type, sequence, mark, data, length);
}

void AppendEscaped(std::vector<uint8_t>& out, const uint8_t* data, size_t length,
                   const EscapeSet& set) {
  for (size_t i = 0; i < length; ++i) {
    uint8_t b = data[i];
    if (set.Has(b)) {
      out.push_back(kDle);
      // A DLE in the data, 0x10, goes out as 0x10 0x51.
      out.push_back(static_cast<uint8_t>(b + kEscapeOffset));
    } else {
      out.push_back(b);
    }
  }
}

std::vector<uint8_t> EscapeFrame(const std::vector<uint8_t>& frame, const EscapeSet& set) {
  std::vector<uint8_t> w;
  if (frame.empty()) return w;
  w.reserve(frame.size() + frame.size() / 8 + 4);
  w.push_back(frame[0]);
  AppendEscaped(w, frame.data() + 1, frame.size() - 1, set);
  return w;
}

void FrameDecoder::Start() {
  state_ = State::kHeader;
  escaped_ = false;
  got_ = 0;
  packet_ = LinkPacketData{};
}

FrameDecoder::Result FrameDecoder::Feed(uint8_t b) {
  if (state_ == State::kHunt) {
    if (b != kStx) return Result::kOutside;
    Start();
    return Result::kInFrame;
  }
  // STX is always escaped inside a frame, so a bare one starts the next.
  if (b == kStx) {
    // Tested before the escape state, so an STX straight after a DLE restarts the frame too.
    Start();
    return Result::kBroken;
  }
  if (escaped_) {
    escaped_ = false;
    if (!IsEscapedValue(b)) {
      ++droppedEscapes_;
      return Result::kInFrame;
    }
    return Take(static_cast<uint8_t>(b - kEscapeOffset));
  }
  if (b == kDle) {
    escaped_ = true;
    return Result::kInFrame;
  }
  // The byte is still taken as a value; only the flag records it, and crcOk is judged separately.
  if (kLinkEscapes.Has(b)) packet_.unescapedControl = true;
  return Take(b);
}

FrameDecoder::Result FrameDecoder::FeedRaw(uint8_t b) {
  if (state_ == State::kHunt) {
    if (b != kStx) return Result::kOutside;
    Start();
    return Result::kInFrame;
  }
  return Take(b);
}

FrameDecoder::Result FrameDecoder::Take(uint8_t v) {
  switch (state_) {
    case State::kHunt: break;
    case State::kHeader:
      header_[got_++] = v;
      if (got_ < sizeof header_) return Result::kInFrame;
      packet_.type = header_[0];
      packet_.sequence = header_[1];
      length_ = header_[2] | (header_[3] << 8);
      packet_.mark = static_cast<uint16_t>(header_[4] | (header_[5] << 8));
      // Refused before any data is stored. The rest of that frame then comes back as kOutside
      // until an STX turns up.
      if (length_ > maxData_) {
        state_ = State::kHunt;
        return Result::kTooLong;
      }
      packet_.data.reserve(length_);
      got_ = 0;
      // kData stores a byte before it compares sizes, so an empty packet must go straight to the
      // CRC.
      state_ = length_ ? State::kData : State::kCrc;
      return Result::kInFrame;
    case State::kData:
      packet_.data.push_back(v);
      if (packet_.data.size() == length_) {
        state_ = State::kCrc;
        got_ = 0;
      }
      return Result::kInFrame;
    case State::kCrc:
      crcBytes_[got_++] = v;
      if (got_ < 2) return Result::kInFrame;
      packet_.crc = static_cast<uint16_t>(crcBytes_[0] | (crcBytes_[1] << 8));
      {
        uint16_t crc = common::Crc16Update(0xFFFF, header_, sizeof header_);
        crc = common::Crc16Update(crc, packet_.data.data(), packet_.data.size());
        packet_.crcOk = crc == packet_.crc;
      }
      // kPacket means complete, not correct: the caller has to look at crcOk.
      state_ = State::kHunt;
      return Result::kPacket;
  }
  return Result::kOutside;
}

}  // namespace appmgr
