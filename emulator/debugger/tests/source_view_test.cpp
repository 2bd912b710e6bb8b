// The source window's model over the prog fixture's line table (prog.c:
// lines 3, 4, 6, 8, 9, 10, 11, 14, 15 and 20 have addresses), the tab
// expansion judged by coreutils expand, the search pattern and text search.
#include "source_view.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <random>

#include "search.h"
#include "watch_fixture.h"

using namespace watch_fixture;

namespace {

// Strips blanks at the end only, so a row padded to its full width can be compared with a short
// literal while leading blanks from tabs still count.
std::string Trimmed(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// Builds 200 random lines and compares ExpandTabs with the output of the expand command at four
// tab widths. The fixed seed gives the same lines in each run, so a mismatch can be repeated.
TEST(SourceText, TabsAgreeWithExpand) {
  std::mt19937 rng(120);
  const fs::path tmpl = MakeTempDir("expand");
  const fs::path input = fs::path(tmpl) / "lines.txt";
  std::vector<std::string> lines;
  {
    // The enclosing block closes the stream, and so flushes the file, before expand opens it.
    std::ofstream out(input, std::ios::binary);
    for (int i = 0; i < 200; ++i) {
      std::string line;
      const int len = static_cast<int>(rng() % 60);
      // About a quarter of the characters are tabs and the rest lie between ' ' and '~' (32 +
      // 0..94). No newline can occur, so each input line gives exactly one output line.
      for (int k = 0; k < len; ++k)
        line += rng() % 4 == 0 ? '\t' : static_cast<char>(' ' + rng() % 95);
      lines.push_back(line);
      out << line << '\n';
    }
  }
  for (int n : {1, 4, 8, 16}) {
    const std::string cmd = "expand -t " + std::to_string(n) + " " + input.string();
    FILE* p = popen(cmd.c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::string expanded;
    char buf[4096];
    while (size_t got = fread(buf, 1, sizeof buf, p)) expanded.append(buf, got);
    // popen succeeds even when the shell can't find the command, so the exit status is what shows
    // that expand really ran.
    ASSERT_EQ(pclose(p), 0);
    // start walks through the output in step with lines: each pass takes the text up to the next
    // newline and moves one past it.
    size_t start = 0;
    for (const std::string& line : lines) {
      const size_t end = expanded.find('\n', start);
      ASSERT_NE(end, std::string::npos);
      EXPECT_EQ(ExpandTabs(line, n), expanded.substr(start, end - start)) << n << ": " << line;
      start = end + 1;
    }
  }
  fs::remove_all(tmpl);
}

// Each case gives the text, the tab width, the columns scrolled off at the left and the visible
// result. Scrolling counts columns after tab expansion: "a\tb" at width 4 is "a   b", and dropping
// 4 columns leaves "b".
TEST(SourceText, StoreVramFix) {
  struct Case {
    const char* text;
    int tab, h;
    const char* shown;
  };
  // Control characters other than the tab take no column, so "a\rb\x01\x1b" and "c" give "abc".
  // That literal is split because a hex escape would otherwise take the c as another digit.
  const Case cases[] = {
      {"a\tb", 4, 0, "a   b"},
      {"a\tb", 8, 0, "a       b"},
      {"\tb", 4, 0, "    b"},  // a TAB at a stop goes to the next one
      {"a\rb\x01\x1b"
       "c",
       4, 0, "abc"},
      {"\xe4\xf6\x80x", 4, 0, "\xe4\xf6\x80x"},  // one column each
      {"abcdef", 4, 2, "cdef"},
      {"ab", 4, 3, ""},
      {"a\tb", 4, 4, "b"},
  };
  for (const Case& c : cases) {
    const std::string row = StoreVramFix(c.text, c.tab, c.h);
    EXPECT_EQ(Trimmed(row), c.shown) << c.text;
    // The row keeps its width of 510 whatever the text, even when scrolling has removed all of it.
    EXPECT_EQ(row.size(), 510u);
  }
  // 4000 is a multiple of 8, so the tab fills columns 4000 to 4007 and z stands at 4008. Scrolled
  // by 3600, the blanks begin at column 400 and z is at 408.
  const std::string longLine(4000, 'x');
  EXPECT_EQ(StoreVramFix(longLine + "\tz", 8, 3600).substr(400, 8), "        ");
  EXPECT_EQ(Trimmed(StoreVramFix(longLine + "\tz", 8, 3600)).size(), 409u);  // 4008 - 3600 + 1
}

// In the cases p is the instruction's address, a that of the line and b that of the line before,
// valid only with hasB. An exact hit on a wins. Otherwise p must lie after b, before a and less
// than 64 bytes past b: 0x12F - 0xF0 is 63 and counts, 0x130 - 0xF0 is 64 and doesn't.
TEST(SourceMarks, CurrentInstructionRule) {
  struct Case {
    uint32_t p, a;
    bool hasB;
    uint32_t b;
    int mark;
  };
  const Case cases[] = {
      {0x100, 0x100, true, 0x0F0, kSmCurrent},
      {0x100, 0x100, false, 0, kSmCurrent},
      {0x0F5, 0x100, true, 0x0F0, kSmInsidePrevious},
      {0x0F0, 0x100, true, 0x0F0, kSmNone},  // on the line before: its own mark
      {0x0F5, 0x100, false, 0, kSmNone},
      {0x130, 0x140, true, 0x0F0, kSmNone},  // 64 bytes past the line before
      {0x12F, 0x140, true, 0x0F0, kSmInsidePrevious},
      {0x101, 0x100, true, 0x0F0, kSmNone},
  };
  for (const Case& c : cases)
    EXPECT_EQ(CurrentMark(c.p, c.a, c.hasB, c.b), c.mark) << std::hex << c.p << " " << c.a;
}

// Both pages point at texts owned by prog.tables, and PROG.C stays the current page after the
// second one is added. A failed ASSERT in SetUp keeps the test body from running.
class SourceModel : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(prog.loaded);
    ASSERT_EQ(prog.tables->SourceFiles, (std::vector<std::string>{"PROG.C", "OTHER.C"}));
    view.CreateNewPage("PROG.C", &prog.tables->SourceTexts[0]);
    view.CreateNewPage("OTHER.C", &prog.tables->SourceTexts[1]);
    view.SetPageLines(8);
  }
  int LineCount() const { return static_cast<int>(prog.tables->SourceTexts[0].size()); }

  // Members are initialised in the order of declaration: lines needs prog.tables, its callback
  // reads states, and view is built on lines. Keep this order.
  ProgTables prog;
  std::map<uint32_t, int> states;  // breakpoint states by linear address
  TableSourceLines lines{prog.tables.get(), [this](uint16_t s, uint16_t o) {
                           // The key is the linear address, segment * 16 + offset. An address
                           // without an entry yields 3, which the view shows as no mark; 1 shows
                           // as disabled and 2 as enabled.
                           auto it = states.find(uint32_t{s} * 16u + o);
                           return it == states.end() ? 3 : it->second;
                         }};
  SourceView view{lines};
};

TEST_F(SourceModel, RowsAndMarks) {
  ASSERT_EQ(LineCount(), 20);
  states[0x0003] = 2;
  states[0x0008] = 1;
  view.RefreshSourceView();
  const std::vector<int> hasAddress = {0, 0, 1, 1, 0, 1, 0, 1};  // lines 1..8
  for (int r = 0; r < 8; ++r) EXPECT_EQ(view.Objects()[r].HasAddress, hasAddress[r]) << r;
  EXPECT_EQ(Trimmed(view.RowTexts()[2]), "int f(int a) {");
  EXPECT_EQ(view.BreakMarkOf(3), kSmEnabled);
  EXPECT_EQ(view.BreakMarkOf(5), kSmDisabled);
  EXPECT_EQ(view.BreakMarkOf(2), kSmNone);
  // CS:IP inside line 3's code (0000:0000-0002): line 4 shows image 6.
  EXPECT_EQ(view.CurrentMarkOf(3, 0, 0x0001), kSmInsidePrevious);
  EXPECT_EQ(view.CurrentMarkOf(2, 0, 0x0001), kSmNone);
  EXPECT_EQ(view.CurrentMarkOf(3, 0, 0x0003), kSmCurrent);
  // Line 6 follows line 5, which has no address: no image 6.
  EXPECT_EQ(view.CurrentMarkOf(5, 0, 0x0005), kSmNone);
  // Row 0 takes the line above the top from the table (line 3 for top line 4).
  view.Current()->TopLine = 3;
  view.RefreshSourceView();
  EXPECT_EQ(view.CurrentMarkOf(0, 0, 0x0001), kSmInsidePrevious);
  // Tabs follow the project's tab width (line 16 is "\treturn\tt;").
  view.TabColumns = 8;
  view.Current()->TopLine = 15;
  view.RefreshSourceView();
  // At width 8 the first tab fills columns 0 to 7, "return" ends at column 13, and the second tab
  // adds two blanks to reach column 16.
  EXPECT_EQ(Trimmed(view.RowTexts()[0]), "        return  t;");
  EXPECT_EQ(view.Objects()[6].HasAddress, 0);  // beyond the last line
  EXPECT_FALSE(view.RowInFile(5));
  EXPECT_TRUE(view.RowInFile(4));
}

TEST_F(SourceModel, JumpAndOptimizeView) {
  struct Case {
    int cursor;
    int32_t number;
    bool ok;
    int32_t top, cursorAfter;
  };
  const Case cases[] = {
      {-1, 0, false, 0, -1}, {-1, 21, false, 0, -1}, {-1, 5, true, 4, -1},
      {3, 10, true, 6, 3},   {3, 2, true, 0, 1},     {-1, 20, true, 19, -1},
  };
  for (const Case& c : cases) {
    // Top and cursor are set again for each case because Jump changes both.
    view.Current()->TopLine = 0;
    view.Current()->PageCursor = c.cursor;
    EXPECT_EQ(view.Jump(c.number), c.ok) << c.number;
    EXPECT_EQ(view.Current()->TopLine, c.top) << c.number;
    EXPECT_EQ(view.Current()->PageCursor, c.cursorAfter) << c.number;
  }
}

TEST_F(SourceModel, SearchBothWaysFromTheLastLine) {
  const std::vector<std::string>& text = prog.tables->SourceTexts[0];
  struct Case {
    const char* pattern;
    int start;
    bool exact, forward;
    int line;
  };
  const Case cases[] = {
      {"return", 19, false, false, 15},  // backward from the last line: line 16
      {"return", 19, false, true, -1},   // forward from the last line: nothing
      {"RETURN", 15, false, false, 11}, {"RETURN", 15, true, false, -1}, {"int", 0, true, true, 1},
      {"int", -1, true, true, 0},       {"zzz", 5, false, true, -1},
  };
  for (const Case& c : cases)
    EXPECT_EQ(SearchWords(text, c.pattern, c.start, c.exact, c.forward), c.line) << c.pattern;
  EXPECT_EQ(SearchWords({}, "a", 0, false, true), -1);
  // From the view: the start is the top line plus the cursor row.
  view.Current()->TopLine = 12;
  view.Current()->PageCursor = 7;  // line 20
  EXPECT_TRUE(view.Search("return", false, false));
  // The search starts at 12 + 7 = 19 and finds index 15. The top becomes 8, which leaves the line
  // found under the cursor at row 7.
  EXPECT_EQ(view.Current()->TopLine, 15 - 7);
  EXPECT_FALSE(view.Search("static", false, true));
}

TEST_F(SourceModel, PopupEnabling) {
  states[0x0003] = 1;
  view.RefreshSourceView();
  struct Case {
    bool running;
    int cursor;  // row; line 4 has a breakpoint, line 3 none, line 5 no address
    bool run, here, abort, add, del, toggle;
  };
  // Run, Step and Trace depend only on the program being stopped, Abort on it running. Here needs
  // a stopped program and a line with an address. Add needs an address without a breakpoint,
  // Delete and Toggle one with a breakpoint, and these three work in both states.
  const Case cases[] = {
      {false, -1, true, false, false, false, false, false},
      {false, 2, true, true, false, true, false, false},
      {false, 3, true, true, false, false, true, true},
      {false, 4, true, false, false, false, false, false},
      {true, 2, false, false, true, true, false, false},
      {true, 3, false, false, true, false, true, true},
  };
  for (const Case& c : cases) {
    view.Current()->PageCursor = c.cursor;
    const SourcePopupState s = view.PopupState(c.running, true);
    EXPECT_EQ(s.Run, c.run) << c.cursor << c.running;
    EXPECT_EQ(s.Step, c.run);
    EXPECT_EQ(s.Trace, c.run);
    EXPECT_EQ(s.Here, c.here) << c.cursor << c.running;
    EXPECT_EQ(s.Abort, c.abort);
    EXPECT_EQ(s.Add, c.add) << c.cursor << c.running;
    EXPECT_EQ(s.Delete, c.del) << c.cursor << c.running;
    EXPECT_EQ(s.Toggle, c.toggle) << c.cursor << c.running;
    EXPECT_TRUE(s.Jump && s.Search && s.LocalVariable);
  }
  view.Current()->PageCursor = 3;
  EXPECT_EQ(view.BreakComment(), "PROG.C at 4 Line.");
  // Starts at a value other than the expected 0003, so the check proves that the offset was
  // written.
  uint16_t segment = 1, offset = 1;
  EXPECT_TRUE(view.GetSouceAddr(segment, offset));
  EXPECT_EQ(offset, 0x0003);
  view.Current()->PageCursor = 4;
  EXPECT_FALSE(view.GetSouceAddr(segment, offset));
  EXPECT_EQ(view.SetSourceLineState(0, 0x0008, 2), 5);
  EXPECT_EQ(view.BreakMarkOf(5), kSmEnabled);
  EXPECT_EQ(view.SetSourceLineState(0, 0x0009, 2), -1);
}

TEST_F(SourceModel, FollowsTheProgramCounter) {
  // The other file's function: its page is shown with the line on top.
  EXPECT_EQ(view.DispTargetAddress(0, 0x0043), 1);
  EXPECT_EQ(view.CurrentIndex(), 1);
  EXPECT_EQ(view.Current()->TopLine, 1);
  // An address without a line leaves the page shown as it was.
  EXPECT_EQ(view.DispTargetAddress(0, 0x0060), -1);  // no line there
  EXPECT_EQ(view.CurrentIndex(), 1);
  view.SelectPage(0);
  // Rows 0-7 show lines 1-8: F = 0 (line 1 has no address), L = 0010.
  EXPECT_FALSE(view.PC_OptimizeView(0, 0x0010));
  EXPECT_EQ(view.Current()->TopLine, 0);
  view.SetPageLines(4);
  EXPECT_TRUE(view.PC_OptimizeView(0, 0x0023));
  EXPECT_EQ(view.Current()->TopLine, 10);
  // Lines 11-14: 0023 ... 0030.
  EXPECT_FALSE(view.PC_OptimizeView(0, 0x0030));
  EXPECT_TRUE(view.PC_OptimizeView(0, 0x0033));
  EXPECT_EQ(view.Current()->TopLine, 14);
  SourceView empty{lines};
  EXPECT_EQ(empty.DispTargetAddress(0, 0x0003), -1);
}

TEST_F(SourceModel, KeysAndScrollBars) {
  // p is a reference into the view and is last read before the loop that adds pages, so it needn't
  // stay valid when their storage grows.
  SourceView::Page& p = *view.Current();
  struct Step {
    int kind;  // 0 key, 1 vertical bar, 2 horizontal bar
    int code, position;
    int32_t top, h;
  };
  using K = SourceView;
  // The steps build on each other. With eight rows, a page key moves four lines, and one that
  // would pass the end does nothing. Line down can reach 20, one past the last index. The
  // horizontal position stays within 0 to 100, but dragging to 250 gives 99.
  const Step steps[] = {
      {0, K::kUp, 0, 0, 0},
      {0, K::kPageDown, 0, 4, 0},
      {0, K::kPageDown, 0, 8, 0},
      {0, K::kPageUp, 0, 4, 0},
      {0, K::kPageUp, 0, 0, 0},
      {0, K::kDown, 0, 1, 0},
      {1, 5, 19, 19, 0},
      {1, 4, 20, 19, 0},  // not a line of the file
      {0, K::kPageDown, 0, 19, 0},
      {0, K::kDown, 0, 20, 0},
      {0, K::kDown, 0, 20, 0},
      {1, 2, 0, 16, 0},
      {1, 0, 0, 15, 0},
      {2, 3, 0, 15, 5},
      {2, 1, 0, 15, 6},
      {2, 2, 0, 15, 1},
      {0, K::kLeft, 0, 15, 0},
      {0, K::kLeft, 0, 15, 0},
      {2, 5, 250, 15, 99},
      {0, K::kRight, 0, 15, 100},
      {0, K::kRight, 0, 15, 100},
      {1, 6, 3, 15, 100},
  };
  for (size_t i = 0; i < std::size(steps); ++i) {
    const Step& s = steps[i];
    if (s.kind == 0)
      view.KeyDown(static_cast<SourceView::Key>(s.code));
    else
      view.ScrollEvent(s.kind == 1, s.code, s.position);
    EXPECT_EQ(p.TopLine, s.top) << "step " << i;
    EXPECT_EQ(p.PageHScroll, s.h) << "step " << i;
  }
  // A row below the page is held to the last one, 7. Shrinking the page to five rows then drops
  // the cursor to -1 instead of moving it up.
  view.MouseDown(50);
  EXPECT_EQ(p.PageCursor, 7);
  view.SetPageLines(5);  // the cursor falls below the rows
  EXPECT_EQ(p.PageCursor, -1);
  // Two pages exist already, so the calls would make 302; the count stops at 256.
  for (int i = 0; i < 300; ++i) view.CreateNewPage("X", nullptr);
  EXPECT_EQ(view.PageCount(), 256);
}

TEST(SearchPattern, GetSearchWords) {
  struct Case {
    const char* entry;
    bool hexa, letterType;
    size_t capacity;
    bool valid;
    std::vector<uint8_t> bytes;
    size_t length;
    bool exact;
  };
  // Hex digits must come in pairs with no blank between, and the bytes may fill the capacity. Text
  // must stay one below it: three letters fit in 4, four don't. Hex patterns set exact regardless
  // of letterType, even when the entry is refused.
  const Case cases[] = {
      {"4a 0D", true, false, 16, false, {0x4A}, 0, true},
      {"4a0D", true, false, 16, true, {0x4A, 0x0D}, 2, true},
      {"4a0", true, false, 16, false, {}, 0, true},
      {"4g", true, false, 16, false, {}, 0, true},
      {"", true, false, 16, true, {}, 0, true},
      {"0102", true, false, 2, true, {1, 2}, 2, true},
      {"010203", true, false, 2, false, {1, 2}, 0, true},
      {"abc", false, true, 4, true, {'a', 'b', 'c'}, 3, true},
      {"abcd", false, false, 4, false, {'a', 'b', 'c', 'd'}, 4, false},
  };
  for (const Case& c : cases) {
    SearchPattern p;
    EXPECT_EQ(GetSearchWords(c.entry, c.hexa, c.letterType, c.capacity, p), c.valid) << c.entry;
    // Bytes and length are compared for accepted entries only; the values listed in refused cases
    // aren't checked.
    if (c.valid) {
      EXPECT_EQ(p.bytes, c.bytes) << c.entry;
      EXPECT_EQ(p.length, c.length) << c.entry;
    }
    EXPECT_EQ(p.exact, c.exact) << c.entry;
  }
  // 513 pairs are one byte too many for 512. Dropping the first two characters removes one pair
  // and fills the capacity exactly.
  std::string pairs;
  for (int i = 0; i < 513; ++i) pairs += "a5";
  SearchPattern p;
  EXPECT_FALSE(GetSearchWords(pairs, true, false, 512, p));
  EXPECT_TRUE(GetSearchWords(pairs.substr(2), true, false, 512, p));
  EXPECT_EQ(p.length, 512u);
}

}  // namespace
