// The hardware configuration of the emulated device, without its window:
// which chips sit in which chip-select group and where their image files
// are, the NOR procedure list, the group flash table, and the project-file
// sections that hold them (CSGROUP0-11, CSGROUP_FLASH, _INSIDE for the
// chips; TABLET_DISP, LOGIC and four GENERAL keys for the settings, which
// live in MachineSettings). The memory manager reaches the chips through the
// callbacks of memcallbacks.h, which read this one instance, MemConfig.
//
// The boxes go through Prompts; the folder browser and the number input are
// two small interfaces that the shell fills. The project's current directory
// is the shell's: the configuration holds a pointer to it.
#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "memory/chipobject.h"
#include "memory/imagelock.h"
#include "platform/base/inifile.h"
#include "platform/base/prompts.h"

// The folder browser: a directory, or nothing when the user chose none.
class DirectoryChooser {
 public:
  virtual ~DirectoryChooser() = default;
  virtual std::optional<std::string> BrowseForDirectory(const std::string& title,
                                                        const std::string& start) = 0;
};
// The hexadecimal number input: a number, or nothing when cancelled.
class HexInput {
 public:
  virtual ~HexInput() = default;
  virtual std::optional<uint32_t> GetInputHex(const std::string& caption, const std::string& label,
                                              const std::string& errorText) = 0;
};

// The 14 chip-select groups in tree order: CS0-CS11, CSF (the flash
// window), INSIDE (the internal area).
constexpr int kGroupCount = 14;
constexpr int kGroupFlash = 12;
constexpr int kGroupInside = 13;
// The project section of a group: "CSGROUP0"-"CSGROUP11", "CSGROUP_FLASH",
// "_INSIDE".
std::string GroupSection(int group);
// Hexadecimal text as the project and the dialogs hold numbers: 1-8 digits
// of either case, no prefix.
std::optional<uint32_t> ParseHex(const std::string& text);
// The group index of a chip select (-1 and 13 are INSIDE), or -1 outside.
int GroupOfChipSelect(int64_t chipSelect);

// The flash chip of a group: its status-mode flag and procedure record.
struct FlashGroupEntry {
  uint8_t* StatusFlag = nullptr;
  const FlashProcTable* Procs = nullptr;
};

// One part of a flash kind's procedure list, under its long name.
struct ProcedureEntry {
  std::string LongName;
  FlashProcTable Procs;
};

// The box of an image that another corvium holds, followed by its name.
inline constexpr const char* kImageInUse = "Project Already Open in Another CORVIUM : ";

class TMemConfig {
 public:
  TMemConfig();
  ~TMemConfig();
  TMemConfig(const TMemConfig&) = delete;
  TMemConfig& operator=(const TMemConfig&) = delete;

  // What the configuration talks to. Without prompts every box is
  // answered by its default (No, no directory, no number).
  Prompts* prompts = nullptr;
  DirectoryChooser* chooser = nullptr;
  HexInput* hexInput = nullptr;
  // The project's current directory (with a trailing separator), which
  // stored names resolve against; the directory question changes it.
  std::string* currentDir = nullptr;
  // The project's background picture file, as stored (null: one of its own).
  std::string* backgroundFile = nullptr;
  std::string& BackgroundFile() { return backgroundFile ? *backgroundFile : ownBackground_; }

  // The chip entries, per group in tree order.
  std::array<std::vector<TChipObject>, kGroupCount> Groups;
  std::array<FlashGroupEntry, kGroupCount> FlashGroupTable;
  uint8_t Changed = 0;
  // The procedure lists of kinds 2 (NOR), 3 (NAND), 4 (EEPROM), sorted by
  // long name.
  std::vector<ProcedureEntry> ProcedureList[3];

  // The chip-select group sections of the project file.
  bool LoadConfigFile(IniFile* ini);
  bool SaveConfigFile(IniFile* ini);
  // The settings sections into MachineSettings (and PinResetState,
  // FlashIntConfig); SetIOConfigration reads the pin reset levels alone.
  void LoadTabletConfig(IniFile& ini);
  void SaveTabletConfig(IniFile& ini);
  void SetIOConfigration(IniFile& ini);

  // Closes every open flash chip (its image reaches its file) and forgets
  // every entry. A chip whose image cannot be written is named in a box
  // with the reason, which asks whether to close it without saving; kept,
  // it stays open with its data and its entry: false then.
  bool ClearAllChipData();
  // Before a Reset: every open flash chip's image to its file. A chip whose
  // image cannot be written is named with the reason in a box that asks
  // whether to reset without saving it, as a RAM chip's is at the reset's
  // stop of the memory manager: Yes goes on (the chip stays open and keeps
  // its data through the reset), No stops the reset (false).
  bool FlushChipData();
  // Before a project closes: every RAM page the memory manager holds and
  // every open flash chip's image to its file, while everything is still in
  // place. A failure asks as ClearAllChipData does, once per chip; a flash
  // chip let go is closed without its image, a RAM chip let go is passed by
  // when the memory manager stops, and a kept one stops the close (false),
  // leaving the project running with its data (a RAM chip let go before is
  // kept again).
  bool SaveChipDataBeforeClose();
  // The memory manager stopped while the project runs on (a Reset, a change
  // of the chips): every RAM page it holds written back first, and a RAM
  // chip that cannot take its image asked about as before a close. Kept:
  // nothing stops, the manager runs on with every page (false). Let go: what
  // the manager held of that chip is dropped at the stop, and from its next
  // start on the chip's pages reach its file again. What could not be read
  // from an image is forgotten too: the next start reads it again. For a
  // Reset the question asks whether to reset without saving the chip.
  bool StopMemoryManager(bool forReset = false);
  // Creates a missing RAM or ROM image of a size the user enters, all 0xFF;
  // an existing file is never replaced. True for the other kinds.
  bool MakeNullFile(const std::string& path, uint8_t kind);
  // The size of a stored image name (resolved against the current
  // directory); false, with a box naming the section, when it cannot be
  // opened.
  bool GetFileSize(const std::string& fileName, uint32_t& size, const std::string& section);
  // The name to store for a chosen file: relative to the current directory
  // when below it, else the full name. A current directory that does not
  // exist becomes the program's.
  std::string fixCurrentDir(const std::string& programDir, const std::string& chosen);
  // False when e's range meets that of another entry of its group (ignore
  // is skipped), or when memory I/O and other kinds would share it.
  bool CheckArea(const TChipObject& e, const TChipObject* ignore) const;
  // The part of [offset, offset + length) that the entry covers, as an
  // offset within the chip and a length; false (both 0) when none.
  static bool GetChipAvailableArea(const TChipObject& e, uint32_t& offset, uint32_t& length);
  // The index of a part in a kind's list, and its record; -1 and null when
  // not listed (also for kinds without a list).
  int GetFunction(uint8_t kind, const std::string& longName, const FlashProcTable** record) const;

  // Every entry's image is locked while the entry exists (memory/imagelock.h):
  // exclusively for the chips this corvium writes, shared for a ROM. False,
  // with the box naming the file, when another corvium holds it.
  bool LockImage(const TChipObject& e);
  // Lets go of the images that no entry names any more.
  void ReleaseUnusedImageLocks();
  const ImageLocks& Locks() const { return imageLocks_; }

  // The stored name as a path: the current directory joined with it.
  std::string PathOf(const std::string& fileName) const;
  // The box for an image that could not be written: "Fail Writing!!", the
  // file and the reason (an errno value).
  void ShowFailWriting(const std::string& fileName, int error);
  // A RAM entry's image that the memory manager could not write: shown as
  // above, or, during the write-back before a close, kept for its question.
  void RamWriteFailed(TChipObject& e, int error);

 private:
  std::string ownBackground_;
  void Error(const std::string& text);
  PromptAnswer Confirm(const std::string& text);
  // The directory question after a failed open; false aborts the load.
  bool AskForDirectory();
  bool ReadGroup(IniFile& ini, int group, std::vector<TChipObject>& out, bool& aborted);
  // The box text of an image that could not be written: the file, the reason.
  std::string FailWritingText(const std::string& fileName, int error) const;
  // What a failed write of a chip's image does: the box names it (false),
  // or asks whether to close the chip without its image (Yes: true, the
  // handle -1), or whether to reset without saving it (Yes: true, the chip
  // open with its data).
  enum class WriteFailure { kName, kAskToClose, kAskToReset };
  // Writes (flush) or closes an entry's open chip; false while the chip
  // stays open with an image that was not written and is kept.
  bool WriteChipImage(TChipObject& e, bool close, WriteFailure onFailure);
  // The box of a failed write that asks whether to go on without the image
  // (to close, or to reset): true for Yes.
  bool LetGoWithoutImage(const std::string& fileName, int error, bool forReset = false);
  // The memory manager's write-back before a close or a stop, each RAM
  // chip that could not take its image asked about; false when one is kept.
  bool SaveRamImagesBeforeClose(bool forReset = false);
  void KeepEveryRamImage();

  struct RamWriteFailure {
    TChipObject* entry;
    int error;
  };
  std::vector<RamWriteFailure>* ramFailures_ = nullptr;
  ImageLocks imageLocks_;
};

// The one instance.
extern TMemConfig MemConfig;

// FlashIntConfig from the settings' "Program Memory Interrupt" choices, as
// the configuration dialog's two controls and the project's load set it.
void ApplyFlashIntSettings();
