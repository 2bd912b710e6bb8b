// The device's side of the OS update: its boot ROM taking a loader at
// 19200 bit/s (phase 1), and that loader taking the new system at 115200
// bit/s into 2 MB of flash in 33 sectors (phase 2). Like the link side it
// checks every rule the PC must keep and has knobs that inject faults.
//
// Phase 1: the device announces itself with six ENQ and STX; the PC
// answers ACK and sends the loader's header and body escaped with the
// reduced set (ACK and NAK go raw). The header is checked by the loadable
// add-in rules, the body by its CRC and sum and against the loader the
// device expects. Phase 2: after ten DLE and an ACK the device answers
// DLE, then takes unescaped frames: two synchronisations, the boot
// information request (answered by the boot line), its go-ahead, and per
// sector a header (which erases the sector) and data runs. Ten EOT end it:
// the identification pattern goes back to 0xFFF0 and the device reports
// its sum as ENQ and eight digits, which the PC answers.
#pragma once
#include "appmgr/link/frame.h"
#include "tools/devicesim/simline.h"

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace devicesim {

enum class OsFault { kNone, kCancel, kSilent, kHangUp };
enum class BootLineFault { kNone, kLong, kBadCrc, kBadDigit };
enum class EotAnswer { kSum, kAck, kFailed, kNak };

struct OsKnobs {
  // The first `badBootLines` boot lines carry `bootLineFault`.
  int badBootLines = 0;
  BootLineFault bootLineFault = BootLineFault::kNone;
  // Boot bytes unlike the flash's first 32 (another machine).
  bool otherBootBytes = false;
  // Added to the sum the device reports.
  uint32_t romSumOffset = 0;
  EotAnswer eotAnswer = EotAnswer::kSum;
  // NAK the n-th good phase-2 frame (0-based) `nakTimes` times; -1: always.
  int nakFrame = -1;
  int nakTimes = 1;
  // Instead of the device's n-th answer (0-based over both phases: the
  // announcement, the header, body and final answers of phase 1, then
  // the DLE and every answer of phase 2), this fault.
  int faultAt = -1;
  OsFault fault = OsFault::kNone;
};

enum class OsPhase {
  kBoot,       // the boot ROM: announce, then wait for the PC's ACK
  kHeader,     // the loader's 128-byte header
  kBody,       // the loader's body
  kConfirm,    // the PC's closing ACK of phase 1
  kLoader,     // the loader runs: ten DLE at 115200, then ACK
  kLoaderAck,  // ten DLE seen
  kSession,    // phase-2 frames
  kBootLine,   // the boot line sent, its answer awaited
  kSum,        // the sum sent, the PC's final answer awaited
  kDone,       // finished; back to the boot ROM when the PC closes
  kSilent,     // a knob made the device fall silent
  kGone,       // hung up
};

class OsSide {
 public:
  explicit OsSide(SimLine& line);

  void Step(uint32_t nowMs);

  OsKnobs knobs;
  // The loader the device accepts (the manager's own TRANS by default).
  std::vector<uint8_t> expectedLoader;
  // The 2 MB flash, 0xFF when new.
  std::vector<uint8_t>& Flash() { return flash_; }

  OsPhase phase() const { return phase_; }
  uint32_t speed() const { return speed_; }
  int loadersTaken() const { return loadersTaken_; }
  const std::vector<int>& sectorsErased() const { return sectorsErased_; }
  int cancels() const { return cancels_; }
  int updatesEnded() const { return updatesEnded_; }  // EOT taken
  int finalAnswer() const { return finalAnswer_; }    // the PC's answer to the sum, -1: none
  uint32_t reportedSum() const { return reportedSum_; }
  // Every byte phase 2 received, and the frames' data among them.
  uint64_t phase2BytesIn() const { return phase2BytesIn_; }
  uint64_t payloadIn() const { return payloadIn_; }
  std::vector<std::string> violations() const;

  static constexpr uint32_t kBootSpeed = 19200;
  static constexpr uint32_t kLoaderSpeed = 115200;

 private:
  void Byte(uint8_t b);
  void Loading(uint8_t b);
  void LoaderComplete();
  void SessionByte(uint8_t b);
  void Frame(const appmgr::LinkPacketData& p);
  uint8_t Handle(const appmgr::LinkPacketData& p);
  void SendBootLine();
  void EndOfUpdate();
  void PcClosed();
  void ToBoot();
  // The device's next answer; false when a fault knob took its place.
  bool Answer();
  void Send(const uint8_t* data, size_t count) { line_.Write(data, count); }
  void SendByte(uint8_t b) { Send(&b, 1); }
  void Program(uint32_t at, const uint8_t* data, size_t length);
  void Violation(const std::string& kind, const std::string& what);

  SimLine& line_;
  std::vector<uint8_t> flash_;
  OsPhase phase_ = OsPhase::kBoot;
  uint32_t speed_ = kBootSpeed;
  uint32_t now_ = 0;
  bool started_ = false;
  bool present_ = false;
  uint32_t presentSince_ = 0;
  bool announced_ = false;
  uint32_t announcedAt_ = 0;
  bool heardSinceAnnounce_ = false;
  int answers_ = 0;
  int run_ = 0;  // DLE, EOT or CAN in a row
  uint8_t runByte_ = 0;

  // Phase 1.
  bool escaped_ = false;
  std::vector<uint8_t> upload_;
  size_t uploadLength_ = 0;

  // Phase 2: the loader reads frames unescaped (FeedRaw), a data run at
  // most.
  appmgr::FrameDecoder reader_{appmgr::kMaxDataRun};
  bool haveSequence_ = false;
  uint8_t lastSequence_ = 0;
  bool lastNaked_ = false;
  int goodFrames_ = 0;
  int naksLeft_ = -1;
  int syncs_ = 0;
  bool bootInfoAccepted_ = false;
  bool goAhead_ = false;
  int sector_ = -1;
  bool upperWritten_ = false;
  int linesSent_ = 0;

  int loadersTaken_ = 0;
  std::vector<int> sectorsErased_;
  int cancels_ = 0;
  int updatesEnded_ = 0;
  int finalAnswer_ = -1;
  uint32_t reportedSum_ = 0;
  uint64_t phase2BytesIn_ = 0;
  uint64_t payloadIn_ = 0;
  struct Broken {
    std::string first;
    int count = 0;
  };
  std::map<std::string, Broken> broken_;
};

}  // namespace devicesim
