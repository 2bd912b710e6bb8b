// The memory manager on arbitrary operations: memory-control port writes,
// CPU and debugger accesses, code fetches and VRAM area calls, over chip
// callbacks that serve RAM, ROM, a memory-mapped device, a routed chip and
// a flash chip. After every operation every page must still be mapped; an
// access to an unmapped page (the fatal stop) is a fault here.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "flash29.h"
#include "memif.h"
#include "memmgr_internal.h"

// Start opens a flash chip without an image file and gives the manager the callbacks below; each
// six bytes of input then run one operation. FlashOpen sets FlashHandle and FlashStatus, which two
// of the callbacks hand out, so it runs before MemInit. Latches is shared with the manager as its
// port image, and the loop updates it after each port write.
uint16_t CpuStatus;

namespace {

uint8_t Latches[65536];
int32_t FlashHandle = -1;
uint8_t* FlashStatus = nullptr;
int32_t WriteDone = 0;

// Each byte depends only on chip select and address, so rereading gives the same data: select 2,
// address 3 gives 26 + 21 = 47. Writes are not kept.
int32_t GetChipData(uint8_t* buffer, uint32_t cs, uint32_t offset, uint32_t length,
                    int32_t* readOnly) {
  for (uint32_t i = 0; i < length; ++i)
    buffer[i] = static_cast<uint8_t>(cs * 13 + (offset + i) * 7);
  if (readOnly) *readOnly = cs == 1 || cs == 0;
  return cs == 3 ? 5 : 0;
}
// Reading the last byte through a volatile lets a sanitizer catch a buffer shorter than length.
// Length must be at least 1, or the index wraps.
int32_t PutChipData(uint8_t* buffer, uint32_t, uint32_t, uint32_t length) {
  volatile uint8_t sink = buffer[length - 1];
  (void)sink;
  return 0;
}
int32_t GetMemoryType(int32_t cs, uint32_t offset, uint32_t length, uint32_t* start,
                      uint32_t* count) {
  // As byte ranges these are 0x1003F00 to 0x1004100 and 0xF1FFF to 0xF21FF, each crossing a 4 KB
  // boundary.
  if (cs != 5 && cs != -1) return 0;
  *start = cs == 5 ? 0x1000000 + 0x3F00 : 0xF1FFF;
  *count = 0x201;
  return 1;
}
int32_t SetMemPort(uint8_t, uint32_t, uint32_t, int32_t) {
  return 1;
}
uint32_t GetMemPort(uint8_t, uint32_t offset, int32_t) {
  return offset & 0xFF;
}
int32_t LocalWriteVram(uint32_t offset, uint32_t) {
  if (offset > 0x10000) std::abort();
  return 1;
}
// A value of -1 marks a read and returns the low address byte; other values are writes.
int32_t RoutedProc(int32_t, uint32_t offset, int32_t value, int32_t) {
  return value == -1 ? offset & 0xFF : 0;
}
// The offset goes in as the address asked for and comes back as the start of the routed area.
// Select 2 is routed only from 0x20000, so one chip has both kinds of access.
int32_t GetChipProcInfo(int32_t cs, FlashAccessProcFn* cpu, FlashAccessProcFn* dbg, int32_t* handle,
                        uint32_t* offset, uint32_t* programArea) {
  if (cs == 2 && *offset >= 0x20000) {
    *cpu = RoutedProc;
    *dbg = RoutedProc;
    *handle = 0;
    *offset = 0x20000;
    *programArea = 0;
    return 1;
  }
  if (cs == 12) {
    *cpu = FlashCpuAccess;
    *dbg = FlashDebugAccess;
    *handle = FlashHandle;
    *offset = 0;
    *programArea = 0;
    return 1;
  }
  *cpu = nullptr;
  // Selects below 12 succeed with a null procedure; those above 12 fail.
  return cs < 12;
}
int32_t GetFlashInfo(int32_t cs, FlashAccessProcFn* proc, int32_t* handle, uint8_t** status) {
  if (cs != 0) return 0;
  *proc = FlashCpuAccess;
  *handle = FlashHandle;
  *status = FlashStatus;
  return 1;
}

void Fatal(const char*) {
  std::abort();
}

constexpr uint16_t kPorts[] = {0x26, 0x27, 0x2F, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59, 0x5A, 0x5B,
                               0x5C, 0x5D, 0x5E, 0x5F, 0x60, 0x61, 0x6C, 0x6E, 0x6F, 0xE2, 0xE3};

void Start() {
  FlashInitAll();
  FlashHandle = FlashOpen("29DL322B", 16, nullptr, &WriteDone, &FlashStatus);
  MemoryCallbacks cb{};
  cb.ioPortImage = Latches;
  cb.getChipDataEx = GetChipData;
  cb.putChipDataEx = PutChipData;
  cb.getMemoryTypeEx = GetMemoryType;
  cb.setMemPort = SetMemPort;
  cb.getMemPort = GetMemPort;
  cb.localWriteVramEx = LocalWriteVram;
  cb.getChipProcInfoEx = GetChipProcInfo;
  cb.getFlashInfoEx = GetFlashInfo;
  // Set before MemInit, so a fatal stop during initialisation aborts too.
  MemSetFatalHandler(Fatal);
  MemInit(1, cb);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Start();
  for (size_t i = 0; i + 6 <= size; i += 6) {
    const uint8_t* c = data + i;
    uint16_t segment = static_cast<uint16_t>(c[1] | c[2] << 8);
    uint16_t offset = static_cast<uint16_t>(c[3] | c[4] << 8);
    uint8_t value = c[5];
    switch (c[0] % 12) {
      case 0:
      case 1: {
        uint16_t port = kPorts[c[1] % std::size(kPorts)];
        // The manager gets the unmasked value while the latch still holds the old one.
        MemifPortWrite(port, value);
        // The port model's latch, with the manager's write masks.
        uint8_t mask = port == 0x26                     ? 0x01
                       : port == 0x27                   ? 0xD0
                       : port == 0x2F                   ? 0xC7
                       : port == 0x6C                   ? 0xFC
                       : port == 0x6F                   ? 0xBF
                       : port == 0xE3                   ? 0x77
                       : (port >= 0x5B && port <= 0x61) ? 0x0F
                                                        : 0xFF;
        Latches[port] = value & mask;
        break;
      }
      case 2: MemifReadByte(offset, segment); break;
      case 3: MemifReadWord(offset, segment); break;
      case 4: MemifWriteByte(offset, segment, value); break;
      // Repeats the byte in both halves: 0x12 becomes 0x1212.
      case 5: MemifWriteWord(offset, segment, static_cast<uint16_t>(value * 0x101)); break;
      case 6: MemifDebugReadWord(offset, segment); break;
      case 7: MemifDebugWriteByte(offset, segment, value); break;
      case 8: {
        const uint8_t* code = MemifCodePointer(segment, offset);
        // The code pointer must be readable for at least ten bytes.
        volatile uint8_t sink = code[0] ^ code[9];
        (void)sink;
        break;
      }
      case 9:
        // Segment 0x1234 with offset 0x5670 gives 0x1234567; the second argument runs from 1 to
        // 16321, never zero.
        VramAreaCallback(static_cast<int32_t>(segment << 12 | offset >> 4), value * 64 + 1);
        break;
      case 10: MemifPhysicalAddress(segment, offset); break;
      case 11:
        // An odd value makes the reset start from a manager already shut down.
        if (value & 1) MemifShutdown();
        MemifReset();
        break;
    }
    for (const memmgr::PageDescriptor& d : memmgr::Manager.Pages)
      if (d.Alias == memmgr::kAliasUnmapped) std::abort();
  }
  // The manager goes first, as it was given the flash chip's handle and status pointer.
  MemShutdown();
  FlashInitAll();
  return 0;
}
