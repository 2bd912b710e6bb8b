// Watches and source stepping on the real machine (processor core, memory
// manager with RAM everywhere, run commands): a program assembled by nasm
// whose instructions stand for the lines of demo.c below, with a map, a .DBG
// and a .LIN written by hand for it. Each line's code starts at a fixed
// offset (padding NOPs belong to the line before). Every expected line and
// value below was worked out by hand from the program.
//
//  1 int g;                        g    at 2000:0000
//  2 struct point pt;              pt   at 2000:0002 (x +0, y +2)
//  3 int f(int a) {                f    1000:0000  push bp; mov bp,sp; sub sp,4
//  4   int t = a;                       1000:0008  t = [bp+4]
//  5   {
//  6     int u = t + 1;                 1000:0010  u = t + 1 (level 2)
//  7   }
//  8   g = t;                           1000:0018
//  9   return t;                        1000:0020  mov sp,bp; pop bp; ret
// 10 }
// 11 int main(void) {
// 12   pt.y = 7;                   main 1000:0030
// 13   f(5);                            1000:0038  push 5; call f; add sp,2
// 14   for (;;);                        1000:0048  jmp $
// 15 }
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "cpu/tests/nasm_program.h"
#include "io/io.h"
#include "machine/ram_machine.h"
#include "source_machine_fixture.h"

namespace fs = std::filesystem;

namespace {

const char* kProgram =
    "org 0\n"
    "f:    push bp\n"  // line 3
    "      mov bp, sp\n"
    "      sub sp, 4\n"
    "      times 0x08-($-$$) nop\n"
    "      mov ax, [bp+4]\n"  // line 4
    "      mov [bp-2], ax\n"
    "      times 0x10-($-$$) nop\n"
    "      mov ax, [bp-2]\n"  // line 6
    "      inc ax\n"
    "      mov [bp-4], ax\n"
    "      times 0x18-($-$$) nop\n"
    "      mov ax, [bp-2]\n"  // line 8
    "      mov [0x0000], ax\n"
    "      times 0x20-($-$$) nop\n"
    "      mov sp, bp\n"  // line 9
    "      pop bp\n"
    "      ret\n"
    "      times 0x30-($-$$) nop\n"
    "main: mov word [0x0004], 7\n"  // line 12
    "      times 0x38-($-$$) nop\n"
    "      mov ax, 5\n"  // line 13
    "      push ax\n"
    "      call f\n"
    "      add sp, 2\n"
    "      times 0x48-($-$$) nop\n"
    "      jmp $\n";  // line 14

const char* kMap =
    "Link map of DEMO (hand-written)\n"
    "\n"
    " Start  Stop   Length Name                   Class\n"
    " 10000H 1004FH 00050H _TEXT                  CODE\n"
    " 20000H 2000FH 00010H _DATA                  DATA\n"
    "\n"
    "  Address         Publics by Value\n"
    "\n"
    " 1000:0000       f_\n"
    " 1000:0000       @@f@DEMO.C@_TEXT\n"
    " 1000:0030       main_\n"
    " 1000:0030       @@main@DEMO.C@_TEXT\n"
    " 2000:0000       g_\n"
    " 2000:0000       @@g@int@G@DEMO.C@@1@0@_DATA\n"
    " 2000:0002       @@pt@Xpoint@G@DEMO.C@@2@0@_DATA\n"
    " 0000:0004       @@a@int@A@DEMO.C@f@3@1\n"
    " 0000:FFFE       @@t@int@A@DEMO.C@f@4@1\n"
    " 0000:FFFC       @@u@int@A@DEMO.C@f@6@2\n"
    "\n"
    "Line numbers for demo.obj(demo.c) segment _TEXT\n"
    "\n"
    "     3 1000:0000\n     4 1000:0008\n     6 1000:0010\n     8 1000:0018\n"
    "     9 1000:0020\n    12 1000:0030\n    13 1000:0038\n    14 1000:0048\n";

const char* kDbg = "Xpoint{x@int@0,y@int@2}@point@DEMO.C\n";
const char* kLin =
    "1000:0000 3 1\n"
    "1000:0010 6 2\n"
    "1000:0018 8 1\n"
    "1000:0020 9 1\n"
    "1000:0030 12 1\n";
const char* kSource =
    "int g;\nstruct point pt;\nint f(int a) {\n  int t = a;\n  {\n    int u = t + 1;\n  }\n"
    "  g = t;\n  return t;\n}\nint main(void) {\n  pt.y = 7;\n  f(5);\n  for (;;);\n}\n";

class WatchMachineTest : public SourceMachineTest {
 protected:
  void SetUp() override {
    if (!nasmprog::HaveTool("nasm")) GTEST_SKIP() << "nasm not available";
    const std::vector<uint8_t> code = nasmprog::Assemble(kProgram, "watchmachine");
    ASSERT_EQ(code.size(), 0x4Au);
    std::string tmpl = (fs::temp_directory_path() / "watchmach-XXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
    std::ofstream(dir_ / "demo.map") << kMap;
    std::ofstream(dir_ / "demo.dbg") << kDbg;
    std::ofstream(dir_ / "demo.lin") << kLin;
    std::ofstream(dir_ / "demo.c") << kSource;
    events_.dir = dir_.string();
    ASSERT_TRUE(tables_.LoadSymbol((dir_ / "demo.map").string()));
    ASSERT_TRUE(tables_.LoadSources());
    ASSERT_EQ(tables_.SourceTexts.size(), 1u);
    StartRamMachine(IOPortImage);
    LoadProgram(0x1000, 0x0000, code.data(), code.size());
    CpuRegisters[kRCS] = 0x1000;
    CpuRegisters[kRIP] = 0x0030;
    CpuRegisters[kRDS] = 0x2000;
    CpuRegisters[kRSS] = 0x3000;
    CpuRegisters[kRSP] = 0xFFFE;
    StartDebugging();
  }
  void TearDown() override {
    SourceMachineTest::TearDown();
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  fs::path dir_;
};

TEST_F(WatchMachineTest, SourceTraceVisitsTheLinesWithTheirWatches) {
  for (const char* w : {"g", "pt.y", "t{f}", "u{f}"}) watches_.Append(w, kDtWord, "");
  const char* const q = "????";
  struct Stop {
    int line;
    std::vector<std::string> values;  // g, pt.y, t, u
  };
  // BP is 0 at f's entry (t reads 3000:FFFE, never written); after the
  // prologue BP = FFF8: a at FFFC (5), t at FFF6, u at FFF4. Line 8's first
  // address still counts as the block's level (the .LIN's rule), line 9 not.
  const Stop stops[] = {
      {12, {"0x0000", "0x0000", q, q}},
      {13, {"0x0000", "0x0007", q, q}},
      {3, {"0x0000", "0x0007", "0x0000", q}},
      {4, {"0x0000", "0x0007", "0x0000", q}},
      {6, {"0x0000", "0x0007", "0x0005", "0x0000"}},
      {8, {"0x0000", "0x0007", "0x0005", "0x0006"}},
      {9, {"0x0005", "0x0007", "0x0005", q}},
      {14, {"0x0005", "0x0007", q, q}},
  };
  for (size_t i = 0; i < std::size(stops); ++i) {
    if (i > 0) control_.Trace();
    EXPECT_EQ(Line(), stops[i].line) << "stop " << i;
    EXPECT_EQ(Values(), stops[i].values) << "stop " << i << " line " << Line();
  }
}

TEST_F(WatchMachineTest, SourceStepGoesOverTheCall) {
  std::vector<int> lines{Line()};
  for (int i = 0; i < 3; ++i) {
    control_.Step();
    lines.push_back(Line());
  }
  EXPECT_EQ(lines, (std::vector<int>{12, 13, 14, 14}));
  EXPECT_EQ(MemifDebugReadWord(0x0000, 0x2000), 5);  // f ran: g = 5
}

TEST_F(WatchMachineTest, LocalVariableAddsTwoWordWatchesAndWarnsOnce) {
  watches_.Append("t{f}", kDtByte, "");
  std::string function;
  const std::vector<std::string> keys = LocalVarList(tables_, 0x1000, 0x0008, function);
  EXPECT_EQ(function, "f");
  ASSERT_EQ(keys, (std::vector<std::string>{"a{f}", "t{f}", "u{f}"}));
  EXPECT_EQ(AddLocalWatches(watches_, keys), "Already Existing\nt{f}");
  ASSERT_EQ(watches_.Rows().size(), 3u);
  EXPECT_EQ(watches_.Rows()[1].Method, "a{f}");
  EXPECT_EQ(watches_.Rows()[2].Method, "u{f}");
  EXPECT_EQ(watches_.Rows()[1].Type, kDtWord);
  // Run into f's line 6: a is 5 there.
  for (int i = 0; i < 4; ++i) control_.Trace();
  EXPECT_EQ(Line(), 6);
  EXPECT_EQ(Values(), (std::vector<std::string>{"0x05", "0x0005", "0x0000"}));
}

}  // namespace
