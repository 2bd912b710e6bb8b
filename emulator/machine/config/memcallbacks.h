// How the memory manager reaches the chips, the flash procedures and the
// LCD plug-in: the MemoryCallbacks record and the functions behind it, all
// working on MemConfig; and the start and stop of the LCD plug-in together
// with the memory manager. The six callbacks that plugin_abi.h declares are
// defined here and exported by the program.
#pragma once
#include <cstdint>
#include <string>

#include "memconfig.h"
#include "plugins/include/plugin_abi.h"

// GetChipData's modes.
constexpr int kChipDataWrite = 0;
constexpr int kChipDataRead = 1;

// The chips of a chip select's group (-1: INSIDE) over [offset, offset +
// length): a read fills the buffer (0xFF where no RAM or ROM entry lies), a
// write stores the buffer into the RAM entries' files (ROM is never
// written, nor a RAM chip let go at a close). An image that cannot be read
// is named once per chip and leaves its part 0xFF; that part is never
// written back until a read of it succeeds (the other entries of the
// group are still read). The result is the kind of the last entry
// transferred, 1 when none was, 5 at once when a memory I/O entry comes
// first.
int GetChipData(uint8_t* buffer, int64_t chipSelect, int32_t* readOnly, int mode, uint32_t length,
                uint32_t offset);
bool GetChipProcInfo(int32_t chipSelect, FlashAccessProcFn* cpuProc, FlashAccessProcFn* debugProc,
                     int32_t* handle, uint32_t* offset, uint32_t* programAreaSize);
bool GetFlashInfo(int32_t chipSelect, FlashAccessProcFn* accessProc, int32_t* handle,
                  uint8_t** statusFlag);
// Does the LCD plug-in's VRAM area meet [offset, offset + length) of the
// chip select? Then its physical start and byte count.
bool GetVramUseArea(int32_t chipSelect, uint32_t offset, uint32_t* count, uint32_t* start,
                    uint32_t length);

// The record for MemInit: IOPortImage and the callbacks.
MemoryCallbacks MakeMemoryCallbacks();

// What the LCD plug-in's start needs besides the configuration: the window
// caption (the project name) and the owner window.
struct ViewStartup {
  std::string caption;
  PlgWindow ownerWindow = 0;
};
// Starts the LCD plug-in with the display configuration file, then the
// memory manager (always, with its cache), then switches the display on. A
// display that fails to start leaves a running memory manager without it.
void InitViewMemPlugin(const std::string& displayConfigFile, const ViewStartup& startup);
// Closes the LCD plug-in, then writes every page back and stops the memory
// manager.
void DestroyViewMemPlugin();

// The memory manager's fatal stop shows its text through these prompts
// (null: standard error).
void SetMemoryFatalPrompts(Prompts* prompts);
