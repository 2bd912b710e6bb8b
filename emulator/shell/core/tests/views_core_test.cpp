// The register, stack and disassembly window models without widgets: the
// marks against the snapshot, the register and stack edits, the stack's
// labels and movement, the disassembly's pages, symbol substitution,
// cursor and scrolling, over a flat memory, the real disassembler and
// (for the marks) the real processor core.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/register_view_core.h"
#include "core/stack_view_core.h"
#include "core/tests/views_fixture.h"
#include "core/unasm_view_core.h"
#include "cpu/cpu.h"
#include "cpu/flatmem.h"
#include "memif.h"
#include "platform/base/prompts.h"
#include "plugin_abi.h"

namespace {

// The lookup refers to regs instead of copying it, so regs must outlive it and later edits are
// seen.
RegisterLookup RegistersOf(const RegisterWords& regs) {
  return
      [&regs](std::string_view name, int32_t& value) { return RegisterValueIn(regs, name, value); };
}

// ---------------------------------------------------------------------------
// Register window

std::vector<std::string> MarkedRows(const RegisterMarks& m) {
  // Registers come first and then flags, each in table order, so the expected lists must follow
  // the tables and not the bit positions. Row 13 is the flags word and is spelt out; the other
  // labels are cut to two characters.
  std::vector<std::string> rows;
  for (int r = 0; r < kRegisterRowCount; ++r)
    if (m.RowChanged(r)) rows.push_back(r == 13 ? "FLAGS" : std::string(kRegisterRows[r].label, 2));
  for (int f = 0; f < kFlagRowCount; ++f)
    if (m.FlagChanged(f)) rows.push_back(std::string(kFlagRows[f].label, 2));
  return rows;
}

TEST(RegisterMarks, FollowTheProcessorFromStopToStop) {
  flatmem::Reset();
  ResetCpuState();
  CpuRegisters[kRCS] = 0x1000;
  CpuRegisters[kRIP] = 0x0100;
  CpuRegisters[kRAX] = 0x7FFF;
  const uint8_t code[] = {0x40, 0x40, 0x90};  // INC AX, INC AX, NOP
  flatmem::Load(0x1000, 0x0100, code, sizeof code);
  RegisterMarks m;
  // The snapshot is the baseline for the marks. Comparing straight after taking it must mark
  // nothing.
  m.TakeSnapshot(CpuRegisters);  // a reset or a project opening
  m.UpdateChangedValue(CpuRegisters);
  EXPECT_TRUE(MarkedRows(m).empty());

  // 7FFF + 1: OF, SF, AF and PF go up, ZF stays 0, CF is untouched.
  ExecuteInstruction(MemifCodePointer(CpuRegisters[kRCS], CpuRegisters[kRIP]));
  m.UpdateChangedValue(CpuRegisters);
  EXPECT_EQ(MarkedRows(m), (std::vector<std::string>{"AX", "IP", "FLAGS", "SF", "OF", "PF", "AF"}));

  // An edit between stops is marked at the next stop, and not at all when
  // the run put the old value back.
  CpuRegisters[kRBX] = 0x1234;
  // Changing a register does not mark it by itself; RowChanged reports what the last
  // UpdateChangedValue found.
  EXPECT_FALSE(m.RowChanged(1));
  m.UpdateChangedValue(CpuRegisters);
  EXPECT_TRUE(m.RowChanged(1));
  CpuRegisters[kRDX] = 0x5555;
  // The comparison looks only at the values before and after, so DX, changed and put back, stays
  // out of the list.
  CpuRegisters[kRDX] = m.snapshot[kRegDX];
  ExecuteInstruction(MemifCodePointer(CpuRegisters[kRCS], CpuRegisters[kRIP]));
  // BX still holds 1234 but is no longer marked below, because the previous update also renewed
  // the snapshot.
  m.UpdateChangedValue(CpuRegisters);
  // 8000 + 1: OF, PF and AF go down again, SF stays.
  EXPECT_EQ(MarkedRows(m), (std::vector<std::string>{"AX", "IP", "FLAGS", "OF", "PF", "AF"}));
}

// One pass through the dialog. A value in typed is the digit key that opened it, and none stands
// for opening it another way; entry is the scripted answer, and none means cancel. A typed digit
// becomes the preset with keepSelection false; otherwise the preset is the old value in four
// digits and keepSelection is true.
struct RegisterEditCase {
  const char* what;
  int row;
  std::optional<char> typed;
  std::optional<std::string> entry;
  uint16_t before, after;
  std::string preset;
  bool keepSelection;
};

TEST(RegisterEditor, DialogTypedDigitsAndRegisterNames) {
  const RegisterEditCase cases[] = {
      {"typed 7", 0, '7', "7", 0x1234, 0x0007, "7", false},
      {"typed then more", 0, 'A', "AB", 0x1234, 0x00AB, "A", false},
      {"double click", 2, std::nullopt, "beef", 0x0001, 0xBEEF, "0001", true},
      {"SI copied", 0, std::nullopt, "SI", 0x0000, 0x5151, "0000", true},
      {"cancelled", 0, std::nullopt, std::nullopt, 0x4444, 0x4444, "4444", true},
      {"not hexadecimal", 0, std::nullopt, "xyz", 0x4444, 0x4444, "4444", true},
  };
  for (const RegisterEditCase& c : cases) {
    SCOPED_TRACE(c.what);
    RegisterWords regs{};
    regs[kRegSI] = 0x5151;
    regs[kRegisterRows[c.row].word] = c.before;
    // Collects the rows the editor reports through its callback.
    std::vector<int> told;
    RegisterEditor editor(regs, [&](int row) { told.push_back(row); });
    ScriptedPrompts prompts;
    ScriptedAddressAsker asker(prompts, RegistersOf(regs));
    asker.Enter(c.entry);
    editor.selectedRow = c.row;
    const bool ok = editor.Edit(asker, asker.core, c.typed);
    EXPECT_EQ(regs[kRegisterRows[c.row].word], c.after);
    // The checks below read requests[0], so the test has to stop here if no dialog was opened.
    ASSERT_EQ(asker.requests.size(), 1u);
    EXPECT_EQ(asker.requests[0].caption, "Register Setting");
    EXPECT_EQ(asker.requests[0].preset, c.preset);
    EXPECT_EQ(asker.core.KeepSelection, c.keepSelection);
    // The callback must fire exactly when Edit succeeds: a cancelled or refused entry changes
    // nothing and reports nothing.
    EXPECT_EQ(ok, !told.empty());
    if (ok) {
      EXPECT_EQ(told, std::vector<int>{c.row});
    }
  }
  RegisterWords regs{};
  regs[kRegCX] = 0x00AB;
  RegisterEditor editor(regs, nullptr);
  ScriptedPrompts prompts;
  ScriptedAddressAsker asker(prompts, RegistersOf(regs));
  editor.selectedRow = 2;
  editor.Edit(asker, asker.core, std::nullopt);
  EXPECT_EQ(asker.requests[0].prompt, "Register CX Current Value = 00ab");
  // No answer was queued for this dialog, and the editor must then stay silent instead of showing
  // an error.
  EXPECT_EQ(prompts.texts(), std::vector<std::string>{});
  editor.selectedRow = -1;
  EXPECT_FALSE(editor.Edit(asker, asker.core, '1'));
  EXPECT_EQ(asker.requests.size(), 1u);  // no row: no dialog
}

TEST(RegisterEditor, IncDecZeroWrapAndTellTheStackWindow) {
  struct Case {
    const char* what;
    int row;
    uint16_t before;
    // A pointer to member lets one loop drive Inc, Dec and Zero.
    void (RegisterEditor::*command)();
    uint16_t after;
  };
  // The words wrap at 16 bits in both directions: FFFF + 1 is 0000 and 0000 - 1 is FFFF. Rows 8, 9
  // and 10 are SS, SP and BP, the ones the stack window reacts to.
  const Case cases[] = {
      {"Inc FFFF", 0, 0xFFFF, &RegisterEditor::Inc, 0x0000},
      {"Dec 0", 9, 0x0000, &RegisterEditor::Dec, 0xFFFF},
      {"Zero", 10, 0x1234, &RegisterEditor::Zero, 0x0000},
      {"Inc SS", 8, 0x2000, &RegisterEditor::Inc, 0x2001},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RegisterWords regs{};
    regs[kRegisterRows[c.row].word] = c.before;
    std::vector<int> told;
    RegisterEditor editor(regs, [&](int row) { told.push_back(row); });
    editor.selectedRow = c.row;
    (editor.*c.command)();
    EXPECT_EQ(regs[kRegisterRows[c.row].word], c.after);
    EXPECT_EQ(told, std::vector<int>{c.row});
  }
  RegisterWords regs{};
  regs[kRegFLAGS] = 0x0002;
  RegisterEditor editor(regs, nullptr);
  editor.Inc();  // no row selected
  // The last of the fourteen words is FLAGS, still 0002 because Inc without a selected row does
  // nothing.
  const RegisterWords untouched{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x0002};
  EXPECT_EQ(regs, untouched);
  // The argument is a row of the flag table, not a bit number. Row 3 flips 0400 and row 0 flips
  // 0001, so 0002 becomes 0403.
  editor.ToggleFlag(3);  // DF
  editor.ToggleFlag(0);  // CF
  EXPECT_EQ(regs[kRegFLAGS], 0x0403);
  EXPECT_EQ(FlagValueText(regs, 3), "1");
  EXPECT_EQ(FlagValueText(regs, 1), "0");
}

// ---------------------------------------------------------------------------
// Stack window

struct StackFixture : testing::Test {
  FlatDebugMemory mem;
  RegisterWords regs{};
  // Built from mem and regs, so it must be declared after them. SetUp and the tests change regs
  // afterwards and count on the model seeing the new values.
  StackViewModel stack{mem, regs};
  void SetUp() override {
    regs[kRegSS] = 0x3000;
    regs[kRegSP] = 0x1000;
    regs[kRegBP] = 0x1000;
  }
  // Stores the low byte first. The cast lets the high byte of a word at FFFF go to offset 0000.
  void Word(uint16_t offset, uint16_t value) {
    mem.WriteByte(0x3000, offset, static_cast<uint8_t>(value));
    mem.WriteByte(0x3000, static_cast<uint16_t>(offset + 1), static_cast<uint8_t>(value >> 8));
  }
};

TEST_F(StackFixture, LinesAreLabelledByOffsetOrByDistanceFromBP) {
  Word(0x0FFC, 0xABCD);
  Word(0x1006, 0x0102);
  // Low byte at the last offset and high byte at the first: the word at FFFF must read as 1234.
  mem.WriteByte(0x3000, 0xFFFF, 0x34);
  mem.WriteByte(0x3000, 0x0000, 0x12);
  struct Case {
    uint16_t offset;
    bool frame;
    const char* text;
  };
  // In frame mode the distance from BP = 1000 is shown as a sign and four hex digits: 0FFC gives
  // BP-0004, and 1006 gives BP+0006.
  const Case cases[] = {
      {0x0FFC, false, "SS:0ffc  abcd "},  {0x0FFC, true, "SS:BP-0004 abcd "},
      {0x1006, true, "SS:BP+0006 0102 "}, {0x0F00, true, "SS:BP-0100 0000 "},
      {0x1000, true, "SS:BP+0000 0000 "}, {0xFFFF, false, "SS:ffff  1234 "},
  };
  for (const Case& c : cases) {
    stack.FrameMode = c.frame;
    EXPECT_EQ(stack.Make1StackDump(c.offset), c.text);
  }
}

TEST_F(StackFixture, DigitsShiftIntoTheWordAndTheFourthMovesOn) {
  // Sizing the window also puts the page and the edit position at SS:SP, so the first digit goes
  // to offset 1000.
  stack.FormResize(8);
  std::vector<uint16_t> words;
  for (uint8_t d : {1, 2, 3, 4}) {
    // Each digit moves the word four bits left and fills the lowest place. The fourth completes
    // it, which moves the edit position two bytes on and resets the digit count.
    stack.TypeDigit(d);
    words.push_back(stack.WordAt(0x1000));
  }
  EXPECT_EQ(words, (std::vector<uint16_t>{0x0001, 0x0012, 0x0123, 0x1234}));
  EXPECT_EQ(stack.EditOffset, 0x1002);
  EXPECT_EQ(stack.DigitCount, 0);
  EXPECT_EQ(stack.Lines[0], "SS:1000  1234 ");
  // From a word that was not 0 the digits shift its old digits out.
  Word(0x1002, 0xABCD);
  stack.TypeDigit(1);
  EXPECT_EQ(stack.WordAt(0x1002), 0xBCD1);
}

TEST_F(StackFixture, MovementFollowsSPAndTheKeys) {
  stack.FormResize(4);
  EXPECT_EQ(stack.TopOffset, 0x1000);
  EXPECT_TRUE(stack.IsStackPointerLine(0));
  stack.LineDown();
  stack.LineDown();
  stack.LineDown();
  // Three steps reach offset 1006, the last of four lines, so the page has not moved yet.
  EXPECT_EQ(stack.TopOffset, 0x1000);
  stack.LineDown();  // from the last line the page moves on
  EXPECT_EQ(stack.TopOffset, 0x1002);
  EXPECT_EQ(stack.GetStackEditingLine(), 3);
  stack.PageUp();
  // Page Up moves the page and the edit position back by four words: 1002 - 8 = 0FFA and 1008 - 8
  // = 1000, which keeps the edit position on the last line.
  EXPECT_EQ(stack.TopOffset, 0x0FFA);
  EXPECT_EQ(stack.EditOffset, 0x1000);
  EXPECT_EQ(stack.Lines[3], "SS:1000  0000 ");

  // SP and SS re-centre; BP only in frame mode.
  struct Case {
    int row;
    bool frame;
    bool moves;
  };
  for (const Case c : {Case{9, false, true}, Case{8, false, true}, Case{10, false, false},
                       Case{10, true, true}, Case{0, true, false}}) {
    stack.FrameMode = c.frame;
    // Parked away from SP, so that any re-centring is visible in TopOffset.
    stack.TopOffset = stack.EditOffset = 0x2000;
    regs[kRegSP] = 0x0F00;
    EXPECT_EQ(stack.RefreshStackOfs(c.row), c.moves) << c.row;
    // A change of BP in frame mode also moves the page to SP = 0F00, not to BP, which is still
    // 1000.
    EXPECT_EQ(stack.TopOffset, c.moves ? 0x0F00 : 0x2000) << c.row;
  }

  // The value digits take the click; the label does not.
  stack.FrameMode = false;
  // The last case left the page at 2000; resizing brings it back to SP.
  stack.FormResize(4);
  EXPECT_FALSE(stack.Press(3, 2));
  EXPECT_EQ(stack.EditOffset, 0x0F00);
  // Column 9 holds the first value digit, after the seven-character label and two blanks. Row 2 is
  // two words below the top: 0F00 + 4 = 0F04.
  EXPECT_TRUE(stack.Press(9, 2));
  EXPECT_EQ(stack.EditOffset, 0x0F04);
}

TEST_F(StackFixture, JumpTakesASignedDistanceInFrameMode) {
  struct Case {
    bool frame;
    const char* entry;
    bool ok;
    uint16_t top;
  };
  // A distance is decimal: -10 from BP = 1000 gives 0FF6, where hex would give 0FF0. In frame mode
  // the sign is required, so a bare 10 is refused and the page stays. Otherwise the entry is a hex
  // offset or a register name.
  const Case cases[] = {
      {true, "-10", true, 0x0FF6},   {true, "+6", true, 0x1006},  {true, "10", false, 0x1000},
      {false, "0800", true, 0x0800}, {false, "SP", true, 0x1000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.entry);
    stack.FrameMode = c.frame;
    // Takes the page back to SP for each case, which is why the prompt shows SS:1000 every time.
    stack.FormResize(4);
    ScriptedPrompts prompts;
    ScriptedAddressAsker asker(prompts, RegistersOf(regs));
    asker.Enter(c.entry);
    EXPECT_EQ(stack.Jump(asker), c.ok);
    EXPECT_EQ(stack.TopOffset, c.top);
    EXPECT_EQ(stack.EditOffset, c.top);
    EXPECT_EQ(asker.requests[0].prompt, "Current Stack Display Address = SS:1000");
    EXPECT_EQ(prompts.texts(),
              c.ok ? std::vector<std::string>{} : std::vector<std::string>{"Illegal Address"});
  }
}

// ---------------------------------------------------------------------------
// Disassembly window

struct UnasmFixture : testing::Test {
  FlatDebugMemory mem;
  FakeSymbols symbols;
  // Takes the disassembler as a function and reads the bytes from mem, which must be declared
  // before it.
  UnasmViewModel view{mem, Unasm1Line};
  void SetUp() override {
    view.Symbols = &symbols;
    view.TopSegment = 0x1000;
    view.TopOffset = 0x0100;
  }
  // The disassembly text of each line from column 15 on (after the bytes).
  std::vector<std::string> Page() {
    // Turns the page into strings for comparison: the whole row with its trailing blanks cut, a
    // star before an annotation, and a lone dash where a row has no object.
    std::vector<std::string> lines;
    for (int i = 0; i < view.PageLines; ++i) {
      const TUnasmLineObject* o = view.Object(i);
      if (!o) {
        lines.push_back("-");
        continue;
      }
      std::string t = view.Texts[static_cast<size_t>(i)];
      // For a row of blanks only, find_last_not_of returns npos and adding 1 gives 0, so the whole
      // string is erased.
      t.erase(t.find_last_not_of(' ') + 1);
      lines.push_back(o->IsSource() ? "*" + t : t);
    }
    return lines;
  }
};

TEST_F(UnasmFixture, PagesInterleaveAnnotationsBeforeTheirInstructions) {
  mem.Load(0x1000, 0x0100, {0x90, 0x40, 0xC3, 0xB8, 0x34, 0x12, 0x90});
  // Annotations are keyed by the linear address of the instruction they precede, here 1000:0101.
  symbols.sources[0x10101] = {"_main:  int main() {", "#MAIN.C#3:  x++;", "#MAIN.C#4:  y++;"};
  symbols.names[0x10102] = "_ret";
  view.FormResize(6);
  EXPECT_EQ(Page(), (std::vector<std::string>{
                        "1000:0100 90             NOP",
                        "*_main:  int main() {",
                        "*#MAIN.C#3:  x++;",
                        "*#MAIN.C#4:  y++;",
                        "1000:0101 40             INC     AX",
                        "*_ret",
                    }));
  // The line below the page holds the instruction of the last annotation.
  ASSERT_NE(view.Object(6), nullptr);
  EXPECT_EQ(view.Object(6)->Offset, 0x0102);
  EXPECT_FALSE(view.Object(6)->IsSource());
  // The index counts inside the run of annotations: row 2 is the second of three.
  EXPECT_EQ(view.Object(2)->SourceIndex, 1);
  EXPECT_EQ(view.Object(2)->SourceCount, 3);

  // An annotation run that does not fit leaves the instruction off the page.
  view.FormResize(3);
  // Three rows hold the NOP and the first two annotations. The third annotation takes the row
  // below the page, so no object is left for the instruction.
  EXPECT_EQ(Page().back(), "*#MAIN.C#3:  x++;");
  EXPECT_EQ(view.Object(3)->SourceIndex, 2);
  EXPECT_EQ(view.Object(4), nullptr);

  // Without the symbol window there are no annotations.
  view.Symbols = nullptr;
  view.FormResize(3);
  EXPECT_EQ(Page(), (std::vector<std::string>{"1000:0100 90             NOP",
                                              "1000:0101 40             INC     AX",
                                              "1000:0102 c3             RET"}));
}

// Up to seven bytes the column is filled to a constant width, so the mnemonics line up. An eighth
// byte widens it and pushes the rest to the right.
TEST_F(UnasmFixture, BytePrefixHasFillersUpToSevenBytes) {
  mem.Load(0x2000, 0x0010, {0xC7, 0x87, 0x34, 0x12, 0x78, 0x56, 0x90, 0x11});
  EXPECT_EQ(view.Make1AsmDump(0x2000, 0x0010, 1), "2000:0010 c7             ");
  EXPECT_EQ(view.Make1AsmDump(0x2000, 0x0010, 6), "2000:0010 c78734127856   ");
  EXPECT_EQ(view.Make1AsmDump(0x2000, 0x0010, 7), "2000:0010 c7873412785690 ");
  EXPECT_EQ(view.Make1AsmDump(0x2000, 0x0010, 8), "2000:0010 c787341278569011 ");
  // Offsets wrap inside the segment.
  mem.Load(0x2000, 0xFFFF, {0xAA, 0xBB});
  EXPECT_EQ(view.Make1AsmDump(0x2000, 0xFFFF, 2), "2000:ffff aabb           ");
  view.HScroll = 10;
  // Scrolling by 10 skips the address and its blank, so the bytes come first.
  EXPECT_EQ(view.StoreVramFix("2000:0010 c7").substr(0, 4), "c7  ");
  // The result is always filled to 512 characters; a text shorter than the scroll distance leaves
  // only blanks.
  EXPECT_EQ(view.StoreVramFix("short"), std::string(512, ' '));
}

TEST(ParseBranchTarget, ReadsHexTargetsAndTellsTheWordForms) {
  struct Case {
    const char* text;
    bool found;
    size_t position;
    uint32_t value;
    bool wordForm;
  };
  // A segment and offset pair comes back as a linear address with the top bit set: 1000:0010 is
  // 10010, hence 80010010. BX and AX yield a value because their first letter is a hex digit, and
  // only wordForm = false tells them from real targets. The position is where the text to be
  // replaced begins, so it takes in the word FAR.
  const Case cases[] = {
      {"    0123", true, 4, 0x0123, true},
      {"    1000:0010", true, 4, 0x80010010, true},
      {" FAR 1000:0010", true, 1, 0x80010010, true},
      {"    BX", true, 4, 0xB, false},
      {"    AX", true, 4, 0xA, false},
      {"    12:0010", false, 0, 0, false},
      {"    12345", true, 4, 0x12345, false},
      {"    ", false, 0, 0, false},
      {"    1234:5678:9", false, 0, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const auto t = ParseBranchTarget(c.text);
    // Stops the test on a mismatch, so t is not read when it is empty.
    ASSERT_EQ(t.has_value(), c.found);
    if (!t) continue;
    EXPECT_EQ(t->position, c.position);
    EXPECT_EQ(t->value, c.value);
    EXPECT_EQ(t->wordForm, c.wordForm);
  }
}

TEST_F(UnasmFixture, SymbolsReplaceBranchTargetsAndMemoryOperands) {
  symbols.dgroup = 0x2000;
  // Some of these names are traps. 1000A, 1000B and 1000C are what AX, BX and CX would give if
  // their first letter passed for an offset, and 20012 is what the two-digit displacement 12 would
  // give; none of them may appear in the output.
  symbols.names = {{0x10123, "_near"},   {0x10010, "_far"},    {0x20456, "_data"},
                   {0x2FFFC, "_local"},  {0x1000B, "_bottom"}, {0x1000A, "_ten"},
                   {0x1000C, "_twelve"}, {0x18456, "_sysram"}, {0x20012, "_twelve"}};
  // The last value is the segment used for ES operands: 18000 + 0456 finds _sysram at 18456, while
  // an operand without a prefix goes through dgroup and finds _data at 20456.
  view.Options = {true, true, 0x1800};
  struct Case {
    const char* what;
    std::vector<uint8_t> code;
    const char* text;
  };
  // The call and jump targets are looked up from 1000:0100. FFFC counts as an unsigned offset in
  // dgroup, so BP-4 finds _local at 2FFFC. An SS prefix blocks the replacement although 0456 has a
  // name in dgroup.
  const Case cases[] = {
      {"near call", {0xE8, 0x20, 0x00}, "CALL    _near"},  // 0100+3+20
      {"far call", {0x9A, 0x10, 0x00, 0x00, 0x10}, "CALL    _far"},
      {"near jump", {0xE9, 0x20, 0x00}, "JMP     _near"},
      {"call bx stays", {0xFF, 0xD3}, "CALL    BX"},
      {"jmp ax stays", {0xFF, 0xE0}, "JMP     AX"},
      {"call cx stays", {0xFF, 0xD1}, "CALL    CX"},
      {"direct operand", {0xA1, 0x56, 0x04}, "MOV     AX,[_data]"},
      {"two-digit displacement", {0x8B, 0x47, 0x12}, "MOV     AX,Word Ptr [BX+12]"},
      {"segment prefix", {0x36, 0xA1, 0x56, 0x04}, "MOV     AX,SS:[0456]"},
      {"negative displacement", {0x8B, 0x86, 0xFC, 0xFF}, "MOV     AX,Word Ptr [BP+_local]"},
      {"ES as system RAM", {0x26, 0xA1, 0x56, 0x04}, "MOV     AX,ES:[_sysram]"},
      {"no symbol", {0xA1, 0x00, 0x05}, "MOV     AX,[0500]"},
      {"register operand", {0x8B, 0x07}, "MOV     AX,Word Ptr [BX]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    mem.Load(0x1000, 0x0100, c.code);
    std::string text;
    view.LUnasm1Line(text, 0x0100, 0x1000, 0x0100);
    EXPECT_EQ(text, c.text);
  }
  // The options off, and outside the code area, nothing is put in.
  std::string text;
  mem.Load(0x1000, 0x0100, {0x26, 0xA1, 0x56, 0x04});
  // Each switch is tried on an operand that was replaced above, so the bare number can only come
  // from the switch.
  view.Options.ESOverride = false;
  view.LUnasm1Line(text, 0x0100, 0x1000, 0x0100);
  EXPECT_EQ(text, "MOV     AX,ES:[0456]");
  mem.Load(0x1000, 0x0100, {0xA1, 0x56, 0x04});
  view.Options.MemRef = false;
  view.LUnasm1Line(text, 0x0100, 0x1000, 0x0100);
  EXPECT_EQ(text, "MOV     AX,[0456]");
  mem.Load(0x1000, 0x0100, {0xE8, 0x20, 0x00});
  // Ends the code area just below 10100, so the call and its target 10123 both lie outside and the
  // number stays.
  symbols.codeEnd = 0x100FF;
  view.LUnasm1Line(text, 0x0100, 0x1000, 0x0100);
  EXPECT_EQ(text, "CALL    0123");
}

TEST_F(UnasmFixture, UpFromOffsetZeroSearchesTheEndOfTheSegment) {
  // FFFD: MOV AX,050F (3 bytes) ends at the segment's end; 0000: NOP.
  mem.Load(0x1000, 0xFFFD, {0xB8, 0x0F, 0x05});
  mem.Load(0x1000, 0x0000, {0x90, 0x90});
  view.Symbols = nullptr;
  view.TopOffset = 0x0000;
  view.FormResize(4);
  // k = 1 (05 is a three-byte ADD) and k = 2 (0F is undefined) fail; k = 3 fits.
  EXPECT_EQ(view.SearchPrevLine(0x1000, 0x0000), -3);
  view.LineUp();
  EXPECT_EQ(view.TopSegment, 0x1000);
  // 0000 - 3 wraps to FFFD and the segment stays the same.
  EXPECT_EQ(view.TopOffset, 0xFFFD);
  EXPECT_EQ(Page()[0], "1000:fffd b80f05         MOV     AX,050F");
  EXPECT_EQ(Page()[1], "1000:0000 90             NOP");
  // The nearest fit wins: XOR AL,12 at FFFE before the MOV at FFFD.
  mem.Load(0x1000, 0xFFFD, {0xB8, 0x34, 0x12});
  EXPECT_EQ(view.SearchPrevLine(0x1000, 0x0000), -2);
  // Undefined bytes never count: the step falls back to one byte.
  mem.Load(0x1000, 0x0200, {0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F});
  EXPECT_EQ(view.SearchPrevLine(0x1000, 0x0207), -1);
  // Page Up goes back PageLines - 1 lines.
  mem.Load(0x1000, 0x0300, {0x90, 0x90, 0x90, 0x90, 0x90});
  view.TopOffset = 0x0305;
  view.PageUp();
  // Four lines on the page make three steps back over one-byte NOPs: 0305 - 3 = 0302.
  EXPECT_EQ(view.TopOffset, 0x0302);
}

TEST_F(UnasmFixture, TheCursorNeverRestsOnAnAnnotation) {
  mem.Load(0x1000, 0x0100, {0x90, 0x90, 0x90, 0x90, 0x90, 0x90, 0x90, 0x90});
  symbols.sources[0x10102] = {"#A.C#1:  a", "#A.C#2:  b"};
  symbols.sources[0x10105] = {"#A.C#3:  c"};
  view.FormResize(8);
  // 0 nop, 1 nop, 2 src, 3 src, 4 nop(102), 5 nop, 6 nop, 7 src(105)
  EXPECT_FALSE(view.Press(2));
  EXPECT_EQ(view.CursorLine, -1);
  EXPECT_TRUE(view.Press(1));
  EXPECT_EQ(view.CursorLine, 1);
  EXPECT_FALSE(view.Press(40));  // below the page: the last line, an annotation
  EXPECT_TRUE(view.Press(6));
  struct Step {
    int cursor;
    int expected;
  };
  // Down first, then up first, by turns.
  for (Step s : {Step{2, 4}, Step{3, 1}, Step{7, -1}, Step{7, 6}}) {
    view.CursorLine = s.cursor;
    if (s.expected == -1) {
      // Down first from the last line finds nothing below: up instead.
      view.OptimizeCursor();
      EXPECT_EQ(view.CursorLine, 6);
      continue;
    }
    view.OptimizeCursor();
    EXPECT_EQ(view.CursorLine, s.expected) << s.cursor;
  }
  // Page Down lands the cursor's line on an annotation and moves it off.
  view.TopOffset = 0x0100;
  view.RefreshUnasmView();
  view.CursorLine = 0;
  // The calls above left the direction turned one way or the other; setting it makes the result
  // below independent of their number.
  view.SearchDown = true;
  view.PageDown();  // the top becomes 0105: 0 src(105), 1 nop(105)
  // The last row of the old page becomes the first of the new one.
  EXPECT_EQ(view.TopOffset, 0x0105);
  EXPECT_TRUE(view.Object(0)->IsSource());
  EXPECT_EQ(view.CursorLine, 1);
}

TEST_F(UnasmFixture, DownScrollsInTheNextLineAsARefreshWouldShowIt) {
  mem.Load(0x1000, 0x0100, {0x90, 0x40, 0x41, 0x42, 0x43, 0x44, 0x45, 0x46});
  symbols.sources[0x10102] = {"#A.C#1:  a", "#A.C#2:  b"};
  // Small pages are the hard case, since a run of two annotations can fill or overflow them.
  for (int lines : {1, 2, 3, 4}) {
    SCOPED_TRACE(lines);
    view.TopOffset = 0x0100;
    view.FormResize(lines);
    for (int i = 0; i < 5; ++i) {
      view.LineDown();
      const std::vector<std::string> scrolled = Page();
      const uint16_t top = view.TopOffset;
      // A copy of the top row as scrolling left it, because the refresh rebuilds the rows.
      const TUnasmLineObject first = *view.Object(0);
      view.RefreshUnasmView();
      // TopOffset holds only an address and cannot say which annotation of a run is on top. When
      // scrolling stops inside a run, a refresh may therefore show other rows, and the comparison
      // is skipped.
      if (lines >= 2 && !first.IsSource()) {
        EXPECT_EQ(Page(), scrolled) << i;
      }
      EXPECT_EQ(view.TopOffset, top);
    }
  }
}

TEST_F(UnasmFixture, PCOptimizeViewKeepsOrRebasesThePage) {
  mem.Load(0x1000, 0x0100, {0x90, 0x90, 0x90, 0x90, 0x90, 0x90});
  symbols.sources[0x10103] = {"#A.C#1:  a", "#A.C#2:  b"};
  view.FormResize(4);  // 100, 101, 102, src(103), [src 103, 103 below]
  struct Case {
    uint16_t cs, ip;
    bool keeps;
  };
  const Case cases[] = {
      {0x1000, 0x0101, true},  {0x1000, 0x0102, true},
      {0x1000, 0x0100, true},  {0x1000, 0x0103, false},  // only its annotations are on the page
      {0x1000, 0x00FF, false}, {0x1001, 0x00F1, true},   // the same linear address
      {0x2000, 0x0101, false},
  };
  for (const Case& c : cases) {
    // A rebased page stays moved, so each case puts the top back and rebuilds the rows first.
    view.TopSegment = 0x1000;
    view.TopOffset = 0x0100;
    view.RefreshUnasmView();
    view.PC_OptimizeView(c.cs, c.ip);
    // When the instruction at CS:IP is on the page, the top stays. Otherwise the page starts
    // exactly at CS:IP, with the segment as given. 1001:00F1 is linear 10101, the same as
    // 1000:0101, so it keeps the page.
    EXPECT_EQ(view.TopSegment, c.keeps ? 0x1000 : c.cs) << std::hex << c.ip;
    EXPECT_EQ(view.TopOffset, c.keeps ? 0x0100 : c.ip) << std::hex << c.ip;
  }
}

TEST_F(UnasmFixture, PopupFollowsTheCursorsBreakpointAndTheRun) {
  mem.Load(0x1000, 0x0100, {0x90, 0x90, 0x90});
  // Only offset 0101 has a breakpoint. With the cursor on row 1 the menu must therefore offer
  // delete and toggle instead of add.
  view.BreakState = [](uint16_t, uint16_t offset) {
    return offset == 0x0101 ? kLineEnabled : kLineNoBreak;
  };
  view.FormResize(3);
  using P = UnasmViewModel::PopupState;
  // Puts the flags into a list in one set order, so a mismatch prints them all at once.
  auto bits = [](const P& s) {
    return std::vector<bool>{s.run,  s.step, s.trace, s.here,   s.abort,
                             s.jump, s.add,  s.del,   s.toggle, s.localVariable};
  };
  EXPECT_EQ(bits(view.Popup(false, false)), (std::vector<bool>{1, 1, 1, 1, 0, 1, 1, 0, 0, 0}));
  view.Press(1);
  EXPECT_EQ(bits(view.Popup(true, true)), (std::vector<bool>{0, 0, 0, 0, 1, 1, 0, 1, 1, 1}));
  uint16_t s = 0, o = 0;
  EXPECT_TRUE(view.GetCursorAddress(s, o));
  EXPECT_EQ(o, 0x0101);
  view.DropCursor();
  // Without a cursor there is no address to return.
  EXPECT_FALSE(view.GetCursorAddress(s, o));

  ScriptedPrompts prompts;
  RegisterWords regs{};
  ScriptedAddressAsker asker(prompts, RegistersOf(regs));
  asker.Enter("2000:0010");
  view.Press(2);
  EXPECT_TRUE(view.Jump(asker));
  EXPECT_EQ(asker.requests[0].prompt, "Current Unasm Address = 1000:0100");
  EXPECT_EQ(view.TopSegment, 0x2000);
  EXPECT_EQ(view.TopOffset, 0x0010);
  // After a jump the cursor goes to the first row, the address asked for, whatever row it was on
  // before.
  EXPECT_EQ(view.CursorLine, 0);
}

// The page's address and byte columns against objdump's reading of the
// same image, assembled by nasm.
TEST_F(UnasmFixture, AddressesAndBytesMatchObjdump) {
  if (std::system("command -v nasm >/dev/null && command -v objdump >/dev/null") != 0)
    GTEST_SKIP() << "nasm or objdump missing";
  namespace fs = std::filesystem;
  // The process id keeps test runs at the same time out of each other's directory.
  const fs::path dir = fs::temp_directory_path() / ("unasm-" + std::to_string(getpid()));
  fs::create_directories(dir);
  std::ofstream(dir / "p.asm") << "bits 16\n"
                                  "start: mov ax, 0x1234\n"
                                  " mov [bx+si+0x10], al\n"
                                  " add word [bp-4], 0x7fff\n"
                                  " call start\n"
                                  " push ds\n"
                                  " cld\n"
                                  " movsb\n"
                                  " int 0x21\n"
                                  " jmp short start\n"
                                  " les di, [0x2345]\n"
                                  " shl word [si], 1\n"
                                  " in al, dx\n"
                                  " retf 8\n";
  // The shell returns the status of the last command it ran: a failed nasm stops the chain, and
  // grep fails when objdump printed no instruction rows. Either way the assertion below sees it.
  const std::string cmd = "cd " + dir.string() +
                          " && nasm -f bin -o p.bin p.asm && objdump -D -b binary -m i8086 p.bin"
                          " | grep -E '^ +[0-9a-f]+:' > p.txt";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  std::ifstream bin(dir / "p.bin", std::ios::binary);
  const std::vector<uint8_t> code((std::istreambuf_iterator<char>(bin)), {});
  // objdump counts addresses from 0, so the image has to start at offset 0000.
  mem.Load(0x1000, 0x0000, code);
  view.Symbols = nullptr;
  view.TopOffset = 0;
  std::vector<std::string> expected;
  std::ifstream listing(dir / "p.txt");
  for (std::string line; std::getline(listing, line);) {
    std::istringstream in(line);
    std::string address, byte, bytes;
    in >> address;
    // Drops the colon that objdump puts after the address.
    address.pop_back();
    // Collects the two-digit hex tokens and stops at the mnemonic. A two-letter one such as in
    // does not pass for a byte, because its first letter is not a hex digit.
    while (in >> byte && byte.size() == 2 && std::isxdigit(byte[0]) && std::isxdigit(byte[1]))
      bytes += byte;
    char head[16];
    std::snprintf(head, sizeof head, "1000:%.4x ",
                  static_cast<unsigned>(std::stoul(address, nullptr, 16)));
    expected.push_back(head + bytes);
  }
  fs::remove_all(dir);
  // One row for each of the thirteen instructions in the source; a different count means the
  // listing was misread, and the page size below depends on it.
  ASSERT_EQ(expected.size(), 13u);
  view.FormResize(static_cast<int>(expected.size()));
  std::vector<std::string> shown;
  for (const std::string& t : view.Texts) {
    // Stops after as many rows as expected, since the model may keep rows below the page.
    if (shown.size() == expected.size()) break;
    // The bytes begin at column 10, so the first blank from there on ends them; only the address
    // and the bytes are compared, as objdump spells mnemonics differently.
    shown.push_back(t.substr(0, t.find(' ', 10)));
  }
  EXPECT_EQ(shown, expected);
}

}  // namespace
