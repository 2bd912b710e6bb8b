// The memory dump window's model: 16 bytes a line of one 64 KB segment, the
// cursor with nibble editing, the circular selection and its marks, the
// mouse mapping, the keys, the search, and the texts of the memory status
// form. The window (dumpview.h) only paints what this gives and forwards
// the input.
#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/debug_memory.h"

// Text columns of a line: 0-11 the address, 12-59 the bytes (byte k at
// 12 + 3k), 60 a blank, 61-76 the characters.
inline constexpr int kDumpByteColumn = 12;
inline constexpr int kDumpCharColumn = 61;
inline constexpr int kDumpLineLength = 77;
inline constexpr int kDumpMaxLines = 255;
inline constexpr int kDumpMaxHScroll = 60;

// " ssss:oooo  " then "xx " for each of the 16 bytes from `offset` on (the
// offset wraps at 16 bits), a blank, then the character column: 0x20-0x7E as
// themselves, a double-byte pair (a lead byte followed by a trail byte on the
// same line) as its two bytes, everything else as ".". The column keeps the
// code page's bytes; DumpCharCells turns it into what is drawn.
std::string Make1Dump(DebugMemory& memory, uint16_t segment, uint16_t offset);

// The character column as drawn: one cell per byte position, a double-byte
// character spanning two (`wide`, and the next cell empty).
struct DumpCharCell {
  std::string text;  // UTF-8; "" for the second half of a wide cell
  bool wide = false;
};
std::vector<DumpCharCell> DumpCharCells(const std::string& charColumn);

// A line (offset L, a multiple of 16) lies in the selection Start..End when
// it falls between Start's line and End's line, going forward from Start
// (circular in 64 KB).
bool IsInArea(uint16_t lineOffset, uint16_t start, uint16_t end);
// The byte lies in the selection.
bool IsInAreaC(uint16_t offset, uint16_t start, uint16_t end);

enum class DumpKey { kPageUp, kPageDown, kCtrlLeft, kCtrlRight, kLeft, kRight, kUp, kDown };

// The search dialog as the dump window uses it: the dialog runs the find
// routine each time the user asks for the next hit.
class DumpSearchDialog {
 public:
  virtual ~DumpSearchDialog() = default;
  virtual void EnableHexaCode(bool enabled) = 0;
  virtual void Execute(const std::function<void()>& find) = 0;
  // The pattern (at most `capacity` bytes); false for an invalid entry.
  virtual bool GetSearchWords(std::vector<uint8_t>& pattern, size_t capacity, bool& exact) = 0;
  virtual bool SearchDown() const = 0;
};

class DumpModel {
 public:
  explicit DumpModel(DebugMemory& memory) : memory_(memory) {}

  uint16_t DumpSegment = 0;
  uint16_t TopOffset = 0;
  uint16_t EditOffset = 0;
  int32_t SelStart = -1;
  int32_t SelEnd = -1;
  bool Dragging = false;
  bool NewByte = true;
  int HScroll = 0;
  int PageLines = 50;

  DebugMemory& Memory() { return memory_; }

  void ViewDumpAt(uint16_t segment, uint16_t offset);
  // The hit of a search: the view from its line, the cursor and the
  // selection on the bytes found.
  void OptimizeView(uint16_t offset, uint16_t length);
  // Screen line of the cursor / of an offset, counted modulo 64 KB (may be
  // beyond the page).
  int GetDumpEditingLine() const { return GetDumpRequestLine(EditOffset); }
  int GetDumpRequestLine(uint16_t offset) const;
  // Line i of the page as shown: Make1Dump from column HScroll on.
  std::string LineText(int line);
  // The selection attribute of each shown column of a line (1: selected).
  std::array<uint8_t, 255> LineMarks(int line) const;
  // Text column of the cursor's two digits on its line, negative when
  // scrolled out of view.
  int CursorColumn() const { return kDumpByteColumn + 3 * (EditOffset & 15) - HScroll; }
  bool CursorInSelection() const;

  // The byte under a point (pixels; `charWidth` the width of "A"), relative
  // to TopOffset, or -1; `inHex` tells whether it lies on the byte columns.
  int GetDumpAtPos(int x, int y, int charWidth, int lineHeight, bool& inHex) const;
  void LeftDown(int pos, bool inHex);
  void MouseMove(int pos);
  void Release();

  // The navigation keys; each also ends a half-typed byte.
  void Key(DumpKey key);
  // A hexadecimal digit typed over the cursor byte.
  void TypeDigit(int digit);

  // Searches DumpSegment from `start` on (wrapping), one full turn: the
  // offset of the first hit or -1. Without `exact` the bytes are compared
  // upper-cased.
  int SearchWords(const std::vector<uint8_t>& pattern, bool exact, bool forward, uint16_t start);
  // The find routine: "" on a hit (shown with OptimizeView), else the error
  // text; a miss also clears the selection.
  std::string Find(const std::vector<uint8_t>& pattern, bool valid, bool exact, bool forward);

 private:
  DebugMemory& memory_;
};

// What the memory status form shows for DumpSegment:EditOffset.
struct MemStatTexts {
  std::string LA, PA, CS, CSOFS, BANKSTAT, EMSSTAT;
};
struct MemStatQuery {
  uint16_t segment = 0, offset = 0;
  uint32_t physical = 0;   // MemifPhysicalAddress
  int32_t chipSelect = 0;  // PhysicalToChipSelect
  uint32_t chipOffset = 0;
  uint16_t pageRegister = 0;  // GetPageRegisterValue
  int32_t emsMapped = 0;
};
MemStatTexts ComposeMemStat(const MemStatQuery& q);
// The EMS frame number of a 16 KB page number (linear >> 14) in a frame.
int EmsFrameNumber(uint32_t page);

inline constexpr const char* kIllegalSearchWordText = "Illegal Search Word!";
inline constexpr size_t kSearchCapacity = 512;
