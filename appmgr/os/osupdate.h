// The OS update over the device link: the loader upload at 19200 bit/s
// (phase 1), then the used flash sectors at 115200 bit/s to that loader
// (phase 2), and the command that loads the image and runs both.
//
// Phase 2's packets are link frames sent without escaping; the loader
// upload escapes a reduced set that leaves ACK and NAK as they are.
#pragma once
#include "appmgr/core/manager.h"
#include "appmgr/os/osimage.h"

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <span>
#include <string>
#include <vector>

namespace appmgr {

// The loader's header: the loadable add-in header the device checks.
inline constexpr size_t kLoaderHeaderSize = 128;
inline constexpr size_t kLoaderBlock = 1024;

// The loader's own answer meaning "failed".
inline constexpr uint8_t kLoaderFailed = 0x01;

// The hidden OS-Update submenu: start values as shipped.
struct OsUpdateOptions {
  bool permitBoot = false;     // "Permit rewriting BOOT-Sector"
  bool permitBios = true;      // "Permit rewriting BIOS-Area"
  bool checkSum = true;        // "Check PC-DATA Check-Sum"
  bool eraseNoRewrite = true;  // "Erase &no-rewriting Sector" (not consulted)
  bool forceOther = false;     // "&Force rewrite other machine code"
  bool idWarning = false;      // "Output &ID-File Warning" (not consulted)
  // The range of sectors sent for an image with or without upper-half data.
  int FirstSector() const {
    return !permitBios ? kOsFirstFreeSector : permitBoot ? kOsBootSector : kOsFirstBiosSector;
  }
};

// The boot information line: 64 hexadecimal digits (32 bytes), then 4 of
// their CRC-16, high digit first. True with the bytes for a sound line.
bool ParseBootLine(std::string_view line, std::array<uint8_t, 32>& bytes);

// What the update needs of the main window besides messages and progress.
class OsUpdateUi {
 public:
  virtual ~OsUpdateUi() = default;
  // "&File" and "&Comm Setup" while the update runs.
  virtual void EnableMenus(bool) {}
  // "&OS Update" and "&Abort".
  virtual void EnableOsUpdate(bool) {}
  virtual void EnableAbort(bool) {}
};

class OsUpdater {
 public:
  OsUpdater(TCOMM& comm, DeviceLink& link, platform::Clock& clock, ManagerUi& ui,
            AddinManager& manager, OsImage& image, OsUpdateUi* osUi = nullptr);

  OsUpdateOptions options;
  // The program's binary resources by name; "TRANS" is the loader.
  std::map<std::string, std::vector<uint8_t>> resources;

  // The command once its file is chosen: loads and checks the image, asks,
  // runs `runDialog` (the progress dialog in its update mode, which runs
  // RunUpdate) and shows the outcome. The dialog's result, or 0 when
  // nothing was sent.
  int OsUpdateCommand(const std::string& path, const std::function<int()>& runDialog);
  // The dialog's operation: 1 when both phases succeeded, else 2.
  int RunUpdate();
  // The transmitter's reset, which clears the image.
  void InitTransmitter();

  bool Phase1();
  bool Phase2();
  bool BuildHeader(const std::string& name, std::array<uint8_t, kLoaderHeaderSize>& header);
  void XmitDLEBlock(const uint8_t* bytes, size_t count);
  bool XmitPacket(uint8_t type, uint32_t& counter, const uint8_t* data, uint16_t mark,
                  size_t length);
  void XmitSector(int sector, uint32_t& counter);
  bool CheckBootInfo(uint32_t& counter);
  bool RecvBootInfo();
  uint8_t ShowCheckSum(bool complete);

  // Waits of 30 s; a time-out sets the timed-out flag and runs Abort.
  uint8_t WaitACKNAK();
  bool WaitSTX(bool enqFirst);
  bool WaitDLE();
  int WaitRecvChar();

  static constexpr uint32_t kPhase1Speed = 19200;
  static constexpr uint32_t kPhase2Speed = 115200;
  static constexpr uint32_t kCtsWaitMs = 60000;
  static constexpr uint32_t kLoaderSettleMs = 3000;
  static constexpr int kMaxBootLineFailures = 3;
  static constexpr size_t kBootLineChars = 68;
  // A line is read no further than one character past a sound one.
  static constexpr size_t kBootLineLimit = 69;
  static constexpr size_t kMaxRunParagraphs = 64;
  static constexpr uint32_t kDrainMs = 100;

 private:
  bool OpenPort(uint32_t speed);
  void ClosePort();
  void Abort();
  // A byte (`wanted`, or any for -1) within 30 s; -1 without, after the
  // time-out's flag and Abort unless `quiet`.
  int WaitChar(int wanted, bool quiet);
  void Progress(uint64_t done, uint64_t total);

  TCOMM& comm_;
  DeviceLink& link_;
  platform::Clock& clock_;
  ManagerUi& ui_;
  AddinManager& manager_;
  OsImage& image_;
  OsUpdateUi* osUi_;
  std::array<uint8_t, 32> bootInfo_{};
  uint64_t paragraphsDone_ = 0;
  uint64_t paragraphsTotal_ = 0;
};

}  // namespace appmgr
