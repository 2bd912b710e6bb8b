// The device link's frame and its byte stuffing.
//
// A frame is STX, type, sequence, length N (LE), mark (LE), N data bytes and
// the CRC-16/CCITT-FALSE of everything from the type to the end of the data
// (LE). On the wire every byte after the STX that the line or the protocol
// treats as a control character goes as DLE followed by the value plus
// kEscapeOffset.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace appmgr {

// Control bytes.
enum : uint8_t {
  kStx = 0x02,
  kEot = 0x04,
  kEnq = 0x05,
  kAck = 0x06,
  kDle = 0x10,
  kXon = 0x11,
  kXoff = 0x13,
  kNak = 0x15,
  kCan = 0x18,
  kEsc = 0x1B,
};

// Packet types and the marks that go with them.
enum PacketType : uint8_t {
  kPtSync = 0,       // PC: 1024 zero bytes
  kPtBlockhead = 1,  // both: bank offset or record header
  kPtData = 2,       // both: data, mark = offset in bank or record
  // The OS update's loader only.
  kPtOsSpare = 3,
  kPtBootinfoRequest = 4,
  kPtBootinfoOk = 5,
  kPtInventory = 6,  // PC: inventory request
  kPtCommand = 7,    // PC: mark = command number; mark 0 without data ends it
  kPtBegin = 8,      // PC: begin of changes
  kPtEnd = 9,        // PC: end of changes
  kPtSpeed = 10,     // PC: 32-bit speed index
  kPtRecord = 11,    // device: inventory record, mark = record kind
};
enum : uint16_t {
  kMarkSync = 0x55AA,
  kMarkBlockhead = 0xAA55,
  kMarkInventory = 0x5555,
  kMarkBegin = 0x1234,
  kMarkEnd = 0x3210,
  kMarkSpeed = 0x1111,
  kMarkOsSpare = 0xFFFF,
  kMarkBootinfoRequest = 0xAAAA,
  kMarkBootinfoOk = 0x5555,
};
constexpr size_t kSyncLength = 1024;
// The largest data run a data packet carries.
constexpr size_t kMaxDataRun = 1024;
// The receive buffer of the connection: longer packets are refused.
constexpr size_t kMaxPacketData = 4096;
constexpr size_t kFrameOverhead = 9;  // STX, type, seq, length, mark, CRC

// Speed index (2..11) to bit/s; 0 for any other index.
uint32_t SpeedOfIndex(int index);

// Which byte values go escaped.
class EscapeSet {
 public:
  constexpr EscapeSet(std::initializer_list<uint8_t> values) : bits_{} {
    for (uint8_t v : values) bits_[v >> 6] |= 1ull << (v & 63);
  }
  constexpr bool Has(uint8_t v) const { return (bits_[v >> 6] >> (v & 63)) & 1; }

 private:
  std::array<uint64_t, 4> bits_;
};
// The packets of the link proper.
inline constexpr EscapeSet kLinkEscapes{kStx, kEnq, kAck, kDle, kXon, kXoff, kNak, kCan};
// The escaped blocks of the loader upload, which leave ACK and NAK alone.
inline constexpr EscapeSet kLoaderEscapes{kStx, kEnq, kDle, kXon, kXoff, kCan};
// What an escaped value goes as after the DLE: the value plus this offset.
constexpr uint8_t kEscapeOffset = 0x41;
// The escaped value sits in 0x41..0x60 (the control bytes 0x00..0x1F
// offset); anything else after DLE is dropped.
constexpr bool IsEscapedValue(uint8_t b) {
  return b >= kEscapeOffset && b <= kEscapeOffset + 0x1F;
}

// The frame of a packet the PC sends, unescaped: the type's own mark (the
// given one for data and commands), no data for the types that carry none,
// 1024 zero bytes for a synchronisation, the sequence byte. Empty for a
// type outside the table, or data that cannot be framed.
std::vector<uint8_t> PacketFrame(uint8_t type, uint8_t sequence, const uint8_t* data, uint16_t mark,
                                 size_t length);
// The frame unescaped, STX to CRC.
std::vector<uint8_t> BuildFrame(uint8_t type, uint8_t sequence, uint16_t mark, const uint8_t* data,
                                size_t length);
// Appends `data` to `out`, escaping the values of `set`.
void AppendEscaped(std::vector<uint8_t>& out, const uint8_t* data, size_t length,
                   const EscapeSet& set);
// A frame as it goes on the wire: the STX as it is, the rest escaped.
std::vector<uint8_t> EscapeFrame(const std::vector<uint8_t>& frame,
                                 const EscapeSet& set = kLinkEscapes);

struct LinkPacketData {
  uint8_t type = 0;
  uint8_t sequence = 0;
  uint16_t mark = 0;
  std::vector<uint8_t> data;
  uint16_t crc = 0;  // as received
  bool crcOk = false;
  // A byte of the escape set arrived unescaped inside the frame (a sender
  // that forgot to escape, or line noise).
  bool unescapedControl = false;
};

// Turns wire bytes into frames, one byte at a time; for the device's side of
// the link and for checks. Bytes outside a frame are left to the caller.
class FrameDecoder {
 public:
  enum class Result {
    kOutside,  // the byte is not part of a frame
    kInFrame,  // taken, frame not complete yet
    kPacket,   // a frame is complete: see packet()
    kTooLong,  // the length field exceeds the limit; the frame is dropped
    kBroken,   // an STX inside a frame: the old one is dropped, a new one begins
  };
  explicit FrameDecoder(size_t maxData = kMaxPacketData) : maxData_(maxData) {}

  Result Feed(uint8_t b);
  // The same frame unescaped, as the OS update's loader takes it: nothing
  // is stuffed, so every byte after the STX is the frame's own (an STX
  // inside is data) and the length field alone ends it. Never Broken.
  Result FeedRaw(uint8_t b);
  const LinkPacketData& packet() const { return packet_; }
  bool InFrame() const { return state_ != State::kHunt; }
  // The length field of the frame last read (after TooLong: the refused one).
  size_t ClaimedLength() const { return length_; }
  void Reset() { state_ = State::kHunt; }
  // DLE followed by a byte outside 0x41..0x60, dropped as the rule says.
  size_t DroppedEscapes() const { return droppedEscapes_; }

 private:
  enum class State { kHunt, kHeader, kData, kCrc };
  Result Take(uint8_t v);
  void Start();

  size_t maxData_;
  State state_ = State::kHunt;
  bool escaped_ = false;
  uint8_t header_[6] = {};
  size_t got_ = 0;
  size_t length_ = 0;
  uint8_t crcBytes_[2] = {};
  LinkPacketData packet_;
  size_t droppedEscapes_ = 0;
};

}  // namespace appmgr
