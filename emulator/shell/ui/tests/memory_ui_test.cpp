// The memory, add-in and trace-log commands of the main window and the dump
// window, on a project opened over the real memory manager.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "common/tests/loadaddin_fixture.h"
#include "config/memconfig.h"
#include "core/memcmd.h"
#include "core/shared_state.h"
#include "cpu/cpu.h"
#include "io/io.h"
#include "io/settings.h"
#include "machine/machine_startup.h"
#include "machine/shell_debugger.h"
#include "memif.h"
#include "platform/base/inifile.h"
#include "plugin_abi.h"
#include "ui/addin_dialog.h"
#include "ui/dumpview.h"
#include "ui/forms.h"
#include "ui/freeedit.h"
#include "ui/mainform.h"
#include "ui_app.h"

namespace {

// Written to lcd.cfg, which demo.tpx names as DispConfig, so each test opens its project with this
// display setup.
constexpr const char kDisplay[] =
    "DRIVERS=C5[0,15],S5[0,31]\nDRV_CS=3\nCCLKDIR=DOWN\nCLKDIR=LEFT\nBUS=REVERSE\n"
    "PALETTE_W=20,40,60\nPALETTE_B=190,200,210\n";

// Makes n bytes that depend on their position. 31 is odd, so i * 31 alone repeats only after 256
// bytes, and i / 251 shifts the values further so that later blocks differ. With salt 3000 (low
// byte B8h) byte 0 is B8h, byte 256 is B9h and byte 1024 is BCh, so a dropped or repeated block
// shows up in a comparison.
std::string Pattern(size_t n, int salt) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 31 + salt + i / 251) & 0xFF);
  return s;
}

// Gives each test a fresh project in a temporary folder, while the emulator state behind it
// (settings, registers, memory, breakpoints) is global. Dialogs are scripted: a test puts file
// names in files_, addresses in asker_ and button answers in prompts_ before it calls the menu
// command, because the command asks for them while it runs.
class MemoryCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    App();
    // 512 KB of zeros for linear 00000 to 7FFFF. The tests rely on the zero fill to see that bytes
    // outside a written range were left alone.
    testutil::WriteFile(dir_ / "main.ram", std::string(0x80000, '\0'));
    testutil::WriteFile(dir_ / "boot.rom", std::string(0x10000, '\x90'));
    testutil::WriteFile(dir_ / "keys.ini", "[KO_PIN1]\nKI1=122\n");
    testutil::WriteFile(dir_ / "lcd.cfg", kDisplay);
    // The chip, key and display files are given by bare name, and CurrentDir with its closing
    // slash points them at the temporary folder.
    testutil::WriteFile(dir_ / "demo.tpx",
                        "[GENERAL]\nProjectName=demo\nCurrentDir=" + dir_.path() +
                            "/\nKeyConfig=keys.ini\nDispConfig=lcd.cfg\n"
                            "[CSGROUP0]\nCHIPNAME0=Main RAM\nCHIPFILE0=main.ram\n"
                            "CHIPKIND0=0\nCHIPOFFSET0=0\n"
                            "[_INSIDE]\nCHIPNAME0=Boot\nCHIPFILE0=boot.rom\nCHIPKIND0=1\n");
    // These settings and flags live outside the form, so values left by an earlier test would
    // otherwise carry over into this one.
    ResetProjectSettings(ProjectSettings);
    ResetIoState();
    IsRunning = AbortRequested = 0;
    InstallMachineConfig(&prompts_, nullptr, nullptr);
    form_ = std::make_unique<TMainForm>(&prompts_, &settings_);
    form_->SetAddressAsker(&asker_);
    // Stands in for the file dialog: it notes the title and hands out the queued names in order,
    // or an empty name when none is left. A name still in files_ afterwards shows that no file was
    // asked for.
    form_->AskFile = [this](TMainForm::FileAsk, const std::string& title, const std::string&) {
      asked_.push_back(title);
      std::string f = files_.empty() ? "" : files_.front();
      if (!files_.empty()) files_.erase(files_.begin());
      return f;
    };
    // A fixed time lets the log's first line be compared as a whole.
    form_->LogDateText = [] { return std::string("2026/12/16 08:30:00"); };
    form_->OpenProject(dir_ / "demo.tpx");
    // A fatal failure here skips the test body, but TearDown still runs. The prompt texts are
    // printed because they may tell why the project did not open.
    ASSERT_EQ(form_->MdiArea()->subWindowList().size(), 9)
        << testing::PrintToString(prompts_.texts());
    dump_ = qobject_cast<TDumpView*>(form_->Windows().DumpView);
    ASSERT_NE(dump_, nullptr);
  }
  void TearDown() override {
    // Queued before the click, since the question comes up inside FileCloseItemClick.
    prompts_.Answer(PromptAnswer::kNo);  // Close Project: do not save
    form_->FileCloseItemClick();
    form_.reset();
    // prompts_ is a member and dies with the fixture, so the global machine configuration is
    // cleared of it after the form is gone.
    InstallMachineConfig(nullptr, nullptr, nullptr);
  }
  // Reads n bytes from a linear address, giving each byte its own segment and offset: 1FF0A is
  // read as 1FF0:000A. The offset stays below 16, so a range may cross a 64 KB boundary without
  // wrapping, and the check does not depend on the import code's own address steps.
  std::string Memory(uint32_t linear, size_t n) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i)
      s[i] = static_cast<char>(MemifDebugReadByte(static_cast<uint16_t>((linear + i) & 0xF),
                                                  static_cast<uint16_t>((linear + i) >> 4)));
    return s;
  }

  testutil::TempDir dir_;
  ScriptedPrompts prompts_;
  MemorySettingsStore settings_;
  // Built from prompts_, so it must stay declared after it: members are initialised in the order
  // of declaration.
  ScriptedAddressAsker asker_{prompts_, [](std::string_view, int32_t&) { return false; }};
  std::unique_ptr<TMainForm> form_;
  // Points into the form's windows and is not to be used once form_ has been reset.
  TDumpView* dump_ = nullptr;
  std::vector<std::string> files_, asked_;
};

TEST_F(MemoryCommands, ImportAndExportThroughTheMemoryManager) {
  // `at` is typed into the address dialog and `linear` is the same place as segment * 16 + offset:
  // 1000:FF00 is 10000h + FF00h = 1FF00h. 7000:FFFF gives 7FFFF, the last byte of main.ram.
  struct Case {
    size_t size;
    const char* at;
    uint32_t linear;
  };
  // 3,000 bytes at 1000:FF00 cross into segment 2000; sizes of whole chunks
  // end after one more, empty read.
  for (const Case c : {Case{3000, "1000:FF00", 0x1FF00}, Case{2048, "3000:0010", 0x30010},
                       Case{1, "7000:FFFF", 0x7FFFF}}) {
    // The size is also the salt, so the cases start with different bytes. The single byte of the
    // last case is 01, which cannot be mistaken for the zero fill.
    const std::string data = Pattern(c.size, static_cast<int>(c.size));
    testutil::WriteFile(dir_ / "in.bin", data);
    files_ = {dir_ / "in.bin"};
    asker_.Enter(c.at);
    form_->Import1Click();
    EXPECT_EQ(prompts_.texts().back(), "Import Complete.");
    EXPECT_EQ(Memory(c.linear, c.size), data) << c.at;

    files_ = {dir_ / "out.bin"};
    // Export asks twice, first for the address and then for the size, so the answers must be
    // queued in that order.
    asker_.Enter(c.at);
    char size[16];
    // The size is typed in hexadecimal: 3000 bytes are entered as bb8 and 2048 as 800.
    std::snprintf(size, sizeof size, "%zx", c.size);
    asker_.Enter(size);
    form_->Export1Click();
    EXPECT_EQ(prompts_.texts().back(), "Export Complete.");
    EXPECT_EQ(testutil::Run("cmp " + dir_ / "in.bin" + " " + dir_ / "out.bin").status, 0) << c.at;
  }
  EXPECT_EQ(IsRunning, 0);
  // Export size 0 writes no file and shows nothing; 400 writes one chunk.
  const size_t boxes = prompts_.shown().size();
  files_ = {dir_ / "zero.bin"};
  asker_.Enter("1000:0");
  asker_.Enter("0");
  form_->Export1Click();
  EXPECT_FALSE(std::filesystem::exists(dir_ / "zero.bin"));
  EXPECT_EQ(prompts_.shown().size(), boxes);
  files_ = {dir_ / "k.bin"};
  asker_.Enter("1000:FF00");
  asker_.Enter("400");
  form_->Export1Click();
  // 400 is hexadecimal too, hence 1024 bytes.
  EXPECT_EQ(std::filesystem::file_size(dir_ / "k.bin"), 1024u);
  // Only the first 256 of these bytes lie below 2000:0000, so the comparison also covers the step
  // into the next segment. They are still the ones imported by the first case.
  EXPECT_EQ(testutil::ReadFile(dir_ / "k.bin"), Memory(0x1FF00, 1024));
  // The address dialog's prompt names the dump window's segment.
  dump_->Model().DumpSegment = 0x1234;
  files_ = {dir_ / "in.bin"};
  // No address is given, which ends the import, but asker_ has recorded the request by then and
  // its prompt can be checked.
  asker_.Enter(std::nullopt);
  form_->Import1Click();
  EXPECT_EQ(asker_.requests.back().prompt, "Import Address (CurrentSeg=1234)");
  // A file that is gone by then: nothing happens.
  files_ = {dir_ / "missing.bin"};
  form_->Import1Click();
  files_ = {dir_ / "no/dir/x.bin"};
  asker_.Enter("1000:0");
  asker_.Enter("10");
  form_->Export1Click();
  // The message shows the bare file name, without the folders that do not exist.
  EXPECT_EQ(prompts_.texts().back(), "Fail Create File : x.bin");
}

TEST_F(MemoryCommands, ClipboardCopyPasteAndTheEditMenu) {
  QClipboard* clip = QGuiApplication::clipboard();
  // The byte at offset i is i * 3 modulo 256, so a value tells where in a 256-byte block it came
  // from: offset 10h holds 30h and 12h holds 36h.
  for (uint32_t i = 0; i < 0x10000; ++i)
    MemifDebugWriteByte(static_cast<uint16_t>(i), 0x2000, static_cast<uint8_t>(i * 3));
  dump_->ViewDumpAt(0x2000, 0x0100);
  // The Edit commands work on the active MDI window. The dump view is the widget inside it, so its
  // parent is the one to activate.
  form_->MdiArea()->setActiveSubWindow(qobject_cast<QMdiSubWindow*>(dump_->parentWidget()));
  form_->EditClick();
  EXPECT_FALSE(form_->Control("CopyItem")->isEnabled());  // no selection
  // A selection from 0010 back to 000F copies the whole segment.
  dump_->Model().SelStart = 0x0010;
  // The end is inclusive and the length wraps at 16 bits: 000F - 0010 + 1 is 0, which stands for
  // 10000h bytes. Copying starts at 0010 and comes round to 000F.
  dump_->Model().SelEnd = 0x000F;
  form_->EditClick();
  EXPECT_TRUE(form_->Control("CopyItem")->isEnabled());
  form_->CopyItemClick();
  const QByteArray block = clip->mimeData()->data(kMemoryClipMime);
  ASSERT_EQ(block.size(), 4 + 0x10000);
  // The block starts with its length as four little-endian bytes, here 00010000h. The explicit 4
  // is needed because the literal contains zero bytes.
  EXPECT_EQ(block.left(4), QByteArray("\x00\x00\x01\x00", 4));
  EXPECT_EQ(static_cast<uint8_t>(block[4]), static_cast<uint8_t>(0x10 * 3));
  // EditClick works out which items are enabled, so it has to run again after a change of
  // selection, clipboard or active window before the items are checked.
  form_->EditClick();
  EXPECT_TRUE(form_->Control("PasteToFile")->isEnabled());

  // Pasted at FFFE, the copied bytes wrap to offset 0 of the same segment.
  dump_->ViewDumpAt(0x5000, 0xFFFE);
  form_->PasteItemClick();
  EXPECT_EQ(MemifDebugReadByte(0xFFFE, 0x5000), static_cast<uint8_t>(0x10 * 3));
  // The third byte copied came from offset 0012; the first two went to FFFE and FFFF.
  EXPECT_EQ(MemifDebugReadByte(0x0000, 0x5000), static_cast<uint8_t>(0x12 * 3));
  // 6000:0000 is where the third byte would land if the address ran on past the segment's end.
  EXPECT_EQ(MemifDebugReadByte(0x0000, 0x6000), 0);
  files_ = {dir_ / "paste.bin"};
  form_->PasteToFileClick();
  // The file holds the data alone, without the four length bytes.
  EXPECT_EQ(std::filesystem::file_size(dir_ / "paste.bin"), 0x10000u);

  // A block from another program that claims more than it holds.
  auto* mime = new QMimeData;
  // The length says FFFFh but only two bytes follow. The literal is split because a \x escape
  // takes in every hex digit after it, so A and B would otherwise become part of the last one.
  mime->setData(kMemoryClipMime, QByteArray("\xFF\xFF\x00\x00"
                                            "AB",
                                            6));
  // The clipboard takes ownership of mime, so it is not deleted here.
  clip->setMimeData(mime);
  dump_->ViewDumpAt(0x6000, 0x0000);
  form_->PasteItemClick();
  // The third byte is still zero: just the two bytes present were written, not the length claimed.
  EXPECT_EQ(Memory(0x60000, 3), std::string("AB\0", 3));

  // Text: its bytes at the cursor; Paste To File wants the memory format.
  clip->setText("ABC");
  dump_->ViewDumpAt(0x2000, 0x0100);
  form_->PasteItemClick();
  // Offset 0103 keeps its fill value 09, so no terminating zero is written after the text.
  EXPECT_EQ(Memory(0x20100, 4), std::string("ABC") + static_cast<char>(0x03 * 3));
  form_->EditClick();
  EXPECT_TRUE(form_->Control("PasteItem")->isEnabled());
  EXPECT_FALSE(form_->Control("PasteToFile")->isEnabled());
  files_ = {dir_ / "text.bin"};
  form_->PasteToFileClick();
  EXPECT_FALSE(std::filesystem::exists(dir_ / "text.bin"));
  EXPECT_EQ(files_.size(), 1u) << "no file asked for";
  // The dump window not active: nothing to paste or copy.
  form_->MdiArea()->setActiveSubWindow(
      qobject_cast<QMdiSubWindow*>(form_->Windows().RegisterView->parentWidget()));
  form_->EditClick();
  EXPECT_FALSE(form_->Control("PasteItem")->isEnabled());
  EXPECT_FALSE(form_->Control("CopyItem")->isEnabled());
}

TEST_F(MemoryCommands, AddinImportBootAndTheirMessages) {
  std::vector<testutil::AddinFixture> files = {
      {dir_ / "ok.adi", "--body 300 --total 228"},
      {dir_ / "bad.adi", "--post 64=0x55"},
  };
  testutil::MakeLoadableAddins(files);
  std::string chosen;
  // Captures `chosen` by reference, so each case below decides what the next request returns.
  form_->AskAddinFile = [&] { return chosen; };
  // A null message means that no box may appear, and linear 0 means that no memory is compared.
  struct Case {
    const char* segment;
    std::string file;
    const char* message;
    uint32_t linear;  // where the body lands
  };
  // Only the low 16 bits of the segment count: 12345 becomes 2345h, so the body goes to 23450h.
  const Case cases[] = {
      {"2000", files[0].path, "Complete Loading AddinFile.", 0x20000},
      {"12345", files[0].path, "Complete Loading AddinFile.", 0x23450},
      {"12x", files[0].path, "Illegal Addin Segment Setting", 0},
      {"3000", files[1].path, "Illegal Addin File.", 0},
      {"3000", "", nullptr, 0},  // cancelled
  };
  for (const auto& c : cases) {
    MachineSettings.AddinSeg = c.segment;
    chosen = c.file;
    const size_t before = prompts_.shown().size();
    form_->ImportADIFile1Click();
    if (!c.message) {
      EXPECT_EQ(prompts_.shown().size(), before);
      continue;
    }
    EXPECT_EQ(prompts_.texts().back(), c.message);
    if (c.linear) {
      // The first 128 bytes of the file are its header and are not loaded; the body after them
      // starts at offset 0 of the segment.
      const std::string body = testutil::ReadFile(c.file).substr(128);
      EXPECT_EQ(Memory(c.linear, body.size()), body) << c.segment;
    }
  }
  // Neither the rejected file nor the cancelled request wrote anything to segment 3000.
  EXPECT_EQ(Memory(0x30000, 16), std::string(16, '\0'));

  // Boot: the registers, then a plain run queued (it stops at once on a
  // breakpoint at the entry's next instruction).
  MachineSettings.AddinSeg = "2000";
  // 90h is the one-byte NOP, so the instruction after it is at 0001, where the breakpoint is set.
  MemifDebugWriteByte(0x0000, 0x2000, 0x90);
  ASSERT_NE(DebuggerBreakList, nullptr);
  ASSERT_TRUE(DebuggerBreakList->AddBreakPoint(0x2000, 0x0001, "", 0, true, true));
  // Marker values: AX and BP must come through the boot unchanged, and the carry flag must survive
  // in the flags.
  CpuRegisters[kRAX] = 0x1111;
  CpuRegisters[kRBP] = 0x2222;
  CpuRegisters[kRFLAGS] = 0x0001;
  prompts_.Answer(PromptAnswer::kOk);
  form_->BootUpAddin1Click();
  EXPECT_EQ(CpuRegisters[kRCS], 0x2000);
  EXPECT_EQ(CpuRegisters[kRIP], 0x0000);
  // 1900:7000 is linear 20000h, exactly where the add-in starts at 2000:0000, so the stack grows
  // down from just below it.
  EXPECT_EQ(CpuRegisters[kRSS], 0x1900);
  EXPECT_EQ(CpuRegisters[kRSP], 0x7000);
  EXPECT_EQ(CpuRegisters[kRDS], 0x1900);
  EXPECT_EQ(CpuRegisters[kRES], 0x1900);
  // Bit 9, the interrupt flag, is added to the carry flag already set: 0001h | 0200h = 0201h.
  EXPECT_EQ(CpuRegisters[kRFLAGS], 0x0201);
  EXPECT_EQ(CpuRegisters[kRAX], 0x1111);
  EXPECT_EQ(CpuRegisters[kRBP], 0x2222);
  EXPECT_EQ(IsRunning, 0) << "the run is queued, not started inside the menu command";
  // The queued run starts from the event loop. The limit of 50 rounds makes a run that never
  // starts fail the next check instead of looping for ever.
  for (int i = 0; i < 50 && CpuRegisters[kRIP] == 0; ++i) QApplication::processEvents();
  EXPECT_EQ(CpuRegisters[kRIP], 0x0001);
  EXPECT_NE(form_->LastStopMessage()->text.find("BreakPoint"), std::string::npos);

  prompts_.Answer(PromptAnswer::kCancel);
  form_->BootUpAddin1Click();
  EXPECT_EQ(prompts_.texts().back(), "Bootup Canceled.");
  MachineSettings.AddinSeg = "zz";
  prompts_.Answer(PromptAnswer::kOk);
  form_->BootUpAddin1Click();
  EXPECT_EQ(prompts_.texts().back(), "Illegal Addin Segment Defination.");
  // MachineSettings is global and outlives the fixture, so a usable segment is put back in place
  // of "zz".
  MachineSettings.AddinSeg = "1040";
}

// One menu item both opens and closes the log, and its caption follows the state. After a failed
// open the item has to act as Open again, which the second click relies on.
TEST_F(MemoryCommands, LogToggleCaptionAndCloseProject) {
  QAction* item = form_->Control("OpenLogFile1");
  EXPECT_EQ(item->text(), "&Open Log File");
  files_ = {dir_ / "no/dir/run.log"};
  form_->OpenLogFile1Click();
  EXPECT_EQ(prompts_.texts().back(), "Fail Create LogFile!");
  EXPECT_FALSE(form_->Log().IsOpen());
  files_ = {dir_ / "run.log"};
  form_->OpenLogFile1Click();
  EXPECT_EQ(asked_.back(), "Set creating log filename");
  // The file name is appended to the caption without a space.
  EXPECT_EQ(item->text(), "&Close Log Filerun.log");
  // Cancel keeps it open; OK closes it.
  prompts_.Answer(PromptAnswer::kCancel);
  form_->OpenLogFile1Click();
  EXPECT_TRUE(form_->Log().IsOpen());
  prompts_.Answer(PromptAnswer::kOk);
  form_->OpenLogFile1Click();
  EXPECT_FALSE(form_->Log().IsOpen());
  EXPECT_EQ(item->text(), "&Open Log File");
  // The file holds the heading line alone, with the project name and the time from the LogDateText
  // hook.
  EXPECT_EQ(testutil::ReadFile(dir_ / "run.log"),
            "Project demo / Logfile : Created Date 2026/12/16 08:30:00\n");
  // Close Project closes it too (even when the close is then cancelled).
  files_ = {dir_ / "run.log"};
  form_->OpenLogFile1Click();
  ASSERT_TRUE(form_->Log().IsOpen());
  prompts_.Answer(PromptAnswer::kCancel);
  // False reports that the close was cancelled. The project is then still there for TearDown to
  // close.
  EXPECT_FALSE(form_->FileCloseItemClick());
  EXPECT_FALSE(form_->Log().IsOpen());
  EXPECT_EQ(item->text(), "&Open Log File");
}

TEST_F(MemoryCommands, DumpWindowPopupStatusAndBreakpoints) {
  EXPECT_EQ(dump_->windowTitle(), "DumpView");
  dump_->ViewDumpAt(0xF000, 0x0100);
  MemStatTexts shown;
  // Takes the place of showing the status window. The texts are copied out because the form is
  // only passed in for the length of the call.
  dump_->ShowStatus = [&](TMemStatForm& f) {
    shown.LA = f.LA->text().toStdString();
    shown.CS = f.CS->text().toStdString();
    shown.CSOFS = f.CSOFS->text().toStdString();
    shown.BANKSTAT = f.BANKSTAT->text().toStdString();
  };
  // Menu entries are looked up by their text, so the spelling and the & must be given as the
  // window has them.
  dump_->Action("&Propaties")->trigger();
  EXPECT_EQ(shown.LA, "= f000:0100");
  EXPECT_EQ(shown.CS, "INSIDE");
  dump_->ViewDumpAt(0x1000, 0x0010);
  dump_->Action("&Propaties")->trigger();
  EXPECT_EQ(shown.CS, "CS0");
  // 1000:0010 is linear 10010h, and as main.ram starts at chip offset 0 this is also the offset
  // within CS0.
  EXPECT_EQ(shown.CSOFS, "00010010");
  // rfind with position 0 tests for a prefix, so the rest of the text is left open.
  EXPECT_EQ(shown.BANKSTAT.rfind("BANK 0 (", 0), 0u) << shown.BANKSTAT;

  ASSERT_NE(DebuggerBreakList, nullptr);
  // The two additions are checked as a difference, whatever the global list already holds.
  const int before = DebuggerBreakList->Count();
  dump_->Action("Set Memory &Read Breakpoint")->trigger();
  dump_->Action("Set Memory &Write Breakpoint")->trigger();
  EXPECT_EQ(DebuggerBreakList->Count(), before + 2);
  // FindItem gives an index, so 0 is a valid find as well.
  EXPECT_GE(DebuggerBreakList->FindItem(0x1000, 0x0010, kBkMemRead), 0);
  EXPECT_GE(DebuggerBreakList->FindItem(0x1000, 0x0010, kBkMemWrite), 0);

  // Jump through the address dialog.
  dump_->Asker = &asker_;
  asker_.Enter("2345:0123");
  dump_->Action("&Jump")->trigger();
  EXPECT_EQ(dump_->Model().DumpSegment, 0x2345);
  // The top line starts at a multiple of 16, so 0123 is rounded down to 0120 while the cursor
  // stays on the exact byte.
  EXPECT_EQ(dump_->Model().TopOffset, 0x0120);
  EXPECT_EQ(dump_->Model().EditOffset, 0x0123);
  // The prompt was made before the jump, so it names the old address.
  EXPECT_EQ(asker_.requests.back().prompt, "Current Dump Address = 1000:0010");
}

}  // namespace

// The window's own input: digits typed into the edit, and a drag by mouse
// at positions from the real font metrics.
TEST_F(MemoryCommands, DumpWindowKeysAndMouse) {
  dump_->resize(700, 300);
  // Qt holds back the resize event of a hidden widget until it is shown, so the layout for the new
  // size is asked for directly.
  dump_->FormResize();
  dump_->ViewDumpAt(0x2000, 0x0100);
  // Starting from FF, the result 41 needs both digits: the 4 replaces the high half of the byte
  // and the 1 the low half.
  MemifDebugWriteByte(0x0100, 0x2000, 0xFF);
  FreeEdit* edit = dump_->Edit();
  const auto key = [&](int k, Qt::KeyboardModifiers m = Qt::NoModifier) {
    QKeyEvent e(QEvent::KeyPress, k, m);
    QApplication::sendEvent(edit, &e);
  };
  key(Qt::Key_4);
  key(Qt::Key_1);
  EXPECT_EQ(MemifDebugReadByte(0x0100, 0x2000), 0x41);
  EXPECT_EQ(dump_->Model().EditOffset, 0x0101);
  // The first Left goes from 0101 to 0100, the second to 00FF, which is above the view, so the
  // view moves up by one line of 16 bytes.
  key(Qt::Key_Left);
  key(Qt::Key_Left);
  EXPECT_EQ(dump_->Model().TopOffset, 0x00F0) << "Left from the top line's first byte";
  EXPECT_EQ(dump_->Model().EditOffset, 0x00FF);
  key(Qt::Key_Right, Qt::ControlModifier);
  EXPECT_EQ(dump_->Model().HScroll, 5);
  // Undoes the sideways scroll, because the mouse positions below are worked out for an unscrolled
  // view.
  key(Qt::Key_Left, Qt::ControlModifier);

  // From byte 5 back to byte 2 of the second line.
  const int w = dump_->CharWidth(), h = dump_->LineHeight();
  const auto at = [&](int byte, int line) {
    return QPointF(12 * w + 5 + 3 * w * byte, line * h + h / 2 + 1);
  };
  // Mouse events of a scroll area go to its viewport, not to the widget itself. `held` lists the
  // buttons still down after the event, so it is empty for the release.
  const auto mouse = [&](QEvent::Type t, QPointF p, Qt::MouseButtons held) {
    QMouseEvent e(t, p, edit->viewport()->mapToGlobal(p), Qt::LeftButton, held, Qt::NoModifier);
    QApplication::sendEvent(edit->viewport(), &e);
  };
  mouse(QEvent::MouseButtonPress, at(5, 1), Qt::LeftButton);
  mouse(QEvent::MouseMove, at(3, 1), Qt::LeftButton);
  mouse(QEvent::MouseMove, at(2, 1), Qt::LeftButton);
  mouse(QEvent::MouseButtonRelease, at(2, 1), Qt::NoButton);
  // Dragging backwards still leaves the start below the end, while the cursor stays at 0105, where
  // the button was pressed.
  EXPECT_EQ(dump_->Model().SelStart, 0x0102);
  EXPECT_EQ(dump_->Model().SelEnd, 0x0105);
  EXPECT_EQ(dump_->Model().EditOffset, 0x0105);
}

// Text another program put on the X clipboard: xclip under Xvfb, this test
// again as the X client. Run offscreen, it starts that child run.
TEST_F(MemoryCommands, PastesTextFromTheXClipboard) {
  // The variable marks the child run; without this test the child would start another child.
  if (!std::getenv("KIT_XCLIP_CHILD")) {
    if (testutil::Run("command -v xvfb-run && command -v xclip").status != 0)
      GTEST_SKIP() << "xvfb-run or xclip missing";
    // The doubled backslashes leave the octal escapes for the shell's printf, which turns them
    // into UTF-8 bytes. The path is read from /proc/self/exe so that the child is this same
    // program.
    const std::string child =
        "printf 'AB\\346\\227\\245\\346\\234\\254' | xclip -selection clipboard -i && "
        "KIT_XCLIP_CHILD=1 QT_QPA_PLATFORM=xcb " +
        std::filesystem::read_symlink("/proc/self/exe").string() +
        " --gtest_filter=MemoryCommands.PastesTextFromTheXClipboard";
    const auto r = testutil::Run("xvfb-run -a sh -c " + testutil::Quote(child));
    EXPECT_EQ(r.status, 0) << r.output;
    // The exit status is not enough: a child that skipped the test or matched none would also
    // return 0, but would not report one passed test.
    EXPECT_NE(r.output.find("[  PASSED  ] 1 test"), std::string::npos) << r.output;
    return;
  }
  auto* sub = qobject_cast<QMdiSubWindow*>(dump_->parentWidget());
  form_->MdiArea()->setActiveSubWindow(sub);
  // The text belongs to another X client, so a few rounds of events give it time to arrive before
  // the paste.
  for (int i = 0; i < 10 && !QGuiApplication::clipboard()->mimeData()->hasText(); ++i)
    QApplication::processEvents();
  dump_->ViewDumpAt(0x2000, 0x0100);
  form_->EditClick();
  EXPECT_TRUE(form_->Control("PasteItem")->isEnabled());
  form_->PasteItemClick();
  // The text in the code page's bytes: "AB" and two double-byte characters.
  EXPECT_EQ(Memory(0x20100, 7), std::string("AB\x93\xFA\x96\x7B\0", 7));
}

// Pictures for a person to look at, written only when KIT_SCREENSHOT_DIR
// names a folder (run under xvfb-run with QT_QPA_PLATFORM=xcb).
TEST_F(MemoryCommands, Screenshots) {
  const char* out = std::getenv("KIT_SCREENSHOT_DIR");
  // An empty value counts as not set.
  if (!out || !*out) GTEST_SKIP() << "KIT_SCREENSHOT_DIR not set";
  const std::string dir = out;
  // CP932 text and some code in 2000:0100.
  const std::string text = "\x82\xB1\x82\xEA\x82\xCD\x93\xFA\x96\x7B\x8C\xEA\x82\xC5\x82\xB7";
  const std::string ascii = "Hello, Vortil! 0123456789";
  // The fill comes first because the two texts are written over parts of it.
  for (size_t i = 0; i < 0x100; ++i)
    MemifDebugWriteByte(static_cast<uint16_t>(0x0100 + i), 0x2000, static_cast<uint8_t>(i * 7));
  for (size_t i = 0; i < text.size(); ++i)
    MemifDebugWriteByte(static_cast<uint16_t>(0x0120 + i), 0x2000, static_cast<uint8_t>(text[i]));
  for (size_t i = 0; i < ascii.size(); ++i)
    MemifDebugWriteByte(static_cast<uint16_t>(0x0143 + i), 0x2000, static_cast<uint8_t>(ascii[i]));
  form_->show();
  form_->resize(1000, 700);
  auto* sub = qobject_cast<QMdiSubWindow*>(dump_->parentWidget());
  form_->MdiArea()->setActiveSubWindow(sub);
  sub->showMaximized();
  dump_->ViewDumpAt(0x2000, 0x0100);
  // The selection runs from inside the double-byte text to inside the ASCII text, so the picture
  // shows it across several lines.
  dump_->Model().SelStart = 0x0125;
  dump_->Model().SelEnd = 0x0152;
  dump_->Model().EditOffset = 0x0130;
  // Showing, maximising and painting need the event loop, so they are given time before the window
  // is grabbed.
  for (int i = 0; i < 20; ++i) QApplication::processEvents();
  dump_->FormResize();
  // Set again so that the cursor is at 0130 in the picture whatever the new layout did to it.
  dump_->Model().EditOffset = 0x0130;
  for (int i = 0; i < 20; ++i) QApplication::processEvents();
  EXPECT_TRUE(form_->grab().save(QString::fromStdString(dir + "/dump.png")));

  // The form is shown and grabbed inside the hook, while it is at hand.
  dump_->ShowStatus = [&](TMemStatForm& f) {
    f.show();
    for (int i = 0; i < 20; ++i) QApplication::processEvents();
    EXPECT_TRUE(f.grab().save(QString::fromStdString(dir + "/status.png")));
  };
  dump_->Action("&Propaties")->trigger();

  std::vector<testutil::AddinFixture> files = {
      {dir_ / "memo.adi", "--body 4096 --title '\xE3\x83\xA1\xE3\x83\xA2 Memo Pad'"},
      {dir_ / "broken.adi", "--post 126=0x33"},
  };
  testutil::MakeLoadableAddins(files);
  for (bool japanese : {false, true}) {
    // The language is chosen before the dialog is built. With two files for each language this
    // gives four pictures, from open-en-valid.png to open-ja-invalid.png.
    SetAddinDialogJapanese(japanese);
    for (const auto& f : files) {
      TOpenAddinDialog dialog(form_.get());
      dialog.setDirectory(QString::fromStdString(dir_.path()));
      dialog.show();
      dialog.selectFile(QString::fromStdString(f.path));
      dialog.DoSelectionChange(QString::fromStdString(f.path));
      for (int i = 0; i < 30; ++i) QApplication::processEvents();
      const std::string name = std::string(japanese ? "open-ja-" : "open-en-") +
                               (f.path == files[0].path ? "valid" : "invalid") + ".png";
      EXPECT_TRUE(dialog.grab().save(QString::fromStdString(dir + "/" + name)));
    }
  }
  // The language switch is not part of the fixture, so it is turned back for the tests that
  // follow.
  SetAddinDialogJapanese(false);
}
