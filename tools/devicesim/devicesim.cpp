#include "tools/devicesim/devicesim.h"

#include "platform/serial/clock.h"

#include <cstdio>

namespace devicesim {

using namespace appmgr;

namespace {

std::string Hex(unsigned v, int digits) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%0*X", digits, v);
  return buf;
}

// How long the device waits for the PC to acknowledge one of its packets.
constexpr uint32_t kAnswerWaitMs = 30000;

}  // namespace

DeviceSim::DeviceSim(SimLine& line) : line_(line) {
  line_.SetSpeed(speed_);
}

void DeviceSim::Violation(const char* kind, std::string what, long at) {
  if (at < 0) at = offset_;
  for (RuleBroken& r : broken_)
    if (std::string_view(r.kind) == kind) {
      ++r.count;
      if (r.offsets.size() < kOffsetsShown) r.offsets.push_back(at);
      return;
    }
  broken_.push_back({kind, std::move(what), 1, {at}});
}

std::vector<std::string> DeviceSim::violations() const {
  std::vector<std::string> lines;
  for (const RuleBroken& r : broken_) {
    std::string line = r.first + " (";
    if (r.count > 1) line += std::to_string(r.count) + " times, ";
    line += r.count > 1 ? "first at received bytes " : "at received byte ";
    for (size_t i = 0; i < r.offsets.size(); ++i)
      line += (i ? ", " : "") + std::to_string(r.offsets[i]);
    if (static_cast<size_t>(r.count) > r.offsets.size()) line += ", ...";
    lines.push_back(line + ")");
  }
  return lines;
}

void DeviceSim::Step(uint32_t nowMs) {
  now_ = nowMs;
  if (phase_ == Phase::Gone) return;
  if (!line_.PeerPresent()) {
    // The PC closed its port (or dropped DTR): whatever was going on ends.
    if (phase_ != Phase::Idle) ToIdle();
    return;
  }
  uint8_t buf[512];
  for (;;) {
    size_t n = line_.Read(buf, sizeof buf);
    if (n == 0) break;
    for (size_t i = 0; i < n && phase_ != Phase::Gone; ++i) {
      long index = bytesIn_++;
      if (index == knobs.dropInByte) continue;
      offset_ = index;
      const uint32_t peer = line_.PeerSpeed();
      if (peer != speed_)
        WrongSpeed(peer);
      else
        wrongSpeedRun_ = false;
      Byte(buf[i]);
    }
    if (phase_ == Phase::Gone) return;
  }
  if (awaitingAnswer_ && platform::TickDiff28(sentAt_, now_) > kAnswerWaitMs) {
    offset_ = bytesIn_;
    Violation("no answer",
              "no answer to device packet " + std::to_string(sendingSequence_) + " within 30 s");
    awaitingAnswer_ = false;
    outbox_.clear();
  }
}

void DeviceSim::WrongSpeed(uint32_t peer) {
  ++wrongSpeedBytes_;
  // Within a connection both ends must be at the agreed rate; one report
  // per stretch of bytes at another. A device told to keep its old rate is
  // the one at fault, and before a connection any rate may be tried.
  const bool connected = phase_ == Phase::Session || phase_ == Phase::SpeedSwitch;
  if (!wrongSpeedRun_ && connected && knobs.switchSpeed)
    Violation("wrong rate", "bytes at " + std::to_string(peer) + " bit/s while the device is at " +
                                std::to_string(speed_) + " bit/s");
  wrongSpeedRun_ = true;
}

void DeviceSim::ToIdle() {
  phase_ = Phase::Idle;
  speed_ = kConnectSpeed;
  line_.SetSpeed(speed_);
  decoder_.Reset();
  dleRun_ = canRun_ = 0;
  outbox_.clear();
  awaitingAnswer_ = false;
}

void DeviceSim::Send(const uint8_t* data, size_t count) {
  // One write per call, as a UART's driver would get it; the knobs cut
  // bytes out or end the line part-way.
  std::vector<uint8_t> out;
  out.reserve(count);
  bool hangUp = false;
  for (size_t i = 0; i < count && phase_ != Phase::Gone; ++i) {
    long index = bytesOut_++;
    if (index == knobs.hangUpAtOutByte) {
      hangUp = true;
      break;
    }
    if (index != knobs.dropOutByte) out.push_back(data[i]);
  }
  if (!out.empty()) line_.Write(out.data(), out.size());
  if (hangUp) {
    line_.HangUp();
    phase_ = Phase::Gone;
  }
}

void DeviceSim::SendEnqs() {
  const uint8_t enq[6] = {ENQ, ENQ, ENQ, ENQ, ENQ, ENQ};
  Send(enq, sizeof enq);
}

void DeviceSim::Byte(uint8_t b) {
  // A raw CAN never belongs to a frame (inside one it goes escaped). The
  // manager's Abort purges what it still had queued and sends ten CAN, so
  // on a real line the burst can cut a frame short: it counts there too,
  // and one burst may straddle the frame's end.
  const bool canInFrame = b == CAN && decoder_.InFrame();
  if (canInFrame && ++canRun_ == 6) {
    ++cancels_;
    ToIdle();
    return;
  }
  const int cans = canRun_;
  if (b == STX) frameStart_ = offset_;  // a bare STX always begins a frame
  // Bytes that cannot belong to a frame of ours are handled outside it;
  // a frame starts only at STX.
  FrameDecoder::Result r = decoder_.Feed(b);
  switch (r) {
    case FrameDecoder::Result::Outside: Outside(b); break;
    case FrameDecoder::Result::InFrame:
      if (dleRun_ && dleRun_ < 10)
        Violation("short DLE burst", "a DLE burst of " + std::to_string(dleRun_) + " bytes");
      dleRun_ = canRun_ = 0;
      break;
    case FrameDecoder::Result::Packet: Packet(decoder_.packet()); break;
    case FrameDecoder::Result::TooLong: {
      ++badFrames_;
      // Most often garbage after an STX: its header says what was wrong.
      const LinkPacketData& h = decoder_.packet();
      Violation("frame too long",
                "a frame of type " + std::to_string(h.type) + " (seq " +
                    std::to_string(h.sequence) + ", mark " + Hex(h.mark, 4) +
                    ") whose length field claims " + std::to_string(decoder_.ClaimedLength()) +
                    " data bytes, more than the " + std::to_string(kMaxPacketData) +
                    " a packet may hold",
                frameStart_);
      Reply(NAK);
      break;
    }
    case FrameDecoder::Result::Broken:
      // A frame cut short (a lost byte shifts the rest); the one that
      // begins now may still be whole.
      ++badFrames_;
      break;
  }
  if (canInFrame) canRun_ = cans;
}

void DeviceSim::Outside(uint8_t b) {
  if (b == DLE) {
    if (++dleRun_ == 10) DleBurst();
    if (dleRun_ == 11) Violation("long DLE burst", "more than ten DLE in a burst");
    canRun_ = 0;
    return;
  }
  if (dleRun_ && dleRun_ < 10)
    Violation("short DLE burst", "a DLE burst of " + std::to_string(dleRun_) + " bytes");
  dleRun_ = 0;
  if (b == CAN) {
    if (++canRun_ == 6) {
      ++cancels_;
      ToIdle();
    }
    return;
  }
  canRun_ = 0;
  switch (b) {
    case ENQ:
      if (phase_ == Phase::Session) ++keepAlives_;
      break;
    case ACK:
    case NAK:
      if (awaitingAnswer_)
        DeviceAnswer(b);
      else if (phase_ != Phase::Idle)
        Violation("unexpected answer", std::string("an unexpected ") + (b == ACK ? "ACK" : "NAK"));
      break;
    default: break;  // noise, or bytes at the wrong rate
  }
}

void DeviceSim::DleBurst() {
  switch (phase_) {
    case Phase::Idle:
    case Phase::Session:
      // A new connection (also when the PC starts over without telling us).
      if (!knobs.enqOnConnect) return;
      if (phase_ == Phase::Idle && speed_ != kConnectSpeed) return;
      ++connections_;
      haveSequence_ = false;
      outbox_.clear();
      awaitingAnswer_ = false;
      phase_ = Phase::Session;
      SendEnqs();
      break;
    case Phase::SpeedSwitch:
      if (!knobs.enqAfterSwitch) return;
      phase_ = Phase::Session;
      SendEnqs();
      break;
    case Phase::Gone: break;
  }
}

void DeviceSim::Reply(uint8_t b) {
  if (b == NAK) ++naksSent_;
  SendByte(b);
}

bool DeviceSim::CheckPacket(const LinkPacketData& p) {
  const std::string what =
      "packet type " + std::to_string(p.type) + " seq " + std::to_string(p.sequence);
  if (p.unescapedControl) Violation("unescaped control", what + ": a control byte went unescaped");
  auto mark = [&](uint16_t want) {
    if (p.mark != want)
      Violation("wrong mark", what + ": mark " + Hex(p.mark, 4) + ", expected " + Hex(want, 4));
  };
  auto length = [&](size_t want) {
    if (p.data.size() != want)
      Violation("wrong length", what + ": " + std::to_string(p.data.size()) +
                                    " data bytes, expected " + std::to_string(want));
  };
  switch (p.type) {
    case PT_SYNC:
      mark(MARK_SYNC);
      length(kSyncLength);
      for (uint8_t b : p.data)
        if (b) {
          Violation("sync not zero", what + ": synchronisation data not zero");
          break;
        }
      return true;
    case PT_BLOCKHEAD:
      mark(MARK_BLOCKHEAD);
      length(4);
      return true;
    case PT_DATA:
      if (p.data.size() > kMaxDataRun)
        Violation("data run too long", what + ": more than 1024 data bytes");
      return true;
    case PT_INVENTORY:
      mark(MARK_INVENTORY);
      length(0);
      return true;
    case PT_COMMAND: return true;
    case PT_BEGIN:
      mark(MARK_BEGIN);
      length(0);
      return true;
    case PT_END:
      mark(MARK_END);
      length(0);
      return true;
    case PT_SPEED:
      mark(MARK_SPEED);
      length(4);
      return p.data.size() == 4;
    default: Violation("unknown type", what + ": a type the PC never sends"); return false;
  }
}

void DeviceSim::Packet(const LinkPacketData& p) {
  dleRun_ = canRun_ = 0;
  if (phase_ == Phase::Idle) {
    Violation("packet before connection", "a packet before the connection");
    return;
  }
  if (!p.crcOk) {
    ++badFrames_;
    Reply(NAK);
    lastWasNak_ = true;
    return;
  }
  // Numbering: a new packet takes the next number, a packet sent again
  // after a NAK keeps its own.
  if (!haveSequence_ && p.sequence != 0) {
    // The PC's counter starts at 0 with every connection.
    Violation("numbering",
              "the first packet of a connection numbered " + std::to_string(p.sequence));
  } else if (haveSequence_) {
    uint8_t next = static_cast<uint8_t>(lastSequence_ + 1);
    bool ok = p.sequence == next || (lastWasNak_ && p.sequence == lastSequence_);
    if (!ok)
      Violation("numbering", "packet type " + std::to_string(p.type) + ": sequence " +
                                 std::to_string(p.sequence) + " after " +
                                 std::to_string(lastSequence_));
  }
  haveSequence_ = true;
  lastSequence_ = p.sequence;

  const int index = goodPackets_;
  if (index == knobs.nakPacket) {
    if (naksLeftForPacket_ < 0) naksLeftForPacket_ = knobs.nakTimes;
    if (naksLeftForPacket_ > 0) {
      --naksLeftForPacket_;
      Reply(NAK);
      lastWasNak_ = true;
      return;
    }
  }
  ++goodPackets_;
  naksLeftForPacket_ = -1;
  if (!CheckPacket(p)) {
    Reply(NAK);
    lastWasNak_ = true;
    return;
  }
  if (index == knobs.cancelAtPacket) {
    const uint8_t can[6] = {CAN, CAN, CAN, CAN, CAN, CAN};
    Send(can, sizeof can);
    ToIdle();
    return;
  }
  lastWasNak_ = false;

  if (p.type == PT_SPEED) {
    uint32_t index32 =
        p.data[0] | (p.data[1] << 8) | (p.data[2] << 16) | (static_cast<uint32_t>(p.data[3]) << 24);
    uint32_t bps = index32 <= 11 ? SpeedOfIndex(static_cast<int>(index32)) : 0;
    if (bps == 0) {
      Violation("bad speed index", "speed index " + std::to_string(index32) + " requested");
      Reply(NAK);
      lastWasNak_ = true;
      return;
    }
    switch (knobs.speedAnswer) {
      case Answer::Ack: break;
      case Answer::Nak:
        Reply(NAK);
        lastWasNak_ = true;
        return;
      case Answer::Silent: received_.push_back(p); return;
      case Answer::Other:
        SendByte(knobs.otherAnswer);
        received_.push_back(p);
        return;
    }
    received_.push_back(p);
    Reply(ACK);
    if (knobs.switchSpeed) {
      speed_ = bps;
      line_.SetSpeed(speed_);
    }
    phase_ = Phase::SpeedSwitch;
    return;
  }
  received_.push_back(p);
  payloadIn_ += p.data.size();
  Reply(ACK);
  if (p.type == PT_INVENTORY) QueueInventory();
}

void DeviceSim::QueueInventory() {
  // Phase 1: system information, add-in records, an empty record; phase 2:
  // data-file records, an empty record.
  Outgoing sys{PT_RECORD, 2, {}};
  sys.data.push_back(system.bankCount);
  for (size_t i = 0; i < 4; ++i)
    sys.data.push_back(i < system.machineCode.size() ? static_cast<uint8_t>(system.machineCode[i])
                                                     : 0);
  for (int i = 0; i < 4; ++i)
    sys.data.push_back(static_cast<uint8_t>(system.baseAddress >> (8 * i)));
  outbox_.push_back(sys);
  for (const LinkPacketData& r : extraRecords) outbox_.push_back({r.type, r.mark, r.data});
  outbox_.push_back({PT_RECORD, 0, {}});
  outbox_.push_back({PT_RECORD, 1, {}});
  SendNext();
}

void DeviceSim::SendNext() {
  if (outbox_.empty()) {
    awaitingAnswer_ = false;
    return;
  }
  const Outgoing& o = outbox_.front();
  if (!awaitingAnswer_) {
    sendingSequence_ = static_cast<uint8_t>(deviceCounter_++);
    sends_ = 0;
    if (devicePacketIndex_ == knobs.corruptPacket) corruptLeft_ = knobs.corruptTimes;
    ++devicePacketIndex_;
  }
  std::vector<uint8_t> frame =
      BuildFrame(o.type, sendingSequence_, o.mark, o.data.data(), o.data.size());
  if (corruptLeft_ > 0) {
    --corruptLeft_;
    frame[frame.size() - 2] ^= 0x5A;
  }
  std::vector<uint8_t> wire = EscapeFrame(frame);
  awaitingAnswer_ = true;
  ++sends_;
  sentAt_ = now_;
  Send(wire.data(), wire.size());
}

void DeviceSim::DeviceAnswer(uint8_t b) {
  if (b == ACK) {
    ++devicePacketsAcked_;
    corruptLeft_ = -1;
    outbox_.pop_front();
    awaitingAnswer_ = false;
    SendNext();
    return;
  }
  if (sends_ >= 4) {
    // The PC gives up after four bad tries; so does the device.
    ++devicePacketsFailed_;
    outbox_.clear();
    awaitingAnswer_ = false;
    return;
  }
  SendNext();
}

}  // namespace devicesim
