/*
 * Runs the PC's side of the packet exchange with the device over a TCOMM port. A packet goes out
 * through XmitPacketEx, which sends the escaped frame and waits for the answer; one comes in
 * through RecvPacketEx, which finds an STX, reads and checks the rest and answers ACK or NAK. The
 * waits poll the port and pump in between. They share the aborted flag: a time-out, a cancel burst
 * or a closed port sets it, and from then on sending and receiving give up early, so
 * StartConnection has to come before a new exchange.
 */
#include "appmgr/link/link.h"

#include "common/crc16.h"

#include <algorithm>
#include <cstring>

namespace appmgr {

using platform::TickDiff28;

DeviceLink::DeviceLink(TCOMM& port, platform::Clock& clock) : port_(port), clock_(clock) {}

void DeviceLink::StartConnection() {
  ClearFlags();
  repeats_.Forget();
  heard_.Reset();
}

// Listens for a packet the device sends again while the PC is not receiving. An intact repeat gets
// its ACK once more; a packet that is not a repeat is left unanswered, since nobody here would
// take its data.
void DeviceLink::Heard(uint8_t b) {
  if (heard_.Feed(b) != FrameDecoder::Result::kPacket) return;
  const LinkPacketData& p = heard_.packet();
  const RecvInfo info{p.type, p.sequence, p.mark, p.data.size()};
  if (p.crcOk && repeats_.IsRepeat(info, p.data)) SendACK();
}

int DeviceLink::ReadArrived() {
  try {
    return port_.ReadChar();
  } catch (const ECommsError&) {
    // A read failure looks like silence here; callers learn of a closed port from PortGone.
    return -1;
  }
}

void DeviceLink::AnswerRepeats() {
  for (;;) {
    const int c = ReadArrived();
    if (c < 0) return;
    Heard(static_cast<uint8_t>(c));
  }
}

bool DeviceLink::Expired(uint32_t start, uint32_t limit) const {
  return TickDiff28(start, clock_.TickCount()) > limit;
}

// A time-out ends more than the current wait: with aborted set, the following packets fail as
// well.
void DeviceLink::TimedOut() {
  timedOut = true;
  aborted = true;
}

bool DeviceLink::PortGone() {
  if (port_.Handle() != 0) return false;
  if (!aborted) {
    // Called before aborted is set and only if it was not, so a lost port is reported once and not
    // after another abort.
    if (cancel_) cancel_();
    aborted = true;
  }
  return true;
}

// Returns a byte that is already there, or -1 after waiting one step, even if something arrived in
// that step; the next call reads it. The gap flag is written only on the waiting path, so callers
// preset it.
int DeviceLink::Poll(bool* gap) {
  const int c = ReadArrived();
  Pump();
  if (c >= 0) return c;
  bool arrived = port_.WaitReceived(kPollStepMs);
  if (gap) *gap = !arrived;
  return -1;
}

bool DeviceLink::XmitBlock(const uint8_t* bytes, size_t count) {
  bool ok = port_.SendData(bytes, static_cast<int>(count));
  // Sets aborted when the port has closed, which is what ends the retry loops around a failed
  // write.
  PortGone();
  return ok;
}

bool DeviceLink::XmitChar(uint8_t byte) {
  return XmitBlock(&byte, 1);
}

void DeviceLink::SendDummyData() {
  const uint8_t dle[10] = {kDle, kDle, kDle, kDle, kDle, kDle, kDle, kDle, kDle, kDle};
  XmitBlock(dle, sizeof dle);
}

void DeviceLink::SendCancel() {
  // Pending output goes first, so the cancel does not queue behind it. The CANs are sent bare; a
  // CAN inside a frame goes escaped, as 0x10 0x59.
  port_.PurgeWrite();
  const uint8_t can[10] = {kCan, kCan, kCan, kCan, kCan, kCan, kCan, kCan, kCan, kCan};
  XmitBlock(can, sizeof can);
}

void DeviceLink::SendACK() {
  while (!XmitChar(kAck) && !aborted) Pump();
}

void DeviceLink::SendNAK() {
  while (!XmitChar(kNak) && !aborted) Pump();
}

void DeviceLink::Delay(uint32_t ms) {
  const uint32_t start = clock_.TickCount();
  for (;;) {
    Pump();
    uint32_t passed = TickDiff28(start, clock_.TickCount());
    if (passed >= ms) return;
    clock_.Sleep(std::min(kPollStepMs, ms - passed));
  }
}

// The count belongs to the caller and must live through its whole wait. True means the burst is
// complete and aborted is set.
bool DeviceLink::CanInBurst(int c, bool gap, int& cans) {
  if (c == kCan) {
    if (++cans < kCancelBurst) return false;
    cancelledByDevice = true;
    aborted = true;
    return true;
  }
  // Only a burst counts: any other byte, or a whole poll step with nothing
  // on the line, starts the count again.
  if (c > 0 || (c < 0 && gap)) cans = 0;
  return false;
}

bool DeviceLink::WaitCodeEx(uint8_t code, int n) {
  const uint32_t start = clock_.TickCount();
  // An n below 1 counts as 1. The limit runs from the start of the wait, so stray bytes do not
  // extend it.
  const uint32_t limit = kWaitMs * static_cast<uint32_t>(std::max(n, 1));
  int cans = 0;
  while (!aborted && !PortGone()) {
    bool gap = false;
    const int c = Poll(&gap);
    if (c == code) return true;
    // The device cancels while the PC waits for its next packet.
    if (CanInBurst(c, gap, cans)) return false;
    if (Expired(start, limit)) {
      TimedOut();
      return false;
    }
  }
  return false;
}

// Returns ACK, NAK or ESC, or 0, which comes only with aborted set.
uint8_t DeviceLink::WaitACKNAKEx() {
  const uint32_t start = clock_.TickCount();
  int cans = 0;
  while (!aborted && !PortGone()) {
    bool gap = false;
    int c = Poll(&gap);
    if (c == kAck || c == kNak || c == kEsc) return static_cast<uint8_t>(c);
    if (CanInBurst(c, gap, cans)) return 0;
    // The device may send its last packet again meanwhile (our ACK of it
    // was lost): it waits for that ACK, not for our packet's answer.
    if (c >= 0 && c != kCan) Heard(static_cast<uint8_t>(c));
    if (Expired(start, kWaitMs)) {
      TimedOut();
      return 0;
    }
  }
  return 0;
}

// Returns one unescaped value, 0 to 255, or -1, which comes only with aborted set. The bytes 0x10
// 0x51 give 0x10.
int DeviceLink::WaitRecvCharDLE() {
  const uint32_t start = clock_.TickCount();
  bool escaped = false;
  while (!aborted && !PortGone()) {
    int c = Poll();
    if (c >= 0) {
      if (escaped) {
        escaped = false;
        if (IsEscapedValue(static_cast<uint8_t>(c))) return c - kEscapeOffset;
        continue;  // not a value that was escaped: dropped
      }
      if (c == kDle) {
        escaped = true;
        continue;
      }
      return c;
    }
    if (Expired(start, kWaitMs)) {
      TimedOut();
      return -1;
    }
  }
  return -1;
}

// Fills out with exactly count unescaped values, or returns false with aborted set and perhaps
// part of them stored. The escape state outlives each read, so a DLE and its value may arrive in
// different reads.
bool DeviceLink::WaitRecvBlockDLE(uint8_t* out, size_t count) {
  const uint32_t start = clock_.TickCount();
  size_t got = 0;
  int cans = 0;
  bool escaped = false;
  uint8_t raw[1024];
  while (got < count) {
    if (aborted || PortGone()) return false;
    // Never more raw bytes than values still wanted: each raw byte gives
    // at most one value, so nothing of the next frame is taken.
    int want = static_cast<int>(std::min(count - got, sizeof raw));
    int n = 0;
    try {
      n = port_.ReadData(raw, want);
    } catch (const ECommsError&) {
      n = -1;
    }
    Pump();
    if (n < 0) {
      // PortGone sets aborted itself for a closed port; a read error on an open port has to set it
      // here.
      if (!PortGone()) aborted = true;
      return false;
    }
    for (int i = 0; i < n; ++i) {
      uint8_t b = raw[i];
      if (b == kCan) {
        if (++cans >= kCancelBurst) {
          cancelledByDevice = true;
          aborted = true;
          return false;
        }
        continue;
      }
      cans = 0;
      if (escaped) {
        escaped = false;
        if (IsEscapedValue(b)) out[got++] = static_cast<uint8_t>(b - kEscapeOffset);
        continue;
      }
      if (b == kDle) {
        escaped = true;
        continue;
      }
      out[got++] = b;
    }
    // Tested before the time limit, so a block completed late still counts.
    if (got >= count) break;
    if (Expired(start, kWaitMs)) {
      TimedOut();
      return false;
    }
    if (n == 0) port_.WaitReceived(kPollStepMs);
  }
  return true;
}

int DeviceLink::GetWordDLE() {
  int lo = WaitRecvCharDLE();
  if (lo < 0) return -1;
  int hi = WaitRecvCharDLE();
  if (hi < 0) return -1;
  return lo | (hi << 8);
}

// Wants six ENQs with no other byte between them; silence does not reset the count. Running out of
// time leaves aborted alone, so NegotiateCommParam can try again.
bool DeviceLink::WaitENQ() {
  const uint32_t start = clock_.TickCount();
  int enqs = 0;
  while (!aborted && !PortGone()) {
    int c = Poll();
    if (c == kEnq) {
      if (++enqs >= 6) return true;
    } else if (c >= 0) {
      enqs = 0;
    }
    if (Expired(start, kWaitMs)) return false;
  }
  return false;
}

// Without retry the frame is sent once; with it, up to kMaxSends times until an ACK. An ESC stops
// the resending only if escEnds is set. An ESC as the last answer gives kXmitRefused, a NAK or an
// abort kXmitFailed.
int DeviceLink::XmitPacketEx(uint8_t type, uint32_t& counter, bool escEnds, bool retry,
                             const uint8_t* data, uint16_t mark, size_t length,
                             uint16_t commandMark) {
  if (aborted) return kXmitFailed;
  // The loader's types are not the link's.
  if (type == kPtOsSpare || type == kPtBootinfoRequest || type == kPtBootinfoOk) return kXmitFailed;
  const std::vector<uint8_t> frame = PacketFrame(type, static_cast<uint8_t>(counter), data,
                                                 type == kPtCommand ? commandMark : mark, length);
  if (frame.empty()) return kXmitFailed;
  // Counted once per packet, not per send, so a resend carries the same sequence byte. The frame
  // holds the low eight bits: 256 goes as 0.
  ++counter;
  const std::vector<uint8_t> wire = EscapeFrame(frame);

  uint8_t answer = 0;
  int sends = 0;
  do {
    XmitFrame(wire);
    if (aborted) break;
    answer = WaitACKNAKEx();
    ++sends;
  } while (retry && answer != kAck && !aborted && !(escEnds && answer == kEsc) &&
           sends < kMaxSends);

  if (aborted || answer == kNak) return kXmitFailed;
  return answer == kAck ? kXmitAck : kXmitRefused;
}

void DeviceLink::XmitFrame(const std::vector<uint8_t>& wire) {
  for (size_t pos = 0; pos < wire.size() && !aborted;) {
    size_t piece = std::min(kWritePiece, wire.size() - pos);
    while (!XmitBlock(wire.data() + pos, piece) && !aborted) Pump();
    // Moves on only after the piece was accepted or the link aborted; in the second case the loop
    // ends.
    pos += piece;
  }
}

// Data is collected in scratch_ and copied out only when the CRC matches and the packet is new, so
// failed tries leave buffer and info untouched. After a NAK the next wait skips to a bare STX,
// which cannot occur inside a properly escaped frame.
bool DeviceLink::RecvPacketEx(bool longWait, uint8_t* buffer, size_t capacity, RecvInfo* info) {
  // This reads frames itself: whatever a wait heard before is forgotten.
  heard_.Reset();
  int repeatsHeard = 0;
  for (int failures = 0; failures < kMaxReceiveTries;) {
    if (aborted) return false;
    if (!WaitCodeEx(kStx, longWait ? 4 : 1)) return false;
    int type = WaitRecvCharDLE();
    if (type != kPtBlockhead && type != kPtData && type != kPtRecord) {
      SendNAK();
      ++failures;
      continue;
    }
    int sequence = WaitRecvCharDLE();
    int length = sequence < 0 ? -1 : GetWordDLE();
    int mark = length < 0 ? -1 : GetWordDLE();
    // A length beyond the buffer is refused before anything is stored.
    if (mark < 0 || static_cast<size_t>(length) > capacity) {
      SendNAK();
      ++failures;
      continue;
    }
    const uint8_t header[6] = {static_cast<uint8_t>(type),   static_cast<uint8_t>(sequence),
                               static_cast<uint8_t>(length), static_cast<uint8_t>(length >> 8),
                               static_cast<uint8_t>(mark),   static_cast<uint8_t>(mark >> 8)};
    // The two extra bytes are the CRC, which is escaped like the data and so read with it.
    scratch_.resize(static_cast<size_t>(length) + 2);
    if (!WaitRecvBlockDLE(scratch_.data(), scratch_.size())) {
      SendNAK();
      ++failures;
      continue;
    }
    uint16_t crc = common::Crc16Update(0xFFFF, header, sizeof header);
    crc = common::Crc16Update(crc, scratch_.data(), static_cast<size_t>(length));
    uint16_t sent = static_cast<uint16_t>(scratch_[length] | (scratch_[length + 1] << 8));
    if (crc != sent) {
      SendNAK();
      ++failures;
      continue;
    }
    const RecvInfo got{static_cast<uint8_t>(type), static_cast<uint8_t>(sequence),
                       static_cast<uint16_t>(mark), static_cast<size_t>(length)};
    // A repeat is acknowledged too, or the device would go on sending it.
    SendACK();
    if (repeats_.Repeated(got, std::span<const uint8_t>(scratch_.data(), got.length))) {
      // The device sends a packet four times at most: more repeats than
      // that are a device out of step, counted as failed tries.
      if (++repeatsHeard >= kMaxSends) ++failures;
      continue;
    }
    if (length) std::memcpy(buffer, scratch_.data(), static_cast<size_t>(length));
    if (info) *info = got;
    return true;
  }
  return false;
}

// Asks for the same speed on each try; the index also sets how many: 7 allows six tries, 2 just
// one. An unknown index returns false with nothing sent.
bool DeviceLink::NegotiateCommParam(uint32_t& counter, int index) {
  const uint32_t speed = SpeedOfIndex(index);
  if (speed == 0) return false;
  const uint8_t data[4] = {static_cast<uint8_t>(index), static_cast<uint8_t>(index >> 8),
                           static_cast<uint8_t>(index >> 16), static_cast<uint8_t>(index >> 24)};
  for (int tries = index; tries > 1 && !aborted; --tries) {
    int r = XmitPacketEx(kPtSpeed, counter, false, false, data, 0, sizeof data, 0);
    if (r == kXmitAck) {
      // Switched only after the ACK, which still arrives at the old speed. The port is not set
      // back if the ENQs fail to come, so the next try goes out at the new speed.
      port_.SetPortSpeed(static_cast<int>(speed));
      Delay(200);
      SendDummyData();
      if (WaitENQ()) return true;
    } else if (tries == 2) {
      aborted = true;
    }
  }
  return false;
}

}  // namespace appmgr
