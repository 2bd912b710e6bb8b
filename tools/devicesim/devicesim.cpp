#include "tools/devicesim/devicesim.h"

#include "platform/serial/clock.h"
#include "tools/devicesim/texts.h"

#include <algorithm>
#include <cstdio>

namespace devicesim {

using namespace appmgr;

namespace {

std::string Hex(unsigned v, int digits) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%0*X", digits, v);
  return buf;
}

// The start of what the checker says of one of the PC's packets.
std::string PacketType(const LinkPacketData& p) {
  return "packet type " + std::to_string(p.type);
}

// How long the device waits for the PC to acknowledge one of its packets.
constexpr uint32_t kAnswerWaitMs = 30000;
// How long it waits before it sends an unanswered packet again.
constexpr uint32_t kResendMs = 5000;

constexpr size_t kBank = 0x10000;
constexpr size_t kHeader = 256;
constexpr size_t kParagraph = 16;
// The largest add-in the device takes in one install command, in banks.
constexpr size_t kMaxInstallBanks = 4;

uint32_t Le32(const uint8_t* p) {
  return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
}
void Put32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
const uint8_t kMagic[6] = {'T', 'A', 'V', 'R', 'O', 0x03};

}  // namespace

DeviceSim::DeviceSim(SimLine& line) : line_(line) {
  line_.SetSpeed(speed_);
}

std::vector<uint8_t>& DeviceSim::Flash() {
  const size_t size = size_t{system.bankCount} * kBank;
  if (flash_.size() != size) flash_.assign(size, 0xFF);
  return flash_;
}

void DeviceSim::LoadAddin(uint8_t bank, const std::vector<uint8_t>& image) {
  std::vector<uint8_t>& f = Flash();
  const size_t at = size_t{bank} * kBank;
  if (at >= f.size()) return;
  std::copy_n(image.begin(), std::min(image.size(), f.size() - at), f.begin() + at);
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
  for (std::string& line : os_.violations()) lines.push_back(std::move(line));
  return lines;
}

void DeviceSim::Step(uint32_t nowMs) {
  if (osMode) {
    os_.Step(nowMs);
    return;
  }
  now_ = nowMs;
  if (phase_ == Phase::kGone) return;
  // The PC closed its port (or dropped DTR): whatever was going on ends,
  // after the bytes it sent before (a cancel burst just before the close).
  const bool present = line_.PeerPresent();
  uint8_t buf[512];
  for (;;) {
    size_t n = line_.Read(buf, sizeof buf);
    if (n == 0) break;
    for (size_t i = 0; i < n && phase_ != Phase::kGone; ++i) {
      long index = bytesIn_++;
      if (index == knobs.dropInByte) continue;
      offset_ = index;
      const uint32_t peer = present ? line_.PeerSpeed() : speed_;
      if (peer != speed_)
        WrongSpeed(peer);
      else
        wrongSpeedRun_ = false;
      Byte(buf[i]);
    }
    if (phase_ == Phase::kGone) return;
  }
  if (!present) {
    if (phase_ != Phase::kIdle) ToIdle();
    return;
  }
  // An answer lost on the line: the packet goes again, with its number,
  // well inside the 30 s the PC waits for a packet.
  if (awaitingAnswer_ && sends_ < 4 && platform::TickDiff28(sentAt_, now_) > kResendMs) {
    SendNext();
    return;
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
  const bool connected = phase_ == Phase::kSession || phase_ == Phase::kSpeedSwitch;
  if (!wrongSpeedRun_ && connected && knobs.switchSpeed)
    Violation(rule::kWrongRate, rule::BytesAtWrongRate(peer, speed_) + " bit/s");
  wrongSpeedRun_ = true;
}

void DeviceSim::ToIdle() {
  phase_ = Phase::kIdle;
  speed_ = kConnectSpeed;
  line_.SetSpeed(speed_);
  decoder_.Reset();
  dleRun_ = canRun_ = 0;
  outbox_.clear();
  awaitingAnswer_ = false;
  doing_ = Doing::kNothing;
  inBracket_ = changedInBracket_ = false;
  recordOpen_ = false;
}

void DeviceSim::Send(const uint8_t* data, size_t count) {
  // One write per call, as a UART's driver would get it; the knobs cut
  // bytes out or end the line part-way.
  std::vector<uint8_t> out;
  out.reserve(count);
  bool hangUp = false;
  for (size_t i = 0; i < count && phase_ != Phase::kGone; ++i) {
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
    phase_ = Phase::kGone;
  }
}

void DeviceSim::SendEnqs() {
  const uint8_t enq[6] = {kEnq, kEnq, kEnq, kEnq, kEnq, kEnq};
  Send(enq, sizeof enq);
}

void DeviceSim::Byte(uint8_t b) {
  // A raw CAN never belongs to a frame (inside one it goes escaped). The
  // manager's Abort purges what it still had queued and sends ten CAN, so
  // on a real line the burst can cut a frame short: it counts there too,
  // and one burst may straddle the frame's end.
  const bool canInFrame = b == kCan && decoder_.InFrame();
  if (canInFrame && ++canRun_ == 6) {
    ++cancels_;
    ToIdle();
    return;
  }
  const int cans = canRun_;
  if (b == kStx) frameStart_ = offset_;  // a bare STX always begins a frame
  // Bytes that cannot belong to a frame of ours are handled outside it;
  // a frame starts only at STX.
  FrameDecoder::Result r = decoder_.Feed(b);
  switch (r) {
    case FrameDecoder::Result::kOutside: Outside(b); break;
    case FrameDecoder::Result::kInFrame:
      CheckDleBurstEnd();
      dleRun_ = canRun_ = 0;
      break;
    case FrameDecoder::Result::kPacket: Packet(decoder_.packet()); break;
    case FrameDecoder::Result::kTooLong: {
      ++badFrames_;
      // Most often garbage after an STX: its header says what was wrong.
      const LinkPacketData& h = decoder_.packet();
      Violation(rule::kFrameTooLong,
                "a frame of type " + std::to_string(h.type) + " (seq " +
                    std::to_string(h.sequence) + ", mark " + Hex(h.mark, 4) +
                    ") whose length field claims " + std::to_string(decoder_.ClaimedLength()) +
                    " data bytes, more than the " + std::to_string(kMaxPacketData) +
                    " a packet may hold",
                frameStart_);
      Reply(kNak);
      break;
    }
    case FrameDecoder::Result::kBroken:
      // A frame cut short (a lost byte shifts the rest); the one that
      // begins now may still be whole.
      ++badFrames_;
      break;
  }
  if (canInFrame) canRun_ = cans;
}

void DeviceSim::Outside(uint8_t b) {
  if (b == kDle) {
    if (++dleRun_ == 10) DleBurst();
    if (dleRun_ == 11) Violation("long DLE burst", "more than ten DLE in a burst");
    canRun_ = 0;
    return;
  }
  CheckDleBurstEnd();
  dleRun_ = 0;
  if (b == kCan) {
    if (++canRun_ == 6) {
      ++cancels_;
      ToIdle();
    }
    return;
  }
  canRun_ = 0;
  switch (b) {
    case kEnq:
      if (phase_ == Phase::kSession) ++keepAlives_;
      break;
    case kAck:
    case kNak:
      if (awaitingAnswer_)
        DeviceAnswer(b);
      else if (phase_ != Phase::kIdle)
        Violation("unexpected answer", std::string("an unexpected ") + (b == kAck ? "ACK" : "NAK"));
      break;
    default: break;  // noise, or bytes at the wrong rate
  }
}

// A byte other than DLE after a burst of them: ten make the burst.
void DeviceSim::CheckDleBurstEnd() {
  if (dleRun_ && dleRun_ < 10)
    Violation(rule::kShortDleBurst, "a DLE burst of " + std::to_string(dleRun_) + " bytes");
}

void DeviceSim::DleBurst() {
  switch (phase_) {
    case Phase::kIdle:
    case Phase::kSession:
      // A new connection (also when the PC starts over without telling us).
      if (!knobs.enqOnConnect) return;
      if (phase_ == Phase::kIdle && speed_ != kConnectSpeed) return;
      ++connections_;
      haveSequence_ = false;
      outbox_.clear();
      awaitingAnswer_ = false;
      phase_ = Phase::kSession;
      SendEnqs();
      break;
    case Phase::kSpeedSwitch:
      if (!knobs.enqAfterSwitch) return;
      phase_ = Phase::kSession;
      SendEnqs();
      break;
    case Phase::kGone: break;
  }
}

void DeviceSim::Reply(uint8_t b) {
  if (b == kNak) ++naksSent_;
  SendByte(b);
}

bool DeviceSim::CheckPacket(const LinkPacketData& p) {
  const std::string what = PacketType(p) + " seq " + std::to_string(p.sequence);
  if (p.unescapedControl)
    Violation(rule::kUnescapedControl, what + ": a control byte went unescaped");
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
    case kPtSync:
      mark(kMarkSync);
      length(kSyncLength);
      for (uint8_t b : p.data)
        if (b) {
          Violation("sync not zero", what + ": synchronisation data not zero");
          break;
        }
      return true;
    case kPtBlockhead:
      mark(kMarkBlockhead);
      length(4);
      return true;
    case kPtData:
      if (p.data.size() > kMaxDataRun)
        Violation("data run too long", what + ": more than 1024 data bytes");
      return true;
    case kPtInventory:
      mark(kMarkInventory);
      length(0);
      return true;
    case kPtCommand: return true;
    case kPtBegin:
      mark(kMarkBegin);
      length(0);
      return true;
    case kPtEnd:
      mark(kMarkEnd);
      length(0);
      return true;
    case kPtSpeed:
      mark(kMarkSpeed);
      length(4);
      return p.data.size() == 4;
    default: Violation(rule::kUnknownType, what + ": a type the PC never sends"); return false;
  }
}

// A whole frame from the PC: the protocol's answer, where a fault knob
// does not take its place (the Fault* steps).
void DeviceSim::Packet(const LinkPacketData& p) {
  dleRun_ = canRun_ = 0;
  if (phase_ == Phase::kIdle) {
    Violation("packet before connection", "a packet before the connection");
    return;
  }
  if (!p.crcOk) {
    ++badFrames_;
    Nak();
    return;
  }
  CheckNumbering(p);
  const int index = goodPackets_;
  if (FaultNaks(index)) {
    Nak();
    return;
  }
  ++goodPackets_;
  naksLeftForPacket_ = -1;
  if (!CheckPacket(p)) {
    Nak();
    return;
  }
  if (FaultEndsPacket(index)) return;
  lastWasNak_ = false;
  if (p.type == kPtSpeed) {
    SpeedPacket(p);
    return;
  }
  received_.push_back(p);
  payloadIn_ += p.data.size();
  const uint8_t answer = knobs.actOnPackets ? Perform(p) : uint8_t{kAck};
  if (FaultLosesAck(index, answer)) return;
  Reply(answer);
  lastWasNak_ = answer == kNak;
  if (p.type == kPtInventory) QueueInventory();
  if (!outbox_.empty() && !awaitingAnswer_) SendNext();
}

void DeviceSim::Nak() {
  Reply(kNak);
  lastWasNak_ = true;
}

// Numbering: a new packet takes the next number, a packet sent again after
// a NAK keeps its own.
void DeviceSim::CheckNumbering(const LinkPacketData& p) {
  if (!haveSequence_ && p.sequence != 0) {
    // The PC's counter starts at 0 with every connection.
    Violation("numbering",
              "the first packet of a connection numbered " + std::to_string(p.sequence));
  } else if (haveSequence_) {
    uint8_t next = static_cast<uint8_t>(lastSequence_ + 1);
    bool ok = p.sequence == next || (lastWasNak_ && p.sequence == lastSequence_);
    if (!ok)
      Violation("numbering", PacketType(p) + ": sequence " + std::to_string(p.sequence) +
                                 " after " + std::to_string(lastSequence_));
  }
  haveSequence_ = true;
  lastSequence_ = p.sequence;
}

// The speed request: acknowledged, then the device changes to the speed
// its index names.
void DeviceSim::SpeedPacket(const LinkPacketData& p) {
  uint32_t index32 =
      p.data[0] | (p.data[1] << 8) | (p.data[2] << 16) | (static_cast<uint32_t>(p.data[3]) << 24);
  uint32_t bps = index32 <= 11 ? SpeedOfIndex(static_cast<int>(index32)) : 0;
  if (bps == 0) {
    Violation("bad speed index", "speed index " + std::to_string(index32) + " requested");
    Nak();
    return;
  }
  if (FaultAnswersSpeed(p)) return;
  received_.push_back(p);
  Reply(kAck);
  if (knobs.switchSpeed) {
    speed_ = bps;
    line_.SetSpeed(speed_);
  }
  phase_ = Phase::kSpeedSwitch;
}

// What a packet the device takes does to it, and the answer it gives.
uint8_t DeviceSim::Perform(const LinkPacketData& p) {
  switch (p.type) {
    case kPtCommand: return Command(p);
    case kPtBlockhead: return doing_ == Doing::kUploading ? RecordHead(p) : BankOffset(p);
    case kPtData: return doing_ == Doing::kUploading ? RecordData(p) : BankData(p);
    case kPtBegin:
      // A backup is framed by two begins; a begin again before any change
      // is taken as the same bracket.
      if (inBracket_ && changedInBracket_)
        Violation("bracket", "a begin of changes inside another");
      if (doing_ != Doing::kNothing) Violation(rule::kNoEndPacket, "a begin inside a command");
      inBracket_ = true;
      return kAck;
    case kPtEnd:
      if (!inBracket_) Violation("bracket", "an end of changes without its begin");
      if (doing_ != Doing::kNothing)
        Violation(rule::kNoEndPacket, "changes ended inside a command");
      inBracket_ = changedInBracket_ = false;
      doing_ = Doing::kNothing;
      return kAck;
    default: return kAck;
  }
}

// ---------------------------------------------------------------------------
// The fault knobs on the PC's packets, by the number of the good packet
// (resends not counted) they act on.

// A good packet refused with NAK before it counts: taken as a bad CRC
// (badCrcTimes times), within the NAK range (once each), or the one packet
// refused nakTimes times.
bool DeviceSim::FaultNaks(int index) {
  if (index == knobs.badCrcFromPc || (index >= knobs.nakFrom && index <= knobs.nakTo)) {
    const bool crc = index == knobs.badCrcFromPc;
    if (naksLeftForPacket_ < 0) naksLeftForPacket_ = crc ? knobs.badCrcTimes : 1;
    if (naksLeftForPacket_ > 0) {
      --naksLeftForPacket_;
      if (crc) ++badFrames_;
      return true;
    }
  }
  if (index == knobs.nakPacket) {
    if (naksLeftForPacket_ < 0) naksLeftForPacket_ = knobs.nakTimes;
    if (naksLeftForPacket_ > 0) {
      --naksLeftForPacket_;
      return true;
    }
  }
  return false;
}

// A good packet that gets no answer: silence from one packet on, a hang-up
// or a cancel at one.
bool DeviceSim::FaultEndsPacket(int index) {
  if (knobs.silentFromPacket >= 0 && index >= knobs.silentFromPacket) return true;
  if (index == knobs.hangUpAtPacket) {
    line_.HangUp();
    phase_ = Phase::kGone;
    return true;
  }
  if (index == knobs.cancelAtPacket) {
    const uint8_t can[6] = {kCan, kCan, kCan, kCan, kCan, kCan};
    Send(can, sizeof can);
    ToIdle();
    return true;
  }
  return false;
}

// The speed request answered otherwise than with ACK (the device keeps its
// speed): NAK, silence, or another byte.
bool DeviceSim::FaultAnswersSpeed(const LinkPacketData& p) {
  switch (knobs.speedAnswer) {
    case Answer::kAck: return false;
    case Answer::kNak: Nak(); return true;
    case Answer::kSilent: received_.push_back(p); return true;
    case Answer::kOther:
      SendByte(knobs.otherAnswer);
      received_.push_back(p);
      return true;
  }
  return false;
}

// The ACK of one packet lost on its way to the PC (the packet was taken).
bool DeviceSim::FaultLosesAck(int index, uint8_t answer) const {
  return index == knobs.loseAckToPc && answer == kAck;
}

uint8_t DeviceSim::Command(const LinkPacketData& p) {
  if (p.mark == 0 && p.data.empty()) {
    if (doing_ == Doing::kNothing) Violation("stray end packet", "an end packet without a command");
    if (doing_ == Doing::kUploading) EndUpload();
    if (doing_ == Doing::kBackingUp && !outbox_.empty())
      Violation("end packet", "the end of a backup before its last record");
    doing_ = Doing::kNothing;
    return kAck;
  }
  if (doing_ != Doing::kNothing)
    Violation(rule::kNoEndPacket,
              "command " + std::to_string(p.mark) + " before the end packet of the last command");
  doing_ = Doing::kNothing;
  if (p.mark >= 2 && p.mark <= 4) return DataCommand(p);
  if (p.mark != 1) {
    Violation("unknown command", "command " + std::to_string(p.mark));
    return kNak;
  }
  if (!inBracket_) Violation("bracket", "a change to the add-in area outside the 8 ... 9 bracket");
  std::vector<uint8_t>& flash = Flash();
  const size_t banks = system.bankCount;
  const size_t listed = std::find(p.data.begin(), p.data.end(), 0xFF) - p.data.begin();
  std::vector<uint8_t> numbers(p.data.begin(), p.data.begin() + static_cast<long>(listed));
  for (size_t i = 0; i < numbers.size(); ++i)
    if (numbers[i] >= banks || (i && numbers[i] <= numbers[i - 1])) {
      Violation(rule::kBankList, "command 1: bank list not ascending inside the area");
      return kNak;
    }
  const bool install = p.data.size() != banks;
  if (install &&
      (p.data.size() != listed + 1 + kHeader || listed < 1 || listed > kMaxInstallBanks)) {
    Violation(rule::kBankList, "command 1 of " + std::to_string(p.data.size()) +
                                   " bytes: neither a delete list nor banks, FF and a header");
    return kNak;
  }
  if (install && installCommands_++ == knobs.refuseInstall) return kEsc;
  changedInBracket_ = true;
  for (uint8_t b : numbers) std::fill_n(flash.begin() + static_cast<long>(b * kBank), kBank, 0xFF);
  if (install) {
    ++installs_;
    doing_ = Doing::kInstalling;
    installBanks_ = numbers;
    writeBank_ = -1;
  } else {
    ++deletes_;
    doing_ = Doing::kDeleting;
  }
  return kAck;
}

uint8_t DeviceSim::BankOffset(const LinkPacketData& p) {
  if (doing_ != Doing::kInstalling) {
    Violation("bank outside install", "a bank offset outside an install command");
    return kAck;
  }
  const uint32_t at = Le32(p.data.data());
  const uint32_t bank = at >> 16;
  if ((at & 0xFFFF) != 0 ||
      std::find(installBanks_.begin(), installBanks_.end(), bank) == installBanks_.end() ||
      static_cast<int>(bank) <= writeBank_) {
    Violation("bank order", "bank offset " + Hex(at, 8) + " not the next bank of the install");
  }
  expectHeader_ = writeBank_ < 0;
  writeBank_ = static_cast<int>(bank);
  return kAck;
}

uint8_t DeviceSim::BankData(const LinkPacketData& p) {
  if (doing_ != Doing::kInstalling || writeBank_ < 0) {
    Violation("data outside install", "bank data before its bank offset");
    return kAck;
  }
  const size_t bankStart = static_cast<size_t>(writeBank_) * kBank;
  if (expectHeader_) {
    expectHeader_ = false;
    if (p.mark != 0 || p.data.size() != kHeader)
      Violation("header packet", "the header packet: mark " + Hex(p.mark, 4) + ", " +
                                     std::to_string(p.data.size()) + " bytes");
    Program(bankStart + p.mark, p.data.data(), p.data.size());
    return kAck;
  }
  if (p.mark % kParagraph || p.data.size() % kParagraph || p.mark + p.data.size() > kBank) {
    Violation(rule::kDataRun, "a data run of " + std::to_string(p.data.size()) + " bytes at " +
                                  Hex(p.mark, 4) + " not whole paragraphs inside the bank");
  }
  for (size_t at = 0; at + kParagraph <= p.data.size(); at += kParagraph)
    if (std::all_of(p.data.begin() + static_cast<long>(at),
                    p.data.begin() + static_cast<long>(at + kParagraph),
                    [](uint8_t b) { return b == 0xFF; }))
      Violation(rule::kBlankParagraph, "a blank paragraph sent at " + Hex(p.mark + at, 4));
  Program(bankStart + p.mark, p.data.data(), std::min(p.data.size(), kBank - p.mark % kBank));
  return kAck;
}

void DeviceSim::Program(size_t at, const uint8_t* data, size_t length) {
  std::vector<uint8_t>& flash = Flash();
  for (size_t i = 0; i < length && at + i < flash.size(); ++i) {
    uint8_t& cell = flash[at + i];
    // Flash takes a write only where it is erased: a byte written twice,
    // or written without an erase, is the manager's fault.
    if (cell != 0xFF)
      Violation(rule::kFlashNotErased,
                "a write to flash byte " + Hex(static_cast<unsigned>(at + i), 6) + ", not erased");
    cell &= data[i];
  }
}

void DeviceSim::AddinRecords() {
  // The inventory is what the flash holds: an add-in starts at a bank
  // with its header and runs over the banks its image size needs.
  const std::vector<uint8_t>& flash = Flash();
  for (size_t b = 0; b < system.bankCount; ++b) {
    const uint8_t* start = flash.data() + b * kBank;
    if (!std::equal(kMagic, kMagic + 6, start + 2)) continue;
    Outgoing r{kPtRecord, 0, {}};
    Put32(r.data, system.baseAddress + static_cast<uint32_t>(b * kBank));
    r.data.insert(r.data.end(), start, start + kHeader);
    const size_t room = flash.size() - b * kBank;
    for (size_t field : {72u, 76u}) {
      const int32_t offset = static_cast<int32_t>(Le32(start + field));
      size_t rows = 0;
      uint16_t w = 0, h = 0;
      if (offset >= 0 && static_cast<size_t>(offset) + 4 <= room) {
        w = static_cast<uint16_t>(start[offset] | start[offset + 1] << 8);
        h = static_cast<uint16_t>(start[offset + 2] | start[offset + 3] << 8);
        rows = w && h ? (((w - 1u) >> 3) + 1) * h : 0;
        if (static_cast<size_t>(offset) + 4 + rows > room ||
            r.data.size() + 4 + rows > kMaxPacketData - 4)
          w = h = 0, rows = 0;
      }
      r.data.push_back(static_cast<uint8_t>(w));
      r.data.push_back(static_cast<uint8_t>(w >> 8));
      r.data.push_back(static_cast<uint8_t>(h));
      r.data.push_back(static_cast<uint8_t>(h >> 8));
      if (rows) r.data.insert(r.data.end(), start + offset + 4, start + offset + 4 + rows);
    }
    outbox_.push_back(std::move(r));
    const uint32_t size = Le32(start + 36);
    const size_t k = size == 0 ? 1 : ((size - 1) >> 16) + 1;
    b += k - 1;
  }
}

void DeviceSim::QueueInventory() {
  // Phase 1: system information, add-in records, an empty record; phase 2:
  // data-file records, an empty record.
  for (const LinkPacketData& r : earlyRecords) outbox_.push_back({r.type, r.mark, r.data});
  Outgoing sys{kPtRecord, 2, {}};
  sys.data.push_back(system.bankCount);
  for (size_t i = 0; i < 4; ++i)
    sys.data.push_back(i < system.machineCode.size() ? static_cast<uint8_t>(system.machineCode[i])
                                                     : 0);
  for (int i = 0; i < 4; ++i)
    sys.data.push_back(static_cast<uint8_t>(system.baseAddress >> (8 * i)));
  outbox_.push_back(sys);
  AddinRecords();
  for (const LinkPacketData& r : extraRecords) outbox_.push_back({r.type, r.mark, r.data});
  outbox_.push_back({kPtRecord, 0, {}});
  DataFileRecords();
  outbox_.push_back({kPtRecord, 1, {}});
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
  if (b == kAck) {
    if (knobs.loseAckFromPc >= 0 && devicePacketIndex_ - 1 == knobs.loseAckFromPc &&
        answerLostOf_ != knobs.loseAckFromPc) {
      answerLostOf_ = knobs.loseAckFromPc;  // the resend comes after its wait
      return;
    }
    ++devicePacketsAcked_;
    corruptLeft_ = -1;
    const Outgoing done = std::move(outbox_.front());
    outbox_.pop_front();
    awaitingAnswer_ = false;
    if (done.endsRecord >= 0 || done.last) {
      SentAcked(done.endsRecord, done.last);
      if (phase_ == Phase::kGone || phase_ == Phase::kIdle) return;
    }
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
