#include "core/dump_core.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <sstream>
#include <string>

#include "core/codepage.h"
#include "flat_debug_memory.h"

namespace {

void Put(FlatDebugMemory& m, uint16_t seg, uint16_t off, std::initializer_list<uint8_t> bytes) {
  for (uint8_t b : bytes) m.At(seg, off++) = b;
}

TEST(DumpLine, LayoutAndCharacterColumn) {
  struct Case {
    uint16_t offset;
    std::vector<uint8_t> bytes;  // from offset on
    std::string chars;           // the character column's bytes
  };
  const Case cases[] = {
      {0x0100, {'A', 'b', ' ', '~', 0x7F, 0x1F, 0x00, 0xFF}, "Ab ~............"},
      // A pair shows as its two bytes; a lead byte before a non-trail byte
      // and a lead in the last position show as ".".
      {0x0200, {0x82, 0xA0, 0x82, 0x20, 0x41}, "\x82\xA0. A..........."},
      {0x0300, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x82}, "................"},
      // A pair may start on an odd position and end the line.
      {0x0400, {0x41, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x88, 0x9F}, "A.............\x88\x9F"},
      // Offsets wrap at 16 bits within the segment.
      {0xFFF8, {'1', '2', '3', '4', '5', '6', '7', '8', '9'}, "123456789......."},
  };
  for (const auto& c : cases) {
    FlatDebugMemory m;
    uint16_t off = c.offset;
    for (uint8_t b : c.bytes) m.At(0x2000, off++) = b;
    const std::string line = Make1Dump(m, 0x2000, c.offset);
    ASSERT_EQ(line.size(), static_cast<size_t>(kDumpLineLength));
    char head[16];
    std::snprintf(head, sizeof head, " 2000:%.4x  ", c.offset);
    EXPECT_EQ(line.substr(0, 12), head);
    for (size_t k = 0; k < 16; ++k) {
      char hex[4];
      std::snprintf(hex, sizeof hex, "%.2x ", k < c.bytes.size() ? c.bytes[k] : 0);
      EXPECT_EQ(line.substr(kDumpByteColumn + 3 * k, 3), hex) << k;
    }
    EXPECT_EQ(line[60], ' ');
    EXPECT_EQ(line.substr(kDumpCharColumn), c.chars);
  }
  FlatDebugMemory m;
  Put(m, 0x2000, 0xFFF8, {'1'});
  m.At(0x2000, 0) = '9';  // wrapped, not 0x30000
  EXPECT_EQ(Make1Dump(m, 0x2000, 0xFFF8).substr(kDumpCharColumn, 9), "1.......9");
}

// python3's cp932 codec judges every lead and trail pair: one character in
// two cells, or two dots where the code page assigns none.
TEST(DumpLine, DoubleByteCellsAgreeWithPythonCp932) {
  FILE* p = popen(
      "python3 -c \""
      "import sys\n"
      "for l in list(range(0x81,0xA0))+list(range(0xE0,0xFD)):\n"
      " for t in list(range(0x40,0x7F))+list(range(0x80,0xFD)):\n"
      "  try: u=bytes([l,t]).decode('cp932').encode('utf-8').hex()\n"
      "  except UnicodeDecodeError: u='-'\n"
      "  sys.stdout.write('%02x%02x %s\\n'%(l,t,u))\n"
      "\"",
      "r");
  ASSERT_NE(p, nullptr);
  std::string out;
  char buf[65536];
  while (size_t n = fread(buf, 1, sizeof buf, p)) out.append(buf, n);
  ASSERT_EQ(pclose(p), 0);
  std::istringstream lines(out);
  std::string pair, utf8hex;
  int count = 0, assigned = 0, mismatches = 0;
  while (lines >> pair >> utf8hex) {
    const auto lead = static_cast<uint8_t>(std::stoi(pair.substr(0, 2), nullptr, 16));
    const auto trail = static_cast<uint8_t>(std::stoi(pair.substr(2), nullptr, 16));
    ASSERT_TRUE(codepage::IsLeadByte(lead) && codepage::IsTrailByte(trail)) << pair;
    std::string want;
    if (utf8hex != "-")
      for (size_t i = 0; i < utf8hex.size(); i += 2)
        want += static_cast<char>(std::stoi(utf8hex.substr(i, 2), nullptr, 16));
    const std::string column{static_cast<char>(lead), static_cast<char>(trail)};
    const auto cells = DumpCharCells(column);
    ASSERT_EQ(cells.size(), 2u);
    const bool ok = want.empty()
                        ? (cells[0].text == "." && cells[1].text == "." && !cells[0].wide)
                        : (cells[0].text == want && cells[0].wide && cells[1].text.empty());
    if (!ok && ++mismatches < 10) ADD_FAILURE() << pair << " python " << utf8hex;
    ++count;
    assigned += !want.empty();
  }
  EXPECT_EQ(count, 60 * 188);
  EXPECT_GT(assigned, 7000);
  EXPECT_EQ(mismatches, 0);
  // Bytes outside the lead table are single cells.
  for (int b : {0x80, 0xA0, 0xDF, 0xFD, 0xFF}) {
    const std::string column{static_cast<char>(b), 'A'};
    EXPECT_EQ(DumpCharCells(column).size(), 2u);
    EXPECT_FALSE(DumpCharCells(column)[0].wide) << b;
  }
}

TEST(DumpModel, NibbleEditingAndCursorKeys) {
  struct Case {
    const char* keys;  // hex digits, '<' '>' '^' 'v' for the arrows
    uint8_t byte;      // the byte at 0010 afterwards
    uint16_t cursor;
  };
  const Case cases[] = {
      {"41", 0x41, 0x0011},  // two digits spell the byte, then the cursor moves on
      {"4>", 0xF4, 0x0011},  // an arrow ends the byte after one digit
      {"4", 0xF4, 0x0010},   {"4v1", 0xF4, 0x0020},
      {"123", 0x12, 0x0011},  // the third digit starts the next byte
      {"a<", 0xFA, 0x000F},
  };
  for (const auto& c : cases) {
    FlatDebugMemory m;
    m.At(0x1000, 0x10) = 0xFF;
    m.At(0x1000, 0x11) = 0xFF;
    DumpModel d(m);
    d.ViewDumpAt(0x1000, 0x10);
    for (const char* k = c.keys; *k; ++k) {
      switch (*k) {
        case '<': d.Key(DumpKey::kLeft); break;
        case '>': d.Key(DumpKey::kRight); break;
        case '^': d.Key(DumpKey::kUp); break;
        case 'v': d.Key(DumpKey::kDown); break;
        default: d.TypeDigit(std::stoi(std::string(1, *k), nullptr, 16));
      }
    }
    EXPECT_EQ(m.At(0x1000, 0x10), c.byte) << c.keys;
    EXPECT_EQ(d.EditOffset, c.cursor) << c.keys;
  }
}

TEST(DumpModel, KeysScrollAtThePageEdges) {
  struct Case {
    uint16_t top, cursor;
    DumpKey key;
    uint16_t wantTop, wantCursor;
  };
  const Case cases[] = {
      // Left from the top line's first byte: the previous line on top, the
      // cursor on its last byte.
      {0x0100, 0x0100, DumpKey::kLeft, 0x00F0, 0x00FF},
      {0x0100, 0x0105, DumpKey::kLeft, 0x0100, 0x0104},
      // Right from the last byte of the last line (4 lines a page).
      {0x0100, 0x013F, DumpKey::kRight, 0x0110, 0x0140},
      {0x0100, 0x012F, DumpKey::kRight, 0x0100, 0x0130},
      {0x0000, 0x0003, DumpKey::kUp, 0xFFF0, 0xFFF3},
      {0x0100, 0x0133, DumpKey::kDown, 0x0110, 0x0143},
      {0x0100, 0x0123, DumpKey::kDown, 0x0100, 0x0133},
      {0x0100, 0x0123, DumpKey::kPageUp, 0x00C0, 0x00E3},
      {0xFFF0, 0xFFF3, DumpKey::kPageDown, 0x0030, 0x0033},
  };
  for (const auto& c : cases) {
    FlatDebugMemory m;
    DumpModel d(m);
    d.PageLines = 4;
    d.TopOffset = c.top;
    d.EditOffset = c.cursor;
    d.NewByte = false;
    d.Key(c.key);
    EXPECT_EQ(d.TopOffset, c.wantTop) << std::hex << c.top << " " << c.cursor;
    EXPECT_EQ(d.EditOffset, c.wantCursor) << std::hex << c.top << " " << c.cursor;
    EXPECT_TRUE(d.NewByte);
  }
  FlatDebugMemory m;
  DumpModel d(m);
  for (int i = 0; i < 14; ++i) d.Key(DumpKey::kCtrlRight);
  EXPECT_EQ(d.HScroll, 60);
  d.Key(DumpKey::kCtrlLeft);
  EXPECT_EQ(d.HScroll, 55);
  EXPECT_EQ(d.LineText(0), Make1Dump(m, 0, 0).substr(55));
  EXPECT_EQ(d.CursorColumn(), 12 - 55);
}

TEST(DumpModel, MouseMapping) {
  // "A" 8 pixels wide, lines 16 high, 10 lines a page.
  const int w = 8, h = 16;
  struct Case {
    int x, y, hscroll;
    int want;
    bool inHex;
  };
  const Case cases[] = {
      {12 * w + 4, 5, 0, -1, false},  // the address columns
      {12 * w + 5, 5, 0, 0, true},    // the first byte's first digit
      {12 * w + 4 + 3 * w - w / 2 - 1, 5, 0, 0, true},
      {12 * w + 4 + 3 * w - w / 2, 5, 0, 1, true},  // half way through the blank: the next byte
      {12 * w + 4 + 45 * w, 5, 0, 15, true},
      {60 * w + 4 - 1, 5, 0, 16, true},  // the last byte's trailing blank rounds up
      {60 * w + 4, 5, 0, 16, false},     // the blank and the first two characters
      {63 * w + 3, 5, 0, 16, false},
      {63 * w + 4, 5, 0, -1, false},           // the rest of the character column
      {12 * w + 5, 1, 0, -1, false},           // above the first line
      {12 * w + 5, 10 * h + 1, 0, -1, false},  // below the page
      {12 * w + 5, 10 * h, 0, 10 * 16, true},  // the line below the last: as specified
      {12 * w + 5, 2 * h + 3, 0, 2 * 16, true},
      {5, 5, 12, 0, true},  // the scrolled text: x + HScroll x w
  };
  FlatDebugMemory m;
  DumpModel d(m);
  d.PageLines = 10;
  for (const auto& c : cases) {
    d.HScroll = c.hscroll;
    bool inHex = true;
    EXPECT_EQ(d.GetDumpAtPos(c.x, c.y, w, h, inHex), c.want) << c.x << "," << c.y;
    EXPECT_EQ(inHex, c.inHex) << c.x << "," << c.y;
  }
}

// The selection's marks of each line as the runs of columns they cover.
std::string MarkRuns(const DumpModel& d, int line) {
  const auto marks = d.LineMarks(line);
  std::string runs;
  for (int c = 0; c < 255; ++c) {
    if (!marks[c] || (c > 0 && marks[c - 1])) continue;
    int e = c;
    while (e + 1 < 255 && marks[e + 1]) ++e;
    runs += (runs.empty() ? "" : " ") + std::to_string(c) + "-" + std::to_string(e);
  }
  return runs;
}

TEST(DumpModel, DragSelectionAndMarks) {
  FlatDebugMemory m;
  DumpModel d(m);
  d.PageLines = 4;
  d.ViewDumpAt(0x3000, 0x0100);
  // From byte 5 back to byte 2: the release swaps the ends.
  d.LeftDown(5, true);
  EXPECT_EQ(d.EditOffset, 0x0105);
  d.MouseMove(5);
  EXPECT_EQ(d.SelEnd, -1);  // still on the start byte
  d.MouseMove(3);
  d.MouseMove(2);
  EXPECT_EQ(d.SelEnd, 0x0102);
  d.Release();
  EXPECT_EQ(d.SelStart, 0x0102);
  EXPECT_EQ(d.SelEnd, 0x0105);
  EXPECT_FALSE(d.Dragging);
  EXPECT_EQ(MarkRuns(d, 0), "18-28");  // columns 12 + 3 x 2 to that + 3 x 4 - 2
  EXPECT_EQ(MarkRuns(d, 1), "");
  EXPECT_TRUE(d.CursorInSelection());

  // Over three lines: the first from its start byte, the middle whole, the
  // last to its end byte; the character column is never marked.
  d.LeftDown(14, true);
  d.MouseMove(16 * 2 + 1);
  d.Release();
  EXPECT_EQ(MarkRuns(d, 0), "54-58");
  EXPECT_EQ(MarkRuns(d, 1), "12-58");
  EXPECT_EQ(MarkRuns(d, 2), "12-16");
  EXPECT_EQ(MarkRuns(d, 3), "");
  d.HScroll = 15;
  EXPECT_EQ(MarkRuns(d, 0), "39-43");
  EXPECT_EQ(MarkRuns(d, 1), "0-43");
  d.HScroll = 0;

  // A click on the character column starts a selection without moving the
  // cursor; a click that maps nowhere clears it; a release without an end
  // leaves none.
  const uint16_t cursor = d.EditOffset;
  d.LeftDown(16, false);
  EXPECT_EQ(d.EditOffset, cursor);
  EXPECT_EQ(d.SelStart, 0x0110);
  d.Release();
  EXPECT_EQ(d.SelStart, -1);
  EXPECT_EQ(MarkRuns(d, 1), "");
  d.LeftDown(-1, false);
  EXPECT_FALSE(d.Dragging);
  d.MouseMove(3);
  EXPECT_EQ(d.SelEnd, -1);

  // Across the top of the segment: FFF8..0007 marks the line at FFF0 from
  // byte 8 and the line at 0000 to byte 7.
  d.TopOffset = 0xFFF0;
  d.SelStart = 0xFFF8;
  d.SelEnd = 0x0007;
  EXPECT_EQ(MarkRuns(d, 0), "36-58");
  EXPECT_EQ(MarkRuns(d, 1), "12-34");
  EXPECT_EQ(MarkRuns(d, 2), "");
  EXPECT_TRUE(IsInArea(0x0000, 0xFFF8, 0x0007));
  EXPECT_FALSE(IsInArea(0x0010, 0xFFF8, 0x0007));
  EXPECT_FALSE(IsInArea(0xFFE0, 0xFFF8, 0x0007));
}

TEST(DumpModel, SearchWrapsOneFullTurn) {
  FlatDebugMemory m;
  DumpModel d(m);
  d.DumpSegment = 0x4000;
  Put(m, 0x4000, 0x0002, {0x41, 0x42});
  Put(m, 0x4000, 0xFFF0, {0x5A, 0x59});
  Put(m, 0x4000, 0x8000, {'h', 'E', 'l', 'L', 'o'});
  struct Case {
    std::vector<uint8_t> pattern;
    bool exact, forward;
    uint16_t cursor;
    int want;
  };
  const std::vector<uint8_t> hello = {'H', 'e', 'L', 'l', 'O'};
  const Case cases[] = {
      {{0x41, 0x42}, true, true, 0xFFFD, 0x0002},  // found after wrapping
      {{0x41, 0x42}, true, false, 0x0010, 0x0002},
      {{0x5A, 0x59}, true, false, 0x0005, 0xFFF0},  // backward, wrapping the other way
      {{0x41, 0x42}, true, false, 0x0000, -1},      // backward the turn ends at Start + 1
      {{0x41, 0x42}, true, true, 0x0002, -1},       // only at the cursor itself: never
      {hello, false, true, 0x0000, 0x8000},         // letters compared upper-cased
      {hello, true, true, 0x0000, -1},
      {{0x43}, true, true, 0x1234, -1},
  };
  for (const auto& c : cases) {
    d.EditOffset = c.cursor;
    EXPECT_EQ(d.SearchWords(c.pattern, c.exact, c.forward, static_cast<uint16_t>(c.cursor + 1)),
              c.want)
        << std::hex << c.cursor;
  }
  // The find routine shows a hit with its selection, and a miss clears it.
  d.EditOffset = 0xFFFD;
  EXPECT_EQ(d.Find({0x41, 0x42}, true, true, true), "");
  EXPECT_EQ(d.EditOffset, 0x0002);
  EXPECT_EQ(d.TopOffset, 0x0000);
  EXPECT_EQ(d.SelStart, 0x0002);
  EXPECT_EQ(d.SelEnd, 0x0003);
  EXPECT_EQ(d.Find({0x99, 0x98}, true, true, true), "No Match Word(s).");
  EXPECT_EQ(d.SelStart, -1);
  EXPECT_EQ(d.SelEnd, -1);
  EXPECT_EQ(d.Find({}, false, true, true), "Illegal Search Word!");
}

TEST(MemStat, StatusTexts) {
  struct Case {
    MemStatQuery q;
    MemStatTexts want;
  };
  const Case cases[] = {
      // No chip behind the address.
      {{0x1234, 0x0010, 0x12350, -2, 0x10000000, 0, 0},
       {"= 1234:0010", "= $00012350", "----", "--------", "-------", "-------"}},
      // The system chip's inside memory; a bank below 0xE0000.
      {{0xF000, 0x0100, 0xF0100, -1, 0x0100, 0, 0},
       {"= f000:0100", "= $000f0100", "INSIDE", "00000100", "-------", "-------"}},
      {{0x1000, 0x0000, 0x210000, 3, 0x10000, 0x0142, 0},
       {"= 1000:0000", "= $00210000", "CS3", "00010000", "BANK 0 (01:42)", "-------"}},
      {{0xC000, 0xFFFF, 0xCFFFF, 0, 0xCFFFF, 0x0506, 0},
       {"= c000:ffff", "= $000cffff", "CS0", "000cffff", "BANK 6 (05:06)", "-------"}},
      {{0xE000, 0x0000, 0x2E0000, 12, 0x20000, 0x00B8, 0},
       {"= e000:0000", "= $002e0000", "CSF", "00020000", "-------", "-------"}},
      // EMS frames: pages 32-39 are frames 0-7.
      {{0x8000, 0x0000, 0x400000, 5, 0x4000, 0x0100, 1},
       {"= 8000:0000", "= $00400000", "CS5", "00004000", "-------", "FRAME 0 (0100)"}},
      {{0x9C00, 0x0000, 0x400000, 5, 0x4000, 0x01FF, 1},
       {"= 9c00:0000", "= $00400000", "CS5", "00004000", "-------", "FRAME 7 (01ff)"}},
      {{0xC000, 0x0000, 0x400000, 5, 0x4000, 0x0022, 1},
       {"= c000:0000", "= $00400000", "CS5", "00004000", "-------", "FRAME 8 (0022)"}},
  };
  for (const auto& c : cases) {
    const MemStatTexts t = ComposeMemStat(c.q);
    EXPECT_EQ(t.LA, c.want.LA);
    EXPECT_EQ(t.PA, c.want.PA) << t.LA;
    EXPECT_EQ(t.CS, c.want.CS) << t.LA;
    EXPECT_EQ(t.CSOFS, c.want.CSOFS) << t.LA;
    EXPECT_EQ(t.BANKSTAT, c.want.BANKSTAT) << t.LA;
    EXPECT_EQ(t.EMSSTAT, c.want.EMSSTAT) << t.LA;
  }
  // The frame numbers of the two frame areas: pages 32-39 and 48-59.
  for (uint32_t page = 32; page <= 39; ++page) EXPECT_EQ(EmsFrameNumber(page), page - 32);
  const int upper[] = {8, 9, 10, 11, 8, 9, 10, 11, 8, 9, 10, 11};
  for (uint32_t page = 48; page <= 59; ++page) EXPECT_EQ(EmsFrameNumber(page), upper[page - 48]);
}

}  // namespace
