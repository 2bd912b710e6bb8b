// The memory manager's callbacks over the hardware configuration, and the
// LCD plug-in's start and stop.
#include "memcallbacks.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "emulator/texts.h"
#include "io/io.h"
#include "io/port_table.h"
#include "io/settings.h"
#include "memory/chipfile.h"
#include "memory/memmgr.h"

namespace {

using corvium::text::kFailOpenFile;
constexpr const char* kDisplayFailed =
    "Display Initialization Failed.\rPlease Check Display Configration File!";
// Has the same value as the ROM kind, so the result alone does not tell a ROM transfer from none
// at all.
constexpr int kResultNone = kCkROM;  // nothing transferred
// SetMemPort keeps the low 16 bits: 0x12345 goes to the port as 0x2345.
constexpr uint32_t kPortValueBits = 0xFFFF;

// Borrowed, not owned; while it is null, ShowFatal writes to standard error.
Prompts* FatalPrompts = nullptr;

void ShowFatal(const char* text) {
  if (FatalPrompts)
    FatalPrompts->Error(text);
  else
    std::fprintf(stderr, "%s\n", text);
}

// The image's bytes of a range that could not be read are not in memory:
// the range is marked, and the chip named once (a chip of many pages would
// otherwise give a box per page).
void MarkUnread(TChipObject& e, uint32_t offset, uint32_t length) {
  // The range is the whole request in the group's offsets, not the part clipped to the chip.
  // GetChipData passes the same form to ForgetUnread and Unread, so the three can be compared
  // directly.
  const std::pair<uint32_t, uint32_t> range{offset, length};
  if (std::find(e.UnreadRanges.begin(), e.UnreadRanges.end(), range) != e.UnreadRanges.end())
    return;
  // Taken before the push. Once ForgetUnread has emptied the list, the next failure names the chip
  // again.
  const bool first = e.UnreadRanges.empty();
  e.UnreadRanges.push_back(range);
  if (first && MemConfig.prompts) MemConfig.prompts->Error(kFailOpenFile + e.FileName);
}

// A read that succeeded: the ranges inside it hold the image's bytes again.
void ForgetUnread(TChipObject& e, uint32_t offset, uint32_t length) {
  // 64 bits, because a range at the top of the space ends past 32: 0xFFFFF000 + 0x1000 is
  // 0x100000000, which would wrap to 0.
  const uint64_t end = uint64_t(offset) + length;
  std::erase_if(e.UnreadRanges, [&](const std::pair<uint32_t, uint32_t>& r) {
    // Only a range lying wholly inside the read is dropped. With [0x1000, 0x2000) marked, a read
    // of [0x1800, 0x2000) leaves the mark, since the first half is still not in memory.
    return r.first >= offset && uint64_t(r.first) + r.second <= end;
  });
}

// One shared byte is enough here, unlike in ForgetUnread: a write that touches any unread byte
// would put filler into the image.
bool Unread(const TChipObject& e, uint32_t offset, uint32_t length) {
  const uint64_t end = uint64_t(offset) + length;
  for (const auto& [o, n] : e.UnreadRanges)
    if (o < end && offset < uint64_t(o) + n) return true;
  return false;
}

}  // namespace

// The buffer must hold length bytes. Entries are taken in list order, so where two overlap, a
// later one's bytes replace an earlier one's on a read.
int GetChipData(uint8_t* buffer, int64_t chipSelect, int32_t* readOnly, int mode, uint32_t length,
                uint32_t offset) {
  if (readOnly) *readOnly = 0;
  // Done before the group is looked up, so a chip select without a group also reads as 0xFF.
  if (mode == kChipDataRead) std::memset(buffer, 0xFF, length);
  const int g = GroupOfChipSelect(chipSelect);
  if (g < 0) return kResultNone;
  int result = kResultNone;
  for (TChipObject& e : MemConfig.Groups[g]) {
    if (e.Kind == kCkMemIO) return kCkMemIO;
    if (e.Kind != kCkRAM && e.Kind != kCkROM) continue;
    // GetChipAvailableArea turns these into a chip offset and a clipped length. For a RAM chip at
    // 0x1000 of size 0x800 and a request of 0x1000 bytes from 0xC00, at becomes 0 and n 0x800, and
    // the bytes belong at buffer + 0x400.
    uint32_t at = offset, n = length;
    if (!TMemConfig::GetChipAvailableArea(e, at, n)) continue;
    // The chip's byte `at` lies at (chip start + at) in the group, which is
    // that minus the requested offset in the buffer.
    uint8_t* place = buffer + (uint64_t(e.ProcedureStart()) + at - offset);
    const std::string path = MemConfig.PathOf(e.FileName);
    if (mode == kChipDataRead) {
      if (!ReadChipImage(path, at, place, n, nullptr)) {
        // The rest of the group still gets its bytes: left at 0xFF, they
        // would go back over their own images with the page.
        MarkUnread(e, offset, length);
        continue;
      }
      ForgetUnread(e, offset, length);
      if (e.Kind == kCkROM && readOnly) *readOnly = 1;
    } else if (e.Kind == kCkRAM && !e.LetGoUnsaved && !Unread(e, offset, length)) {
      // Cleared so that an older error is not reported for this write; FailWritingText shows a
      // remaining 0 as EIO.
      errno = 0;
      if (!WriteChipImage(path, at, place, n)) {
        MemConfig.RamWriteFailed(e, errno);
        return result;
      }
    }
    result = e.Kind;
  }
  return result;
}

bool GetChipProcInfo(int32_t chipSelect, FlashAccessProcFn* cpuProc, FlashAccessProcFn* debugProc,
                     int32_t* handle, uint32_t* offset, uint32_t* programAreaSize) {
  const int g = GroupOfChipSelect(chipSelect);
  // Copied first, because offset is both input and output: a match overwrites the requested
  // address with the chip's load offset.
  const uint32_t at = offset ? *offset : 0;
  if (g >= 0) {
    for (const TChipObject& e : MemConfig.Groups[g]) {
      if (e.Kind < kCkNorFlash || e.Kind > kCkEEPROM) continue;
      // Addresses below ProcedureStart are passed over even when they lie within the chip's load
      // range; the end is exclusive and computed in 64 bits.
      if (at < e.ProcedureStart() || uint64_t(at) >= uint64_t(e.LoadOffset) + e.Size) continue;
      if (cpuProc) *cpuProc = e.Procs.CpuAccess;
      if (debugProc) *debugProc = e.Procs.DebugAccess;
      if (handle) *handle = e.Procs.Handle;
      if (offset) *offset = e.LoadOffset;
      if (programAreaSize) *programAreaSize = e.ProgramAreaSize;
      return true;
    }
  }
  if (handle) *handle = 0;
  if (cpuProc) *cpuProc = nullptr;
  // Without a matching flash chip, a chip select below the flash group still succeeds, with a null
  // cpuProc and handle 0. The other outputs keep the caller's values.
  return chipSelect < kGroupFlash;
}

bool GetFlashInfo(int32_t chipSelect, FlashAccessProcFn* accessProc, int32_t* handle,
                  uint8_t** statusFlag) {
  const int g = GroupOfChipSelect(chipSelect);
  // The entry's Procs points into a chip object inside MemConfig.Groups, so it holds only while
  // that group's vector is not rebuilt.
  const FlashGroupEntry* f = g >= 0 ? &MemConfig.FlashGroupTable[g] : nullptr;
  if (f && f->StatusFlag && f->Procs) {
    if (statusFlag) *statusFlag = f->StatusFlag;
    if (accessProc) *accessProc = f->Procs->CpuAccess;
    if (handle) *handle = f->Procs->Handle;
    return true;
  }
  if (accessProc) *accessProc = nullptr;
  if (statusFlag) *statusFlag = nullptr;
  // Here -1 means no open chip, as in a chip's Procs.Handle, whereas GetChipProcInfo reports 0.
  if (handle) *handle = -1;
  return false;
}

bool GetVramUseArea(int32_t chipSelect, uint32_t offset, uint32_t* count, uint32_t* start,
                    uint32_t length) {
  int32_t vramStart = -1, vramCount = 0;
  viewGetVRAMArea(&vramStart, &vramCount);
  if (vramStart < 0 || vramCount <= 0) return false;  // no VRAM area (yet)
  int32_t vc = 0;
  uint32_t voffset = 0;
  PhysicalToChipSelect(static_cast<uint32_t>(vramStart), &vc, &voffset);
  // A caller asking for the flash chip select itself is compared without this translation.
  if (chipSelect != kChipSelectFlash && vc == kChipSelectFlash) {
    // VRAM in the flash window: the window's own chip select (0-5: CS0-CS5,
    // 6: CS9, 7: CS10).
    const int n =
        (IOPortImage[kPortFlashWindowHigh] >> (kFlashWindowCsShift - 8)) & kFlashWindowFieldBits;
    vc = n > 5 ? n + 3 : n;
  }
  if (vc != chipSelect) return false;
  // Half-open ranges: the page that ends where the VRAM begins does not
  // hold any of it.
  const uint64_t pageEnd = uint64_t(offset) + length, vramEnd = uint64_t(voffset) + vramCount;
  if (!(voffset < pageEnd && offset < vramEnd)) return false;
  if (start) *start = static_cast<uint32_t>(vramStart);
  // The size of the whole VRAM area, not of the part that falls in the requested range.
  if (count) *count = static_cast<uint32_t>(vramCount);
  return true;
}

// The exported callbacks.

PLG_API int32_t PLG_CALL GetChipDataEx(uint8_t* buffer, uint32_t chipSelect, uint32_t offset,
                                       uint32_t length, int32_t* readOnly) {
  // 0xFFFFFFFF is the INSIDE group's -1 seen through an unsigned parameter; widening keeps other
  // large values positive.
  const int64_t cs = chipSelect == 0xFFFFFFFFu ? -1 : int64_t(chipSelect);
  // Only a memory I/O group is answered by the plug-in; RAM, ROM and an empty group give 0.
  if (GetChipData(buffer, cs, readOnly, kChipDataRead, length, offset) == kCkMemIO)
    return viewIsUseMem(chipSelect & 0xFF, -1);
  return 0;
}

PLG_API int32_t PLG_CALL PutChipDataEx(uint8_t* buffer, uint32_t chipSelect, uint32_t offset,
                                       uint32_t length) {
  const int64_t cs = chipSelect == 0xFFFFFFFFu ? -1 : int64_t(chipSelect);
  // The result is dropped: a failed write is reported or collected by MemConfig.RamWriteFailed.
  GetChipData(buffer, cs, nullptr, kChipDataWrite, length, offset);
  return 0;
}

PLG_API int32_t PLG_CALL GetMemoryTypeEx(int32_t chipSelect, uint32_t offset, uint32_t length,
                                         uint32_t* vramStart, uint32_t* vramCount) {
  // The two outputs change places here, since GetVramUseArea takes the count before the start.
  return GetVramUseArea(chipSelect, offset, vramCount, vramStart, length);
}

PLG_API int32_t PLG_CALL LocalWriteVramEx(uint32_t offset, uint32_t value) {
  viewWriteVram(offset, value);
  return 1;
}

PLG_API int32_t PLG_CALL SetMemPort(uint8_t chipSelect, uint32_t offset, uint32_t value,
                                    int32_t width) {
  viewSetMemPortEx(chipSelect, offset, value & kPortValueBits, width);
  return 1;
}

PLG_API uint32_t PLG_CALL GetMemPort(uint8_t chipSelect, uint32_t offset, int32_t width) {
  return viewReadMemPortEx(chipSelect, offset, width);
}

namespace {

// Gives the bool function the calling convention and int32_t result that the callback record
// needs.
int32_t PLG_CALL GetChipProcInfoEx(int32_t chipSelect, FlashAccessProcFn* cpuProc,
                                   FlashAccessProcFn* debugProc, int32_t* handle, uint32_t* offset,
                                   uint32_t* programAreaSize) {
  return GetChipProcInfo(chipSelect, cpuProc, debugProc, handle, offset, programAreaSize);
}

int32_t PLG_CALL GetFlashInfoEx(int32_t chipSelect, FlashAccessProcFn* accessProc, int32_t* handle,
                                uint8_t** statusFlag) {
  return GetFlashInfo(chipSelect, accessProc, handle, statusFlag);
}

void PLG_CALL VramArea(int32_t start, int32_t count) {
  VramAreaCallback(start, count);
}

}  // namespace

MemoryCallbacks MakeMemoryCallbacks() {
  // Zeroed first, so a field not assigned below stays null.
  MemoryCallbacks c{};
  c.ioPortImage = IOPortImage;
  c.getChipDataEx = GetChipDataEx;
  c.putChipDataEx = PutChipDataEx;
  c.getMemoryTypeEx = GetMemoryTypeEx;
  c.setMemPort = SetMemPort;
  c.getMemPort = GetMemPort;
  c.localWriteVramEx = LocalWriteVramEx;
  c.getChipProcInfoEx = GetChipProcInfoEx;
  c.getFlashInfoEx = GetFlashInfoEx;
  return c;
}

void InitViewMemPlugin(const std::string& displayConfigFile, const ViewStartup& startup) {
  const HardwareSettings& s = MachineSettings;
  ViewInitParams p{};
  p.width = s.UseTablet ? s.WindowWidth() : s.DispWidth();
  p.height = s.UseTablet ? s.WindowHeight() : s.DispHeight();
  p.zoom = s.DispMult();
  // Points into the caller's string, as configFile does, so both strings must stay alive during
  // viewInitPlugin.
  p.caption = startup.caption.c_str();
  p.configFile = displayConfigFile.c_str();
  p.keyTargetWindow = keyGetPluginWindow();
  p.ownerWindow = startup.ownerWindow;
  p.vramAreaCallback = VramArea;
  const bool shown = viewInitPlugin(&p) != 0;
  if (shown) {
    viewSetDisplaySize(s.DispWidth(), s.DispHeight(), s.BitmapXofs, s.BitmapYofs);
    const std::string& background = MemConfig.BackgroundFile();
    // A background needs both a file name and the UseBack setting.
    if (!background.empty() && s.UseBack)
      viewSetHardKey(s.BackXofs, s.BackYofs, MemConfig.PathOf(background).c_str());
  } else if (MemConfig.prompts) {
    MemConfig.prompts->Error(kDisplayFailed);
  }
  // Also runs when the display failed, because the chips need the memory manager either way.
  MemInit(1, MakeMemoryCallbacks());
  if (shown) viewDispON(1);
}

void DestroyViewMemPlugin() {
  // MemShutdown then writes the pages back through PutChipDataEx, so MemConfig's groups must still
  // be filled at this point.
  viewClosePlugin();
  MemShutdown();
}

// The pointer is kept, so the prompts must outlive their use or be replaced with null.
void SetMemoryFatalPrompts(Prompts* prompts) {
  FatalPrompts = prompts;
  // Registered for null too, since ShowFatal chooses the output when it is called.
  MemSetFatalHandler(ShowFatal);
}
