/*
 * Implements the chip side of the memory manager for tests, with the global Fake as the one state
 * that all callbacks share. MemInit receives the callback table; from then on the manager's
 * transfers, procedure calls and VRAM stores are logged in Fake and served from its sparse 16 KB
 * pages or from a computed pattern. Fake must therefore exist before the table is built and
 * outlive the manager's shutdown, which is the order the fixture keeps. Port writes go through
 * PortOut, which tells the manager first and latches afterwards.
 */
#include "fake_chips.h"

#include <algorithm>
#include <cstring>

#include "cpu/cpu.h"
#include "memif.h"

FakeChips* Fake = nullptr;

// Looks up without adding a page, so reading leaves the sparse map as it is.
uint8_t FakeChips::Byte(int32_t cs, uint32_t offset) const {
  auto it = Pages.find({cs, offset >> 14});
  if (it != Pages.end()) return it->second[offset & 0x3FFF];
  if (cs == -1 && offset >= 0x10000) return 0xFF;  // INSIDE is 64 KB; beyond it no chip
  return Pattern(cs, offset);
}

// The first store into a page builds all 16 KB from the default contents, so its other bytes still
// read as before. Storing at offset 0x4005 of chip select 1 creates page 1 from base 0x4000 and
// then changes only index 5.
void FakeChips::SetByte(int32_t cs, uint32_t offset, uint8_t v) {
  auto key = std::make_pair(cs, offset >> 14);
  auto it = Pages.find(key);
  if (it == Pages.end()) {
    std::vector<uint8_t> page(0x4000);
    uint32_t base = offset & ~0x3FFFu;
    for (uint32_t i = 0; i < 0x4000; ++i)
      page[i] = (cs == -1 && base >= 0x10000) ? 0xFF : Pattern(cs, base + i);
    it = Pages.emplace(key, std::move(page)).first;
  }
  it->second[offset & 0x3FFF] = v;
}

size_t FakeChips::Count(char op, int32_t cs, uint32_t offset) const {
  size_t n = 0;
  for (const ChipCall& c : Calls) n += c.Op == op && c.ChipSelect == cs && c.Offset == offset;
  return n;
}

size_t FakeChips::Count(char op) const {
  size_t n = 0;
  for (const ChipCall& c : Calls) n += c.Op == op;
  return n;
}

namespace {

// The call is logged and OnCall runs before the buffer is filled, so a hook that changes the chip
// contents affects the data this same call returns.
int32_t GetChipData(uint8_t* buffer, uint32_t chipSelect, uint32_t offset, uint32_t length,
                    int32_t* readOnly) {
  int32_t cs = static_cast<int32_t>(chipSelect);
  ChipCall call{'G', cs, offset, length, {}};
  Fake->Calls.push_back(call);
  if (Fake->OnCall) Fake->OnCall(call);
  std::memset(buffer, 0xFF, length);
  if (readOnly) *readOnly = 0;
  // A memory-I/O chip select gives a nonzero result and leaves the buffer all 0xFF.
  if (Fake->MemIo.count(cs)) return 5;
  for (uint32_t i = 0; i < length;) {
    uint32_t at = offset + i;
    // A run stops at the 16 KB edge because each page is a separate vector. Offset 0x3FF0 with
    // length 0x20 takes 0x10 bytes from page 0 and 0x10 from page 1.
    uint32_t run = std::min<uint32_t>(length - i, 0x4000 - (at & 0x3FFF));
    auto it = Fake->Pages.find({cs, at >> 14});
    // Testing only the start of the run against 0x10000 is enough, since that limit is itself a
    // page edge and no run crosses it.
    for (uint32_t j = 0; j < run; ++j)
      buffer[i + j] = it != Fake->Pages.end()       ? it->second[(at + j) & 0x3FFF]
                      : (cs == -1 && at >= 0x10000) ? 0xFF
                                                    : FakeChips::Pattern(cs, at + j);
    i += run;
  }
  if (readOnly && Fake->ReadOnly.count(cs)) *readOnly = 1;
  return 0;
}

// Each call is logged with its own copy of the data, even when the write is then dropped for a
// read-only or memory-I/O chip select, so tests can count attempts as well as effects.
int32_t PutChipData(uint8_t* buffer, uint32_t chipSelect, uint32_t offset, uint32_t length) {
  int32_t cs = static_cast<int32_t>(chipSelect);
  ChipCall call{'P', cs, offset, length, std::vector<uint8_t>(buffer, buffer + length)};
  Fake->Calls.push_back(call);
  if (Fake->OnCall) Fake->OnCall(call);
  if (Fake->ReadOnly.count(cs) || Fake->MemIo.count(cs)) return 0;
  if (cs == -1 && offset >= 0x10000) return 0;
  for (uint32_t i = 0; i < length;) {
    uint32_t at = offset + i;
    uint32_t run = std::min<uint32_t>(length - i, 0x4000 - (at & 0x3FFF));
    Fake->SetByte(cs, at, buffer[i]);  // makes the page
    // The copy relies on SetByte having made the full page; indexing a missing key would give an
    // empty vector with no room for the run.
    std::memcpy(Fake->Pages[{cs, at >> 14}].data() + (at & 0x3FFF), buffer + i, run);
    i += run;
  }
  return 0;
}

int32_t GetMemoryType(int32_t chipSelect, uint32_t offset, uint32_t length, uint32_t* start,
                      uint32_t* count) {
  if (!Fake->VramSet) return 0;
  int32_t vc;
  uint32_t voff;
  // The area is kept as a physical address and resolved on each query, so the answer follows the
  // current mapping.
  PhysicalToChipSelect(Fake->VramStart, &vc, &voff);
  if (vc != chipSelect) return 0;
  // Half-open ranges that only touch do not overlap. On a hit the whole area is reported, not just
  // the part inside the query.
  if (voff >= offset + length || offset >= voff + Fake->VramCount) return 0;
  *start = Fake->VramStart;
  *count = Fake->VramCount;
  return 1;
}

int32_t FakeSetMemPort(uint8_t chipSelect, uint32_t offset, uint32_t value, int32_t width) {
  Fake->ProcCalls.push_back({'S', chipSelect, offset, static_cast<int32_t>(value), width});
  return 1;
}

uint32_t FakeGetMemPort(uint8_t chipSelect, uint32_t offset, int32_t width) {
  Fake->ProcCalls.push_back({'M', chipSelect, offset, -1, width});
  return width ? 0xA55A : 0x5A;
}

int32_t LocalWriteVram(uint32_t offset, uint32_t value) {
  Fake->VramWrites.push_back({offset, value});
  return 1;
}

// A value of -1 means a read. This answer and DebugProc's differ by 2 * offset + 1, which is odd,
// so they differ at every offset and show which procedure was used: 0x31 against 0x52 at offset
// 0x10.
int32_t CpuProc(int32_t handle, uint32_t offset, int32_t value, int32_t width) {
  Fake->ProcCalls.push_back({'C', handle, offset, value, width});
  return value == -1 ? static_cast<int32_t>((offset * 3 + 1) & (width ? 0xFFFF : 0xFF)) : 0;
}

int32_t DebugProc(int32_t handle, uint32_t offset, int32_t value, int32_t width) {
  Fake->ProcCalls.push_back({'D', handle, offset, value, width});
  return value == -1 ? static_cast<int32_t>((offset * 5 + 2) & (width ? 0xFFFF : 0xFF)) : 0;
}

int32_t GetChipProcInfo(int32_t chipSelect, FlashAccessProcFn* cpu, FlashAccessProcFn* dbg,
                        int32_t* handle, uint32_t* offset, uint32_t* programArea) {
  // Logged first, because a matching range overwrites *offset with its load offset. A range
  // starting at 0x8000 with load offset 0x2000 returns 0x2000 and a program area of 0x6000.
  Fake->ProcInfoQueries.push_back({chipSelect, *offset});
  for (const ProcRange& r : Fake->Procs) {
    if (r.ChipSelect == chipSelect && *offset >= r.Start && *offset < r.End) {
      *cpu = CpuProc;
      *dbg = DebugProc;
      *handle = r.Handle;
      *offset = r.LoadOffset;
      *programArea = r.Start - r.LoadOffset;
      return 1;
    }
  }
  *cpu = nullptr;
  *handle = 0;
  return chipSelect < 12;
}

int32_t GetFlashInfo(int32_t chipSelect, FlashAccessProcFn* proc, int32_t* handle,
                     uint8_t** status) {
  auto it = Fake->FlashAccess.find(chipSelect);
  if (it == Fake->FlashAccess.end()) {
    *proc = nullptr;
    *handle = -1;
    *status = nullptr;
    return 0;
  }
  *proc = it->second.first;
  *handle = it->second.second;
  *status = Fake->FlashStatus.count(chipSelect) ? Fake->FlashStatus[chipSelect] : nullptr;
  return 1;
}

// Throwing unwinds out of the manager to the test, which can then expect FatalStop.
void ThrowingFatal(const char* text) {
  throw FatalStop(text);
}

}  // namespace

// Value initialisation leaves callbacks not assigned here null. The port image points into the
// current Fake, so the table is valid only as long as that object.
MemoryCallbacks FakeCallbacks() {
  MemoryCallbacks cb{};
  cb.ioPortImage = Fake->Ports;
  cb.getChipDataEx = GetChipData;
  cb.putChipDataEx = PutChipData;
  cb.getMemoryTypeEx = GetMemoryType;
  cb.setMemPort = FakeSetMemPort;
  cb.getMemPort = FakeGetMemPort;
  cb.localWriteVramEx = LocalWriteVram;
  cb.getChipProcInfoEx = GetChipProcInfo;
  cb.getFlashInfoEx = GetFlashInfo;
  return cb;
}

uint8_t PortMask(uint16_t port) {
  switch (port) {
    case 0x26: return 0x01;
    case 0x27: return 0xD0;
    case 0x2F: return 0xC7;
    case 0x6C: return 0xFC;
    case 0x6F: return 0xBF;
    case 0xE3: return 0x77;
    default: return port >= 0x5B && port <= 0x61 ? 0x0F : 0xFF;
  }
}

void PortOut(uint16_t port, uint8_t value) {
  // The manager gets the unmasked value while the port image still holds the old one. For port
  // 0x5C and value 0x9A it sees 0x9A, and 0x0A is latched afterwards.
  MemifPortWrite(port, value);
  Fake->Ports[port] = value & PortMask(port);
}

void MemFixture::SetUp() {
  Fake = new FakeChips;
  saved_ = MemSetFatalHandler(ThrowingFatal);
  CpuStatus = 0;
  Restart(1);
}

// Only the transfer log is cleared; chip contents and the other logs carry over. Clearing comes
// first so that transfers made by MemInit stay in the log.
void MemFixture::Restart(uint8_t useCache) {
  Fake->Calls.clear();
  MemInit(useCache, FakeCallbacks());
}

void MemFixture::TearDown() {
  // Shutdown can still write pages back, and a hook may refer to locals of the finished test, so
  // the hook goes first and Fake is deleted last.
  Fake->OnCall = nullptr;
  MemShutdown();
  MemSetFatalHandler(saved_);
  delete Fake;
  Fake = nullptr;
}

// Splits a 20-bit address so that the offset stays below 16: 0x12345 becomes segment 0x1234,
// offset 5.
uint8_t MemFixture::MemifDebugReadByteLinear(uint32_t linear) {
  return MemifDebugReadByte(static_cast<uint16_t>(linear & 0xF),
                            static_cast<uint16_t>(linear >> 4));
}

void MemFixture::PokeCpu(uint32_t linear, uint8_t v) {
  MemifWriteByte(static_cast<uint16_t>(linear & 0xF), static_cast<uint16_t>(linear >> 4), v);
}
