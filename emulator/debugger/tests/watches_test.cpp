// The watch evaluator, the reference methods, reading and formatting, the
// scope of locals, the watch list's project sections and histories, and the
// local-variable listing. Symbols come from the hand-written fixture
// (watch_fixture.h); every expected text was worked out by hand from it.
#include "watches.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <sstream>

#include "platform/base/inifile.h"
#include "watch_fixture.h"

using namespace watch_fixture;

namespace {

// The value column is not compared when ok is false; such a row checks only the result flag, the
// error text and the BP flag.
struct EvalCase {
  const char* text;
  bool ok;
  int32_t value;
  const char* error;
};

// Literals are hexadecimal, so "10+2*3" is 10h + 6 = 0x16. The rows cover precedence, grouping
// from the left, 32-bit wrapping and each error text the evaluator can give.
TEST(WatchEval, Table) {
  FakeMachine m;
  // BX holds 0010, so "-BX+1" is -0xF; had the minus covered the whole sum it would be -0x11. AX
  // holds 1234, so AH is 12 and AL is 34.
  m.regs["BX"] = 0x0010;
  m.regs["BP"] = 0x0100;
  m.regs["AX"] = 0x1234;
  const EvalCase cases[] = {
      {"10+2*3", true, 0x16, ""},
      {"(10+2)*3", true, 0x36, ""},
      {"-BX+1", true, -0xF, ""},
      {"abc", true, 0xABC, ""},
      {"ah+al", true, 0x12 + 0x34, ""},
      {"1)", true, 1, ""},  // a ")" after a whole expression ends it
      {"(1", false, 1, "Illegal ')' reference"},
      {")", false, 0, "Illegal position ')'"},
      {"", false, 0, "Evaluation error."},
      {"1+", false, 1, "Evaluation error."},
      {"1X", false, 0, "Illegal Number"},
      {"-", false, 0, "Illegal Number"},
      {"-(1)", false, 0, "Illegal Number"},  // unary minus only before an operand
      {"123456789", false, 0, "Illegal Number"},
      {"count", false, 0xC, "Illegal Operation"},
      {"FG", false, 0xF, "Illegal Operation"},  // G is no operand letter
      {"1%2", false, 1, "Illegal Operation"},
      {"7/0", false, 7, "Division by zero"},
      {"7/2", true, 3, ""},
      {"-7/2", true, -3, ""},
      {"80000000/-1", true, INT32_MIN, ""},  // wraps, no trap
      {"7FFFFFFF+1", true, INT32_MIN, ""},
      {"FFFFFFFF", true, -1, ""},
      {"10-4-3", true, 9, ""},
      {"40/4/2", true, 8, ""},
  };
  for (const EvalCase& c : cases) {
    // Eval has to overwrite these starting values: a BP flag left at true would fail the
    // EXPECT_FALSE below.
    int32_t v = -99;
    std::string error;
    bool bp = true;
    const bool ok = Eval(c.text, m, v, error, bp);
    EXPECT_EQ(ok, c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(v, c.value) << c.text;
    }
    // Compared for successes too, because a text that evaluates must leave the error empty.
    EXPECT_EQ(error, c.error) << c.text;
    EXPECT_FALSE(bp) << c.text;
  }
  int32_t v = 0;
  std::string error;
  bool bp = false;
  // BP is 0100, so the value is 0100 - 4 = 00FC. OperandEvaluation uses the flag to choose SS over
  // DS for a bracketed reference.
  EXPECT_TRUE(Eval("bp-4", m, v, error, bp));
  EXPECT_TRUE(bp);
  EXPECT_EQ(v, 0xFC);
}

// Random expressions of hexadecimal literals judged by python3, which
// evaluates the same tree with 32-bit wrapping after every operation and
// division truncating toward zero.
TEST(WatchEval, RandomExpressionsAgreeWithPython) {
  // The fixed seed gives the same texts on every run, so a failure can be repeated.
  std::mt19937 rng(27);
  // Takes a remainder because the results of the standard distributions may differ between
  // libraries, while the output of mt19937 may not.
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  const char* const digits = "0123456789ABCDEFabcdef";
  // Joins one to four terms with random operators. A term is a parenthesised expression one time
  // in four while depth is below 3, which bounds the recursion. It is a std::function because the
  // lambda calls itself by name.
  std::function<std::string(int)> expr = [&](int depth) -> std::string {
    std::string s;
    const int terms = 1 + pick(4);
    for (int t = 0; t < terms; ++t) {
      if (t) s += "+-*/"[pick(4)];
      if (depth < 3 && pick(4) == 0) {
        s += "(" + expr(depth + 1) + ")";
      } else {
        // A minus goes only before a literal, since Eval refuses "-(". "1--2" can occur, and both
        // sides read it as 1 - (-2).
        if (pick(4) == 0) s += '-';
        // Mostly one to three digits, but up to eight for a third of the literals. Eight is the
        // most ParseHex32 accepts, and such large values make the wrapping count.
        const int len = 1 + pick(pick(3) == 0 ? 8 : 3);
        for (int i = 0; i < len; ++i) s += digits[pick(22)];
      }
    }
    return s;
  };
  const fs::path tmpl = MakeTempDir("evalpy");
  const fs::path& dir = tmpl;
  std::vector<std::string> texts;
  {
    // The block closes the file, and so flushes it, before python3 opens it; the same holds for
    // judge.py.
    std::ofstream out(dir / "exprs.txt");
    for (int i = 0; i < 600; ++i) {
      texts.push_back(expr(0));
      out << texts.back() << '\n';
    }
  }
  {
    std::ofstream py(dir / "judge.py");
    // The script puts 0x before each run of digits, so Python accepts leading zeros as well. It
    // prints one line per expression, DIV0 if a division by zero occurs anywhere in it, which
    // keeps answers and texts in step. The quotient is taken from absolute values because Python's
    // // rounds down: -7 // 2 is -4, where the evaluator gives -3.
    py << R"(import ast, re, sys
def wrap(v):
    v &= 0xFFFFFFFF
    return v - (1 << 32) if v & 0x80000000 else v
def ev(n):
    if isinstance(n, ast.Expression): return ev(n.body)
    if isinstance(n, ast.Constant): return wrap(n.value)
    if isinstance(n, ast.UnaryOp): return wrap(-ev(n.operand))
    a, b = ev(n.left), ev(n.right)
    if isinstance(n.op, ast.Add): return wrap(a + b)
    if isinstance(n.op, ast.Sub): return wrap(a - b)
    if isinstance(n.op, ast.Mult): return wrap(a * b)
    if b == 0: raise ZeroDivisionError
    q = abs(a) // abs(b)
    return wrap(q if (a < 0) == (b < 0) else -q)
for line in open(sys.argv[1]):
    t = re.sub(r'[0-9A-Fa-f]+', lambda m: '0x' + m.group(0), line.strip())
    try: print(ev(ast.parse(t, mode='eval')))
    except ZeroDivisionError: print('DIV0')
)";
  }
  const std::string cmd =
      "python3 " + (dir / "judge.py").string() + " " + (dir / "exprs.txt").string();
  FILE* p = popen(cmd.c_str(), "r");
  ASSERT_NE(p, nullptr);
  std::string answers;
  char buf[4096];
  while (size_t n = fread(buf, 1, sizeof buf, p)) answers.append(buf, n);
  // A non-zero status means python3 could not run or the script failed, and then the answers prove
  // nothing.
  ASSERT_EQ(pclose(p), 0);
  std::istringstream in(answers);
  FakeMachine m;
  int compared = 0;
  for (const std::string& text : texts) {
    std::string answer;
    ASSERT_TRUE(std::getline(in, answer)) << text;
    int32_t v = 0;
    std::string error;
    bool bp = false;
    const bool ok = Eval(text, m, v, error, bp);
    // The texts are well formed, so a zero divisor is the one failure expected here.
    if (answer == "DIV0") {
      EXPECT_FALSE(ok) << text;
      EXPECT_EQ(error, "Division by zero") << text;
      continue;
    }
    EXPECT_TRUE(ok) << text << ": " << error;
    EXPECT_EQ(v, std::stoll(answer)) << text;
    ++compared;
  }
  // Guards against a generator whose texts nearly all divide by zero: of the 600, at most 199 may
  // do so.
  EXPECT_GT(compared, 400);
  fs::remove_all(dir);
}

// Each test gets its own copy of the fixture and of the registers. DS, SS and ES hold different
// segments, so the segment of a result shows which register was chosen.
class WatchRefs : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure here keeps the test body from running on symbol tables that did not load.
    ASSERT_TRUE(prog.loaded);
    m.regs["DS"] = 0x0013;
    m.regs["SS"] = 0x2000;
    m.regs["ES"] = 0x3000;
    m.regs["BP"] = 0x0100;
    m.regs["SI"] = 0x0020;
    m.regs["DI"] = 0x0040;
    m.regs["CS"] = 0x0000;
    m.regs["IP"] = 0x0060;  // no function: every local is out of its frame
  }
  ProgTables prog;
  FakeMachine m;
};

TEST_F(WatchRefs, ReferenceMethods) {
  struct Case {
    const char* text;
    bool ok;
    // For a plain value, segment and offset hold its high and low words: "12345678" comes back as
    // 1234 and 5678.
    bool isValue;
    uint16_t segment, offset;
    const char* error;
  };
  // tbl lies at 0800:0100, so tbl[2] is at 0102 and tbl[BP] at 0100 + 0100 = 0200. A prefix
  // replaces only the segment, which is why SS:tbl keeps offset 0100.
  const Case cases[] = {
      {"[BP-4]", true, false, 0x2000, 0x00FC, ""},
      {"[SI+2]", true, false, 0x0013, 0x0022, ""},
      {"ES:[DI]", true, false, 0x3000, 0x0040, ""},
      {"es : [ di ]", true, false, 0x3000, 0x0040, ""},
      {"1234:[10]", true, false, 0x1234, 0x0010, ""},
      {"01234:[10]", true, false, 0x1234, 0x0010, ""},
      {"10000:[10]", false, false, 0, 0, "Evaluation error."},
      {":[10]", false, false, 0, 0, "Evaluation error."},
      {"tbl", true, false, 0x0800, 0x0100, ""},
      {"tbl[2]", true, false, 0x0800, 0x0102, ""},
      {"tbl[BP]", true, false, 0x0800, 0x0200, ""},  // the symbol's segment, not SS
      {"SS:tbl", true, false, 0x2000, 0x0100, ""},
      {"xyz[2]", false, false, 0, 0, "Symbol not found"},
      {"1234:10", false, false, 0, 0, "Evaluation error."},
      {"DS:", false, false, 0, 0, "Evaluation error."},
      {"[]", false, false, 0, 0, "Evaluation error."},
      {"[1", false, false, 0, 0, "Evaluation error."},
      {"[1]2", false, false, 0, 0, "Evaluation error."},
      {"[1+]", false, false, 0, 0, "Evaluation error."},
      {"1 + 2", true, true, 0, 3, ""},
      {"12345678", true, true, 0x1234, 0x5678, ""},
      {"count", false, false, 0, 0, "Illegal Operation"},
      {"pt.y", true, false, 0x0013, 0x0006, ""},
  };
  for (const Case& c : cases) {
    const OperandResult r = OperandEvaluation(c.text, prog.tables.get(), m);
    EXPECT_EQ(r.ok, c.ok) << c.text;
    EXPECT_EQ(r.error, c.error) << c.text;
    if (!c.ok) continue;
    EXPECT_EQ(r.isValue, c.isValue) << c.text;
    EXPECT_EQ(r.segment, c.segment) << c.text;
    EXPECT_EQ(r.offset, c.offset) << c.text;
  }
}

// Reads the same few bytes as each display type. Words are little-endian: the bytes BE 42 43 44 at
// offset 0 give the DWORD 0x444342be.
TEST_F(WatchRefs, ReadingAndFormatting) {
  // The length is passed because of the zero byte inside the text; that zero is what ends the
  // String at "BCDE".
  m.Bytes(0x0013, 0x0000, std::string("\x41\x42\x43\x44\x45\x00\x47", 7));
  m.Bytes(0x0013, 0x0010, std::string("\x07\xF0\x20", 3));
  m.Word(0x0013, 0xFFFF, 0xBEEF);  // the high byte at 0013:0000 is overwritten: EF at FFFF, BE at 0
  // Integer must show this as 65535 and not as -1.
  m.Word(0x0013, 0x0020, 0xFFFF);
  m.Word(0x0013, 0x0030, 0x2041);
  struct Case {
    const char* text;
    int type;
    const char* count;
    const char* value;
  };
  const Case cases[] = {
      {"[0]", kDtByte, "", "0xbe"},
      {"[0]", kDtWord, "", "0x42be"},
      {"[0]", kDtDword, "", "0x444342be"},
      {"[FFFF]", kDtWord, "", "0xbeef"},  // the word wraps within the segment
      {"[FFFF]", kDtDword, "", "0x4342beef"},
      {"[20]", kDtInteger, "", "65535"},
      {"[30]", kDtCharacter, "", "CHAR='A' (0x41)"},
      {"[10]", kDtCharacter, "", "CHAR=' ' (0x07)"},  // a control byte shows a blank
      {"[11]", kDtCharacter, "", "CHAR=' ' (0xf0)"},
      {"[1]", kDtString, "", "String='BCDE'"},
      {"[1]", kDtDump, "3", "42 43 44 "},
      {"[1]", kDtDump, "x", "42 43 44 45 00 47 00 00 "},  // not a number: 8
      {"1234", kDtWord, "", "0x1234"},                    // a plain value
      {"1234", kDtString, "", "String=''"},               // nothing read for a value
      {"1234", kDtDump, "3", ""},
      {"12345678", kDtDword, "", "0x12345678"},
      {"xyz[1]", kDtWord, "", "Symbol not found"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(GetValue(c.text, c.type, c.count, prog.tables.get(), m), c.value)
        << c.text << " as " << DisplayTypeName(c.type);
  // A String result followed by a value row shows no earlier text.
  WatchList list(m);
  // Append evaluates the row at once, so the values can be compared without a refresh.
  list.SetSymbols(prog.tables.get());
  list.Append("[1]", kDtString, "");
  list.Append("5", kDtString, "");
  list.Append("[1]", kDtDump, "2");
  list.Append("6", kDtDump, "2");
  EXPECT_EQ(list.Rows()[1].Value, "String=''");
  EXPECT_EQ(list.Rows()[3].Value, "");
  // The count is kept for a DUMP row and dropped for the other types.
  EXPECT_EQ(list.Rows()[2].DumpBytes, "2");
  EXPECT_EQ(list.Rows()[0].DumpBytes, "");
}

// The locals of prog.c at each CS:IP, with SS:BP = 2000:0100; values worked
// out from the frame below.
TEST(WatchScope, LocalsPerAddress) {
  // JudgeWatchV has one rule for tables with nesting levels and another for tables without, so the
  // same watches run against both.
  for (bool withLin : {true, false}) {
    ProgTables prog(withLin);
    ASSERT_TRUE(prog.loaded);
    FakeMachine m;
    m.regs["SS"] = 0x2000;
    m.regs["BP"] = 0x0100;
    m.regs["DS"] = 0x0013;
    // With BP at 0100, a at BP+4 is 0104, t at BP-2 is 00FE and u at BP-4 is 00FC. The t of main
    // and w read 00FE as well, so scope alone decides which of them shows 0777.
    m.Word(0x2000, 0x0104, 0x0AAA);  // a
    m.Word(0x2000, 0x00FE, 0x0777);  // t (and v)
    m.Word(0x2000, 0x00FC, 0x0555);  // u
    m.Word(0x0013, 0x0000, 0x1111);  // g
    m.Word(0x0013, 0x0006, 0x2222);  // pt.y
    WatchList list(m);
    list.SetSymbols(prog.tables.get());
    // The order matters: values[i] in the cases below belongs to the i-th watch here. a{f} and
    // w{f} name functions that are both called f, told apart by their source.
    for (const char* w : {"a{f}", "t{f}", "u{f}", "t{main}", "v{s}", "w{f}", "g", "pt.y"})
      list.Append(w, kDtWord, "");
    struct Case {
      uint16_t ip;
      const char* values[8];
    };
    const char* const q = "????";
    // With the .LIN: u only inside its block (0008 in scope; 0014 is after
    // the block at level 1). Without it, level 2 is never in scope.
    const Case withLevels[] = {
        {0x0003, {"0x0aaa", "0x0777", q, q, q, q, "0x1111", "0x2222"}},
        {0x0008, {"0x0aaa", "0x0777", "0x0555", q, q, q, "0x1111", "0x2222"}},
        {0x0014, {"0x0aaa", "0x0777", q, q, q, q, "0x1111", "0x2222"}},
        {0x0023, {q, q, q, q, "0x0777", q, "0x1111", "0x2222"}},
        {0x0033, {q, q, q, "0x0777", q, q, "0x1111", "0x2222"}},
        {0x0043, {q, q, q, q, q, "0x0777", "0x1111", "0x2222"}},
    };
    const Case withoutLevels[] = {
        {0x0003, {"0x0aaa", "0x0777", q, q, q, q, "0x1111", "0x2222"}},
        {0x0008, {"0x0aaa", "0x0777", q, q, q, q, "0x1111", "0x2222"}},
        {0x0023, {q, q, q, q, "0x0777", q, "0x1111", "0x2222"}},
    };
    // The two arrays differ in length and so in type; copying them into vectors gives the
    // conditional a common type.
    for (const Case& c :
         withLin ? std::vector<Case>(std::begin(withLevels), std::end(withLevels))
                 : std::vector<Case>(std::begin(withoutLevels), std::end(withoutLevels))) {
      m.regs["IP"] = c.ip;
      // Setting IP alone changes nothing in the list. The refresh moves the locals of the function
      // at the new address to the frame at SS:BP and evaluates the rows again.
      list.RefreshWatchView();
      for (int i = 0; i < 8; ++i)
        EXPECT_EQ(list.Rows()[i].Value, c.values[i])
            << list.Rows()[i].Method << " at IP " << std::hex << c.ip << " lin " << withLin;
    }
  }
}

// Levels exist here but none covers the address. Then a, below level 2, counts as in scope, and u,
// at level 2, does not.
TEST(WatchScope, CurrentLevelUnknownUsesTheRuleWithoutLevels) {
  ProgTables prog;
  ASSERT_TRUE(prog.loaded);
  prog.tables->ReadLINText("0000:0040 1 1\n");  // nothing before 0040: level -1 at 0008
  FakeMachine m;
  m.regs["IP"] = 0x0008;
  EXPECT_TRUE(JudgeWatchV("a{f}", prog.tables.get(), m));
  EXPECT_FALSE(JudgeWatchV("u{f}", prog.tables.get(), m));
  // A global is not tied to a function, and without symbol tables nothing can be judged; both
  // pass.
  EXPECT_TRUE(JudgeWatchV("tbl[2]", prog.tables.get(), m));
  EXPECT_TRUE(JudgeWatchV("anything", nullptr, m));
}

TEST(WatchList, ChecksAndJump) {
  ProgTables prog;
  FakeMachine m;
  m.regs["IP"] = 0x0060;  // outside every function
  WatchList list(m);
  list.SetSymbols(prog.tables.get());
  list.Append("tbl", kDtWord, "");
  list.Append("a{f}", kDtWord, "");
  list.Append("[10]", kDtWord, "");
  EXPECT_EQ(list.Check("TBL", kDtWord, ""), WatchCheck::kDuplicate);
  // A DUMP count must lie in 1 to 255. tbl[1] is not in the list yet, so the result depends on the
  // count alone.
  EXPECT_EQ(list.Check("tbl[1]", kDtDump, "0"), WatchCheck::kIllegalNumber);
  EXPECT_EQ(list.Check("tbl[1]", kDtDump, "256"), WatchCheck::kIllegalNumber);
  EXPECT_EQ(list.Check("tbl[1]", kDtDump, "255"), WatchCheck::kOk);
  EXPECT_EQ(list.Check("Tbl", kDtWord, "", 0), WatchCheck::kOk);  // its own caption
  // Row 2 may not take the caption that row 0 holds.
  EXPECT_EQ(list.Check("tbl", kDtWord, "", 2), WatchCheck::kDuplicate);
  EXPECT_TRUE(list.JumpEnabled(0));
  EXPECT_FALSE(list.JumpEnabled(1));  // a local out of scope
  EXPECT_FALSE(list.JumpEnabled(2));  // no symbol
  uint16_t segment = 0, offset = 0;
  ASSERT_TRUE(list.JumpTarget(0, segment, offset));
  EXPECT_EQ(segment, 0x0800);
  EXPECT_EQ(offset, 0x0100);
  list.Delete(0);
  // Rows behind a deleted one move up, so an index taken before Delete may then mean another row.
  EXPECT_EQ(list.Rows().front().Method, "a{f}");
}

TEST(WatchList, ProjectSectionsRoundTrip) {
  const fs::path tmpl = MakeTempDir("watchini");
  const fs::path file = fs::path(tmpl) / "p.tpx";
  FakeMachine m;
  {
    // The writing side has its own block, so the reading below starts from what UpdateFile put on
    // disk.
    IniFile ini(file.string());
    WatchList list(m);
    list.Append("[10]", kDtDump, "3");
    list.Append("[BP-2]", kDtInteger, "");
    list.Append("ES:[DI]", kDtCharacter, "");
    list.SaveWatchList(ini);
    WatchHistory history;
    // "A" repeats "a" and the empty text is ignored, which leaves c, b, a with the newest first.
    for (const char* t : {"a", "b", "A", "", "c"}) history.AddHistory(t);
    history.SaveHistory(ini);
    ASSERT_TRUE(ini.UpdateFile());
  }
  std::ifstream in(file);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_NE(text.str().find("[WATCH]"), std::string::npos);
  EXPECT_NE(text.str().find("WATCH_METHOD0=[10]"), std::string::npos);
  // The type is stored as its number, 6 for DUMP, so renumbering the display types would change
  // the meaning of saved projects.
  EXPECT_NE(text.str().find("WATCH_DISPTYPE0=6"), std::string::npos);
  EXPECT_EQ(text.str().find("=3\n"), std::string::npos);  // dump counts are not saved
  EXPECT_NE(text.str().find("[WATCH_HISTORY]"), std::string::npos);

  IniFile ini(file.string());
  WatchList list(m);
  // Loading must replace this row, not add to it.
  list.Append("stale", kDtWord, "");
  list.LoadWatchList(ini);
  ASSERT_EQ(list.Rows().size(), 3u);
  EXPECT_EQ(list.Rows()[0].Method, "[10]");
  EXPECT_EQ(list.Rows()[0].Type, kDtDump);
  EXPECT_EQ(list.Rows()[0].DumpBytes, "8");  // back with 8
  EXPECT_EQ(list.Rows()[0].Value, "00 00 00 00 00 00 00 00 ");
  EXPECT_EQ(list.Rows()[1].Type, kDtInteger);
  EXPECT_EQ(list.Rows()[1].DumpBytes, "");
  WatchHistory history;
  history.LoadHistory(ini);
  EXPECT_EQ(history.Items(), (std::deque<std::string>{"c", "b", "a"}));
  fs::remove_all(tmpl);
}

// Type 9 is past the last display type and becomes BYTE. Type -1 ends the list, so the valid entry
// 3 behind it is not read.
TEST(WatchList, LoadStopsAndClampsTypes) {
  const fs::path tmpl = MakeTempDir("watchini");
  const fs::path file = fs::path(tmpl) / "p.tpx";
  // The temporary stream is closed at the end of this statement, before IniFile opens the file.
  std::ofstream(file) << "[WATCH]\r\nWATCH_METHOD0=1\r\nWATCH_DISPTYPE0=9\r\n"
                         "WATCH_METHOD1=2\r\nWATCH_DISPTYPE1=5\r\n"
                         "WATCH_METHOD2=3\r\nWATCH_DISPTYPE2=-1\r\n"
                         "WATCH_METHOD3=4\r\nWATCH_DISPTYPE3=1\r\n"
                         "[WATCH_HISTORY]\r\nITEM0=x\r\nITEM1=\r\nITEM2=z\r\n";
  IniFile ini(file.string());
  FakeMachine m;
  WatchList list(m);
  list.LoadWatchList(ini);
  ASSERT_EQ(list.Rows().size(), 2u);  // stops at the negative type
  EXPECT_EQ(list.Rows()[0].Type, kDtByte);
  EXPECT_EQ(list.Rows()[0].Value, "0x01");
  EXPECT_EQ(list.Rows()[1].Value, "String=''");
  WatchHistory history;
  history.LoadHistory(ini);
  // The empty ITEM1 ends the history, so z is not reached.
  EXPECT_EQ(history.Items(), (std::deque<std::string>{"x"}));
  fs::remove_all(tmpl);
}

// Nine entries go into a history of eight: e0, the oldest, drops out, which leaves e8 down to e1.
TEST(WatchHistory, KeepsEightAndDoesNotMove) {
  WatchHistory h;
  for (int i = 0; i < 9; ++i) h.AddHistory("e" + std::to_string(i));
  EXPECT_EQ(h.Items().size(), 8u);
  EXPECT_EQ(h.Items().front(), "e8");
  EXPECT_EQ(h.Items().back(), "e1");
  h.AddHistory("E3");  // already held: stays where it is
  EXPECT_EQ(h.Items().front(), "e8");
  // Counting from the newest, e8, e7, e6, e5, e4, e3, index 5 is e3; its first spelling is kept
  // too.
  EXPECT_EQ(h.Items()[5], "e3");
}

// Nesting levels play no part in the listing: u{f} is listed at 0003, although its block does not
// cover that address.
TEST(LocalVariables, ListingAndJudge) {
  ProgTables prog;
  ASSERT_TRUE(prog.loaded);
  const SymbolTables& t = *prog.tables;
  struct Case {
    uint16_t ip;
    const char* function;
    std::vector<std::string> keys;
    bool judge;
  };
  const Case cases[] = {
      {0x0003, "f", {"a{f}", "t{f}", "u{f}"}, true},  // not w{f} of other.c
      {0x0023, "s{PROG.C}", {"v{s}"}, true},          // a static function
      {0x0033, "main", {"t{main}"}, true},
      {0x0043, "f{OTHER.C}", {"w{f}"}, true},
      {0x0050, "n", {}, false},  // no locals
      {0x0060, "", {}, false},   // no function
  };
  for (const Case& c : cases) {
    std::string function;
    EXPECT_EQ(LocalVarList(t, 0, c.ip, function), c.keys) << c.ip;
    EXPECT_EQ(function, c.function);
    EXPECT_EQ(LocalVarJudge(&t, 0, c.ip), c.judge) << c.ip;
  }
  EXPECT_FALSE(LocalVarJudge(nullptr, 0, 3));

  FakeMachine m;
  WatchList list(m);
  list.SetSymbols(prog.tables.get());
  list.Append("T{F}", kDtByte, "");
  // T{F} matches t{f} without regard to case, so t{f} is reported and not added. a{f} and u{f} are
  // added, which makes three rows.
  EXPECT_EQ(AddLocalWatches(list, {"a{f}", "t{f}", "u{f}"}), "Already Existing\nt{f}");
  ASSERT_EQ(list.Rows().size(), 3u);
  EXPECT_EQ(list.Rows()[1].Method, "a{f}");
  EXPECT_EQ(list.Rows()[1].Type, kDtWord);
  // Nothing was skipped, so the text is empty and has no heading.
  EXPECT_EQ(AddLocalWatches(list, {"v{s}"}), "");
}

}  // namespace
