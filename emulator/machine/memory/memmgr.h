// The memory manager: turns the emulated processor's 1 MB address space into
// host memory. The space is 64 pages of 16 KB; every page shows physical
// memory chosen by the bank registers, the EMS frame registers, the
// chip-select size register and the flash window register of the system
// chip. A page is either an image page (its bytes loaded into HostMemory
// from the chips through the callbacks, written back when it is unmapped),
// a routed page (every access goes to a chip procedure), or a plug-in page
// (every access goes to the LCD plug-in's memory ports). Chip pages of chip
// selects 4 and above are kept in a 128-slot write-back page cache, and
// stores into the LCD controller's VRAM are forwarded to the plug-in.
//
// Everything else reaches emulated memory through the Memif functions
// (memif.h), which forward here. Plain module with process-wide state; GUI
// thread only.
#pragma once
#include <cstdint>

#include "plugins/include/plugin_abi.h"

// Access kinds.
constexpr int kAccessCpu = 0;
constexpr int kAccessDebug = 1;

// Life cycle. MemInit copies the record and runs MemReset. MemReset
// (re)allocates HostMemory and maps the whole space afresh: right after it
// every page shows the physical memory at its own address. MemShutdown
// writes every page and cache slot back to the chips and frees HostMemory;
// until the next MemReset, reads give 0xFF and writes are dropped.
void MemInit(uint8_t useCache, const MemoryCallbacks& callbacks);
void MemReset();
int MemShutdown();
// Writes every page and cache slot back to the chips as MemShutdown does,
// but keeps the map, the cache and the data: the manager runs on. A project
// close writes back first, so that a chip that cannot take its image is
// known while its data still exist.
void MemWriteBack();

int MemReadByte(uint16_t segment, uint16_t offset, uint8_t* value, int kind);
int MemReadWord(uint16_t segment, uint16_t offset, uint16_t* value, int kind);
int MemWriteByte(uint16_t segment, uint16_t offset, uint8_t value, int kind);
int MemWriteWord(uint16_t segment, uint16_t offset, uint16_t value, int kind);
// At least 10 instruction bytes at segment:offset, straight from the image
// where the page allows, else a scratch copy that the next call rewrites.
const uint8_t* MemCodePointer(uint16_t segment, uint16_t offset);
// Physical address of the byte through the page's bank or EMS mapping; 0 for
// an unmapped page.
uint32_t MemPhysicalAddress(uint16_t segment, uint16_t offset);

// Memory-control ports. The port model offers every write and read here
// first, and latches the written value (with the port's write mask) after.
bool MemPortWrite(uint16_t port, uint8_t value);
bool MemPortRead(uint16_t port, uint8_t* value);

// Queries for the views and the configuration.
constexpr int32_t kChipSelectInside = -1;      // physical 0xF0000-0xFFFFF
constexpr int32_t kChipSelectUnassigned = -2;  // space the chip-select row leaves free
constexpr int32_t kChipSelectFlash = 12;       // CSF, the flash window
constexpr uint32_t kUnassignedOffset = 0x10000000;
void PhysicalToChipSelect(uint32_t physical, int32_t* chipSelect, uint32_t* offset);
void GetPageRegisterValue(uint16_t segment, uint16_t offset, uint16_t* value, int32_t* emsMapped);
void GetEmsFrameRegisters(int32_t* registers12);

// The LCD plug-in's VramAreaCallback: the VRAM window moved or was resized.
// start is a physical address, count a byte count.
void VramAreaCallback(int32_t start, int32_t count);

// The fatal stop for an access to an unmapped page. Before the handler runs,
// every page and cache slot is written back and every open flash chip is
// flushed, so nothing is lost; the handler shows kMemFatalText. When it
// returns, the process ends with exit code 1. The default handler prints
// the text on standard error. Returns the previous handler.
inline constexpr const char* kMemFatalText = "CORVIUM Memory Manager Error!";
using MemFatalHandler = void (*)(const char* text);
MemFatalHandler MemSetFatalHandler(MemFatalHandler handler);
