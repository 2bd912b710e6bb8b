// The register, stack and disassembly windows under the offscreen platform
// over a small program stopped at a breakpoint, with a map file and its
// source: what they paint (the marks, the red registers, the bold
// annotation lines, the stack in frame mode) and how the main window's
// menu reaches them. KIT_SHOT_DIR saves what they show.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QAction>
#include <QComboBox>
#include <QImage>
#include <QListWidget>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <deque>
#include <filesystem>
#include <fstream>
#include <optional>

#include "core/shared_state.h"
#include "cpu/cpu.h"
#include "io/io.h"
#include "io/settings.h"
#include "machine/ram_machine.h"
#include "machine/register_names.h"
#include "machine/shell_debugger.h"
#include "memif.h"
#include "platform/base/settingsstore.h"
#include "ui/debugger_forms.h"
#include "ui/dumpview.h"
#include "ui/forms.h"
#include "ui/inputhex.h"
#include "ui/mainform.h"
#include "ui/marks.h"
#include "ui/tests/ui_app.h"
#include "ui/views.h"

namespace fs = std::filesystem;

namespace {

// Saves the widget's picture as `name` in the KIT_SHOT_DIR directory, and does nothing when the
// variable is unset. The result of the save is not looked at, so no test outcome depends on a
// picture being written.
void Shot(QWidget& w, const char* name) {
  if (const char* dir = std::getenv("KIT_SHOT_DIR"))
    w.grab().save(QString::fromStdString(std::string(dir) + "/" + name));
}

// Whether the image holds a pixel near the colour inside the rectangle.
bool HasColour(const QImage& image, const QRect& r, QColor colour) {
  // The rectangle is clipped to the image, and QRect's right and bottom are inclusive: QRect(1, y,
  // 16, h) looks at columns 1 to 16. One matching pixel is enough.
  for (int y = std::max(r.top(), 0); y <= std::min(r.bottom(), image.height() - 1); ++y)
    for (int x = std::max(r.left(), 0); x <= std::min(r.right(), image.width() - 1); ++x) {
      const QColor c = image.pixelColor(x, y);
      // Each channel may be off by up to 39, which allows for blended edges. The two mark colours
      // stay apart: 220,0,0 needs red of at least 181, while 40,200,40 takes red of at most 79.
      if (std::abs(c.red() - colour.red()) < 40 && std::abs(c.green() - colour.green()) < 40 &&
          std::abs(c.blue() - colour.blue()) < 40)
        return true;
    }
  return false;
}

// 1000:0100 a small C function's code: push bp / mov bp,sp / inc word [bp-2]
// / call 0110 / pop bp / ret, then 0110: mov ax,[0020] / ret.
const uint8_t kProgram[] = {0x55, 0x8B, 0xEC, 0xFF, 0x46, 0xFE, 0xE8, 0x07, 0x00, 0x5D,
                            0xC3, 0x90, 0x90, 0x90, 0x90, 0x90, 0xA1, 0x20, 0x00, 0xC3};

class ViewsUi : public ::testing::Test {
 protected:
  void SetUp() override {
    // Qt needs the application object before the first widget; App() makes it once and every later
    // test gets the same one.
    App();
    // The process id in the name keeps test processes running at the same time out of each other's
    // files.
    dir_ = fs::temp_directory_path() / ("views-ui-" + std::to_string(getpid()));
    fs::create_directories(dir_);
    StartRamMachine(IOPortImage);
    LoadProgram(0x1000, 0x0100, kProgram, sizeof kProgram);
    CpuRegisters[kRCS] = 0x1000;
    // CS:IP stands on the third instruction, INC, with PUSH BP and MOV BP,SP already done. That is
    // why SP and BP below are equal.
    CpuRegisters[kRIP] = 0x0103;
    CpuRegisters[kRSS] = 0x3000;
    CpuRegisters[kRSP] = 0x0FF0;
    CpuRegisters[kRBP] = 0x0FF0;
    CpuRegisters[kRDS] = 0x1002;
    // Words are stored low byte first: F0 0F is the saved BP 0FF0, 09 01 the return offset 0109,
    // 34 12 the word 1234. The stack view's lines are compared with the first two.
    const uint8_t stack[] = {0xF0, 0x0F, 0x09, 0x01, 0x34, 0x12};
    LoadProgram(0x3000, 0x0FF0, stack, sizeof stack);
    std::ofstream(dir_ / "DEMO.C") << "int count;\n"
                                      "void tick() {\n"
                                      "  int n;\n"
                                      "  n++;\n"
                                      "  helper();\n"
                                      "}\n";
    std::ofstream(dir_ / "demo.map") << " Start  Stop   Length Name                   Class\n"
                                        " 10100H 1012FH 00030H _TEXT                  CODE\n"
                                        " 10130H 1014FH 00020H _DATA                  DATA\n"
                                        "\n"
                                        " Origin   Group\n"
                                        " 1002:0 DGROUP\n"
                                        "\n"
                                        "  Address         Publics by Value\n"
                                        "\n"
                                        " 1000:0100       _tick\n"
                                        " 1000:0110       _helper\n"
                                        " 1002:0020       _count\n"
                                        "\n"
                                        "Line numbers for (DEMO.C) segment _TEXT\n"
                                        "\n"
                                        "     2 1000:0100\n"
                                        "     4 1000:0103\n"
                                        "     5 1000:0106\n"
                                        "     6 1000:0109\n";
    ProjectSettings.SourceDir = dir_.string() + "/";
  }
  void TearDown() override {
    // The project settings are global and outlive the fixture, so the directory about to be
    // removed must not stay in them for the next test.
    ProjectSettings.SourceDir.clear();
    MemifShutdown();
    fs::remove_all(dir_);
  }
  fs::path dir_;
  // The forms are given this object, so it has to outlive them: forms local to a test body end
  // before it, and MainWindowViews drops its main form in TearDown.
  ScriptedPrompts prompts_;
};

TEST_F(ViewsUi, WindowsOverAProgramStoppedAtABreakpoint) {
  TBPForm bp(prompts_);
  TSymbolForm symbols(prompts_);
  ASSERT_TRUE(symbols.Tables().LoadSymbol((dir_ / "demo.map").string()));
  ASSERT_TRUE(symbols.Tables().LoadSources());
  // A global setting, so the last line of the test turns it off again.
  MachineSettings.MemRef = true;
  // The enabled breakpoint sits at CS:IP, so one line must carry both marks. The disabled one at
  // 0109 comes just after the eight lines compared below.
  bp.List().AddBreakPoint(0x1000, 0x0103, "", kBkProgram, true, false);
  bp.List().AddBreakPoint(0x1000, 0x0109, "", kBkProgram, false, false);

  QFont mono("Monospace");
  // The hint asks for another typewriter font where Monospace is missing, and the pixel size keeps
  // the text height independent of the screen's resolution.
  mono.setStyleHint(QFont::TypeWriter);
  mono.setPixelSize(13);
  TUnasmView unasm;
  TStackView stack;
  TRegisterView regs;
  for (TProjectWindow* w :
       {static_cast<TProjectWindow*>(&unasm), static_cast<TProjectWindow*>(&stack),
        static_cast<TProjectWindow*>(&regs)})
    w->setFont(mono);
  unasm.resize(520, 260);
  stack.resize(220, 200);
  regs.resize(240, 240);
  stack.SetFrameMode(true);
  // The run that stopped here changed AX, IP and the flags.
  RegisterSnapshot.TakeSnapshot(CpuRegisters);
  // The snapshot starts equal to the registers, then three entries are made to differ: AX 0001
  // against 0000, IP 0100 against 0103, and flags with bit 6, ZF, set. UpdateChangedValue must
  // come after these edits, since it does the comparing.
  RegisterSnapshot.snapshot[kRAX] = 0x0001;
  RegisterSnapshot.snapshot[kRIP] = 0x0100;
  RegisterSnapshot.snapshot[kRFLAGS] = 0x0040;
  RegisterSnapshot.UpdateChangedValue(CpuRegisters);
  for (TProjectWindow* w :
       {static_cast<TProjectWindow*>(&unasm), static_cast<TProjectWindow*>(&stack),
        static_cast<TProjectWindow*>(&regs)}) {
    // Showing the window and handling its events comes before FormResize, so that the layout is
    // worked out from the window as shown.
    w->show();
    QApplication::processEvents();
    w->FormResize();
  }
  unasm.ViewUnasmAt(0x1000, 0x0100);
  QApplication::processEvents();

  // The page: annotations in bold before their instructions, symbols in.
  const UnasmViewModel& m = unasm.Model();
  std::vector<std::string> texts;
  for (int i = 0; i < 8; ++i) {
    std::string t = m.Texts[static_cast<size_t>(i)];
    // Trailing blanks are cut before comparing. For a line of blanks only, find_last_not_of gives
    // npos, and npos + 1 wraps to 0, so the whole text is erased.
    texts.push_back(t.erase(t.find_last_not_of(' ') + 1));
  }
  EXPECT_EQ(texts, (std::vector<std::string>{
                       "_tick:  void tick() {",
                       "1000:0100 55             PUSH    BP",
                       "1000:0101 8bec           MOV     BP,SP",
                       "#DEMO.C#4:    n++;",
                       "1000:0103 ff46fe         INC     Word Ptr [BP-02]",
                       "#DEMO.C#5:    helper();",
                       "1000:0106 e80700         CALL    _helper",
                       "#DEMO.C#6:  }",
                   }));
  const QImage page = unasm.FreeEdit1()->viewport()->grab().toImage();
  // Rows are one font height tall, so row i begins near i * h in the viewport's picture; the marks
  // are looked for in the columns left of the text.
  const int h = unasm.FreeEdit1()->fontMetrics().height();
  // Line 4 (1000:0103): the enabled breakpoint's red and the current
  // instruction's arrow; line 2 has no mark.
  EXPECT_TRUE(HasColour(page, QRect(1, 4 * h + 1, 16, h), QColor(220, 0, 0)));
  EXPECT_TRUE(HasColour(page, QRect(1, 4 * h + 1, 16, h), QColor(40, 200, 40)));
  EXPECT_FALSE(HasColour(page, QRect(1, 2 * h + 1, 16, h), QColor(220, 0, 0)));
  Shot(unasm, "unasm.png");

  // Stack in frame mode around BP, the SP mark on its line.
  EXPECT_EQ(stack.Model().Lines[0], "SS:BP+0000 0ff0 ");
  // The return offset is 0109 because the CALL at 0106 is three bytes long.
  EXPECT_EQ(stack.Model().Lines[1], "SS:BP+0002 0109 ");
  const QImage stackImage = stack.FreeEdit1()->viewport()->grab().toImage();
  EXPECT_TRUE(HasColour(stackImage, QRect(1, 1, 16, h), QColor(40, 200, 40)));
  Shot(stack, "stack.png");

  // The changed registers in red, the others not.
  EXPECT_EQ(regs.ListBox1()->item(0)->text().toStdString(), "AX = 0000");
  EXPECT_EQ(regs.ListBox1()->item(0)->foreground().color(), QColor(Qt::red));
  EXPECT_EQ(regs.ListBox1()->item(12)->foreground().color(), QColor(Qt::red));
  // Row 1 was left equal in the snapshot, which shows that red is given per register and not to
  // the whole list.
  EXPECT_NE(regs.ListBox1()->item(1)->foreground().color(), QColor(Qt::red));
  EXPECT_EQ(regs.ListBox2()->item(1)->foreground().color(), QColor(Qt::red));  // ZF
  Shot(regs, "registers.png");
  MachineSettings.MemRef = false;
}

TEST_F(ViewsUi, PopupAndRegisterEditsReachTheOtherWindows) {
  TBPForm bp(prompts_);
  TUnasmView unasm;
  TStackView stack;
  TRegisterView regs;
  regs.SetStackView(&stack);
  unasm.resize(400, 200);
  unasm.show();
  QApplication::processEvents();
  unasm.ViewUnasmAt(0x1000, 0x0100);
  // No map is loaded here, so there are no annotation rows: row 0 is the one-byte PUSH at 0100 and
  // row 1 is 1000:0101.
  ASSERT_TRUE(unasm.Model().Press(1));
  unasm.PreparePopup();
  EXPECT_TRUE(unasm.Action("AddBreakpoint1")->isEnabled());
  EXPECT_FALSE(unasm.Action("DeleteBreakpoint1")->isEnabled());
  unasm.Action("AddBreakpoint1")->trigger();
  ASSERT_EQ(bp.List().Count(), 1);
  EXPECT_EQ(bp.List().Row(0).Offset, 0x0101);
  // The popup is prepared from the state of the pressed line, so the view is refreshed after the
  // list changed and before PreparePopup is called again.
  unasm.RefreshUnasmView();
  unasm.PreparePopup();
  EXPECT_FALSE(unasm.Action("AddBreakpoint1")->isEnabled());
  // An M-READ breakpoint on the same address: Toggle changes the PROGRAM one.
  bp.List().AddBreakPointMem(0x1000, 0x0101, "", kBkMemRead, true, true);
  unasm.Action("ToggleBreakpoint1")->trigger();
  EXPECT_FALSE(bp.List().Row(0).Enabled);
  EXPECT_TRUE(bp.List().Row(1).Enabled);
  // Unlike Toggle, Delete also reaches the M-READ breakpoint. Two calls empty the list, and the
  // third must do no harm with nothing left at the address.
  unasm.Action("DeleteBreakpoint1")->trigger();
  unasm.Action("DeleteBreakpoint1")->trigger();
  unasm.Action("DeleteBreakpoint1")->trigger();
  EXPECT_EQ(bp.List().Count(), 0);

  // Inc on SP brings the stack view back to SP.
  stack.resize(200, 200);
  stack.show();
  QApplication::processEvents();
  stack.FormResize();
  // The view is first moved far from SP, so the final check can pass only if the register edit
  // brought it back.
  stack.Model().TopOffset = 0x0100;
  // Row 9 is SP, and the first popup action adds one, not a word: 0FF0 becomes 0FF1.
  regs.ListBox1()->setCurrentRow(9);
  regs.RegsPopupMenu()->actions()[0]->trigger();
  EXPECT_EQ(CpuRegisters[kRSP], 0x0FF1);
  EXPECT_EQ(stack.Model().TopOffset, 0x0FF1);
}

// The main window's Source and Break menus and the run hooks, with the
// project windows open over the RAM machine.
struct MainWindowViews : ViewsUi {
  MemorySettingsStore settings;
  std::unique_ptr<TMainForm> form;
  // Answers for the hex input dialogs, used from the front: a string is typed and accepted, while
  // nullopt or an empty queue cancels the dialog.
  std::deque<std::optional<std::string>> entries;

  // The base fixture comes first, so the machine runs before the form is built. SourceDir is set a
  // second time because constructing the form resets the settings. The dialogs get their scripted
  // answers before a test can trigger a menu entry that asks.
  void SetUp() override {
    ViewsUi::SetUp();
    AbortRequested = IsRunning = 0;
    form = std::make_unique<TMainForm>(&prompts_, &settings);  // no project: the settings reset
    ProjectSettings.SourceDir = dir_.string() + "/";
    TMainForm::StartupDialogs& dialogs = form->Dialogs();
    dialogs.InputHexData = new TInputHexData(prompts_, RegisterValueByName, form.get());
    dialogs.InputHexDataPhy = new TInputHexDataPhy(prompts_, RegisterValueByName, form.get());
    // RunModal is replaced in both dialogs, so a triggered action gets its answer at once and does
    // not wait for a user.
    for (TInputHexData* d :
         {dialogs.InputHexData, static_cast<TInputHexData*>(dialogs.InputHexDataPhy)})
      d->RunModal = [this](TInputHexData& dialog) {
        if (entries.empty() || !entries.front()) {
          if (!entries.empty()) entries.pop_front();
          return false;
        }
        // Only the text is filled in; turning it into an address is left to the program's own
        // code, which is therefore tested too.
        dialog.ComboBox1()->setEditText(QString::fromStdString(*entries.front()));
        entries.pop_front();
        return true;
      };
    form->CreateChildWindows("");
    QApplication::processEvents();
  }
  void TearDown() override {
    // The form goes while the machine and prompts_ still exist; the base TearDown then shuts the
    // machine down.
    form.reset();  // with its dialogs
    QApplication::processEvents();
    ViewsUi::TearDown();
  }
  TUnasmView* Unasm() const { return qobject_cast<TUnasmView*>(form->Windows().UnasmView); }
  TBPForm* Breaks() const { return qobject_cast<TBPForm*>(form->Windows().BPForm); }
};

TEST_F(MainWindowViews, TraceMarksRegistersAndBringsCSIPIntoView) {
  ASSERT_NE(Unasm(), nullptr);
  ASSERT_NE(qobject_cast<TRegisterView*>(form->Windows().RegisterView), nullptr);
  ASSERT_NE(qobject_cast<TStackView*>(form->Windows().StackView), nullptr);
  CpuRegisters[kRIP] = 0x0100;
  CpuRegisters[kRSP] = 0x0FF6;
  form->Reset1Click();  // CS:IP FFFF:0000, the snapshot taken
  EXPECT_EQ(RegisterSnapshot.snapshot, CpuRegisters);
  EXPECT_EQ(Unasm()->Model().TopSegment, 0xFFFF);
  EXPECT_EQ(Unasm()->Model().TopOffset, 0x0000);
  LoadProgram(0x1000, 0x0100, kProgram, sizeof kProgram);  // the reset cleared the RAM
  CpuRegisters[kRCS] = 0x1000;
  CpuRegisters[kRIP] = 0x0100;
  CpuRegisters[kRSP] = 0x0FF0;
  // Taken again after the registers were set by hand, so that the marks checked below come from
  // the trace alone.
  RegisterSnapshot.TakeSnapshot(CpuRegisters);
  // PUSH BP is one byte long and stores one word: IP goes from 0100 to 0101 and SP from 0FF0 to
  // 0FEE, while AX stays. The page still began at FFFF:0000 after the reset, so it has to move to
  // the new CS:IP.
  form->Trace1Click();  // push bp
  EXPECT_TRUE(RegisterSnapshot.RowChanged(kRowSP));
  EXPECT_TRUE(RegisterSnapshot.RowChanged(12));  // IP
  EXPECT_FALSE(RegisterSnapshot.RowChanged(0));
  EXPECT_EQ(Unasm()->Model().TopSegment, 0x1000);  // re-based at the new CS:IP
  EXPECT_EQ(Unasm()->Model().TopOffset, 0x0101);
  // The stack view came back to the new SP with the refresh.
  EXPECT_EQ(qobject_cast<TStackView*>(form->Windows().StackView)->Model().TopOffset, 0x0FEE);
}

TEST_F(MainWindowViews, BreakMenuAsksAndActsOnTheBreakpointList) {
  Unasm()->ViewUnasmAt(0x1000, 0x0100);
  // Used in order by At1, Toggle1 and Delete1. An offset alone takes its segment from CS, here
  // 1000; the second answer gives both parts.
  entries = {"0103", "1000:0103", "0106"};
  form->Control("At1")->trigger();
  ASSERT_EQ(Breaks()->List().Count(), 1);
  EXPECT_EQ(Breaks()->List().Row(0).Segment, 0x1000);
  EXPECT_EQ(Breaks()->List().Row(0).Offset, 0x0103);
  // Row 0 is 1000:0100, so the breakpoint at 0103 must not mark it.
  EXPECT_EQ(Unasm()->Model().Object(0)->State, kLineNoBreak);
  form->Control("Toggle1")->trigger();
  EXPECT_FALSE(Breaks()->List().Row(0).Enabled);
  form->Control("Delete1")->trigger();  // nothing at 0106
  EXPECT_EQ(prompts_.texts(), std::vector<std::string>{"No Breakpoint at."});
  entries = {"0020"};
  form->Control("MemoryWriteBreak1")->trigger();
  ASSERT_EQ(Breaks()->List().Count(), 2);
  EXPECT_EQ(Breaks()->List().Row(1).Segment, 0x1002);  // DS
  // Row 0 was switched off by Toggle1 above, so finding it enabled shows that this action did it.
  form->Control("AllEnable1")->trigger();
  EXPECT_TRUE(Breaks()->List().Row(0).Enabled);
  form->Control("AllDelete1")->trigger();
  EXPECT_EQ(Breaks()->List().Count(), 0);
  // The disassembly shows the breakpoint states after the refresh.
  Breaks()->List().AddBreakPoint(0x1000, 0x0100, "", kBkProgram, true, false);
  // The breakpoint was put straight into the list and not through the menu, so the views are
  // refreshed by hand.
  form->RefreshAllWindows();
  EXPECT_EQ(Unasm()->Model().Object(0)->State, kLineEnabled);
}

TEST_F(MainWindowViews, LoadSymbolFileSetsAndClearsTheReloadName) {
  std::string answer = (dir_ / "missing.map").string();
  // The lambda holds `answer` by reference, so assigning a new path later changes what the next
  // question returns.
  form->AskSymbolFile = [&answer](const std::string& title, const std::string&) {
    EXPECT_EQ(title, "Select Loading Map filename");
    return answer;
  };
  form->Control("LoadSymbolFile1")->trigger();
  // The failed path is not in the message, which ends after the colon, and it is not kept for
  // Reload, which stays disabled.
  EXPECT_EQ(prompts_.texts(), std::vector<std::string>{"Fail Load Previous Symbol File : "});
  EXPECT_FALSE(form->Control("Reload1")->isEnabled());
  answer = (dir_ / "demo.map").string();
  form->Control("LoadSymbolFile1")->trigger();
  EXPECT_EQ(ProjectSettings.SymbolFileName, answer);
  EXPECT_TRUE(form->Control("Reload1")->isEnabled());
  Unasm()->ViewUnasmAt(0x1000, 0x0100);
  EXPECT_EQ(Unasm()->Model().Object(0)->SourceText, "_tick:  void tick() {");
  // The symbol window's jumps reach the disassembly and dump windows.
  ASSERT_TRUE(Views().HasUnasmView() && Views().HasDumpView() && Views().HasBreakCommands());
  Views().ShowUnasm(0x1000, 0x0110);
  EXPECT_EQ(Unasm()->Model().TopOffset, 0x0110);
  Views().ShowDump(0x1002, 0x0020);
  EXPECT_EQ(qobject_cast<TDumpView*>(form->Windows().DumpView)->Model().DumpSegment, 0x1002);
  // The map went away: Reload names it and forgets it.
  fs::remove(dir_ / "demo.map");
  form->Control("Reload1")->trigger();
  // The first failure's text is still in the list, so only the last one is compared. It now ends
  // with the name that had been loaded, which `answer` still holds.
  EXPECT_EQ(prompts_.texts().back(), "Fail Load Previous Symbol File : " + answer);
  EXPECT_EQ(ProjectSettings.SymbolFileName, "");
  EXPECT_FALSE(form->Control("Reload1")->isEnabled());
}

TEST_F(MainWindowViews, RunStopsAtABreakpointAndTheViewsFollow) {
  ASSERT_TRUE(form->LoadSymbolFile((dir_ / "demo.map").string()));
  MachineSettings.MemRef = true;
  // Low byte first, so the word at _count is 4321, the value the helper loads into AX.
  const uint8_t count[] = {0x21, 0x43};
  LoadProgram(0x1002, 0x0020, count, sizeof count);
  Breaks()->List().AddBreakPoint(0x1000, 0x0109, "", kBkProgram, true, false);
  // This is the helper's RET, which the run passes; being disabled, the breakpoint must not stop
  // it.
  Breaks()->List().AddBreakPoint(0x1000, 0x0113, "", kBkProgram, false, false);
  CpuRegisters[kRIP] = 0x0100;
  RegisterSnapshot.TakeSnapshot(CpuRegisters);
  qobject_cast<TStackView*>(form->Windows().StackView)->SetFrameMode(true);
  form->resize(1040, 620);
  form->show();
  form->WindowTileItemClick();
  QApplication::processEvents();
  Unasm()->ViewUnasmAt(0x1000, 0x0100);
  // The run goes through PUSH, MOV, INC and CALL, then the helper's MOV and RET, and stops before
  // the POP at 0109. The call's own push is undone by RET, so SP and BP both end at 0FEE.
  form->Run1Click();
  EXPECT_EQ(CpuRegisters[kRIP], 0x0109);
  EXPECT_EQ(CpuRegisters[kRAX], 0x4321);
  EXPECT_EQ(prompts_.texts().size(), 1u);  // the stop reason
  // The page still shows CS:IP; the registers the run changed are marked.
  EXPECT_EQ(Unasm()->Model().TopOffset, 0x0100);
  // The rows are AX, SP, BP and IP. Unlike in the trace test, the page did not move, because 0109
  // was already visible on the page from 0100.
  for (int row : {0, 9, 10, 12}) EXPECT_TRUE(RegisterSnapshot.RowChanged(row)) << row;
  EXPECT_FALSE(RegisterSnapshot.RowChanged(1));
  // Only the label is compared: frame mode starts the view at BP, wherever the run left it.
  EXPECT_EQ(qobject_cast<TStackView*>(form->Windows().StackView)->Model().Lines[0].substr(0, 10),
            "SS:BP+0000");
  QApplication::processEvents();
  Shot(*form, "stopped.png");
  MachineSettings.MemRef = false;
}

}  // namespace
