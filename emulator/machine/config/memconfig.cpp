// The chip entries and their project sections, the helpers the dialogs and
// the callbacks share. The settings sections are in settingsfile.cpp.
#include "memconfig.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "emulator/texts.h"
#include "io/io.h"
#include "memory/memmgr.h"
#include "platform/base/paths.h"

TMemConfig MemConfig;

namespace {

// The texts of the configuration, as the system shows them.
constexpr const char* kIllegalOffset = "Illegal Offset Exist at [ %s ] Section";
constexpr const char* kIllegalProgArea = "Illegal Program Area Size Exist at [ %s ] Section";
constexpr const char* kFailOpenAt = "Fail Open %s at [ %s ] Section";
using corvium::text::kFailOpenFile;
constexpr const char* kNotSupportChip = "Not support chip : ";
constexpr const char* kFailInitChip = "Fail Initializing Chip : ";
constexpr const char* kFailWriting = "Fail Writing!!";
constexpr const char* kCloseWithoutSaving = "Close without saving it?";
constexpr const char* kResetWithoutSaving = "Reset without saving it?";
constexpr const char* kMakeSram = "Do you want to make new SRAM File?";
constexpr const char* kSetCurrentDir = "Set Project Current Directory";
constexpr const char* kNotFoundSize = " File not Found.\rPlease Input Created-File Size.";
constexpr const char* kSizeCaption = "Set %s FILE SIZE";
constexpr const char* kSizeLabel = "Create File Size(HEX)";
constexpr int kDirectoryTries = 3;
constexpr uint32_t kNullFileBlock = 4096;

std::string Format(const char* pattern, const std::string& a, const std::string& b = "") {
  std::string out;
  bool first = true;
  for (const char* p = pattern; *p; ++p) {
    if (p[0] == '%' && p[1] == 's') {
      out += first ? a : b;
      first = false;
      ++p;
    } else {
      out += *p;
    }
  }
  return out;
}

}  // namespace

std::optional<uint32_t> ParseHex(const std::string& text) {
  if (text.empty() || text.size() > 8) return std::nullopt;
  uint32_t v = 0;
  for (char c : text) {
    int d = (c >= '0' && c <= '9')   ? c - '0'
            : (c >= 'a' && c <= 'f') ? c - 'a' + 10
            : (c >= 'A' && c <= 'F') ? c - 'A' + 10
                                     : -1;
    if (d < 0) return std::nullopt;
    v = v << 4 | static_cast<uint32_t>(d);
  }
  return v;
}

namespace {

std::string Hex(uint32_t v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%x", v);
  return buf;
}

bool IsFlashKind(uint8_t kind) {
  return kind >= kCkNorFlash && kind <= kCkEEPROM;
}

}  // namespace

std::string GroupSection(int group) {
  if (group == kGroupFlash) return "CSGROUP_FLASH";
  if (group == kGroupInside || group == -1) return "_INSIDE";
  return "CSGROUP" + std::to_string(group);
}

int GroupOfChipSelect(int64_t chipSelect) {
  if (chipSelect == -1 || chipSelect == 0xFFFFFFFFll || chipSelect == kGroupInside)
    return kGroupInside;
  if (chipSelect >= 0 && chipSelect < kGroupCount) return static_cast<int>(chipSelect);
  return -1;
}

TMemConfig::TMemConfig() {
  // The NOR list: one record per part of the flash model, under its long
  // name, with the short name filled in.
  for (int i = 0; i < kFlashPartCount; ++i) {
    ProcedureEntry e{FlashPart(i).LongName, Mem29f800ProcTable()};
    std::snprintf(e.Procs.PartName, sizeof e.Procs.PartName, "%s", FlashPart(i).ShortName);
    ProcedureList[0].push_back(e);
  }
  std::sort(
      ProcedureList[0].begin(), ProcedureList[0].end(),
      [](const ProcedureEntry& a, const ProcedureEntry& b) { return a.LongName < b.LongName; });
}

TMemConfig::~TMemConfig() = default;

void TMemConfig::Error(const std::string& text) {
  if (prompts) prompts->Error(text);
}

PromptAnswer TMemConfig::Confirm(const std::string& text) {
  return prompts ? prompts->Confirm(text, PromptButtons::kYesNo) : PromptAnswer::kNo;
}

std::string TMemConfig::PathOf(const std::string& fileName) const {
  return ResolveStoredName(currentDir ? *currentDir : std::string(), fileName);
}

int TMemConfig::GetFunction(uint8_t kind, const std::string& longName,
                            const FlashProcTable** record) const {
  if (record) *record = nullptr;
  if (!IsFlashKind(kind)) return -1;
  const auto& list = ProcedureList[kind - kCkNorFlash];
  auto it = std::lower_bound(
      list.begin(), list.end(), longName,
      [](const ProcedureEntry& e, const std::string& name) { return e.LongName < name; });
  if (it == list.end() || it->LongName != longName) return -1;
  if (record) *record = &it->Procs;
  return static_cast<int>(it - list.begin());
}

bool TMemConfig::GetFileSize(const std::string& fileName, uint32_t& size,
                             const std::string& section) {
  const std::string path = PathOf(fileName);
  struct stat st {};
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    if (fd >= 0) ::close(fd);
    Error(Format(kFailOpenAt, fileName, section));
    return false;
  }
  ::close(fd);
  size = static_cast<uint32_t>(st.st_size);
  return true;
}

bool TMemConfig::MakeNullFile(const std::string& path, uint8_t kind) {
  if (kind != kCkRAM && kind != kCkROM) return true;
  const std::string name = ChipKindName(kind);
  if (prompts) prompts->Warning(path + " " + name + kNotFoundSize);
  // The input asks again itself while what is typed is no number; Cancel
  // ends the question, and the file is not made.
  const std::optional<uint32_t> size =
      hexInput ? hexInput->GetInputHex(Format(kSizeCaption, name), kSizeLabel,
                                       corvium::text::kInputDataError)
               : std::nullopt;
  if (!size) {
    Error(corvium::text::kFailCreateFile + path);
    return false;
  }
  // Only a missing file is created: an existing image is never replaced,
  // whatever name led here.
  const std::string full = std::filesystem::absolute(path).string();
  const int fd = ::open(full.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) {
    Error(corvium::text::kFailCreateFile + path);
    return false;
  }
  std::vector<uint8_t> block(kNullFileBlock, 0xFF);
  bool ok = true;
  for (uint32_t left = *size; left > 0 && ok;) {
    const uint32_t n = std::min(left, kNullFileBlock);
    const ssize_t w = ::write(fd, block.data(), n);
    ok = w == static_cast<ssize_t>(n);
    left -= n;
  }
  ok = (::close(fd) == 0) && ok;
  if (!ok) {
    ::unlink(full.c_str());
    Error(corvium::text::kFailCreateFile + path);
  }
  return ok;
}

std::string TMemConfig::fixCurrentDir(const std::string& programDir, const std::string& chosen) {
  std::error_code ec;
  if (currentDir && !std::filesystem::is_directory(*currentDir, ec))
    *currentDir = AddTrailingSeparator(programDir);
  const std::string base = currentDir ? *currentDir : std::string();
  const std::filesystem::path file = std::filesystem::absolute(chosen, ec).lexically_normal();
  if (!base.empty()) {
    const std::filesystem::path dir = std::filesystem::absolute(base, ec).lexically_normal();
    const std::filesystem::path rel = file.lexically_relative(dir);
    if (!rel.empty() && *rel.begin() != "..") return rel.string();
  }
  return file.string();
}

bool TMemConfig::CheckArea(const TChipObject& e, const TChipObject* ignore) const {
  const int g = GroupOfChipSelect(e.Group);
  if (g < 0) return true;
  // The range the entry serves, [offset + program area, offset + size), in
  // 64 bits so that an entry at the top of the space does not wrap. Two
  // entries collide when their ranges meet, either way round: one holding
  // the other whole collides too.
  const uint64_t start = uint64_t(e.LoadOffset) + e.ProgramAreaSize;
  const uint64_t end = uint64_t(e.LoadOffset) + e.Size;
  for (const TChipObject& d : Groups[g]) {
    if (&d == &e || &d == ignore) continue;
    if (e.Kind == kCkMemIO || d.Kind == kCkMemIO) {
      if ((e.Kind == kCkMemIO) != (d.Kind == kCkMemIO)) return false;
      continue;
    }
    const uint64_t ds = uint64_t(d.LoadOffset) + d.ProgramAreaSize;
    const uint64_t de = uint64_t(d.LoadOffset) + d.Size;
    if (start >= end || ds >= de) continue;  // an empty range holds nothing
    if (start < de && ds < end) return false;
  }
  return true;
}

bool TMemConfig::GetChipAvailableArea(const TChipObject& e, uint32_t& offset, uint32_t& length) {
  const uint64_t c = uint64_t(e.LoadOffset) + e.ProgramAreaSize;
  const uint64_t end = c + e.Size;  // exclusive
  const uint64_t reqStart = offset, reqEnd = uint64_t(offset) + length;
  if (length == 0 || e.Size == 0 || reqEnd <= c || end <= reqStart) {
    offset = length = 0;
    return false;
  }
  const uint64_t from = std::max(reqStart, c), to = std::min(reqEnd, end);
  offset = static_cast<uint32_t>(from - c);
  length = static_cast<uint32_t>(to - from);
  return true;
}

std::string TMemConfig::FailWritingText(const std::string& fileName, int error) const {
  return std::string(kFailWriting) + " " + PathOf(fileName) + " : " +
         std::strerror(error ? error : EIO);
}

void TMemConfig::ShowFailWriting(const std::string& fileName, int error) {
  Error(FailWritingText(fileName, error));
}

void TMemConfig::RamWriteFailed(TChipObject& e, int error) {
  if (!ramFailures_) {
    ShowFailWriting(e.FileName, error);
    return;
  }
  for (const RamWriteFailure& f : *ramFailures_)
    if (f.entry == &e) return;  // one question per chip, not one per page
  ramFailures_->push_back({&e, error});
}

bool TMemConfig::LetGoWithoutImage(const std::string& fileName, int error, bool forReset) {
  if (!prompts) {
    ShowFailWriting(fileName, error);
    return false;
  }
  // The chip's data are still in memory: the user may mend the place and
  // try again, or let the chip go without its image.
  return prompts->Show(PromptKind::kError, DefaultCaption(PromptKind::kError),
                       FailWritingText(fileName, error) + "\r" +
                           (forReset ? kResetWithoutSaving : kCloseWithoutSaving),
                       PromptButtons::kYesNo) == PromptAnswer::kYes;
}

bool TMemConfig::WriteChipImage(TChipObject& e, bool close, WriteFailure onFailure) {
  if (e.Procs.Handle == -1) return true;
  auto write = close ? e.Procs.Close : e.Procs.Flush;
  if (!write) return true;
  errno = 0;
  if (write(e.Procs.Handle)) {
    if (close) e.Procs.Handle = -1;
    return true;
  }
  const int error = errno;
  if (error == EBADF) {
    // The flash model holds no such chip (it was reset under the entry):
    // there is nothing to write and nothing to keep.
    e.Procs.Handle = -1;
    return true;
  }
  switch (onFailure) {
    case WriteFailure::kName: ShowFailWriting(e.FileName, error); return false;
    // A reset keeps a flash chip's data: going on loses nothing yet, the
    // next write (a close, another reset) tries the image again.
    case WriteFailure::kAskToReset: return LetGoWithoutImage(e.FileName, error, true);
    case WriteFailure::kAskToClose: break;
  }
  if (!LetGoWithoutImage(e.FileName, error)) return false;
  FlashDiscard(e.Procs.Handle);
  e.Procs.Handle = -1;
  return true;
}

bool TMemConfig::ClearAllChipData() {
  bool all = true;
  for (int g = 0; g < kGroupCount; ++g) {
    auto& group = Groups[g];
    const FlashGroupEntry slot = FlashGroupTable[g];
    FlashGroupTable[g] = {};
    // A chip that could not be written stays, open, with its data (and as
    // the group's flash chip when it was that).
    std::vector<TChipObject> kept;
    int keptSlot = -1;
    for (TChipObject& e : group) {
      if (WriteChipImage(e, true, WriteFailure::kAskToClose)) continue;
      if (slot.Procs == &e.Procs) keptSlot = static_cast<int>(kept.size());
      kept.push_back(e);
    }
    group = std::move(kept);
    if (keptSlot >= 0) FlashGroupTable[g] = {slot.StatusFlag, &group[keptSlot].Procs};
    all = all && group.empty();
  }
  if (all) Changed = 0;
  ReleaseUnusedImageLocks();
  return all;
}

bool TMemConfig::LockImage(const TChipObject& e) {
  if (e.Kind == kCkMemIO || e.FileName.empty()) return true;
  if (imageLocks_.Lock(PathOf(e.FileName), e.Kind != kCkROM) != ImageLocks::Result::kHeldElsewhere)
    return true;
  Error(kImageInUse + e.FileName);
  return false;
}

void TMemConfig::ReleaseUnusedImageLocks() {
  std::vector<std::string> named;
  for (const auto& group : Groups)
    for (const TChipObject& e : group)
      if (e.Kind != kCkMemIO && !e.FileName.empty()) named.push_back(PathOf(e.FileName));
  imageLocks_.KeepOnly(named);
}

bool TMemConfig::FlushChipData() {
  for (auto& group : Groups)
    for (TChipObject& e : group)
      if (!WriteChipImage(e, false, WriteFailure::kAskToReset)) return false;
  return true;
}

void TMemConfig::KeepEveryRamImage() {
  for (auto& group : Groups)
    for (TChipObject& e : group) e.LetGoUnsaved = false;
}

bool TMemConfig::SaveRamImagesBeforeClose(bool forReset) {
  // The write-back runs while the pages still hold the data: once the
  // memory manager stops, a page that could not be written is gone.
  std::vector<RamWriteFailure> failures;
  ramFailures_ = &failures;
  MemWriteBack();
  ramFailures_ = nullptr;
  for (const RamWriteFailure& f : failures) {
    if (!LetGoWithoutImage(f.entry->FileName, f.error, forReset)) {
      KeepEveryRamImage();  // the project runs on, and every page must reach its file
      return false;
    }
    f.entry->LetGoUnsaved = true;
  }
  return true;
}

bool TMemConfig::StopMemoryManager(bool forReset) {
  if (!SaveRamImagesBeforeClose(forReset)) return false;
  MemShutdown();
  KeepEveryRamImage();
  // Nothing of the chips is in memory any more: the next start reads every
  // image afresh, and one that still cannot be read is named again.
  for (auto& group : Groups)
    for (TChipObject& e : group) e.UnreadRanges.clear();
  return true;
}

bool TMemConfig::SaveChipDataBeforeClose() {
  // RAM first: letting a RAM chip go can still be undone when a flash chip
  // then keeps the project open; a flash chip let go is closed at once.
  if (!SaveRamImagesBeforeClose()) return false;
  for (int g = 0; g < kGroupCount; ++g) {
    for (TChipObject& e : Groups[g]) {
      if (!WriteChipImage(e, false, WriteFailure::kAskToClose)) {
        KeepEveryRamImage();
        return false;
      }
      // Let go without its image: the group has no flash chip any more.
      if (e.Procs.Handle == -1 && FlashGroupTable[g].Procs == &e.Procs) FlashGroupTable[g] = {};
    }
  }
  return true;
}

bool TMemConfig::AskForDirectory() {
  if (!chooser) return false;
  std::error_code ec;
  const std::string start = std::filesystem::current_path(ec).string();
  const std::optional<std::string> dir = chooser->BrowseForDirectory(kSetCurrentDir, start);
  if (!dir || dir->empty()) return false;
  const std::string withSeparator = AddTrailingSeparator(*dir);
  if (currentDir) *currentDir = withSeparator;
  if (::chdir(withSeparator.c_str()) != 0) return true;  // the joined names still work
  return true;
}

// One group's entries; false (and aborted) when the load must stop.
bool TMemConfig::ReadGroup(IniFile& ini, int g, std::vector<TChipObject>& out, bool& aborted) {
  const std::string section = GroupSection(g);
  if (!ini.SectionExists(section)) return true;
  for (int n = 0;; ++n) {
    const std::string k = std::to_string(n);
    TChipObject e;
    e.Caption = ini.ReadString(section, "CHIPNAME" + k, "");
    e.FileName = ini.ReadString(section, "CHIPFILE" + k, "");
    e.Kind = static_cast<uint8_t>(ini.ReadInteger(section, "CHIPKIND" + k, -1));
    e.ChipCode = ini.ReadString(section, "CHIPCODE" + k, "");
    const int32_t bus = ini.ReadInteger(section, "CHIPBUS" + k, 0);
    const std::optional<uint32_t> offset = ParseHex(ini.ReadString(section, "CHIPOFFSET" + k, "0"));
    if (!offset && e.Kind != kCkMemIO) {
      Error(Format(kIllegalOffset, section));
      aborted = true;
      return false;
    }
    if (e.Caption.empty() || (e.FileName.empty() && e.Kind != kCkMemIO)) return true;
    // The bus width as stored: 16 stays 16, anything else is an 8-bit bus.
    e.Bus16 = bus == 16 ? 16 : 8;
    e.LoadOffset = offset.value_or(0);
    e.Group = g == kGroupInside ? -1 : g;
    const FlashProcTable* record = nullptr;
    uint8_t* status = nullptr;
    if (e.Kind == kCkRAM || e.Kind == kCkROM) {
      bool sized = false;
      for (int attempt = 0; attempt < kDirectoryTries && !sized; ++attempt) {
        if (GetFileSize(e.FileName, e.Size, section)) {
          sized = true;
          break;
        }
        Error(kFailOpenFile + e.FileName);
        if (e.Kind == kCkRAM && Confirm(kMakeSram) == PromptAnswer::kYes &&
            MakeNullFile(PathOf(e.FileName), kCkRAM) && GetFileSize(e.FileName, e.Size, section)) {
          sized = true;
          break;
        }
        if (attempt + 1 == kDirectoryTries || !AskForDirectory()) break;
      }
      if (!sized || !LockImage(e)) {
        aborted = true;
        return false;
      }
    } else if (IsFlashKind(e.Kind)) {
      const std::optional<uint32_t> area =
          ParseHex(ini.ReadString(section, "CHIPPROGAREA" + k, "0"));
      if (!area) {
        Error(Format(kIllegalProgArea, section));
        aborted = true;
        return false;
      }
      e.ProgramAreaSize = *area;
      if (GetFunction(e.Kind, e.ChipCode, &record) < 0) {
        Error(kNotSupportChip + e.ChipCode);
        continue;  // the rest of the group still loads
      }
      e.Size = record->PartSize(record->PartName);
      e.Procs = *record;
      // As the configuration has always done, the stored CHIPBUS value goes
      // to the chip as it is: a missing one (0) fails the open, and the
      // remedy offered is the directory question.
      int32_t handle = -1;
      for (int attempt = 0; attempt < kDirectoryTries; ++attempt) {
        // Locked before the chip reads its image (closing the chip writes
        // it back), and again once a missing image was made.
        if (!LockImage(e)) {
          aborted = true;
          return false;
        }
        handle = record->Open(record->PartName, bus, PathOf(e.FileName).c_str(), &FlashWriteDone,
                              &status);
        if (handle >= 0 && !LockImage(e)) {
          FlashDiscard(handle);
          aborted = true;
          return false;
        }
        if (handle >= 0) break;
        Error(kFailInitChip + e.ChipCode);
        if (attempt + 1 == kDirectoryTries || !AskForDirectory()) break;
      }
      if (handle < 0) {
        aborted = true;
        return false;
      }
      e.Procs.Handle = handle;
    } else {
      // Memory I/O, and kinds the system never writes: no size of their own.
      e.LoadOffset = e.Kind == kCkMemIO ? 0 : e.LoadOffset;
      e.ChipCode.clear();
    }
    out.push_back(e);
    if (e.Procs.Handle != -1) FlashGroupTable[g] = {status, nullptr};  // record set below
  }
}

bool TMemConfig::LoadConfigFile(IniFile* ini) {
  if (!ini) return false;
  std::array<std::vector<TChipObject>, kGroupCount> loaded;
  FlashGroupTable.fill({});
  bool aborted = false;
  for (int g = 0; g < kGroupCount && !aborted; ++g) ReadGroup(*ini, g, loaded[g], aborted);
  if (aborted) {
    for (auto& group : loaded)
      for (TChipObject& e : group)
        if (e.Procs.Handle != -1 && e.Procs.Close) e.Procs.Close(e.Procs.Handle);
    ClearAllChipData();
    ReleaseUnusedImageLocks();
    return false;
  }
  Groups = std::move(loaded);
  ReleaseUnusedImageLocks();
  // The group's flash chip is its last flash entry: a later one replaces an
  // earlier one.
  for (int g = 0; g < kGroupCount; ++g) {
    uint8_t* status = FlashGroupTable[g].StatusFlag;
    FlashGroupTable[g] = {};
    for (const TChipObject& e : Groups[g])
      if (e.Procs.Handle != -1) FlashGroupTable[g] = {status, &e.Procs};
  }
  Changed = 1;
  return true;
}

bool TMemConfig::SaveConfigFile(IniFile* ini) {
  if (!ini) {
    Error(kFailWriting);
    return false;
  }
  for (int g = 0; g < kGroupCount; ++g) {
    const std::string section = GroupSection(g);
    ini->EraseSection(section);
    int n = 0;
    for (const TChipObject& e : Groups[g]) {
      const std::string k = std::to_string(n++);
      ini->WriteString(section, "CHIPNAME" + k, e.Caption);
      ini->WriteString(section, "CHIPFILE" + k, e.FileName);
      ini->WriteString(section, "CHIPPROGAREA" + k, Hex(e.ProgramAreaSize));
      ini->WriteString(section, "CHIPOFFSET" + k, Hex(e.LoadOffset));
      ini->WriteInteger(section, "CHIPKIND" + k, e.Kind);
      ini->WriteString(section, "CHIPCODE" + k, e.ChipCode);
      ini->WriteInteger(section, "CHIPBUS" + k, e.Bus16 == 16 ? 16 : 8);
    }
  }
  if (!ini->UpdateFile()) {
    Error(kFailWriting);
    return false;
  }
  return true;
}
