#include "chipcommands.h"

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <optional>

#include "io/io.h"
#include "memif.h"

namespace {

constexpr const char* kIllegalCaption = "Illegal Caption.";
constexpr const char* kNoBus = "No Set Data-Bus Size/Setting!";
constexpr const char* kNoProgArea = "No Set Program Area Size";
constexpr const char* kIllegalProgArea = "Illegal Parameter at Program Area Size";
constexpr const char* kIllegalLoadOffset = "Illegal Load Offset.";
constexpr const char* kIllegalFile = "Illegal File.";

bool IsFlash(uint8_t kind) {
  return kind >= kCkNorFlash && kind <= kCkEEPROM;
}

// The size of an image file, quietly: the commands have one box of their own.
std::optional<uint32_t> ImageSize(const TMemConfig& config, const std::string& name) {
  std::error_code ec;
  const std::filesystem::path path = config.PathOf(name);
  if (!std::filesystem::is_regular_file(path, ec)) return std::nullopt;
  const auto size = std::filesystem::file_size(path, ec);
  if (ec || size > 0xFFFFFFFFu) return std::nullopt;
  return static_cast<uint32_t>(size);
}

std::string Hex8(uint32_t v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%08X", v);
  return buf;
}

// The group's flash chip as an index into its entries (the table points at
// an entry's record, which moves when the group's vector changes).
int FlashSlotIndex(const TMemConfig& config, int g) {
  const auto& group = config.Groups[g];
  for (size_t i = 0; i < group.size(); ++i)
    if (config.FlashGroupTable[g].Procs == &group[i].Procs) return static_cast<int>(i);
  return -1;
}
void PointFlashSlot(TMemConfig& config, int g, int index, uint8_t* status) {
  config.FlashGroupTable[g] = {status, index < 0 ? nullptr : &config.Groups[g][index].Procs};
}

// Runs the project's hooks around a change of the chip entries; a change
// the first hook refused must not happen (Entered() is false).
// However the change ends, the images no entry names any more are let go.
class ChangeScope {
 public:
  ChangeScope(TMemConfig& config, const ChipCommandHooks& hooks)
      : config_(config), hooks_(hooks), entered_(!hooks_.beforeChange || hooks_.beforeChange()) {}
  ~ChangeScope() {
    config_.ReleaseUnusedImageLocks();
    if (entered_ && hooks_.afterChange) hooks_.afterChange();
  }
  ChangeScope(const ChangeScope&) = delete;
  ChangeScope& operator=(const ChangeScope&) = delete;
  bool Entered() const { return entered_; }

 private:
  TMemConfig& config_;
  const ChipCommandHooks& hooks_;
  const bool entered_;
};

// The fields shared by Add and Proparties: caption, file, offsets, kind.
bool TakeFields(const ChipDialogFields& f, int group, TChipObject& e) {
  const std::optional<uint32_t> offset = ParseHex(f.LoadOffset);
  // Only flash kinds have a program area.
  const std::optional<uint32_t> area = IsFlash(f.Kind) ? ParseHex(f.ProgramArea) : 0;
  if (!offset || !area || f.Kind > kCkMemIO) return false;
  e.Caption = f.Caption;
  e.FileName = f.FileName;
  e.Group = group == kGroupInside ? -1 : group;
  e.LoadOffset = *offset;
  e.ProgramAreaSize = *area;
  e.Kind = f.Kind;
  e.Procs.Handle = -1;
  return true;
}

// Sizes the entry and, for flash kinds, takes the part's record and opens
// the chip; the area check runs once the size is known, before the open.
bool SizeAndOpen(TMemConfig& config, const ChipDialogFields& f, TChipObject& e,
                 const TChipObject* ignore, uint8_t*& status) {
  status = nullptr;
  if (!IsFlash(e.Kind)) {
    e.ChipCode.clear();
    e.Bus16 = 8;
    e.Size = 0;
    if (e.Kind == kCkRAM || e.Kind == kCkROM) {
      const std::optional<uint32_t> size = ImageSize(config, e.FileName);
      if (!size) return false;
      e.Size = *size;
    }
    return config.CheckArea(e, ignore) && config.LockImage(e);
  }
  const FlashProcTable* record = nullptr;
  if (config.GetFunction(e.Kind, f.Part, &record) < 0) return false;
  e.ChipCode = f.Part;
  e.Bus16 = f.Bus == 1 ? 16 : 8;
  e.Procs = *record;
  e.Procs.Handle = -1;
  e.Size = record->PartSize(record->PartName);
  if (!config.CheckArea(e, ignore) || !config.LockImage(e)) return false;
  const int32_t handle = record->Open(record->PartName, e.Bus16, config.PathOf(e.FileName).c_str(),
                                      &FlashWriteDone, &status);
  if (handle < 0) return false;
  if (!config.LockImage(e)) {  // an image the open made
    FlashDiscard(handle);
    return false;
  }
  e.Procs.Handle = handle;
  return true;
}

void Refuse(TMemConfig& config) {
  if (config.prompts) config.prompts->Error(kIllegalPropaties);
}

// Closes an entry's open chip, which writes its image; a failure is shown
// with the file and the reason, and the chip stays open with its data.
bool CloseChip(TMemConfig& config, TChipObject& e) {
  if (e.Procs.Handle < 0 || !e.Procs.Close) return true;
  errno = 0;
  // EBADF: the model holds no such chip any more, nothing to write.
  if (!e.Procs.Close(e.Procs.Handle) && errno != EBADF) {
    config.ShowFailWriting(e.FileName, errno);
    return false;
  }
  e.Procs.Handle = -1;
  return true;
}

}  // namespace

std::string GroupNodeText(int group) {
  if (group == kGroupFlash) return "CSF";
  if (group == kGroupInside) return "INSIDE";
  return "CS" + std::to_string(group);
}

int ChipImageIndex(uint8_t kind) {
  return kind == kCkRAM ? 3 : kind == kCkMemIO ? 4 : 2;
}

ChipDialogCheck validateChipDialog(ChipDialogFields& f, TMemConfig& config) {
  if (f.Caption.empty()) return {ChipDialogCheck::kError, kIllegalCaption};
  if (IsFlash(f.Kind)) {
    if (f.Bus < 0) return {ChipDialogCheck::kError, kNoBus};
    if (f.ProgramArea.empty()) return {ChipDialogCheck::kError, kNoProgArea};
    if (!ParseHex(f.ProgramArea)) return {ChipDialogCheck::kError, kIllegalProgArea};
  } else {
    f.ProgramArea = "0";
  }
  if (f.Kind == kCkMemIO) f.LoadOffset = "0";
  if (!ParseHex(f.LoadOffset)) return {ChipDialogCheck::kError, kIllegalLoadOffset};
  const std::string path = config.PathOf(f.FileName);
  std::error_code ec;
  if (std::filesystem::is_regular_file(path, ec)) return {};
  if (f.Kind == kCkROM) return {ChipDialogCheck::kError, kIllegalFile};
  if (!config.MakeNullFile(path, f.Kind)) return {ChipDialogCheck::kRefused, ""};
  return {};
}

ChipCommandHooks MemoryManagerHooks() {
  return {[] { return MemConfig.StopMemoryManager(); }, [] { MemifReset(); }};
}

bool addChip(TMemConfig& config, int group, const ChipDialogFields& fields,
             const ChipCommandHooks& hooks) {
  if (group < 0 || group >= kGroupCount) return false;
  ChangeScope scope(config, hooks);
  if (!scope.Entered()) return false;
  TChipObject e;
  uint8_t* status = nullptr;
  if (!TakeFields(fields, group, e) || !SizeAndOpen(config, fields, e, nullptr, status)) {
    Refuse(config);
    return false;
  }
  const int slot = FlashSlotIndex(config, group);
  uint8_t* slotStatus = config.FlashGroupTable[group].StatusFlag;
  config.Groups[group].push_back(e);
  if (slot >= 0)
    PointFlashSlot(config, group, slot, slotStatus);
  else if (e.Procs.Handle >= 0)  // the group's first flash chip
    PointFlashSlot(config, group, static_cast<int>(config.Groups[group].size() - 1), status);
  config.Changed = 1;
  return true;
}

bool chipDialogFieldsOf(TMemConfig& config, const TChipObject& e, ChipDialogFields& f) {
  f = {};
  f.Caption = e.Caption;
  f.FileName = e.FileName;
  f.Kind = e.Kind;
  f.Part = e.ChipCode;
  f.Bus = e.Bus16 == 16 ? 1 : 0;
  f.LoadOffset = Hex8(e.LoadOffset);
  f.ProgramArea = Hex8(e.ProgramAreaSize);
  if (e.Kind == kCkMemIO) {
    f.SizeText = "0";
    return true;
  }
  const std::optional<uint32_t> size = ImageSize(config, e.FileName);
  if (!size) {
    Refuse(config);
    return false;
  }
  f.SizeText = Hex8(*size);
  return true;
}

bool editChip(TMemConfig& config, int group, size_t index, const ChipDialogFields& fields,
              const ChipCommandHooks& hooks) {
  if (group < 0 || group >= kGroupCount || index >= config.Groups[group].size()) return false;
  ChangeScope scope(config, hooks);
  if (!scope.Entered()) return false;
  TChipObject& edited = config.Groups[group][index];
  TChipObject copy = edited;
  uint8_t* status = nullptr;
  bool ok = TakeFields(fields, group, copy);
  if (ok && IsFlash(copy.Kind)) {
    // The old chip goes before the new one opens: the part may be the same
    // file, and the model has four handles. One whose image cannot be
    // written stays as it was, open, and the edit ends there.
    const bool wasSlot = FlashSlotIndex(config, group) == static_cast<int>(index);
    if (!CloseChip(config, edited)) return false;
    if (wasSlot) config.FlashGroupTable[group] = {};
  }
  ok = ok && SizeAndOpen(config, fields, copy, &edited, status);
  if (!ok) {
    Refuse(config);
    return false;
  }
  if (!IsFlash(copy.Kind)) {
    // A flash entry becoming another kind closes its chip as well.
    const bool wasSlot = FlashSlotIndex(config, group) == static_cast<int>(index);
    if (!CloseChip(config, edited)) return false;
    if (wasSlot) config.FlashGroupTable[group] = {};
  }
  edited = copy;
  if (!config.FlashGroupTable[group].Procs && copy.Procs.Handle >= 0)
    PointFlashSlot(config, group, static_cast<int>(index), status);
  config.Changed = 1;
  return true;
}

bool deleteChip(TMemConfig& config, int group, size_t index, const ChipCommandHooks& hooks) {
  if (group < 0 || group >= kGroupCount || index >= config.Groups[group].size()) return false;
  if (!config.prompts ||
      config.prompts->Confirm(kDeleteChipQuestion, PromptButtons::kOkCancel) != PromptAnswer::kOk)
    return false;
  ChangeScope scope(config, hooks);
  if (!scope.Entered()) return false;
  auto& entries = config.Groups[group];
  int slot = FlashSlotIndex(config, group);
  uint8_t* slotStatus = config.FlashGroupTable[group].StatusFlag;
  TChipObject& e = entries[index];
  // An image that cannot be written keeps its entry and its open chip.
  if (!CloseChip(config, e)) return false;
  if (slot == static_cast<int>(index)) slot = -1, slotStatus = nullptr;
  entries.erase(entries.begin() + static_cast<std::ptrdiff_t>(index));
  if (slot > static_cast<int>(index)) --slot;
  PointFlashSlot(config, group, slot, slotStatus);
  config.Changed = 1;
  return true;
}
