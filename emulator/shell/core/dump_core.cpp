/*
 * Turns sixteen-byte rows of a segment into dump text and keeps the view, cursor and selection
 * that mouse, keys and search change. Offsets are cast back to 16 bits after arithmetic, so the
 * segment acts as a ring and range tests compare distances from a start, not raw offsets. A press
 * opens a selection, moves set its inclusive end and the release orders the two; -1 in either end
 * means no complete selection. Typed digits go straight to memory.
 */
#include "core/dump_core.h"

#include <cstdio>
#include <utility>

#include "core/codepage.h"
#include "emulator/texts.h"

std::string Make1Dump(DebugMemory& memory, uint16_t segment, uint16_t offset) {
  uint8_t bytes[16];
  // The whole row is read before formatting because the character column looks one byte ahead. The
  // offset wraps, so a row at 0xFFF8 continues at 0x0000.
  for (int i = 0; i < 16; ++i)
    bytes[i] = memory.ReadByte(segment, static_cast<uint16_t>(offset + i));
  char buf[kDumpLineLength + 1];
  std::snprintf(buf, sizeof buf, " %.4x:%.4x  ", segment, offset);
  std::string line(buf);
  for (uint8_t b : bytes) {
    std::snprintf(buf, sizeof buf, "%.2x ", b);
    line += buf;
  }
  line += ' ';
  for (int i = 0; i < 16; ++i) {
    const uint8_t b = bytes[i];
    // 0x83 0x41 goes out as a pair and ++i consumes the trail byte. At i = 15 a lead byte has no
    // partner on the row and falls through to ".", so the column stays sixteen bytes wide.
    if (codepage::IsLeadByte(b) && i < 15 && codepage::IsTrailByte(bytes[i + 1])) {
      line += static_cast<char>(b);
      line += static_cast<char>(bytes[++i]);
    } else if (b >= 0x20 && b <= 0x7E) {
      line += static_cast<char>(b);
    } else {
      line += '.';
    }
  }
  return line;
}

std::vector<DumpCharCell> DumpCharCells(const std::string& column) {
  std::vector<DumpCharCell> cells;
  for (size_t i = 0; i < column.size(); ++i) {
    const auto b = static_cast<uint8_t>(column[i]);
    // Make1Dump turns a lone lead byte into ".", so in its column a lead byte opens a pair. Both
    // branches push two cells, keeping cell numbers equal to byte positions.
    if (codepage::IsLeadByte(b) && i + 1 < column.size()) {
      std::string text = codepage::DoubleByteToUtf8(b, static_cast<uint8_t>(column[i + 1]));
      // A pair the code page leaves unassigned shows as two dots.
      if (text.empty()) {
        cells.push_back({".", false});
        cells.push_back({".", false});
      } else {
        cells.push_back({std::move(text), true});
        cells.push_back({"", false});
      }
      ++i;
    } else {
      cells.push_back({std::string(1, static_cast<char>(b >= 0x20 && b <= 0x7E ? b : '.')), false});
    }
  }
  return cells;
}

bool IsInArea(uint16_t lineOffset, uint16_t start, uint16_t end) {
  const uint16_t first = start & 0xFFF0;
  const uint16_t last = end | 0x000F;
  // Forward from the first line, the line comes no later than the last.
  return static_cast<uint16_t>(lineOffset - first) <= static_cast<uint16_t>(last - first);
}

bool IsInAreaC(uint16_t offset, uint16_t start, uint16_t end) {
  return static_cast<uint16_t>(offset - start) <= static_cast<uint16_t>(end - start);
}

namespace {

// The selection with its end reached from the start going forward by less
// than 0x8000 bytes.
std::pair<uint16_t, uint16_t> Normalised(int32_t s, int32_t e) {
  auto start = static_cast<uint16_t>(s), end = static_cast<uint16_t>(e);
  // A backward drag from 0010 to FFF0 has distance 0xFFE0 and is swapped to FFF0..0010. LineMarks
  // and CursorInSelection need this during the drag, before Release has ordered the ends.
  if (static_cast<uint16_t>(end - start) >= 0x8000) std::swap(start, end);
  return {start, end};
}

}  // namespace

void DumpModel::ViewDumpAt(uint16_t segment, uint16_t offset) {
  TopOffset = offset & 0xFFF0;
  DumpSegment = segment;
  EditOffset = offset;
}

void DumpModel::OptimizeView(uint16_t offset, uint16_t length) {
  TopOffset = offset & 0xFFF0;
  EditOffset = offset;
  SelStart = offset;
  // The end is inclusive, so `length` must be at least 1: offset 0x1234 with length 3 ends at
  // 0x1236.
  SelEnd = static_cast<uint16_t>(offset + length - 1);
}

int DumpModel::GetDumpRequestLine(uint16_t offset) const {
  return static_cast<uint16_t>(offset - TopOffset) / 16;
}

std::string DumpModel::LineText(int line) {
  std::string text = Make1Dump(memory_, DumpSegment, static_cast<uint16_t>(TopOffset + 16 * line));
  return HScroll < static_cast<int>(text.size()) ? text.substr(HScroll) : std::string();
}

bool DumpModel::CursorInSelection() const {
  if (SelStart < 0 || SelEnd < 0) return false;
  auto [start, end] = Normalised(SelStart, SelEnd);
  return IsInAreaC(EditOffset, start, end);
}

std::array<uint8_t, 255> DumpModel::LineMarks(int line) const {
  std::array<uint8_t, 255> marks{};
  if (SelStart < 0 || SelEnd < 0) return marks;
  auto [start, end] = Normalised(SelStart, SelEnd);
  const auto lineOffset = static_cast<uint16_t>(TopOffset + 16 * line);
  if (!IsInArea(lineOffset, start, end)) return marks;
  const uint16_t lineStart = lineOffset & 0xFFF0;
  int from = 0, to = 15;
  if (lineStart == (start & 0xFFF0)) from = start & 15;
  if (lineStart == (end & 0xFFF0)) to = end & 15;
  if (to < from) return marks;
  const int k = to - from + 1;
  // Bytes 2 to 3 without scrolling give first = 18 and k = 2, so columns 18 to 22 are marked: both
  // digit pairs and the blank between, not the one after. Columns scrolled off to the left are
  // negative and skipped.
  const int first = kDumpByteColumn + 3 * from - HScroll;
  for (int c = first; c <= first + 3 * k - 2; ++c)
    if (c >= 0 && c < static_cast<int>(marks.size())) marks[c] = 1;
  return marks;
}

int DumpModel::GetDumpAtPos(int x, int y, int w, int lineHeight, bool& inHex) const {
  inHex = false;
  if (y <= 1 || y >= lineHeight * PageLines + 1 || w <= 0 || lineHeight <= 0) return -1;
  x += HScroll * w;
  const int c = 12 * w + 4;
  int index;
  if (x > c && x < 60 * w + 4) {
    inHex = true;
    // Adding half a character starts a byte just left of its digits: with w = 8, c is 100 and x =
    // 120 gives 24 / 24 = 1, although column 15 begins at 15 * 8 + 4 = 124.
    index = (x - c + w / 2) / (3 * w);
  } else if (x >= 60 * w + 4 && x < 63 * w + 4) {
    index = 16;
  } else {
    return -1;
  }
  return static_cast<uint16_t>(index + (y / lineHeight) * 16);
}

void DumpModel::LeftDown(int pos, bool inHex) {
  NewByte = true;
  if (pos >= 0 && inHex) EditOffset = static_cast<uint16_t>(TopOffset + pos);
  if (pos < 0) {
    SelStart = -1;
  } else {
    SelStart = static_cast<uint16_t>(TopOffset + pos);
    Dragging = true;
  }
  // The selection stays open until MouseMove supplies an end, so a plain click selects nothing.
  SelEnd = -1;
}

void DumpModel::MouseMove(int pos) {
  if (!Dragging || (SelStart < 0 && SelEnd < 0) || pos < 0) return;
  const int32_t end = static_cast<uint16_t>(TopOffset + pos);
  // Movement on the pressed byte is ignored until the drag has had an end; after that, returning
  // to the start selects that single byte.
  if (SelEnd < 0 && end == SelStart) return;
  SelEnd = end;
}

void DumpModel::Release() {
  Dragging = false;
  if (SelStart < 0 || SelEnd < 0) {
    SelStart = SelEnd = -1;
    return;
  }
  if (static_cast<uint16_t>(SelEnd - SelStart) > 0x8000) std::swap(SelStart, SelEnd);
}

void DumpModel::Key(DumpKey key) {
  NewByte = true;
  const int line = GetDumpEditingLine();
  switch (key) {
    case DumpKey::kPageUp:
      TopOffset = static_cast<uint16_t>(TopOffset - PageLines * 16);
      EditOffset = static_cast<uint16_t>(EditOffset - PageLines * 16);
      break;
    case DumpKey::kPageDown:
      TopOffset = static_cast<uint16_t>(TopOffset + PageLines * 16);
      EditOffset = static_cast<uint16_t>(EditOffset + PageLines * 16);
      break;
    case DumpKey::kCtrlLeft: HScroll = HScroll >= 5 ? HScroll - 5 : 0; break;
    case DumpKey::kCtrlRight:
      if (HScroll < kDumpMaxHScroll) HScroll += 5;
      break;
    case DumpKey::kLeft:
      // From the top line's first byte the view moves back a line.
      if (line == 0 && (EditOffset & 15) == 0) TopOffset = static_cast<uint16_t>(TopOffset - 16);
      EditOffset = static_cast<uint16_t>(EditOffset - 1);
      break;
    case DumpKey::kRight:
      if (line == PageLines - 1 && (EditOffset & 15) == 15)
        TopOffset = static_cast<uint16_t>(TopOffset + 16);
      EditOffset = static_cast<uint16_t>(EditOffset + 1);
      break;
    case DumpKey::kUp:
      if (line == 0) TopOffset = static_cast<uint16_t>(TopOffset - 16);
      EditOffset = static_cast<uint16_t>(EditOffset - 16);
      break;
    case DumpKey::kDown:
      if (line == PageLines - 1) TopOffset = static_cast<uint16_t>(TopOffset + 16);
      EditOffset = static_cast<uint16_t>(EditOffset + 16);
      break;
  }
}

void DumpModel::TypeDigit(int digit) {
  uint8_t b = memory_.ReadByte(DumpSegment, EditOffset);
  if (NewByte) {
    // The first digit fills the low half and the second shifts it up: typing 1 then 2 over AB
    // writes A1, then 12. `digit` must be 0 to 15, or it would spill into the high half.
    b = static_cast<uint8_t>((b & 0xF0) | digit);
    memory_.WriteByte(DumpSegment, EditOffset, b);
    NewByte = false;
  } else {
    b = static_cast<uint8_t>((b << 4) | digit);
    memory_.WriteByte(DumpSegment, EditOffset, b);
    Key(DumpKey::kRight);  // sets NewByte again
  }
}

namespace {

uint8_t Upper(uint8_t b) {
  return b >= 'a' && b <= 'z' ? static_cast<uint8_t>(b - 32) : b;
}

}  // namespace

int DumpModel::SearchWords(const std::vector<uint8_t>& pattern, bool exact, bool forward,
                           uint16_t start) {
  if (pattern.empty()) return -1;
  // `stop` itself is not tested: forward from 0x0011 it is 0x0010, so 0x0011 to 0xFFFF and then
  // 0x0000 to 0x000F are tried. `at` must stay 16 bits wide to wrap and meet it.
  const uint16_t stop =
      forward ? static_cast<uint16_t>(start - 1) : static_cast<uint16_t>(start + 1);
  for (uint16_t at = start; at != stop; at = forward ? at + 1 : at - 1) {
    const auto byteAt = [&](size_t i) {
      return memory_.ReadByte(DumpSegment, static_cast<uint16_t>(at + i));
    };
    bool hit = true;
    if (exact) {
      for (size_t i = 0; hit && i < pattern.size(); ++i) hit = byteAt(i) == pattern[i];
    } else {
      if (Upper(byteAt(0)) != Upper(pattern[0])) continue;
      for (size_t i = 0; hit && i < pattern.size(); ++i)
        hit = Upper(byteAt(i)) == Upper(pattern[i]);
    }
    if (hit) return at;
  }
  return -1;
}

std::string DumpModel::Find(const std::vector<uint8_t>& pattern, bool valid, bool exact,
                            bool forward) {
  if (!valid) return kIllegalSearchWordText;
  // Starting one past the cursor lets a repeated forward search leave the hit it stands on.
  const int at = SearchWords(pattern, exact, forward, static_cast<uint16_t>(EditOffset + 1));
  if (at < 0) {
    SelStart = SelEnd = -1;
    return corvium::text::kNoMatchWords;
  }
  OptimizeView(static_cast<uint16_t>(at), static_cast<uint16_t>(pattern.size()));
  return "";
}

int EmsFrameNumber(uint32_t page) {
  // Pages 32 to 40 map to 0 to 8; above that the low two bits cycle through 8 to 11, so page 49
  // (linear 0xC4000) gives 1 | 8 = 9.
  return page <= 40 ? static_cast<int>(page) - 32 : static_cast<int>((page & 3) | 8);
}

MemStatTexts ComposeMemStat(const MemStatQuery& q) {
  MemStatTexts t;
  char buf[64];
  std::snprintf(buf, sizeof buf, "= %.4x:%.4x", q.segment, q.offset);
  t.LA = buf;
  std::snprintf(buf, sizeof buf, "= $%.8x", q.physical);
  t.PA = buf;
  std::snprintf(buf, sizeof buf, "%.8x", q.chipOffset);
  t.CSOFS = buf;
  t.BANKSTAT = t.EMSSTAT = "-------";
  if (q.chipSelect < 0 && q.chipOffset == 0x10000000) {
    t.CS = "----";
    t.CSOFS = "--------";
    return t;
  }
  if (q.chipSelect < 0)
    t.CS = "INSIDE";
  else if (q.chipSelect == 12)
    t.CS = "CSF";
  else
    t.CS = "CS" + std::to_string(q.chipSelect);
  const uint32_t linear = uint32_t{q.segment} * 16 + q.offset;
  // An EMS mapping takes precedence over the bank. Banks are 128 KB each: A000:1234 is 0xA1234,
  // bank 5. Unmapped addresses from 0xE0000 on keep the dashes in both texts.
  if (q.emsMapped) {
    std::snprintf(buf, sizeof buf, "FRAME %d (%.4x)", EmsFrameNumber(linear >> 14), q.pageRegister);
    t.EMSSTAT = buf;
  } else if ((linear >> 17) < 7) {
    std::snprintf(buf, sizeof buf, "BANK %d (%.2x:%.2x)", static_cast<int>(linear >> 17),
                  q.pageRegister >> 8, q.pageRegister & 0xFF);
    t.BANKSTAT = buf;
  }
  return t;
}
