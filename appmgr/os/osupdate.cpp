/*
 * Carries out an OS update, from loading the HEX file to the device's final answer.
 * OsUpdateCommand fills the image and starts the dialog; RunUpdate does the transfer in two
 * phases, each opening the port at its own speed. Phase1 uploads the loader in escaped blocks, and
 * Phase2 sends the used sectors to that loader as numbered packets. The waits share the link's
 * flags: a time-out or a cancel by the device sets its flag and calls Abort, and the loops stop
 * once link_.aborted is set. A successful return from a send is therefore not enough; the aborted
 * flag has to be tested too.
 */
#include "appmgr/os/osupdate.h"

#include "appmgr/os/ostexts.h"
#include "appmgr/os/trans.h"
#include "appmgr/texts.h"
#include "common/crc16.h"
#include "common/intelhex.h"

#include <algorithm>
#include <cstdio>

namespace appmgr {
namespace {

using platform::TickDiff28;

// `out` must have room for half as many bytes as there are digits. It may be partly written when a
// later digit proves bad.
bool ParseHexBytes(std::string_view digits, uint8_t* out) {
  if (digits.size() % 2) return false;
  for (size_t i = 0; i < digits.size(); i += 2) {
    const int hi = common::HexDigitValue(digits[i]);
    const int lo = common::HexDigitValue(digits[i + 1]);
    if (hi < 0 || lo < 0) return false;
    out[i / 2] = static_cast<uint8_t>(hi << 4 | lo);
  }
  return true;
}

}  // namespace

// The line is 32 bytes in hex followed by their CRC, high byte first: the last digits 1234 mean
// 0x1234. The length test keeps both parts within their arrays. `bytes` changes only when
// everything fits, so a damaged line leaves the earlier value alone.
bool ParseBootLine(std::string_view line, std::array<uint8_t, 32>& bytes) {
  if (line.size() != OsUpdater::kBootLineChars) return false;
  std::array<uint8_t, 32> got{};
  uint8_t crc[2];
  if (!ParseHexBytes(line.substr(0, 64), got.data()) || !ParseHexBytes(line.substr(64), crc))
    return false;
  if (common::Crc16(got.data(), got.size()) != (crc[0] << 8 | crc[1])) return false;
  bytes = got;
  return true;
}

OsUpdater::OsUpdater(TCOMM& comm, DeviceLink& link, platform::Clock& clock, ManagerUi& ui,
                     AddinManager& manager, OsImage& image, OsUpdateUi* osUi)
    : comm_(comm),
      link_(link),
      clock_(clock),
      ui_(ui),
      manager_(manager),
      image_(image),
      osUi_(osUi) {
  const std::span<const uint8_t> trans = TransResource();
  resources["TRANS"].assign(trans.begin(), trans.end());
}

// ---- The command ----------------------------------------------------------

int OsUpdater::OsUpdateCommand(const std::string& path, const std::function<int()>& runDialog) {
  // The image must have been allocated before the command; this exit skips InitTransmitter.
  if (!image_.Allocated()) {
    ui_.Error(text::kMemoryAllocationError);
    return 0;
  }
  const bool loaded = image_.Hex2Mem(path) && image_.CheckID();
  ui_.Status(1, "");
  ui_.Status(2, "");
  ui_.Progress(0);
  int result = 0;
  if (loaded) {
    ui_.Information(text::kFileLoadComplete);
    link_.ClearFlags();
    if (osUi_) osUi_->EnableMenus(false);
    // Only an update that may rewrite the boot sector asks first. When the user declines, the
    // result stays 0 and no closing message is shown.
    if (!options.permitBoot || ui_.Confirm(text::kPermitBootQuestion)) {
      result = runDialog();
      if (result == kResultOk)
        ui_.Information(text::kSystemUpdateComplete);
      else
        ui_.Error(text::kSystemUpdateAborted);
    }
    if (osUi_) osUi_->EnableMenus(true);
  }
  // This also runs after a failed load, so a half-filled image does not stay behind.
  InitTransmitter();
  return result;
}

// The second phase talks to the loader that the first one uploads, so it runs only after Phase1
// succeeds.
int OsUpdater::RunUpdate() {
  return Phase1() && Phase2() ? kResultOk : kResultFailed;
}

void OsUpdater::InitTransmitter() {
  manager_.InitTransmitter();
  image_.Clear();
  if (osUi_) {
    osUi_->EnableOsUpdate(true);
    osUi_->EnableAbort(false);
  }
}

// ---- Port and waits -------------------------------------------------------

bool OsUpdater::OpenPort(uint32_t speed) {
  comm_.SetPortSpeed(static_cast<int>(speed));
  comm_.SetFlowControl(0);
  try {
    comm_.Open();
  } catch (const ECommsError&) {
    ui_.Error(text::kComPortCannotBeOpened);
    return false;
  }
  comm_.SetSignals(kSignalDtr);
  comm_.ClearSignals(kSignalRts);
  return true;
}

void OsUpdater::ClosePort() {
  if (comm_.Handle() == 0) return;
  // Closing discards what the port still holds: the last answer gets the
  // time to leave first.
  link_.Delay(kDrainMs);
  comm_.ClearSignals(kSignalDtr);
  comm_.Close();
}

void OsUpdater::Abort() {
  manager_.Abort();
}

// A negative `wanted` takes any byte; otherwise other bytes are read and dropped, and they do not
// restart the 30 s. A quiet wait returns -1 on time-out without setting the flag or aborting,
// which lets ShowCheckSum answer NAK instead.
int OsUpdater::WaitChar(int wanted, bool quiet) {
  const uint32_t start = clock_.TickCount();
  while (!link_.aborted && !link_.PortGone()) {
    const int c = link_.Poll();
    if (c >= 0 && (wanted < 0 || c == wanted)) return c;
    if (link_.Expired(start, DeviceLink::kWaitMs)) {
      if (!quiet) {
        link_.timedOut = true;
        Abort();
      }
      return -1;
    }
  }
  return -1;
}

bool OsUpdater::WaitSTX(bool enqFirst) {
  if (enqFirst && !link_.WaitENQ()) {
    // An aborted connection also makes WaitENQ fail, and that must not be recorded as a time-out.
    if (!link_.aborted) {
      link_.timedOut = true;
      Abort();
    }
    return false;
  }
  return WaitChar(kStx, false) >= 0;
}

bool OsUpdater::WaitDLE() {
  return WaitChar(kDle, false) >= 0;
}

int OsUpdater::WaitRecvChar() {
  return WaitChar(-1, false);
}

// Returns one of the four answer codes, or 0 when the wait ended without one. Other bytes are
// skipped. Six CANs cancel the update only when they come in a row: after five, another byte or a
// silent poll step starts the count again, so a stray CAN on the line does no harm.
uint8_t OsUpdater::WaitACKNAK() {
  const uint32_t start = clock_.TickCount();
  int cans = 0;
  while (!link_.aborted && !link_.PortGone()) {
    bool gap = false;
    const int c = link_.Poll(&gap);
    if (c == kLoaderFailed || c == kEnq || c == kAck || c == kNak) return static_cast<uint8_t>(c);
    if (c == kCan) {
      if (++cans >= DeviceLink::kCancelBurst) {
        link_.cancelledByDevice = true;
        Abort();
        return 0;
      }
    } else if (c >= 0 || gap) {
      cans = 0;
    }
    if (link_.Expired(start, DeviceLink::kWaitMs)) {
      link_.timedOut = true;
      Abort();
      return 0;
    }
  }
  return 0;
}

// ---- Phase 1: the loader --------------------------------------------------

bool OsUpdater::BuildHeader(const std::string& name,
                            std::array<uint8_t, kLoaderHeaderSize>& header) {
  auto it = resources.find(name);
  if (it == resources.end()) {
    ui_.Error(text::kCannotOpenFile);
    return false;
  }
  const std::vector<uint8_t>& r = it->second;
  // The size is tested first, so both marker bytes exist and at least one byte of body follows the
  // header.
  if (r.size() <= kLoaderHeaderSize || r[0] != 0xCA || r[1] != 0x40) return false;
  std::copy_n(r.begin(), kLoaderHeaderSize, header.begin());
  return true;
}

void OsUpdater::XmitDLEBlock(const uint8_t* bytes, size_t count) {
  std::vector<uint8_t> wire;
  // Escaping can make the block longer on the wire, so `wire` and its own size are what is sent,
  // and a retry repeats the whole block.
  AppendEscaped(wire, bytes, count, kLoaderEscapes);
  // Written again until the port takes it; a block the port will not take
  // for 30 s ends the update.
  const uint32_t start = clock_.TickCount();
  while (!link_.aborted && !link_.XmitBlock(wire.data(), wire.size())) {
    if (link_.Expired(start, DeviceLink::kWaitMs)) {
      link_.timedOut = true;
      Abort();
      return;
    }
  }
}

bool OsUpdater::Phase1() {
  std::array<uint8_t, kLoaderHeaderSize> header{};
  if (!BuildHeader("TRANS", header)) {
    ui_.Error(text::kConnectionLost);
    return false;
  }
  // BuildHeader has found this entry, so the lookup cannot create an empty one.
  const std::vector<uint8_t>& loader = resources["TRANS"];
  if (!OpenPort(kPhase1Speed)) return false;
  if (osUi_) {
    osUi_->EnableAbort(true);
    osUi_->EnableOsUpdate(false);
  }
  ui_.Status(1, text::kWaitingForConnection);
  const uint32_t start = clock_.TickCount();
  while (comm_.Handle() == 0 || !(comm_.GetLineStatus() & kSigCts)) {
    // Delay runs window messages, which may abort the update or close the port, so both are looked
    // at again in each round. This exit does not call Abort itself; it closes the port and
    // restores the menu states directly.
    if (link_.aborted || comm_.Handle() == 0 || link_.Expired(start, kCtsWaitMs)) {
      ClosePort();
      if (osUi_) {
        osUi_->EnableAbort(false);
        osUi_->EnableOsUpdate(true);
      }
      return false;
    }
    link_.Delay(DeviceLink::kPollStepMs);
  }
  if (!WaitSTX(true)) return false;
  link_.SendACK();
  XmitDLEBlock(header.data(), header.size());
  uint8_t answer = link_.aborted ? 0 : WaitACKNAK();
  if (answer == kAck) {
    ui_.Status(1, text::kPreparingForUpdate);
    // Blocks follow each other without an answer in between. A 2900-byte body goes out as 1024,
    // 1024 and 852 bytes. The percentage includes the header that was sent before.
    for (size_t at = kLoaderHeaderSize; at < loader.size() && !link_.aborted; at += kLoaderBlock) {
      const size_t n = std::min(kLoaderBlock, loader.size() - at);
      XmitDLEBlock(loader.data() + at, n);
      ui_.Progress(static_cast<int>((at + n) * 100 / loader.size()));
    }
    // The answer comes after the last block, whatever its length.
    if (!link_.aborted) {
      answer = WaitACKNAK();
      if (answer == kAck)
        ui_.Progress(100);
      else if (!link_.aborted)
        Abort();
    }
  } else if (!link_.aborted) {
    Abort();
  }
  if (link_.aborted || link_.timedOut) return false;
  link_.SendACK();
  // The value of this answer does not matter; only an abort during the wait makes the phase fail.
  WaitACKNAK();
  if (link_.aborted) return false;
  ClosePort();
  return true;
}

// ---- Phase 2: the sectors -------------------------------------------------

bool OsUpdater::XmitPacket(uint8_t type, uint32_t& counter, const uint8_t* data, uint16_t mark,
                           size_t length) {
  // True means acknowledged, but also aborted while sending, so that callers' retry loops end;
  // callers that need a real acknowledgement test link_.aborted as well. False means the loader
  // reported failure, the connection was already aborted, or no frame could be made.
  if (link_.aborted) return false;
  // The loader takes the link's frame for its own types and data runs.
  if (type > kPtBootinfoOk || length > kMaxDataRun) return false;
  const std::vector<uint8_t> frame =
      PacketFrame(type, static_cast<uint8_t>(counter), data, mark, length);
  if (frame.empty()) return false;
  // The counter moves once per packet, not per send: a repeat after NAK carries the same sequence
  // byte, while a packet sent anew after a loader failure gets the next. Only the low byte goes
  // out, so 256 is sent as 0.
  ++counter;
  // NAK (or ENQ) sends the frame again, but not for longer than the 30 s
  // any answer may take.
  const uint32_t start = clock_.TickCount();
  for (;;) {
    link_.XmitFrame(frame);
    if (link_.aborted) return true;
    const uint8_t answer = WaitACKNAK();
    if (answer == kAck) return true;
    if (answer == kLoaderFailed) return false;
    if (link_.aborted) return true;
    if (link_.Expired(start, DeviceLink::kWaitMs)) {
      link_.timedOut = true;
      Abort();
      return true;
    }
  }
}

void OsUpdater::Progress(uint64_t done, uint64_t total) {
  // The lower limit of 1 avoids a division by zero when there is nothing to write.
  const int percent = static_cast<int>(done * 100 / std::max<uint64_t>(total, 1));
  ui_.Progress(percent);
  ui_.Status(2, text::kWriting + std::to_string(percent) + "%");
}

void OsUpdater::XmitSector(int sector, uint32_t& counter) {
  const uint32_t start = OsSectorStart(sector), end = OsSectorStart(sector + 1);
  // A packet the loader fails (0x01) goes again as a new one until it is
  // taken, within the 30 s of any answer.
  auto untilAccepted = [&](uint8_t type, const uint8_t* data, uint16_t mark, size_t length) {
    // The limit covers all attempts at this one packet, including those that the loader answered
    // with a failure.
    const uint32_t since = clock_.TickCount();
    while (!link_.aborted && !XmitPacket(type, counter, data, mark, length)) {
      if (link_.Expired(since, DeviceLink::kWaitMs)) {
        link_.timedOut = true;
        Abort();
      }
    }
  };
  // The start address goes low byte first, followed by 0x01: sector 1 at 0x4000 gives 00 40 00 01.
  const uint8_t where[4] = {static_cast<uint8_t>(start), static_cast<uint8_t>(start >> 8),
                            static_cast<uint8_t>(start >> 16), 0x01};
  untilAccepted(kPtBlockhead, where, 0, sizeof where);
  auto blank = [&](uint32_t at) {
    const uint8_t* p = image_.ReadParagraph(at);
    return std::all_of(p, p + kOsParagraph, [](uint8_t b) { return b == 0xFF; });
  };
  for (uint32_t at = start; at < end && !link_.aborted;) {
    // Blank paragraphs are not sent but still count as done, because the total covers whole
    // sectors.
    if (blank(at)) {
      at += kOsParagraph;
      ++paragraphsDone_;
      continue;
    }
    const uint32_t first = at;
    size_t n = 0;
    // A run ends at a blank paragraph, at the sector's end or at the packet limit. Sector bounds
    // are multiples of 16, so `at` lands exactly on `end`.
    while (at < end && n < kMaxRunParagraphs && !blank(at)) {
      at += kOsParagraph;
      ++n;
    }
    // The mark is the offset within the sector: data at 0x4120 in sector 1 gets 0x0120. A sector
    // has at most 64 KB, so the offset fits 16 bits.
    untilAccepted(kPtData, image_.ReadParagraph(first), static_cast<uint16_t>(first - start),
                  n * kOsParagraph);
    paragraphsDone_ += n;
    Progress(paragraphsDone_, paragraphsTotal_);
  }
}

bool OsUpdater::RecvBootInfo() {
  for (int failures = 0;;) {
    if (!WaitSTX(false)) return false;
    std::string line;
    bool ended = false;
    // The length limit keeps a line whose LF was lost from growing without end; such a line is
    // refused like a damaged one.
    while (!ended && line.size() < kBootLineLimit) {
      const int c = WaitRecvChar();
      if (c < 0) return false;
      if (c == '\n')
        ended = true;
      else
        line += static_cast<char>(c);
    }
    if (ended && ParseBootLine(line, bootInfo_)) {
      link_.SendACK();
      return true;
    }
    link_.SendNAK();
    // The NAK goes out before the count is tested, so the last refused line is answered too.
    if (++failures > kMaxBootLineFailures) return false;
  }
}

bool OsUpdater::CheckBootInfo(uint32_t& counter) {
  if (!XmitPacket(kPtBootinfoRequest, counter, nullptr, 0, 0) || link_.aborted) return false;
  if (!RecvBootInfo()) return false;
  const uint8_t* image = image_.Bytes().data();
  // The device's 32 bytes must equal the start of the image, unless forceOther is set. Even then a
  // readable boot line is required.
  if (!options.forceOther && !std::equal(bootInfo_.begin(), bootInfo_.end(), image)) return false;
  const uint8_t go[4] = {0x00, 0x00, 0x00, 0x01};
  return XmitPacket(kPtBootinfoOk, counter, go, 0, sizeof go) && !link_.aborted;
}

// Reads the device's sum as eight hex characters, compares it where that makes sense, and answers
// ACK or NAK. The result is the answer sent; a NAK makes Phase2 report failure.
uint8_t OsUpdater::ShowCheckSum(bool complete) {
  std::string rom;
  for (int i = 0; i < 8; ++i) {
    const int c = WaitChar(-1, true);
    if (c < 0) {
      link_.SendNAK();
      return kNak;
    }
    rom += static_cast<char>(c);
  }
  uint32_t romSum = 0;
  bool digits = true;
  for (char c : rom) {
    const int d = common::HexDigitValue(c);
    digits &= d >= 0;
    // A character that is no hex digit counts as 0 here, but `digits` then forces the sums to be
    // treated as different.
    romSum = romSum << 4 | static_cast<uint32_t>(std::max(d, 0));
  }
  const uint32_t pcSum = image_.GetChecksum();
  uint8_t result = kAck;
  // A sector that received no data is not sent, so its content on the device need not match the
  // image's 0xFF bytes; the sums are compared only when `complete` rules that out. With a PC sum
  // of 0x1000 the device must report 0x0808, which is 2040 less.
  if (options.checkSum && options.permitBios && complete &&
      !(digits && pcSum == romSum + kIdPatternSum)) {
    char question[256];
    std::snprintf(question, sizeof question, text::kChecksumDifferent, rom.c_str(),
                  pcSum - kIdPatternSum);
    result = ui_.Confirm(question) ? kAck : kNak;
  }
  if (result == kAck)
    link_.SendACK();
  else
    link_.SendNAK();
  return result;
}

bool OsUpdater::Phase2() {
  if (!OpenPort(kPhase2Speed)) return false;
  link_.ClearFlags();
  ui_.Progress(0);
  ui_.Status(1, text::kWaitingForConnection);
  link_.Delay(kLoaderSettleMs);
  link_.SendDummyData();
  // What arrived before this point is thrown away, so the DLE awaited below is one that comes
  // after the purge.
  comm_.PurgeRead();
  link_.SendACK();
  if (!WaitDLE()) return false;
  ui_.Status(1, text::kSendingHexFile);
  uint32_t counter = 0;
  // The steps run in this order and stop at the first failure. One counter numbers every packet of
  // the phase, sector data included.
  const bool ready = XmitPacket(kPtSync, counter, nullptr, 0, 0) &&
                     XmitPacket(kPtSync, counter, nullptr, 0, 0) && CheckBootInfo(counter);
  if (!ready && !link_.aborted) {
    link_.SendCancel();
    Abort();
  }
  // The upper end follows the same rule as GetChecksum: without data above 0x100000, both stop at
  // the end of sector 16.
  const int first = options.FirstSector();
  const int last = image_.UpperHalf() ? kOsSectorCount - 1 : kOsLastLowerSector;
  bool complete = true;
  paragraphsDone_ = paragraphsTotal_ = 0;
  for (int s = first; s <= last; ++s) {
    complete &= image_.SectorUsed(s);
    // The total is in 16-byte paragraphs, the unit XmitSector counts in: 3072 for sector 1 and
    // 4096 for a 64 KB sector.
    if (image_.SectorUsed(s)) paragraphsTotal_ += (OsSectorStart(s + 1) - OsSectorStart(s)) / 16;
  }
  for (int s = first; s <= last && !link_.aborted; ++s)
    if (image_.SectorUsed(s)) XmitSector(s, counter);
  uint8_t answer = 0;
  if (!link_.aborted) {
    ui_.Progress(100);
    const uint8_t eot[10] = {kEot, kEot, kEot, kEot, kEot, kEot, kEot, kEot, kEot, kEot};
    link_.XmitBlock(eot, sizeof eot);
    answer = WaitACKNAK();
    // Also with an identification-file checksum: the device's sum is
    // compared and answered in every case.
    if (answer == kEnq) answer = ShowCheckSum(complete);
  }
  ui_.Status(1, "");
  ui_.Status(2, "");
  const bool failed = link_.aborted || link_.timedOut || link_.cancelledByDevice;
  if (!failed) ClosePort();
  // A NAK fails the update whether the device sent it or ShowCheckSum returned it.
  return !failed && answer != kLoaderFailed && answer != kNak;
}

}  // namespace appmgr
