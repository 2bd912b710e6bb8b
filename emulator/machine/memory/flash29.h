// JEDEC-command NOR flash parts of the 29-series, bottom boot block, some
// with two banks that work independently: the emulator's "NOR FLASH" chip
// kind. Each open chip keeps its whole image in host memory, loaded when it
// is opened and written back whole when it is closed or flushed, and runs
// the command state machine that the device's flash code drives (unlock,
// autoselect, program, chip and sector erase, unlock bypass, status reads).
//
// Plain module with process-wide state: at most four chips, handles 0 to 3.
// The hardware configuration reaches it only through a FlashProcTable.
#pragma once
#include <cstdint>

#include "memif.h"  // FlashResetAll, which the port model drives too

// Width 0 is a byte, 1 a 16-bit word. A value of -1 in the two access entry
// points asks for a read.
int32_t FlashCpuRead(int32_t handle, uint32_t offset, int32_t width);
int32_t FlashRawRead(int32_t handle, uint32_t offset, int32_t width);
void FlashCommandWrite(int32_t handle, uint32_t offset, int32_t value, int32_t width);
void FlashRawWrite(int32_t handle, uint32_t offset, int32_t value, int32_t width);
// Opens a chip of the named part (short name) on an 8- or 16-bit bus, with
// its image file (null or empty: none). A missing file is created empty and
// the chip starts erased; a shorter file leaves the rest erased; a file that
// exists but cannot be read fails the open. `writeDone` (may be null) is set
// to 1 whenever a program completes. `statusFlag` receives the address of a
// byte that is non-zero while bank 0 is not in read-array state. Returns the
// handle, or -1.
int32_t FlashOpen(const char* partName, int32_t busWidth, const char* fileName, int32_t* writeDone,
                  uint8_t** statusFlag);
// Both write the whole image to the file (when the chip has one) through a
// temporary file renamed over it, and return false for a handle that is not
// open (errno EBADF) or when the file could not be written (errno says why).
// A failed close keeps the chip open, so that nothing the program stored is
// lost.
bool FlashClose(int32_t handle);
bool FlashFlush(int32_t handle);
// Closes a chip without writing its image: the user's answer when the file
// cannot be written. False for a handle that is not open.
bool FlashDiscard(int32_t handle);
// Forgets every chip (no file is written) and frees the images.
void FlashInitAll();
// The size of the named part, 0 for a null name or one not in the table.
uint32_t FlashPartSize(const char* partName);
int32_t FlashCpuAccess(int32_t handle, uint32_t offset, int32_t value, int32_t width);
int32_t FlashDebugAccess(int32_t handle, uint32_t offset, int32_t value, int32_t width);

// The record through which the configuration drives a chip: twelve entry
// points in a fixed order, the chip handle and the short part name.
struct FlashProcTable {
  int32_t (*CpuRead)(int32_t, uint32_t, int32_t);
  int32_t (*RawRead)(int32_t, uint32_t, int32_t);
  void (*CommandWrite)(int32_t, uint32_t, int32_t, int32_t);
  void (*RawWrite)(int32_t, uint32_t, int32_t, int32_t);
  int32_t (*Open)(const char*, int32_t, const char*, int32_t*, uint8_t**);
  bool (*Close)(int32_t);
  bool (*Flush)(int32_t);
  void (*InitAll)();
  void (*ResetAll)();
  uint32_t (*PartSize)(const char*);
  int32_t (*CpuAccess)(int32_t, uint32_t, int32_t, int32_t);
  int32_t (*DebugAccess)(int32_t, uint32_t, int32_t, int32_t);
  int32_t Handle;
  char PartName[512];
};
// The record of this module with handle -1 and an empty part name.
FlashProcTable Mem29f800ProcTable();

// The part table, for the configuration's procedure list.
struct FlashPartInfo {
  const char* ShortName;
  const char* LongName;
  uint32_t Size;
  uint16_t DeviceId;
  bool EightKBootSectors;  // eight 8 KB sectors, else 16 + 8 + 8 + 32 KB
  uint32_t BankBoundary;   // offsets at or above it are bank 1
};
constexpr int kFlashPartCount = 8;
const FlashPartInfo& FlashPart(int index);
constexpr uint16_t kFlashManufacturerCode = 4;
constexpr int kFlashMaxChips = 4;
