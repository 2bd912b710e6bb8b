// The hardware configuration dialogs, the EMS and bank window, the pin
// dialogs and the interrupt buttons under the offscreen platform, on the
// real configuration model and port model. With KIT_SHOT_DIR set, each
// window is also saved there as a PNG to look at.
#include <gtest/gtest.h>

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QMainWindow>
#include <QMdiArea>
#include <QMenu>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTest>
#include <QToolBar>
#include <QTreeWidget>
#include <cstdlib>
#include <fstream>

#include "config/memcallbacks.h"
#include "config/memconfig.h"
#include "core/inputhex_core.h"
#include "core/shared_state.h"
#include "io/buzzer.h"
#include "io/io.h"
#include "io/settings.h"
#include "machine/ram_machine.h"
#include "memory/flash29.h"
#include "memory/memmgr.h"
#include "platform/base/prompts.h"
#include "platform/base/settingsstore.h"
#include "testing/scratch_dir.h"
#include "ui/emsbank_window.h"
#include "ui/hexedit.h"
#include "ui/interrupt_bar.h"
#include "ui/iodisplay.h"
#include "ui/mainform.h"
#include "ui/memconfig_dialog.h"
#include "ui/port_dialogs.h"
#include "ui_app.h"

namespace {

// Operates the machine's dialogs and bars through their controls, handlers and simulated mouse and
// key events, then compares the widgets with the global settings, chip groups and port image
// behind them. Those globals outlive a test, so the fixture resets them before each one, and a
// test sets its own values before it builds or shows a form. Callbacks such as ExecMenu,
// ExecDialog and AskFile take the place of popups and modal dialogs, which would otherwise wait
// for a user. The last test goes further and runs a small CPU program through the main form.
void Shot(QWidget& w, const char* name) {
  if (const char* dir = std::getenv("KIT_SHOT_DIR")) {
    w.show();
    QApplication::processEvents();
    w.grab().save(QString::fromStdString(std::string(dir) + "/" + name));
  }
}

// Gives each test default settings, no chips and a project directory holding one file, rom.bin.
class MachineDialogs : public ::testing::Test {
 protected:
  machinetest::ScratchDir dir{"dialogs"};
  ScriptedPrompts prompts;
  std::string current;

  void SetUp() override {
    App();
    ASSERT_FALSE(dir.path().empty());
    FlashInitAll();
    ResetIoState();
    // Assigning a fresh object drops whatever an earlier test wrote through a dialog.
    MachineSettings = HardwareSettings{};
    ResetProjectSettings(ProjectSettings);
    current = dir.path().string() + "/";
    ProjectSettings.CurrentDir = current;
    MemConfig.ClearAllChipData();
    // MemConfig is global and outlives the fixture, so TearDown has to clear this pointer to a
    // fixture member again.
    MemConfig.prompts = &prompts;
    MemConfig.currentDir = &ProjectSettings.CurrentDir;
    // 0x4000 bytes (16 KB) of 0xFF; the temporary stream closes here, so the file is complete
    // before a test loads it.
    std::ofstream(dir / "rom.bin", std::ios::binary) << std::string(0x4000, '\xFF');
  }
  void TearDown() override {
    MemConfig.ClearAllChipData();
    MemConfig.prompts = nullptr;
    MemConfig.currentDir = nullptr;
    FlashInitAll();
  }
  // The point is in viewport coordinates, so mouse events must go to tree->viewport(), and the
  // item must be scrolled into view for the point to hit it.
  QPoint ItemPoint(QTreeWidget* tree, QTreeWidgetItem* item) {
    return tree->visualItemRect(item).center();
  }
};

TEST_F(MachineDialogs, ConfigurationPagesTreePopupAndOk) {
  TMemConfigForm form(prompts);
  ChipDialogFields rom;
  rom.Caption = "Boot";
  rom.FileName = "rom.bin";
  rom.LoadOffset = "0";
  rom.Kind = kCkROM;
  // Added before FormShow, which fills the tree and the controls from the globals.
  ASSERT_TRUE(addChip(MemConfig, kGroupInside, rom));
  ProjectSettings.ProjectName = "demo";
  form.FormShow();
  form.resize(560, 440);
  form.show();
  QApplication::processEvents();

  const char* const pages[7] = {"General",  "Chips",  "Display", "Tablet",
                                "Keyboard", "Source", "ADD-in"};
  ASSERT_EQ(form.PageControl1->count(), 7);
  for (int i = 0; i < 7; ++i) EXPECT_EQ(form.PageControl1->tabText(i), pages[i]);
  EXPECT_EQ(form.windowTitle(), "Hardware Configration");
  EXPECT_EQ(form.ProjectNameEdit->text(), "demo");
  EXPECT_EQ(form.CCpuClock->value(), 10);
  EXPECT_EQ(form.CDispMult->maximum(), 4);
  EXPECT_FALSE(form.FlashIntBox->isEnabled()) << "ProgIntEn starts unchecked";
  EXPECT_FALSE(form.SystemRamSeg->isEnabled()) << "MemRef starts unchecked";
  EXPECT_EQ(form.AddinSeg->text(), "1040");

  // The pop-up: not on the root, not on an empty spot; Add on a group,
  // Del and Proparties on an entry.
  form.PageControl1->setCurrentIndex(1);
  // Lets the newly chosen page lay itself out, because the item rectangles below are taken from
  // the tree as displayed.
  QApplication::processEvents();
  int menus = 0;
  // Counts the popups instead of opening them; a real menu would block the test until it was
  // dismissed.
  form.ExecMenu = [&](QMenu&, const QPoint&) { ++menus; };
  QTreeWidget* tree = form.TreeView1;
  QTreeWidgetItem* root = tree->topLevelItem(0);
  ASSERT_EQ(root->childCount(), kGroupCount);
  QTreeWidgetItem* inside = root->child(kGroupInside);
  ASSERT_EQ(inside->text(0), "INSIDE");
  ASSERT_EQ(inside->childCount(), 1);
  tree->scrollToItem(inside->child(0));
  EXPECT_FALSE(form.TreeView1MouseUp(ItemPoint(tree, root)));
  // Two pixels above the bottom edge is below the last row, as long as the form is tall enough to
  // leave free space there.
  EXPECT_FALSE(form.TreeView1MouseUp(QPoint(5, tree->viewport()->height() - 2)));
  EXPECT_EQ(menus, 0);
  EXPECT_TRUE(form.TreeView1MouseUp(ItemPoint(tree, inside)));
  EXPECT_TRUE(form.Add1->isEnabled());
  EXPECT_FALSE(form.Del1->isEnabled());
  EXPECT_TRUE(form.TreeView1MouseUp(ItemPoint(tree, inside->child(0))));
  EXPECT_FALSE(form.Add1->isEnabled());
  EXPECT_TRUE(form.Proparties1->isEnabled());
  EXPECT_EQ(menus, 2);
  // A right click reaches the same handler.
  QTest::mouseClick(tree->viewport(), Qt::RightButton, {}, ItemPoint(tree, inside));
  EXPECT_EQ(menus, 3);
  Shot(form, "config-chips.png");

  // Add through the chip dialog into CS1.
  tree->setCurrentItem(root->child(1));
  // Runs in place of the dialog's event loop: it fills the fields, presses OK and returns the
  // result, as exec() would. The cast to a reference throws if another kind of dialog arrives.
  form.ExecDialog = [](QDialog& d) {
    auto& chip = dynamic_cast<TChipProparty&>(d);
    EXPECT_EQ(chip.windowTitle(), "Add Chip File - CS1");
    chip.CaptionEdit->setText("Main RAM");
    chip.KindChosen(kCkRAM);
    chip.ChipFileEdit->setText("rom.bin");
    // Read as hexadecimal: "8000" becomes 0x8000, not decimal 8000.
    chip.LoadOfsEdit->setText("8000");
    chip.BitBtn1Click();
    return chip.result();
  };
  form.Add1Click();
  // Fatal on failure, because the next line indexes the entry.
  ASSERT_EQ(MemConfig.Groups[1].size(), 1u);
  EXPECT_EQ(MemConfig.Groups[1][0].LoadOffset, 0x8000u);
  EXPECT_EQ(form.TreeView1->topLevelItem(0)->child(1)->child(0)->text(0), "Main RAM");

  // OK: the tab width redraws the source window only with child windows;
  // a system RAM segment that is not hexadecimal becomes "0".
  struct OkCase {
    bool children;
    int tab;
    int redraws, refreshes;
  };
  // The order of the cases matters. The first leaves a tab width of 8, so the second changes
  // nothing and only refreshes the disassembly; the third goes from 8 to 6 and redraws the source
  // as well.
  for (const OkCase& c : {OkCase{false, 8, 0, 0}, OkCase{true, 8, 0, 1}, OkCase{true, 6, 1, 1}}) {
    int redraws = 0, refreshes = 0;
    form.HasChildWindows = [&] { return c.children; };
    form.RedrawSource = [&] { ++redraws; };
    form.RefreshDisassembly = [&] { ++refreshes; };
    // Reloads the controls from the settings, so the case's own values have to be entered after
    // it.
    form.FormShow();
    form.CTabEdit->setValue(c.tab);
    form.SystemRamSeg->setText("");
    form.ProjectNameEdit->setText("renamed");
    form.BitBtn1Click();
    EXPECT_EQ(redraws, c.redraws) << c.children << " " << c.tab;
    EXPECT_EQ(refreshes, c.refreshes) << c.children << " " << c.tab;
    EXPECT_EQ(form.result(), QDialog::Accepted);
  }
  EXPECT_EQ(ProjectSettings.TABCOLUMNS, 6);
  EXPECT_EQ(ProjectSettings.ProjectName, "renamed");
  EXPECT_EQ(MachineSettings.SystemRamSeg, "0");

  // The dependent controls and the settings they write.
  form.ProgIntEn->setChecked(true);
  form.FlashInt->button(3)->click();
  EXPECT_TRUE(form.FlashIntBox->isEnabled());
  // The enable flag and the chosen number share one value. Unchecking the box removes only the
  // flag, so the 3 is still there when it is checked again.
  EXPECT_EQ(FlashIntConfig, kFlashIntEnable | 3u);
  form.ProgIntEn->setChecked(false);
  EXPECT_EQ(FlashIntConfig, 3u);
  form.MemRef->setChecked(true);
  EXPECT_TRUE(form.ESOverride->isEnabled());
  form.CLeftSpace->setValue(600);
  EXPECT_EQ(MachineSettings.LeftSpace(), 512);
  // One control writes two globals: the clock in the project settings and the machine's step time.
  form.CCpuClock->setValue(20);
  EXPECT_EQ(ProjectSettings.CLOCK, 20);
  EXPECT_EQ(StepTime, 2000u);
  // Escape does not close it.
  form.show();
  // A plain QDialog is rejected and hidden by Escape, so staying visible shows that this form
  // handles the key itself. It had to be shown again first, because OK had closed it.
  QTest::keyClick(&form, Qt::Key_Escape);
  EXPECT_TRUE(form.isVisible());

  if (std::getenv("KIT_SHOT_DIR")) {
    const char* const names[7] = {"config-general.png", "config-chips.png",    "config-display.png",
                                  "config-tablet.png",  "config-keyboard.png", "config-source.png",
                                  "config-addin.png"};
    for (int i = 0; i < 7; ++i) {
      form.PageControl1->setCurrentIndex(i);
      Shot(form, names[i]);
    }
  }
}

// Clicks through the chip kinds on one dialog, so each case also shows that the state left by the
// kind before it was undone.
TEST_F(MachineDialogs, ChipDialogEnablesByKindAndKeepsItsInputOnErrors) {
  TChipProparty chip(prompts);
  struct Case {
    uint8_t kind;
    bool file, flash;
  };
  const Case cases[] = {{kCkRAM, true, false},     {kCkROM, true, false},
                        {kCkNorFlash, true, true}, {kCkNandFlash, true, true},
                        {kCkEEPROM, true, true},   {kCkMemIO, false, false}};
  // Indexed by chip kind, so the kind constants must stay within 0 to 5 and in this order.
  const char* const shots[6] = {"chip-ram.png",  "chip-rom.png",    "chip-nor.png",
                                "chip-nand.png", "chip-eeprom.png", "chip-memio.png"};
  for (const Case& c : cases) {
    // Filled again for each kind, so that the "0" expected for memory I/O can only come from
    // choosing that kind.
    chip.LoadOfsEdit->setText("1234");
    // click() also emits the button's clicked signals, which setChecked() would not.
    chip.RadioGroup1->button(c.kind)->click();
    EXPECT_EQ(chip.ChipFileEdit->isEnabled(), c.file) << int{c.kind};
    EXPECT_EQ(chip.Button1->isEnabled(), c.file) << int{c.kind};
    EXPECT_EQ(chip.LoadOfsEdit->isEnabled(), c.file) << int{c.kind};
    EXPECT_EQ(chip.ProgAreaEdit->isEnabled(), c.flash) << int{c.kind};
    EXPECT_EQ(chip.ComboBox1->isEnabled(), c.flash) << int{c.kind};
    EXPECT_EQ(chip.RadioGroup2->button(1)->isEnabled(), c.flash) << int{c.kind};
    // The flash kinds all enable this list, but only NOR fills it. NAND follows NOR here, so the
    // old entries must have been removed.
    EXPECT_EQ(chip.ComboBox1->count() > 0, c.kind == kCkNorFlash) << int{c.kind};
    if (c.kind == kCkMemIO) {
      EXPECT_EQ(chip.LoadOfsEdit->text(), "0");
      EXPECT_EQ(chip.FileSizeEdit->text(), "----");
    }
    chip.CaptionEdit->setText("X");
    Shot(chip, shots[c.kind]);
  }
  // An error keeps the dialog open with the user's input.
  chip.RadioGroup1->button(kCkROM)->click();
  chip.CaptionEdit->setText("");
  chip.ChipFileEdit->setText("rom.bin");
  // Starts from 0 so that an accepted dialog, whose result is 1, could not go unnoticed.
  chip.setResult(0);
  chip.BitBtn1Click();
  EXPECT_EQ(prompts.texts(), std::vector<std::string>{"Illegal Caption."});
  EXPECT_EQ(chip.result(), 0);
  EXPECT_EQ(chip.ChipFileEdit->text(), "rom.bin");

  // Browse names a file below the project directory relative to it.
  chip.AskFile = [this] { return QString::fromStdString(dir / "rom.bin"); };
  // The field still holds "rom.bin" from the step above; without clearing it the check would pass
  // even if Browse did nothing.
  chip.ChipFileEdit->clear();
  chip.Button1Click();
  EXPECT_EQ(chip.ChipFileEdit->text(), "rom.bin");
}

TEST_F(MachineDialogs, EmsBankWindowMenusAndTypedDigit) {
  // Paired with MemShutdown at the end of the test.
  MemInit(1, MakeMemoryCallbacks());
  ScriptedAddressAsker asker(prompts, [](std::string_view, int32_t&) { return false; });
  int refreshes = 0;
  TEmsBank window(prompts, &asker, [&] { ++refreshes; });
  window.resize(window.sizeHint());
  window.show();
  QApplication::processEvents();
  QMenu* opened = nullptr;
  // Remembers which menu was asked for, so the test can compare it with the window's own two
  // menus.
  window.ExecMenu = [&](QMenu& m, const QPoint&) { opened = &m; };
  // Must match the window's own row layout: rows start 2 pixels down and are one "A" high. With a
  // height of 10, the middle of row 3 is at 2 + 30 + 5 = 37.
  const int h = window.fontMetrics().boundingRect("A").height();
  auto rowPoint = [&](int row) { return QPoint(10, 2 + row * h + h / 2); };

  QTest::mouseClick(&window, Qt::RightButton, {}, rowPoint(2));
  EXPECT_EQ(opened, window.BankPopupMenu);
  EXPECT_EQ(window.Selected(), 2);
  // The separator row and the rows after it belong to the EMS menu, the rows before it to the bank
  // menu.
  QTest::mouseClick(&window, Qt::RightButton, {}, rowPoint(EmsBankModel::kSeparatorRow));
  EXPECT_EQ(opened, window.EMSPopupMenu);
  QTest::mouseClick(&window, Qt::RightButton, {}, rowPoint(12));
  EXPECT_EQ(opened, window.EMSPopupMenu);

  // A digit typed on a bank row starts its Set with that digit.
  QTest::mouseClick(&window, Qt::LeftButton, {}, rowPoint(3));
  // The answer has to be queued before the key press, which asks for the address at once. An empty
  // answer is Cancel; only the request itself is checked.
  asker.Enter(std::nullopt);
  QTest::keyClick(&window, Qt::Key_A);
  ASSERT_EQ(asker.requests.size(), 1u);
  EXPECT_EQ(asker.requests[0].preset, "a");
  EXPECT_EQ(asker.requests[0].caption, "Bank Register Setting");
  // A double click on a frame row runs the frame Set.
  asker.Enter("4000");
  // The whole double click, with both its presses, must ask exactly once: the request count goes
  // from 1 to 2.
  QTest::mouseDClick(&window, Qt::LeftButton, {}, rowPoint(EmsBankModel::kFrameRow0));
  ASSERT_EQ(asker.requests.size(), 2u);
  EXPECT_EQ(asker.requests[1].caption, "EMS Frame Register Setting");
  Shot(window, "ems-off.png");
  IOPortImage[0x55] = 0x81;
  window.Model().EmsEnable();
  window.Model().FrameToggle(EmsBankModel::kFrameRow0);
  window.update();
  Shot(window, "ems-on.png");
  EXPECT_TRUE(window.Model().Enabled(EmsBankModel::kFrameRow0));
  // A lower bound only; the test does not fix how many refreshes each change causes.
  EXPECT_GE(refreshes, 2);
  MemShutdown();
}

TEST_F(MachineDialogs, PinDialogsClickThroughTheirStrips) {
  IOPortImage[0x10] = 0x0F;  // pins 0-3 outputs
  // 0x05 sets the latches of pins 0 and 2. The click on pin 1 below adds 0x02, which gives 0x07.
  IOPortImage[0x11] = 0x05;
  IOPortImage[0xD1] = 0x02;
  TIOSettingForm status;
  status.show();
  QApplication::processEvents();
  EXPECT_EQ(status.windowTitle(), "Generic Port Status");
  EXPECT_EQ(status.size(), QSize(331, 211));
  IODisplay* strip = status.IODisplays[0];
  ASSERT_EQ(strip->Model().Items().size(), 8u);
  // The click position comes from the strip's own model, so the test does not depend on where the
  // cells are drawn.
  const CellRect lower = strip->Model().Items()[1].LowerRect;
  QTest::mouseClick(strip, Qt::LeftButton, {},
                    QPoint((lower.left + lower.right) / 2, (lower.top + lower.bottom) / 2 + 1));
  EXPECT_EQ(IOPortImage[0x11], 0x07) << "pin 1's output latch";
  EXPECT_TRUE(strip->GetPortItem(1).Level);
  Shot(status, "pins-status.png");

  TIOConfigForm reset;
  EXPECT_EQ(reset.windowTitle(), "I/O Resrt Status Configration");
  EXPECT_TRUE(reset.IODisplays[2]->GetPortItem(14).Level) << "the default: pin 14 high";
  // Item numbers are not bit numbers: item 10 of strip 1 is stored as 0x40, which is bit 6.
  reset.IODisplay1ItemClick(1, 10, false);
  EXPECT_EQ(PinResetState[1], 0x40);
  EXPECT_TRUE(reset.IODisplays[1]->GetPortItem(10).Level);
  Shot(reset, "pins-reset.png");
}

TEST_F(MachineDialogs, InterruptButtonsLatchOnTheRightButton) {
  QMainWindow main;
  QToolBar* bar = main.addToolBar("ToolBar3");
  // The bar keeps a reference to this variable and reports the latched request through it; -1
  // means none.
  int32_t latched = -1;
  TInterruptBar buttons(bar, latched);
  main.resize(320, 80);
  main.show();
  QApplication::processEvents();
  TInterruptButton* int0 = buttons.Button(1);
  EXPECT_EQ(int0->text(), "INT0");
  // An ordinary button ignores the right mouse button, so the checked state below comes from the
  // bar's own handling.
  QTest::mouseClick(int0, Qt::RightButton);
  EXPECT_EQ(latched, 2);
  EXPECT_TRUE(int0->isChecked());
  // A line is asserted when its state differs from its polarity bit: polarity 0 requires the state
  // bit set, polarity 1 requires it clear.
  EXPECT_EQ(InputLineState & kIlInt0, (InputLinePolarity & kIlInt0) ^ kIlInt0) << "INT0 asserted";
  QTest::mouseClick(buttons.Button(0), Qt::LeftButton);
  EXPECT_FALSE(buttons.Button(0)->isChecked()) << "a momentary press pops back up";
  int pumps = 0;
  // With a request latched, the release leaves everything alone and never calls the pump.
  buttons.ButtonRelease([&] { ++pumps; });
  EXPECT_TRUE(int0->isChecked()) << "a latched request survives the stop";
  EXPECT_EQ(pumps, 0);
  Shot(main, "interrupt-bar.png");
  QTest::mouseClick(int0, Qt::RightButton);
  EXPECT_EQ(latched, -1);
  EXPECT_FALSE(int0->isChecked());
  // The same call with nothing latched does run the pump, which shows that the latch was what held
  // it back.
  buttons.ButtonRelease([&] { ++pumps; });
  EXPECT_EQ(pumps, 7);
}

// Records only the order of the calls; the sound data is ignored.
class RecordingSink : public BuzzerSink {
 public:
  std::vector<std::string> calls;
  void Play(const uint8_t*, size_t) override { calls.push_back("play"); }
  void Stop() override { calls.push_back("stop"); }
};

// The buzzer sounds only while a command runs: the program switches it on,
// the run's end stops it, the next run plays it again, and Reset stops it.
TEST_F(MachineDialogs, RunsEndAndResetStopTheBuzzer) {
  RecordingSink sink;
  SetBuzzerSink(&sink);
  MemorySettingsStore settings;
  StartRamMachine(IOPortImage);
  // The final jump goes to itself, so the program never ends and a run stops only through
  // AbortRequested.
  const uint8_t program[] = {0xB0, 0x80, 0xE6,
                             0x00, 0xEB, 0xFE};  // mov al, 0x80 / out 0, al / jmp $
  LoadProgram(0x1000, 0x0100, program, sizeof program);
  CpuRegisters[kRCS] = 0x1000;
  CpuRegisters[kRIP] = 0x0100;
  AbortRequested = IsRunning = 0;
  {
    // The inner block destroys the form while the sink is still registered and alive.
    TMainForm form(&prompts, &settings);
    form.CreateChildWindows("");
    // On the second pass the CPU is still in the closing jump and does not execute the OUT again,
    // so that "play" has to come from the start of the run.
    for (const char* what : {"the program's own sound", "played again"}) {
      // Queued, so that it is delivered by the event pump inside Run1Click, once the run is under
      // way.
      QMetaObject::invokeMethod(
          &form, [] { AbortRequested = 1; }, Qt::QueuedConnection);
      form.Run1Click();
      EXPECT_EQ(sink.calls, (std::vector<std::string>{"play", "stop"})) << what;
      sink.calls.clear();
    }
    form.Reset1Click();
    // Only the last call is checked, so Reset may make others before it.
    EXPECT_EQ(sink.calls.back(), "stop");
  }
  // The global pointer refers to a local object and has to be cleared before that object goes out
  // of scope.
  SetBuzzerSink(nullptr);
  QCoreApplication::processEvents();
}

}  // namespace
