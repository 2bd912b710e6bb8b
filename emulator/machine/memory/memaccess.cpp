// The access paths of the memory manager and the Memif functions over them.
// Every access first looks at the page's shortcut (FastPage): an image page
// whose bytes can be read or stored directly is served with one table
// lookup; everything else (flash status reads, read-only pages, chip
// procedures, the plug-in's memory ports, words split at a page or segment
// end, unmapped pages, a shut-down manager) takes the full path.
#include <cstring>

#include "flash29.h"
#include "memif.h"
#include "memmgr_internal.h"

using namespace memmgr;

namespace {

inline uint32_t Linear(uint16_t segment, uint16_t offset) {
  return (static_cast<uint32_t>(segment) * 16 + offset) & 0xFFFFF;
}

inline void NoteVramStore(uint32_t at, uint8_t value) {
  if (at >= Manager.Vram.Lo && at <= Manager.Vram.Hi) WatchVramWrite(at, value);
}

// The descriptor that serves page p (its owner's for an alias); a refused
// access (manager shut down) gives null, an unmapped page is fatal.
const PageDescriptor* Serving(int p) {
  if (!Manager.HostMemory) return nullptr;
  const PageDescriptor& d = Manager.Pages[p];
  if (d.Alias == kAliasUnmapped) FatalUnmapped();
  return d.Alias == kAliasLone ? &d : &Manager.Pages[d.Alias];
}

inline int32_t ImageCs(const PageDescriptor& d) {
  return d.Chip <= -10 ? -10 - d.Chip : -1;
}

[[gnu::noinline]] uint32_t SlowRead(uint32_t lin, int kind, int width) {
  int p = static_cast<int>(lin >> 14);
  uint32_t po = lin & (kPageSize - 1);
  const PageDescriptor* d = Serving(p);
  if (!d) return width ? 0xFFFF : 0xFF;
  if (d->Chip < 0) {
    const uint8_t* host = Manager.HostMemory + HostOffsetOf(p) + po;
    uint32_t v = width ? static_cast<uint32_t>(host[0] | host[1] << 8) : host[0];
    int32_t cs = ImageCs(*d);
    if (kind == kAccessCpu && cs >= 0) {
      const ChipAccess& a = Manager.Access[cs];
      if (a.StatusFlag && *a.StatusFlag && a.Proc)
        v = static_cast<uint32_t>(
            a.Proc(a.Handle, static_cast<uint32_t>(d->ChipOffset) + po, -1, width));
    }
    return v;
  }
  uint32_t o = static_cast<uint32_t>(d->ProcOffsetBase) + po;
  if (!d->CpuProc) {
    if (!Manager.Callbacks.getMemPort) return width ? 0xFFFF : 0xFF;
    return Manager.Callbacks.getMemPort(static_cast<uint8_t>(d->Chip), o, width);
  }
  FlashAccessProcFn proc = kind == kAccessCpu ? d->CpuProc : d->DebugProc;
  if (!proc) return width ? 0xFFFF : 0xFF;
  return static_cast<uint32_t>(proc(d->Handle, o, -1, width));
}

[[gnu::noinline]] void SlowWrite(uint32_t lin, uint16_t value, int kind, int width) {
  int p = static_cast<int>(lin >> 14);
  uint32_t po = lin & (kPageSize - 1);
  const PageDescriptor* d = Serving(p);
  if (!d) return;
  if (d->Chip < 0) {
    // Resolve the access procedure before the store: a store into the VRAM
    // window calls out to the plug-in.
    int32_t cs = ImageCs(*d);
    FlashAccessProcFn proc = (kind == kAccessCpu && cs >= 0) ? Manager.Access[cs].Proc : nullptr;
    int32_t handle = cs >= 0 ? Manager.Access[cs].Handle : -1;
    uint32_t chipOffset = static_cast<uint32_t>(d->ChipOffset) + po;
    if (!(d->ReadOnly && kind == kAccessCpu)) {
      uint32_t at = HostOffsetOf(p) + po;
      Manager.HostMemory[at] = static_cast<uint8_t>(value);
      if (width) Manager.HostMemory[at + 1] = static_cast<uint8_t>(value >> 8);
      NoteVramStore(at, static_cast<uint8_t>(value));
      if (width && Manager.HostMemory) NoteVramStore(at + 1, static_cast<uint8_t>(value >> 8));
    }
    if (proc) proc(handle, chipOffset, width ? value : value & 0xFF, width);
    return;
  }
  uint32_t o = static_cast<uint32_t>(d->ProcOffsetBase) + po;
  uint32_t v = width ? value : value & 0xFF;
  if (!d->CpuProc) {
    if (Manager.Callbacks.setMemPort)
      Manager.Callbacks.setMemPort(static_cast<uint8_t>(d->Chip), o, v, width);
    return;
  }
  FlashAccessProcFn proc = kind == kAccessCpu ? d->CpuProc : d->DebugProc;
  if (proc) proc(d->Handle, o, static_cast<int32_t>(v), width);
}

// A word is split into two byte accesses when its bytes are not neighbours
// in one image page: at the last byte of a page, and at offset 0xFFFF, where
// the high byte wraps to offset 0 of the same segment.
inline bool SplitWord(const PageDescriptor* d, uint32_t lin, uint16_t offset) {
  return offset == 0xFFFF || ((lin & (kPageSize - 1)) == kPageSize - 1 && d->Chip < 0);
}

inline uint8_t ReadByte(uint16_t segment, uint16_t offset, int kind) {
  uint32_t lin = Linear(segment, offset);
  const FastPage& f = Manager.Fast[lin >> 14];
  if (f.Read && (kind != kAccessCpu || !*f.Status)) return f.Read[lin & (kPageSize - 1)];
  return static_cast<uint8_t>(SlowRead(lin, kind, 0));
}

[[gnu::noinline]] uint16_t SlowReadWord(uint16_t segment, uint16_t offset, int kind);

inline uint16_t ReadWord(uint16_t segment, uint16_t offset, int kind) {
  uint32_t lin = Linear(segment, offset);
  uint32_t po = lin & (kPageSize - 1);
  const FastPage& f = Manager.Fast[lin >> 14];
  if (f.Read && (kind != kAccessCpu || !*f.Status) && po != kPageSize - 1 && offset != 0xFFFF)
    return static_cast<uint16_t>(f.Read[po] | f.Read[po + 1] << 8);
  return SlowReadWord(segment, offset, kind);
}

uint16_t SlowReadWord(uint16_t segment, uint16_t offset, int kind) {
  uint32_t lin = Linear(segment, offset);
  const PageDescriptor* d = Serving(static_cast<int>(lin >> 14));
  if (!d) return 0xFFFF;
  if (SplitWord(d, lin, offset)) {
    uint8_t lo = ReadByte(segment, offset, kind);
    uint8_t hi = ReadByte(segment, static_cast<uint16_t>(offset + 1), kind);
    return static_cast<uint16_t>(lo | hi << 8);
  }
  return static_cast<uint16_t>(SlowRead(lin, kind, 1));
}

inline void WriteByte(uint16_t segment, uint16_t offset, uint8_t value, int kind) {
  uint32_t lin = Linear(segment, offset);
  const FastPage& f = Manager.Fast[lin >> 14];
  if (f.Write && kind == kAccessCpu) {
    uint32_t po = lin & (kPageSize - 1);
    f.Write[po] = value;
    NoteVramStore(f.ImageOffset + po, value);
    return;
  }
  SlowWrite(lin, value, kind, 0);
}

[[gnu::noinline]] void SlowWriteWord(uint16_t segment, uint16_t offset, uint16_t value, int kind);

inline void WriteWord(uint16_t segment, uint16_t offset, uint16_t value, int kind) {
  uint32_t lin = Linear(segment, offset);
  uint32_t po = lin & (kPageSize - 1);
  const FastPage& f = Manager.Fast[lin >> 14];
  if (f.Write && kind == kAccessCpu && po != kPageSize - 1 && offset != 0xFFFF) {
    f.Write[po] = static_cast<uint8_t>(value);
    f.Write[po + 1] = static_cast<uint8_t>(value >> 8);
    uint32_t at = f.ImageOffset + po;
    if (at + 1 >= Manager.Vram.Lo && at <= Manager.Vram.Hi) {
      WatchVramWrite(at, static_cast<uint8_t>(value));
      WatchVramWrite(at + 1, static_cast<uint8_t>(value >> 8));
    }
    return;
  }
  SlowWriteWord(segment, offset, value, kind);
}

void SlowWriteWord(uint16_t segment, uint16_t offset, uint16_t value, int kind) {
  uint32_t lin = Linear(segment, offset);
  const PageDescriptor* d = Serving(static_cast<int>(lin >> 14));
  if (!d) return;
  if (SplitWord(d, lin, offset)) {
    WriteByte(segment, offset, static_cast<uint8_t>(value), kind);
    WriteByte(segment, static_cast<uint16_t>(offset + 1), static_cast<uint8_t>(value >> 8), kind);
    return;
  }
  SlowWrite(lin, value, kind, 1);
}

// Instruction bytes that cannot be handed out in place: near the end of an
// image page or of the segment, or in a page served by a chip procedure or
// the plug-in. Image bytes are read as the processor would read them; the
// bytes of other pages through their debugger path, so that fetching does
// not advance a flash chip's status sequence or touch a device.
[[gnu::noinline]] const uint8_t* ScratchCode(uint16_t segment, uint16_t offset) {
  uint8_t* out = Manager.CodeScratch;
  for (int i = 0; i < 10; ++i) {
    uint16_t o = static_cast<uint16_t>(offset + i);
    uint32_t lin = Linear(segment, o);
    const PageDescriptor* d = Serving(static_cast<int>(lin >> 14));
    if (!d) {
      std::memset(out + i, 0xFF, 10 - i);
      break;
    }
    out[i] = ReadByte(segment, o, d->Chip < 0 ? kAccessCpu : kAccessDebug);
  }
  return out;
}

inline const uint8_t* CodePointer(uint16_t segment, uint16_t offset) {
  uint32_t lin = Linear(segment, offset);
  uint32_t po = lin & (kPageSize - 1);
  const FastPage& f = Manager.Fast[lin >> 14];
  if (f.Read && po < kPageSize - 10 && offset <= 0xFFF6) return f.Read + po;
  return ScratchCode(segment, offset);
}

}  // namespace

int MemReadByte(uint16_t segment, uint16_t offset, uint8_t* value, int kind) {
  uint8_t v = ReadByte(segment, offset, kind);
  if (value) *value = v;
  return 1;
}

int MemReadWord(uint16_t segment, uint16_t offset, uint16_t* value, int kind) {
  uint16_t v = ReadWord(segment, offset, kind);
  if (value) *value = v;
  return 1;
}

int MemWriteByte(uint16_t segment, uint16_t offset, uint8_t value, int kind) {
  WriteByte(segment, offset, value, kind);
  return 1;
}

int MemWriteWord(uint16_t segment, uint16_t offset, uint16_t value, int kind) {
  WriteWord(segment, offset, value, kind);
  return 1;
}

const uint8_t* MemCodePointer(uint16_t segment, uint16_t offset) {
  return CodePointer(segment, offset);
}

uint32_t MemPhysicalAddress(uint16_t segment, uint16_t offset) {
  uint32_t lin = Linear(segment, offset);
  const PageDescriptor& d = Manager.Pages[lin >> 14];
  if (d.Alias == kAliasUnmapped) return 0;
  const PageDescriptor& o = d.Alias == kAliasLone ? d : Manager.Pages[d.Alias];
  return o.PhysBase + (lin & (kPageSize - 1));
}

// ---------------------------------------------------------------------------
// Memif: the door to emulated memory for everything outside the manager.

uint8_t MemifReadByte(uint16_t offset, uint16_t segment) {
  return ReadByte(segment, offset, kAccessCpu);
}
uint16_t MemifReadWord(uint16_t offset, uint16_t segment) {
  return ReadWord(segment, offset, kAccessCpu);
}
void MemifWriteByte(uint16_t offset, uint16_t segment, uint8_t value) {
  WriteByte(segment, offset, value, kAccessCpu);
}
void MemifWriteWord(uint16_t offset, uint16_t segment, uint16_t value) {
  WriteWord(segment, offset, value, kAccessCpu);
}
uint8_t MemifDebugReadByte(uint16_t offset, uint16_t segment) {
  return ReadByte(segment, offset, kAccessDebug);
}
uint16_t MemifDebugReadWord(uint16_t offset, uint16_t segment) {
  return ReadWord(segment, offset, kAccessDebug);
}
void MemifDebugWriteByte(uint16_t offset, uint16_t segment, uint8_t value) {
  WriteByte(segment, offset, value, kAccessDebug);
}
const uint8_t* MemifCodePointer(uint16_t segment, uint16_t offset) {
  return CodePointer(segment, offset);
}
uint32_t MemifPhysicalAddress(uint16_t segment, uint16_t offset) {
  return MemPhysicalAddress(segment, offset);
}
// Bumped wherever the page descriptors change, which always ends in the
// rebuild of the fast page table.
uint32_t MemifMapChanges = 0;
bool MemifShutdown() {
  return MemShutdown() != 0;
}
void MemifReset() {
  // The hardware configuration's memory reset: every flash chip's command
  // state machine back to read array.
  FlashResetAll();
  MemReset();
}
bool MemifPortWrite(uint16_t port, uint8_t value) {
  return MemPortWrite(port, value);
}
bool MemifPortRead(uint16_t port, uint8_t* value) {
  return MemPortRead(port, value);
}
