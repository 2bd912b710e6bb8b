// The manager's work with the device: connecting and reading the inventory,
// the working lists the user edits, and applying them (deleting and
// installing add-ins) over the device link. No window here: everything the
// user sees goes through ManagerUi, and waits pump through the link.
#pragma once
#include "appmgr/core/adtstream.h"
#include "appmgr/core/entries.h"
#include "appmgr/core/intake.h"
#include "appmgr/core/inventory.h"
#include "appmgr/link/link.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace appmgr {

class ManagerUi {
 public:
  enum class Buttons { kNormal, kConnecting, kConnected };
  enum class Animation { kNone, kCopy, kDelete };
  virtual ~ManagerUi() = default;
  virtual void Error(const std::string& text) = 0;
  virtual void Warning(const std::string& text) = 0;
  virtual void Information(const std::string& text) = 0;
  // OK (true) or Cancel.
  virtual bool Confirm(const std::string& text) = 0;
  // Line 1 or 2 of the progress dialog.
  virtual void Status(int line, const std::string& text) = 0;
  // 0..100, or -1 for none.
  virtual void Progress(int percent) = 0;
  // A line of the program list (its index among the shown lines).
  virtual void SelectProgramLine(int line, bool selected) = 0;
  virtual void Beep() = 0;
  virtual void SetButtons(Buttons mode) = 0;
  virtual void ShowAnimation(Animation) {}
  // The lists changed: redraw them.
  virtual void ListsChanged() {}
  // The properties dialog for a new add-in: true with SET.
  virtual bool Properties(AddinEntry& entry, const std::string& path) = 0;
  // Cancels the running progress dialog (its Cancel button).
  virtual void PressCancel() {}
  // The hourglass while a long load runs.
  virtual void BusyCursor(bool) {}
};

// Dialog results of the connect and apply operations.
enum : int { kResultOk = 1, kResultFailed = 2, kResultNoPort = 7 };

class AddinManager {
 public:
  AddinManager(TCOMM& comm, DeviceLink& link, platform::Clock& clock, ManagerUi& ui);

  // Settings the connection uses.
  int speedIndex = 9;

  // The apply command without its window: applies the working lists,
  // disconnects and shows the outcome. The operation's result.
  int UpdateCommand() { return ShowUpdateResult(SyncroClose()); }
  // What the command shows once its progress dialog has closed.
  int ShowImportResult(int result);
  int ShowUpdateResult(int result);
  // The same after an install of files added just before (the command
  // line, Add file while not connected): "complete" only when one of them
  // reached the device.
  int ShowInstallResult(int result);

  // Connects and reads the inventory; kResultOk, kResultFailed or kResultNoPort.
  int AddinLink();
  bool GetAllInformations();
  // Applies the working lists and disconnects; kResultOk or kResultFailed.
  int SyncroClose();
  // The Abort command.
  void Abort();
  // The keep-alive timer's tick (every kKeepAliveMs while connected).
  void KeepAlive();
  void InitTransmitter();

  // File intake: false only when no room was found.
  bool AddProgram(const std::string& path);
  // Removes working add-ins by their shown line numbers.
  void DeleteProgramLines(const std::vector<int>& lines);

  // Data files (datafiles.cpp). Intake of an .ADT: false only when the
  // list is full.
  bool AddData(const std::string& path);
  // Removes working data files by their lines.
  void DeleteDataLines(const std::vector<int>& lines);
  const std::vector<DataFileEntry>& WorkingDataFiles() const { return workingData_; }
  // The Backup command after its save dialog: the data list line and the
  // chosen file. `inDialog` runs the receive inside the progress dialog
  // (mode 2) and gives its result. kResultOk when the file was written.
  int BackupCommand(int line, const std::string& path,
                    const std::function<int(const std::function<int()>&)>& inDialog);
  int RecvDataPackets(const std::string& path, int line);
  // Whether the Backup item applies to the data list line.
  bool CanBackUp(int line) const;
  // The steps of applying data files. Reading every source first: false
  // (and the error shown) when one cannot be read.
  bool ReadDataUploads();
  void DeleteDatas();
  void TransferDataFiles();

  bool Connected() const { return connected_; }
  const SystemInfo& System() const { return inventory_.System(); }
  const std::vector<AddinEntry>& WorkingAddins() const { return workingAddins_; }
  const BankSet& UsedBanks() const { return used_; }
  // The working add-ins shown in the program list, by list index.
  std::vector<size_t> ShownAddins() const;
  // Names of add-ins the device refused during the last apply.
  const std::vector<std::string>& Skipped() const { return skipped_; }
  // The add-ins and data files the last apply wrote to the device.
  size_t Installed() const { return installed_; }

  // The steps of applying.
  void DeletePrograms();
  void TransferAddinFiles();
  bool XmitSectorEx(uint8_t bank, const uint8_t* header, const std::vector<uint8_t>& body,
                    size_t bodyPos, uint32_t& done, uint32_t total);

  static constexpr uint32_t kKeepAliveMs = 5000;
  static constexpr uint32_t kCtsWaitMs = 60000;
  static constexpr uint32_t kConnectSpeed = 9600;
  static constexpr int kCanBurst = 10;
  static constexpr uint32_t kCanGapMs = 200;
  static constexpr size_t kParagraph = 16;
  static constexpr size_t kParagraphsPerBank = kBankSize / kParagraph;
  static constexpr size_t kMaxRunParagraphs = kMaxDataRun / kParagraph;

 private:
  int ShowApplyResult(int result, bool updated);
  bool CtsPresent();
  void ClosePort();
  void ClearLists();
  bool ReceivePhase(bool phase2);
  int ShownLineOf(size_t index) const;
  std::string NameOf(const AddinEntry& e) const;

  TCOMM& comm_;
  DeviceLink& link_;
  platform::Clock& clock_;
  ManagerUi& ui_;
  uint32_t counter_ = 0;
  bool connected_ = false;
  bool keepAliveBusy_ = false;
  bool inAbort_ = false;
  Inventory inventory_;
  std::vector<AddinEntry> deviceAddins_;
  std::vector<AddinEntry> workingAddins_;
  std::vector<DataFileEntry> deviceData_;
  std::vector<DataFileEntry> workingData_;
  BankSet used_;
  std::vector<std::string> skipped_;
  size_t installed_ = 0;
  // The records of each working data file not on the device, read before
  // anything is changed; by index into workingData_.
  std::vector<std::pair<size_t, DataFileContents>> uploads_;
};

}  // namespace appmgr
