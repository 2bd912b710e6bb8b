/*
 * Plays the device in an OS update as a state machine fed one byte at a time. Step() drains the
 * line into Byte(), which routes by phase_: first to the escaped loader upload, later to the frame
 * reader, whose packets are checked, applied to a simulated flash and answered. Many protocol
 * breaches are only recorded and the exchange goes on, so one run can collect several. Where a
 * reply asks Answer() first, false means that a fault took its place and may have changed the
 * phase, so the caller returns at once. ToBoot() restarts the exchange but keeps the flash and the
 * running totals.
 */
#include "tools/devicesim/osside.h"

#include "appmgr/os/trans.h"
#include "common/crc16.h"
#include "common/loadaddin.h"
#include "platform/serial/clock.h"
#include "tools/devicesim/texts.h"

#include <algorithm>
#include <cstdio>

namespace devicesim {

using namespace appmgr;

namespace {

constexpr uint32_t kFlashSize = 0x200000;
constexpr uint32_t kLowerHalf = 0x100000;
constexpr int kSectors = 33;
constexpr uint32_t kParagraph = 16;
constexpr uint32_t kPatternAt = 0xFFF0;
constexpr uint8_t kPattern[16] = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77,
                                  0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF};
constexpr uint8_t kFailed = 0x01;
// The frame types of phase 2 beyond the link's own, and their marks.
constexpr uint8_t kSpare = 3, kBootInfoRequest = 4, kBootInfoOk = 5;
constexpr uint16_t kSpareMark = 0xFFFF, kBootInfoRequestMark = 0xAAAA, kBootInfoOkMark = 0x5555;
// The PC opens its port and then sets it up: the device announces itself
// once the line has been at 19200 for a moment, and again while it hears
// nothing. The pause before announcing again is long: a PC held up for a
// moment between the hello and its ACK would otherwise find a second hello
// queued behind the first and take its ENQ for the answer to the header.
constexpr uint32_t kSettleMs = 20;
constexpr uint32_t kAnnounceAgainMs = 2000;
// The loader's upload escapes these; ACK and NAK go raw.
constexpr uint8_t kReduced[] = {kStx, kEnq, kDle, kXon, kXoff, kCan};

// Sector 0 has 16 KB, sector 1 has 48 KB and the rest 64 KB each. SectorStart(33) gives 0x200000,
// the flash size, so SectorStart(s + 1) serves as the end of the last sector too.
uint32_t SectorStart(int s) {
  return s <= 0 ? 0 : s == 1 ? 0x4000 : static_cast<uint32_t>(s - 1) * 0x10000;
}
// Only exact starts match: 0x4000 gives 1, 0x20000 gives 3, and 0x8000, inside sector 1, gives -1.
int SectorAt(uint32_t address) {
  for (int s = 0; s < kSectors; ++s)
    if (SectorStart(s) == address) return s;
  return -1;
}

std::string HexDigits(const uint8_t* p, size_t n) {
  std::string s;
  char buf[3];
  for (size_t i = 0; i < n; ++i) {
    std::snprintf(buf, sizeof buf, "%02X", p[i]);
    s += buf;
  }
  return s;
}

}  // namespace

OsSide::OsSide(SimLine& line) : line_(line), flash_(kFlashSize, 0xFF) {
  const std::span<const uint8_t> trans = TransResource();
  expectedLoader.assign(trans.begin(), trans.end());
}

// Keeps one entry per kind: the first text stays as the example and later breaches only raise the
// count, so a fault repeated on every byte cannot flood the report.
void OsSide::Violation(const std::string& kind, const std::string& what) {
  Broken& b = broken_[kind];
  if (b.count++ == 0) b.first = what;
}

// Lines come out in the map's order, sorted by kind, not in the order the breaches happened.
std::vector<std::string> OsSide::violations() const {
  std::vector<std::string> lines;
  for (const auto& [kind, b] : broken_)
    lines.push_back("OS update: " + b.first +
                    (b.count > 1 ? " (" + std::to_string(b.count) + " times)" : ""));
  return lines;
}

// Takes the next answer number and injects the fault if it is the chosen one. ToBoot() sets the
// count back to 0, so with unchanged knobs the fault strikes again at the same point of the next
// attempt.
bool OsSide::Answer() {
  const int index = answers_++;
  if (index != knobs.faultAt) return true;
  switch (knobs.fault) {
    case OsFault::kNone: return true;
    case OsFault::kCancel: {
      const uint8_t can[6] = {kCan, kCan, kCan, kCan, kCan, kCan};
      Send(can, sizeof can);
      ToBoot();
      break;
    }
    case OsFault::kSilent: phase_ = OsPhase::kSilent; break;
    case OsFault::kHangUp:
      line_.HangUp();
      phase_ = OsPhase::kGone;
      break;
  }
  return false;
}

// The rate has to go back to 19200 on the line as well as in speed_, because Step() drops bytes
// whose rate differs from speed_. Clearing announced_ lets a present PC get a new hello.
void OsSide::ToBoot() {
  phase_ = OsPhase::kBoot;
  speed_ = kBootSpeed;
  line_.SetSpeed(speed_);
  announced_ = false;
  escaped_ = false;
  upload_.clear();
  reader_.Reset();
  run_ = 0;
  answers_ = 0;
}

void OsSide::PcClosed() {
  // Between the phases the PC closes its port and opens it again at the
  // loader's rate: the loader keeps waiting. Anywhere else the update is
  // over and the boot ROM starts again.
  if (phase_ == OsPhase::kLoader) return;
  // In kBoot there is nothing to undo except the hello, which the next PC to open the port must
  // receive afresh.
  if (phase_ != OsPhase::kBoot) ToBoot();
  announced_ = false;
}

void OsSide::Step(uint32_t nowMs) {
  now_ = nowMs;
  // The line's rate is first set here, not in the constructor; later changes go through ToBoot()
  // or the switch to the loader.
  if (!started_) {
    started_ = true;
    line_.SetSpeed(speed_);
  }
  if (phase_ == OsPhase::kGone) return;
  const bool present = line_.PeerPresent();
  uint8_t buf[512];
  for (;;) {
    const size_t n = line_.Read(buf, sizeof buf);
    if (n == 0) break;
    for (size_t i = 0; i < n && phase_ != OsPhase::kGone; ++i) {
      // Compared anew for each byte, since Byte() can change speed_ in the middle of a buffer.
      // Bytes at the wrong rate are dropped, so they do not count as heard after a hello.
      if (present && line_.PeerSpeed() != speed_) {
        // Garbled: a PC at the wrong rate inside a phase is at fault.
        if (phase_ != OsPhase::kBoot && phase_ != OsPhase::kLoader && phase_ != OsPhase::kDone)
          Violation(rule::kWrongRate, rule::BytesAtWrongRate(line_.PeerSpeed(), speed_));
        continue;
      }
      Byte(buf[i]);
    }
  }
  // The line was drained first, so bytes a PC sent just before closing still take effect before
  // PcClosed() changes the phase.
  if (!present) {
    if (present_) PcClosed();
    present_ = false;
    return;
  }
  if (!present_) {
    present_ = true;
    presentSince_ = now_;
  }
  if (phase_ == OsPhase::kBoot && line_.PeerSpeed() == kBootSpeed &&
      platform::TickDiff28(presentSince_, now_) >= kSettleMs &&
      (!announced_ ||
       (!heardSinceAnnounce_ && platform::TickDiff28(announcedAt_, now_) > kAnnounceAgainMs))) {
    // Only the first hello uses an answer number. Repeats skip Answer(), so the number of the
    // header's answer does not depend on how long the PC stayed quiet.
    if (!announced_ && !Answer()) return;
    announced_ = true;
    announcedAt_ = now_;
    heardSinceAnnounce_ = false;
    const uint8_t hello[7] = {kEnq, kEnq, kEnq, kEnq, kEnq, kEnq, kStx};
    Send(hello, sizeof hello);
  }
}

void OsSide::Byte(uint8_t b) {
  heardSinceAnnounce_ = true;
  // Relies on the order of OsPhase: everything from kLoader to kSum counts as phase 2. A phase
  // added to the enum must go on the right side of these bounds.
  if (phase_ >= OsPhase::kLoader && phase_ <= OsPhase::kSum) ++phase2BytesIn_;
  // Runs of one byte: ten DLE, ten EOT, and the PC's cancel (six CAN).
  if (b == runByte_) {
    ++run_;
  } else {
    runByte_ = b;
    run_ = 1;
  }
  // Frames are unescaped, so six CAN in a row may be plain data there. The state is taken before
  // this byte reaches the reader.
  const bool framed = phase_ == OsPhase::kSession && reader_.InFrame();
  if (b == kCan && run_ == 6 && !framed && phase_ != OsPhase::kSilent) {
    // Outside a frame a CAN is never data (in the upload it goes escaped).
    ++cancels_;
    ToBoot();
    return;
  }
  switch (phase_) {
    case OsPhase::kBoot:
      if (announced_ && b == kAck) {
        phase_ = OsPhase::kHeader;
        upload_.clear();
        uploadLength_ = common::kLoadableHeaderSize;
        escaped_ = false;
      }
      break;
    case OsPhase::kHeader:
    case OsPhase::kBody: Loading(b); break;
    case OsPhase::kConfirm:
      if (b == kAck) {
        if (!Answer()) return;
        // The ACK must leave before the rate changes, as the PC still listens at 19200. Clearing
        // run_ makes the loader's ten DLE count from zero.
        SendByte(kAck);
        ++loadersTaken_;
        // The loader runs now, at its own rate.
        phase_ = OsPhase::kLoader;
        speed_ = kLoaderSpeed;
        line_.SetSpeed(speed_);
        run_ = 0;
      }
      break;
    case OsPhase::kLoader:
      // The test for exactly 10 matches once; further DLE are tolerated in kLoaderAck while the
      // ACK is awaited.
      if (b == kDle && run_ == 10) phase_ = OsPhase::kLoaderAck;
      break;
    case OsPhase::kLoaderAck:
      if (b == kAck) {
        if (!Answer()) return;
        SendByte(kDle);
        phase_ = OsPhase::kSession;
        reader_.Reset();
        // Frame numbering and order checks start over with each loader run, while totals such as
        // sectorsErased_ carry on.
        haveSequence_ = lastNaked_ = bootInfoAccepted_ = goAhead_ = upperWritten_ = false;
        goodFrames_ = syncs_ = linesSent_ = 0;
        naksLeft_ = -1;
        sector_ = -1;
      } else if (b != kDle) {
        Violation("loader start", "a byte other than ACK after the ten DLE");
      }
      break;
    case OsPhase::kSession: SessionByte(b); break;
    case OsPhase::kBootLine:
      if (b == kAck) {
        bootInfoAccepted_ = true;
        phase_ = OsPhase::kSession;
      } else if (b == kNak) {
        // Each resend counts in linesSent_, so the faulty lines run out: with badBootLines at 2,
        // two NAKs bring a good third line.
        SendBootLine();
      }
      break;
    case OsPhase::kSum:
      if (b == kAck || b == kNak) {
        finalAnswer_ = b;
        phase_ = OsPhase::kDone;
      }
      break;
    case OsPhase::kDone:
    case OsPhase::kSilent:
    case OsPhase::kGone: break;
  }
}

// Undoes the escaping and collects header and body in the same buffer. A bad escape drops its
// byte, leaving the upload one short, while a control byte sent raw is recorded but still stored.
void OsSide::Loading(uint8_t b) {
  uint8_t value = b;
  if (escaped_) {
    escaped_ = false;
    if (!IsEscapedValue(b)) {
      Violation("escape", "DLE followed by a byte outside 41..60 in the loader upload");
      return;
    }
    value = static_cast<uint8_t>(b - kEscapeOffset);
    if (value == kAck || value == kNak)
      Violation("escape", "ACK or NAK escaped in the loader upload, which sends them raw");
  } else if (b == kDle) {
    escaped_ = true;
    return;
  } else if (std::find(std::begin(kReduced), std::end(kReduced), b) != std::end(kReduced)) {
    Violation(rule::kUnescapedControl, "a control byte went unescaped in the loader upload");
  }
  upload_.push_back(value);
  if (upload_.size() < uploadLength_) return;
  if (phase_ == OsPhase::kHeader) {
    const common::LoadableAddinHeader h(upload_);
    // The header's own rules; its CRC and sum wait for the body.
    const common::LoadableAddinStatus st = common::CheckLoadableAddin(upload_);
    // With only the header present, kTruncated is the normal result. A total no longer than the
    // header is refused because kBody needs at least one more byte before it can complete.
    const bool ok =
        (st == common::LoadableAddinStatus::kTruncated || st == common::LoadableAddinStatus::kOk) &&
        h.TotalLength() > common::kLoadableHeaderSize;
    if (!Answer()) return;
    if (!ok) {
      SendByte(kNak);
      ToBoot();
      return;
    }
    SendByte(kAck);
    phase_ = OsPhase::kBody;
    // The total includes the header already in upload_, so the buffer is not cleared between the
    // two phases.
    uploadLength_ = h.TotalLength();
    return;
  }
  LoaderComplete();
}

void OsSide::LoaderComplete() {
  // Being a valid add-in is not enough: the bytes must equal expectedLoader, so a test with
  // another loader has to set that first.
  const bool ok = common::CheckLoadableAddin(upload_) == common::LoadableAddinStatus::kOk &&
                  upload_ == expectedLoader;
  if (!Answer()) return;
  if (!ok) {
    Violation("loader", "the loader arrived unlike the one expected (" +
                            std::to_string(upload_.size()) + " bytes)");
    SendByte(kNak);
    ToBoot();
    return;
  }
  SendByte(kAck);
  phase_ = OsPhase::kConfirm;
}

void OsSide::SessionByte(uint8_t b) {
  // Once a frame is open each byte belongs to it, whatever its value. Between frames only STX and
  // a run of ten EOT have an effect.
  if (reader_.InFrame() || b == kStx) {
    switch (reader_.FeedRaw(b)) {
      case FrameDecoder::Result::kPacket: Frame(reader_.packet()); break;
      case FrameDecoder::Result::kTooLong:
        Violation(rule::kFrameTooLong, "a frame whose length field claims " +
                                           std::to_string(reader_.ClaimedLength()) + " data bytes");
        SendByte(kNak);
        break;
      default: break;
    }
    return;
  }
  if (b == kEot && run_ == 10) EndOfUpdate();
}

void OsSide::Frame(const LinkPacketData& p) {
  // The number of a damaged frame is not taken over, so its resend still counts as the next one.
  // This NAK bypasses Answer() and leaves the fault numbering unchanged.
  if (!p.crcOk) {
    SendByte(kNak);
    lastNaked_ = true;
    return;
  }
  // Numbering: from 0 in every phase 2, one up per new frame, the same
  // number again for a frame sent again after a NAK.
  if (!haveSequence_ && p.sequence != 0)
    Violation("numbering", "the first frame of phase 2 numbered " + std::to_string(p.sequence));
  if (haveSequence_) {
    // The cast makes the number wrap, so 0 is right after 255. The number is taken over even after
    // a breach, so one gap is not reported again for each following frame.
    const bool ok = p.sequence == static_cast<uint8_t>(lastSequence_ + 1) ||
                    (lastNaked_ && p.sequence == lastSequence_);
    if (!ok)
      Violation("numbering",
                "frame " + std::to_string(p.sequence) + " after " + std::to_string(lastSequence_));
  }
  haveSequence_ = true;
  lastSequence_ = p.sequence;
  if (goodFrames_ == knobs.nakFrame) {
    // A negative naksLeft_ means not loaded yet. With nakTimes at 2 the frame is refused at 2 and
    // at 1, then passes at 0; goodFrames_ stands still meanwhile, so the resend meets the same
    // test.
    if (naksLeft_ < 0) naksLeft_ = knobs.nakTimes < 0 ? 1 << 30 : knobs.nakTimes;
    if (naksLeft_ > 0) {
      --naksLeft_;
      SendByte(kNak);
      lastNaked_ = true;
      return;
    }
  }
  ++goodFrames_;
  naksLeft_ = -1;
  payloadIn_ += p.data.size();
  // The frame takes effect before Answer() is asked: a sector is already erased or written even if
  // a fault then swallows the reply.
  const uint8_t answer = Handle(p);
  if (!Answer()) return;
  SendByte(answer);
  lastNaked_ = answer == kNak;
  if (p.type == kBootInfoRequest && answer == kAck) SendBootLine();
}

uint8_t OsSide::Handle(const LinkPacketData& p) {
  const std::string what =
      "frame type " + std::to_string(p.type) + " seq " + std::to_string(p.sequence);
  // Records a wrong form and returns false; each case decides whether that also means a NAK. Cases
  // that index p.data rely on it for the length.
  auto expect = [&](uint16_t mark, size_t length) {
    if (p.mark != mark || p.data.size() != length) {
      char buf[96];
      std::snprintf(buf, sizeof buf, ": mark %04X, %zu bytes; expected %04X, %zu", p.mark,
                    p.data.size(), mark, length);
      Violation(rule::kFrameForm, what + buf);
      return false;
    }
    return true;
  };
  switch (p.type) {
    case kPtSync:
      if (!expect(kMarkSync, kSyncLength) ||
          std::any_of(p.data.begin(), p.data.end(), [](uint8_t b) { return b != 0; }))
        Violation("sync", what + ": synchronisation not 1024 zero bytes");
      ++syncs_;
      return kAck;
    case kBootInfoRequest:
      expect(kBootInfoRequestMark, 0);
      if (syncs_ < 2) Violation("order", "the boot information asked for before two syncs");
      return kAck;
    case kBootInfoOk: {
      const uint8_t go[4] = {0, 0, 0, 1};
      if (expect(kBootInfoOkMark, 4) && !std::equal(go, go + 4, p.data.begin()))
        Violation(rule::kFrameForm, what + ": the go-ahead is not 00 00 00 01");
      if (!bootInfoAccepted_) Violation("order", "the go-ahead before a boot line was accepted");
      goAhead_ = true;
      return kAck;
    }
    case kPtBlockhead: {
      if (!expect(kMarkBlockhead, 4)) return kNak;
      // Low byte first: 00 00 02 gives 0x20000, sector 3.
      const uint32_t at = p.data[0] | p.data[1] << 8 | static_cast<uint32_t>(p.data[2]) << 16;
      const int s = SectorAt(at);
      if (p.data[3] != 0x01)
        Violation(rule::kFrameForm, what + ": sector header's fourth byte not 01");
      if (!goAhead_) Violation("order", "a sector before the go-ahead");
      if (s < 0) {
        Violation("sector", what + ": address " + HexDigits(p.data.data(), 3) +
                                " (low byte first) is no sector start");
        return kNak;
      }
      // Sectors must come in rising order. A repeat is recorded but erased all the same; a frame
      // refused for its CRC or by the NAK knob never gets here, so its resend is no repeat.
      if (s <= sector_)
        Violation("order",
                  "sector " + std::to_string(s) + " after sector " + std::to_string(sector_));
      // The header erases the sector.
      std::fill_n(flash_.begin() + SectorStart(s), SectorStart(s + 1) - SectorStart(s), 0xFF);
      sectorsErased_.push_back(s);
      sector_ = s;
      // Sector 17 is the first at or above 0x100000, so from there on the final sum has to cover
      // the whole flash.
      if (s > 16) upperWritten_ = true;
      return kAck;
    }
    case kPtData: {
      if (sector_ < 0) {
        Violation("order", "sector data before any sector header");
        return kNak;
      }
      const uint32_t start = SectorStart(sector_), size = SectorStart(sector_ + 1) - start;
      // The mark is the offset in the sector. In sector 1, 0xC000 bytes long, 16 bytes at 0xBFF0
      // just fit and 32 do not.
      if (p.data.empty() || p.data.size() > kMaxDataRun || p.mark % kParagraph ||
          p.data.size() % kParagraph || p.mark + p.data.size() > size) {
        Violation(rule::kDataRun, what + ": " + std::to_string(p.data.size()) +
                                      " bytes at offset " + std::to_string(p.mark) +
                                      " are not whole paragraphs inside the sector");
        return kNak;
      }
      // Erasing already leaves 0xFF, so such a paragraph is needless; it is recorded but still
      // written.
      for (size_t at = 0; at < p.data.size(); at += kParagraph)
        if (std::all_of(p.data.begin() + static_cast<long>(at),
                        p.data.begin() + static_cast<long>(at + kParagraph),
                        [](uint8_t b) { return b == 0xFF; }))
          Violation(rule::kBlankParagraph, what + ": a blank paragraph sent");
      Program(start + p.mark, p.data.data(), p.data.size());
      return kAck;
    }
    case kSpare: expect(kSpareMark, p.data.size()); [[fallthrough]];
    default: Violation(rule::kUnknownType, what + ": a type the update never sends"); return kNak;
  }
}

void OsSide::Program(uint32_t at, const uint8_t* data, size_t length) {
  for (size_t i = 0; i < length && at + i < flash_.size(); ++i) {
    uint8_t& cell = flash_[at + i];
    // Flash takes a write only where it is erased.
    if (cell != 0xFF) {
      char buf[64];
      std::snprintf(buf, sizeof buf, "a write to flash byte %06zX, not erased", at + i);
      Violation(rule::kFlashNotErased, buf);
    }
    // Programming can only clear bits: 0x3C written over 0xF0 leaves 0x30.
    cell &= data[i];
  }
}

void OsSide::SendBootLine() {
  std::array<uint8_t, 32> boot{};
  std::copy_n(flash_.begin(), boot.size(), boot.begin());
  if (knobs.otherBootBytes) boot[5] ^= 0x5A;
  // Computed after the boot bytes are altered, so a line from another machine still has a matching
  // CRC. The line faults come later and do break it.
  uint16_t crc = common::Crc16(boot.data(), boot.size());
  const bool bad = linesSent_++ < knobs.badBootLines;
  if (bad && knobs.bootLineFault == BootLineFault::kBadCrc) crc ^= 0x0100;
  const uint8_t crcBytes[2] = {static_cast<uint8_t>(crc >> 8), static_cast<uint8_t>(crc)};
  std::string line = HexDigits(boot.data(), boot.size()) + HexDigits(crcBytes, 2);
  if (bad && knobs.bootLineFault == BootLineFault::kBadDigit) line[10] = 'G';
  if (bad && knobs.bootLineFault == BootLineFault::kLong) line += '\r';
  line += '\n';
  SendByte(kStx);
  Send(reinterpret_cast<const uint8_t*>(line.data()), line.size());
  phase_ = OsPhase::kBootLine;
}

void OsSide::EndOfUpdate() {
  ++updatesEnded_;
  // The identification pattern goes back; the device's own write.
  for (size_t i = 0; i < sizeof kPattern; ++i) flash_[kPatternAt + i] &= kPattern[i];
  const uint32_t end = upperWritten_ ? kFlashSize : kLowerHalf;
  uint32_t sum = 0;
  // Even 2 MB of 0xFF add up to 0x1FE00000, so the sum itself cannot overflow; only adding
  // romSumOffset may wrap.
  for (uint32_t i = 0; i < end; ++i) sum += flash_[i];
  reportedSum_ = sum + knobs.romSumOffset;
  if (!Answer()) return;
  switch (knobs.eotAnswer) {
    case EotAnswer::kSum: {
      char digits[16];
      std::snprintf(digits, sizeof digits, "%c%08X", kEnq, reportedSum_);
      // ENQ and eight digits without the terminating zero: a sum of 0x1234 goes out as ENQ and
      // 00001234.
      Send(reinterpret_cast<const uint8_t*>(digits), 9);
      phase_ = OsPhase::kSum;
      return;
    }
    case EotAnswer::kAck: SendByte(kAck); break;
    case EotAnswer::kFailed: SendByte(kFailed); break;
    case EotAnswer::kNak: SendByte(kNak); break;
  }
  // Only the sum waits for the PC's reply; after the other answers finalAnswer_ keeps its earlier
  // value.
  phase_ = OsPhase::kDone;
}

}  // namespace devicesim
