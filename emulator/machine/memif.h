// The only door to emulated memory for everything outside the memory manager:
// the instruction handlers, the interrupt entry, the port model, the views and
// the debugger. Plain functions resolved at link time: the memory manager
// provides them in the emulator, a flat 1 MB test memory in the core's tests.
//
// CPU forms behave as the processor's bus cycles (ROM write-protected, flash
// command sequences and status reads, routed and plug-in pages see the access).
// Debugger forms read and patch the stored bytes without side effects.
// Data accesses take the offset before the segment; the two address functions
// take the segment first.
#pragma once
#include <cstdint>

uint8_t MemifReadByte(uint16_t offset, uint16_t segment);
uint16_t MemifReadWord(uint16_t offset, uint16_t segment);
void MemifWriteByte(uint16_t offset, uint16_t segment, uint8_t value);
void MemifWriteWord(uint16_t offset, uint16_t segment, uint16_t value);

uint8_t MemifDebugReadByte(uint16_t offset, uint16_t segment);
uint16_t MemifDebugReadWord(uint16_t offset, uint16_t segment);
void MemifDebugWriteByte(uint16_t offset, uint16_t segment, uint8_t value);

// At least 10 instruction bytes at segment:offset. The bytes may be a scratch
// copy that the next call rewrites: use them before fetching again.
const uint8_t* MemifCodePointer(uint16_t segment, uint16_t offset);
// Physical address through the bank and EMS windows; 0 when the page is unmapped.
uint32_t MemifPhysicalAddress(uint16_t segment, uint16_t offset);
// Counts the changes of the memory map (what MemifPhysicalAddress answers):
// a reader that keeps translations compares it to know they still hold.
extern uint32_t MemifMapChanges;

bool MemifShutdown();
void MemifReset();

// Memory-control ports: true when the memory manager handled the write, or
// answered the read.
bool MemifPortWrite(uint16_t port, uint8_t value);
bool MemifPortRead(uint16_t port, uint8_t* value);

// Returns both banks of every flash chip to read array: the flash model
// provides it, the port model's flash-complete pulse drives it.
void FlashResetAll();
