/*
 * Emulates the command interface of NOR flash chips over images held in memory. FlashOpen claims a
 * free slot, fills it with 0xFF and loads the image file. Command writes then step a state machine
 * per bank, and CPU reads return image bytes or an answer that depends on that state; some reads
 * also move the state on. Raw reads and writes reach the same image without looking at the state
 * or changing it. Programs and erases change only memory until a flush or close writes the image
 * out.
 */
#include "flash29.h"

#include "platform/base/replacefile.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Each Size is a power of two, because offsets are wrapped with Size - 1. A BankBoundary equal to
// Size makes a one-bank part, since no wrapped offset reaches it. The 29DL322B splits at 0x80000,
// which leaves 0x380000 bytes to bank 1.
constexpr FlashPartInfo kParts[kFlashPartCount] = {
    {"29LV800B", "MBM29LV800B", 0x100000, 0x225B, false, 0x100000},
    {"29LV160B", "MBM29LV160B", 0x200000, 0x2249, false, 0x200000},
    {"29DL322B", "MBM29DL322B", 0x400000, 0x2256, true, 0x80000},
    {"29DL323B", "MBM29DL323B", 0x400000, 0x2253, true, 0x100000},
    {"29DL324B", "MBM29DL324B", 0x400000, 0x225F, true, 0x200000},
    {"29LV800BX", "MBM29LV800BX", 0x100000, 0x225B, true, 0x100000},
    {"29LV160BX", "MBM29LV160BX", 0x200000, 0x2249, true, 0x200000},
    {"29DL164B", "MBM29DL164B", 0x200000, 0x2235, true, 0x100000},
};

// Boot block sector starts, each sector running to the next start; the
// last one ends at 0x10000, where the 64 KB sectors begin.
constexpr uint32_t kBootSectors4[] = {0x0000, 0x4000, 0x6000, 0x8000, 0x10000};
constexpr uint32_t kBootSectors8[] = {0x0000, 0x2000, 0x4000, 0x6000, 0x8000,
                                      0xA000, 0xC000, 0xE000, 0x10000};

// Read array has to stay 0: FlashOpen hands out the address of bank 0's state byte, and readers of
// that flag test it for non-zero.
enum State : uint8_t {
  kReadArray = 0,
  kUnlock = 1,
  kEraseSetup = 2,
  kAutoselect = 3,
  kProgram = 4,
  kStatus = 5,
  kBypass = 6,
};

// Counter is the step within State: cycles accepted in an unlock or erase sequence, reads done in
// status, and in bypass 1 for a program waiting for its data or 10 for a pending exit. Commands
// fill the fields by position, so their order matters.
struct Bank {
  uint8_t State = kReadArray;
  int32_t Counter = 0;
  uint8_t ReturnToBypass = 0;
};

struct Chip {
  std::vector<uint8_t> Data;  // empty: the handle is free
  uint32_t Size = 0;
  int PartIndex = -1;
  bool Bus16 = false;
  uint16_t DeviceId = 0;
  bool EightKBoot = false;
  uint32_t BankBoundary = 0;
  // The caller's flag, raised by Program; nothing here lowers it again.
  int32_t* WriteDone = nullptr;
  std::string FileName;
  // Set while autoselect holds both banks, so that resetting either one releases the two together.
  uint8_t BothBanks = 0;
};

Chip Chips[kFlashMaxChips];
// The command states live apart from the images so that the status-flag
// pointer handed out by FlashOpen stays valid for the life of the process:
// [handle][bank].
Bank Banks[kFlashMaxChips][2];

Chip* Open(int32_t handle) {
  if (handle < 0 || handle >= kFlashMaxChips || Chips[handle].Data.empty()) return nullptr;
  return &Chips[handle];
}

int PartIndex(const char* name) {
  if (!name) return -1;
  for (int i = 0; i < kFlashPartCount; ++i)
    if (std::strcmp(kParts[i].ShortName, name) == 0) return i;
  return -1;
}

// Leaves the other bank alone unless autoselect had claimed both, so a status sequence there
// carries on undisturbed.
void ResetBank(int32_t h, int b) {
  Banks[h][b] = Bank{};
  if (Chips[h].BothBanks) {
    Chips[h].BothBanks = 0;
    Banks[h][b ^ 1] = Bank{};
  }
}

int BankOf(const Chip& c, uint32_t offset) {
  return offset >= c.BankBoundary ? 1 : 0;
}

// Reads only the bytes that the width needs; the high byte of a word at the
// last offset lies beyond the chip and reads as 0xFF.
uint32_t ReadImage(const Chip& c, uint32_t a, int32_t width) {
  uint32_t lo = c.Data[a];
  if (width == 0) return lo;
  uint32_t hi = a + 1 < c.Size ? c.Data[a + 1] : 0xFF;
  return lo | hi << 8;
}

void WriteImage(Chip& c, uint32_t a, uint32_t value, bool word) {
  c.Data[a] = static_cast<uint8_t>(value);
  if (word && a + 1 < c.Size) c.Data[a + 1] = static_cast<uint8_t>(value >> 8);
}

// The store takes effect at once; the status state only gives polling code its sequence of status
// reads before the plain data. The bus decides the width: a 16-bit chip stores two bytes, an 8-bit
// one only the low byte.
void Program(int32_t h, Chip& c, uint32_t a, int32_t value, int b, bool toBypass) {
  WriteImage(c, a, static_cast<uint32_t>(value), c.Bus16);
  Banks[h][b].State = kStatus;
  Banks[h][b].Counter = 0;
  Banks[h][b].ReturnToBypass = toBypass ? 1 : 0;
  if (c.WriteDone) *c.WriteDone = 1;
}

void ChipErase(int32_t h, Chip& c) {
  ResetBank(h, 0);
  ResetBank(h, 1);
  std::memset(c.Data.data(), 0xFF, c.Size);
  Banks[h][0].State = kStatus;
  Banks[h][0].Counter = 0;
}

// Sector erase with the address of the 0x30 cycle. A command that names no
// sector start is ignored, and the bank goes back to read array.
void SectorErase(int32_t h, Chip& c, uint32_t a, int b) {
  // Only the 4 KB page of the address counts. Above the boot block it must be the first page of a
  // 64 KB sector: 0x20AAA erases 0x20000 to 0x2FFFF, while 0x12000 leaves end at 0. Below, the
  // page must equal a table entry: with the four-sector layout 0x4000 erases 0x4000 to 0x5FFF.
  uint32_t s = a & ~0xFFFu;
  uint32_t end = 0;
  if (s > 0xFFFF) {
    if ((a & 0xF000) == 0) end = s + 0x10000;
  } else {
    const uint32_t* starts = c.EightKBoot ? kBootSectors8 : kBootSectors4;
    size_t n = c.EightKBoot ? std::size(kBootSectors8) : std::size(kBootSectors4);
    for (size_t i = 0; i + 1 < n; ++i)
      if (starts[i] == s) end = starts[i + 1];
  }
  ResetBank(h, b);
  if (end == 0 || end > c.Size) return;
  std::memset(c.Data.data() + s, 0xFF, end - s);
  Banks[h][b].State = kStatus;
  Banks[h][b].Counter = 0;
}

bool IsUnlockAddress(uint32_t a) {
  return (a & 0xFFF) == 0xAAA;
}
// Bit 0 is ignored, so both 0x555 and the even 0x554 match; a 16-bit bus can only use the even
// one, as odd addresses are refused there.
bool IsSecondUnlockAddress(uint32_t a) {
  return (a & 0xFFE) == 0x554;
}

// Writes the whole image beside the target and renames it over the old
// file, so that a failure part-way leaves the old image intact. A link is
// followed to the file it names; only a plain file holds a chip image (it
// was one when the chip was opened), and a write-protected one is refused.
bool WriteImageFile(const Chip& c) {
  // A chip without a file counts as written, which lets FlashClose go on to free it.
  if (c.FileName.empty()) return true;
  ReplacementFile::Options plainFileOnly;
  plainFileOnly.devicesInPlace = false;
  ReplacementFile file(plainFileOnly);
  return file.Open(c.FileName) &&
         file.Write(std::string_view(reinterpret_cast<const char*>(c.Data.data()), c.Size)) &&
         file.Commit();
}

// Loads the image file into a freshly erased chip. A missing file is created
// empty; one that exists but cannot be read is an error, never recreated.
bool LoadImageFile(Chip& c, const char* fileName) {
  std::FILE* f = std::fopen(fileName, "rb");
  if (!f) {
    if (errno != ENOENT) return false;
    // Exclusive creation: if the file has appeared since the first attempt, this fails instead of
    // truncating it.
    f = std::fopen(fileName, "wx");
    if (!f) return false;
    return std::fclose(f) == 0;
  }
  // Opening a directory for reading can succeed, so the type is checked on the open stream before
  // any data is taken.
  struct stat st {};
  bool ok = ::fstat(fileno(f), &st) == 0 && S_ISREG(st.st_mode);
  if (ok) {
    // A short count is fine, as the rest keeps the 0xFF fill from FlashOpen; only ferror tells a
    // failed read from a short file. Bytes beyond the chip size are not read.
    size_t n = std::fread(c.Data.data(), 1, c.Size, f);
    ok = !std::ferror(f);
    (void)n;
  }
  std::fclose(f);
  return ok;
}

}  // namespace

// The index is not checked; it must lie between 0 and kFlashPartCount - 1.
const FlashPartInfo& FlashPart(int index) {
  return kParts[index];
}

int32_t FlashCpuRead(int32_t handle, uint32_t offset, int32_t width) {
  Chip* c = Open(handle);
  if (!c) return -1;
  // Offsets past the end wrap: on a 0x100000-byte chip 0x100010 reads 0x10.
  uint32_t a = offset & (c->Size - 1);
  uint32_t d = ReadImage(*c, a, width);
  int b = BankOf(*c, a);
  Bank& bank = Banks[handle][b];
  switch (bank.State) {
    case kReadArray:
    case kBypass: break;
    case kAutoselect:
      // Only the low address byte selects the code, so the identifiers repeat every 256 bytes;
      // other offsets return image data.
      if ((a & 0xFF) == 0) {
        d = kFlashManufacturerCode;
      } else if ((a & 0xFF) == 2) {
        d = (!c->Bus16 && width == 1) ? (d & 0xFF00) | (c->DeviceId & 0xFF) : c->DeviceId;
      }
      break;
    case kStatus:
      // Four reads make up one status sequence. Bit 5 is cleared in the first three and bit 6 is
      // flipped in the second; the fourth returns the stored data and ends the state. A programmed
      // 0xFF reads as 0xDF, 0x9F, 0xDF, 0xFF.
      switch (bank.Counter) {
        case 0:
        case 2:
          d &= 0xDFDF;
          ++bank.Counter;
          break;
        case 1:
          d = (d & 0xDFDF) ^ 0x4040;
          ++bank.Counter;
          break;
        case 3:
          // A program issued in bypass goes back there, ready for the next 0xA0 without a new
          // unlock.
          if (bank.ReturnToBypass) {
            bank = Bank{};
            bank.State = kBypass;
          } else {
            ResetBank(handle, b);
          }
          break;
        default: ResetBank(handle, b); break;
      }
      break;
    default:  // unlock, erase setup, program: a read aborts the sequence
      ResetBank(handle, b);
      break;
  }
  return static_cast<int32_t>(width == 1 ? d & 0xFFFF : d & 0xFF);
}

int32_t FlashRawRead(int32_t handle, uint32_t offset, int32_t width) {
  Chip* c = Open(handle);
  if (!c) return -1;
  return static_cast<int32_t>(ReadImage(*c, offset & (c->Size - 1), width));
}

void FlashRawWrite(int32_t handle, uint32_t offset, int32_t value, int32_t width) {
  Chip* c = Open(handle);
  if (!c) return;
  WriteImage(*c, offset & (c->Size - 1), static_cast<uint32_t>(value), width == 1);
}

void FlashCommandWrite(int32_t handle, uint32_t offset, int32_t value, int32_t width) {
  Chip* c = Open(handle);
  if (!c) return;
  uint32_t a = offset & (c->Size - 1);
  int b = BankOf(*c, a);
  uint32_t v = static_cast<uint32_t>(value);
  uint32_t cmd;
  if (!c->Bus16) {
    // The low byte is doubled, 0xAA to 0xAAAA, so that both bus widths compare against the same
    // codes. On a 16-bit bus the written word must itself carry the code in both bytes.
    cmd = (v & 0xFF) * 0x101;
  } else {
    // A 16-bit chip takes only whole words at even addresses; anything else abandons the sequence
    // in progress.
    if (width == 0 || (a & 1)) {
      ResetBank(handle, b);
      return;
    }
    cmd = v & 0xFFFF;
  }
  // The address picks the bank and each bank keeps its own state, so every cycle of a sequence
  // must fall in the same bank.
  Bank& bank = Banks[handle][b];
  switch (bank.State) {
    case kReadArray:
      if (cmd == 0xAAAA && IsUnlockAddress(a)) {
        bank.State = kUnlock;
        bank.Counter = 0;
      } else if (cmd == 0xF0F0) {
        ResetBank(handle, b);
      }
      break;
    case kUnlock:
      // Step 0 waits for 0x55 at the second unlock address, step 1 for the command itself at the
      // first.
      if (bank.Counter == 0) {
        if (cmd == 0x5555 && IsSecondUnlockAddress(a))
          bank.Counter = 1;
        else
          ResetBank(handle, b);
      } else if (!IsUnlockAddress(a)) {
        ResetBank(handle, b);
      } else if (cmd == 0x9090) {
        // Autoselect covers the whole chip, so a sequence pending in the other bank is dropped
        // too.
        Banks[handle][0] = Bank{kAutoselect, 0, 0};
        Banks[handle][1] = Bank{kAutoselect, 0, 0};
        c->BothBanks = 1;
      } else if (cmd == 0x2020) {
        bank = Bank{kBypass, 0, 0};
      } else if (cmd == 0x8080) {
        bank = Bank{kEraseSetup, 0, 0};
      } else if (cmd == 0xA0A0) {
        bank = Bank{kProgram, 0, 0};
      } else {
        ResetBank(handle, b);
      }
      break;
    case kEraseSetup:
      // Erasing needs a second unlock pair after 0x80: AA, 55, 80, AA, 55, then 10 at the unlock
      // address for the chip or 30 at a sector start.
      if (bank.Counter == 0) {
        if (cmd == 0xAAAA && IsUnlockAddress(a))
          bank.Counter = 1;
        else
          ResetBank(handle, b);
      } else if (bank.Counter == 1) {
        if (cmd == 0x5555 && IsSecondUnlockAddress(a))
          bank.Counter = 2;
        else
          ResetBank(handle, b);
      } else if (cmd == 0x1010 && IsUnlockAddress(a)) {
        ChipErase(handle, *c);
      } else if (cmd == 0x3030) {
        SectorErase(handle, *c, a, b);
      } else {
        ResetBank(handle, b);
      }
      break;
    case kProgram:
      if (bank.Counter == 0)
        Program(handle, *c, a, value, b, false);
      else
        ResetBank(handle, b);
      break;
    case kBypass:
      // Unknown commands are ignored here and do not reset the bank. Leaving takes 0x90 and then
      // 0xF0; after 0xA0 the next write is data, whatever its value.
      if (bank.Counter == 0) {
        if (cmd == 0xA0A0)
          bank.Counter = 1;
        else if (cmd == 0x9090)
          bank.Counter = 10;
      } else if (bank.Counter == 10) {
        if (cmd == 0xF0F0) ResetBank(handle, b);
      } else {
        Program(handle, *c, a, value, b, true);
      }
      break;
    default:  // autoselect, status: any write returns to read array
      ResetBank(handle, b);
      break;
  }
  // A word written to an 8-bit chip is processed first and the bank reset afterwards, so a program
  // still stores its low byte but no status sequence follows.
  if (width == 1 && !c->Bus16) ResetBank(handle, b);
}

int32_t FlashOpen(const char* partName, int32_t busWidth, const char* fileName, int32_t* writeDone,
                  uint8_t** statusFlag) {
  int part = PartIndex(partName);
  if (part < 0 || (busWidth != 8 && busWidth != 16)) return -1;
  int32_t h = 0;
  while (h < kFlashMaxChips && !Chips[h].Data.empty()) ++h;
  if (h == kFlashMaxChips) return -1;
  const FlashPartInfo& info = kParts[part];
  Chip& c = Chips[h];
  c = Chip{};
  // A non-empty Data is also what marks the slot as taken.
  c.Data.assign(info.Size, 0xFF);
  c.Size = info.Size;
  c.Bus16 = busWidth == 16;
  // An 8-bit bus sees only the low half: 0x225B becomes 0x5B.
  c.DeviceId = c.Bus16 ? info.DeviceId : (info.DeviceId & 0xFF);
  c.BankBoundary = info.BankBoundary;
  c.EightKBoot = info.EightKBootSectors;
  Banks[h][0] = Bank{};
  Banks[h][1] = Bank{};
  if (fileName && *fileName) {
    if (!LoadImageFile(c, fileName)) {
      // Emptying the slot frees it again; the caller's statusFlag has not been touched yet.
      c = Chip{};
      return -1;
    }
    c.FileName = fileName;
  }
  c.PartIndex = part;
  c.WriteDone = writeDone;
  if (statusFlag) *statusFlag = &Banks[h][0].State;
  return h;
}

bool FlashFlush(int32_t handle) {
  Chip* c = Open(handle);
  if (!c) errno = EBADF;
  return c && WriteImageFile(*c);
}

bool FlashDiscard(int32_t handle) {
  Chip* c = Open(handle);
  if (!c) return false;
  *c = Chip{};
  // The banks are cleared in place, so a status pointer still held by the caller reads 0 from here
  // on.
  Banks[handle][0] = Bank{};
  Banks[handle][1] = Bank{};
  return true;
}

bool FlashClose(int32_t handle) {
  Chip* c = Open(handle);
  if (!c) errno = EBADF;
  if (!c || !WriteImageFile(*c)) return false;
  return FlashDiscard(handle);
}

void FlashInitAll() {
  for (int h = 0; h < kFlashMaxChips; ++h) {
    Chips[h] = Chip{};
    Banks[h][0] = Bank{};
    Banks[h][1] = Bank{};
  }
}

// Images, file names and handles survive; only the command states go back to read array.
void FlashResetAll() {
  for (int h = 0; h < kFlashMaxChips; ++h) {
    Chips[h].BothBanks = 0;
    Banks[h][0] = Bank{};
    Banks[h][1] = Bank{};
  }
}

uint32_t FlashPartSize(const char* partName) {
  int part = PartIndex(partName);
  return part < 0 ? 0 : kParts[part].Size;
}

int32_t FlashCpuAccess(int32_t handle, uint32_t offset, int32_t value, int32_t width) {
  // Data must arrive as 0 to 0xFFFF, so that an all-ones word is not mistaken for the read
  // request.
  if (value == -1) return FlashCpuRead(handle, offset, width);
  FlashCommandWrite(handle, offset, value, width);
  return 0;
}

int32_t FlashDebugAccess(int32_t handle, uint32_t offset, int32_t value, int32_t width) {
  if (value == -1) return FlashRawRead(handle, offset, width);
  FlashRawWrite(handle, offset, value, width);
  return 0;
}

FlashProcTable Mem29f800ProcTable() {
  // Filled by position. Several entries share a signature, so swapping two of them, such as the
  // CPU and raw reads, would still compile.
  FlashProcTable t{FlashCpuRead,
                   FlashRawRead,
                   FlashCommandWrite,
                   FlashRawWrite,
                   FlashOpen,
                   FlashClose,
                   FlashFlush,
                   FlashInitAll,
                   FlashResetAll,
                   FlashPartSize,
                   FlashCpuAccess,
                   FlashDebugAccess,
                   -1,
                   {}};
  return t;
}
