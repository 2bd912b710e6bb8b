// The main window under the offscreen platform: the real message path for
// the key plug-in's messages, queued run commands, the close rules, and the
// single-instance guard of the program.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QFontDatabase>
#include <QFontDialog>
#include <QFontInfo>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QProcess>
#include <QTest>
#include <QToolBar>
#include <cstdlib>
#include <filesystem>

#include "core/project_file.h"
#include "core/shared_state.h"
#include "cpu/cpu.h"
#include "io/io.h"
#include "machine/ram_machine.h"
#include "machine/real_machine.h"
#include "platform/base/inifile.h"
#include "platform/base/singleinstance.h"
#include "platform/base/tests/tempdir.h"
#include "platform/plgwin/plgwin.h"
#include "plugin_abi.h"
#include "ui/aboutbox.h"
#include "ui/directoryform.h"
#include "ui/forms.h"
#include "ui/mainform.h"
#include "ui_app.h"

namespace {

struct MainWindow : testing::Test {
  ScriptedPrompts prompts;
  MemorySettingsStore settings;
  std::unique_ptr<TMainForm> form;

  void SetUp() override {
    App();
    AbortRequested = 0;
    IsRunning = 0;
    ResetProjectSettings(ProjectSettings);
    StartRamMachine(IOPortImage);
    const uint8_t loop[] = {0x40, 0xEB, 0xFD};  // top: inc ax / jmp top
    LoadProgram(0x1000, 0x0100, loop, sizeof loop);
    CpuRegisters[kRCS] = 0x1000;
    CpuRegisters[kRIP] = 0x0100;
    form = std::make_unique<TMainForm>(&prompts, &settings);
  }
  void TearDown() override {
    form.reset();
    QCoreApplication::processEvents();
  }
  bool Enabled(const char* name) const { return form->Control(name)->isEnabled(); }
};

TEST_F(MainWindow, KeyMatrixStopPostedBeforeRunEndsTheRunAtTheFirstPump) {
  ASSERT_TRUE(plgPostMessage(form->Handle(), KEY_MATRIX_MESSAGE, KEY_MATRIX_STOP_REQUEST,
                             KEY_MATRIX_REQUEST));
  form->Run1Click();
  // The first pump follows the first instruction; the request is seen after
  // the second.
  // inc ax, then the jump back: "after the second" is 1000:0100 again.
  EXPECT_EQ(prompts.texts(), std::vector<std::string>{"User Abort at 1000:0100 ($00010100)"});
  EXPECT_EQ(prompts.shown()[0].kind, PromptKind::kInformation);
  EXPECT_EQ(CpuRegisters[kRAX], 1);
  EXPECT_EQ(IsRunning, 0);
  EXPECT_TRUE(form->PanelText(0).isEmpty());
}

TEST_F(MainWindow, RunCommandsStartQueued) {
  // mov cx, 5000 / top: loop top / an undefined opcode
  const uint8_t program[] = {0xB9, 0x88, 0x13, 0xE2, 0xFE, 0x0F};
  LoadProgram(0x1000, 0x0100, program, sizeof program);
  form->CreateChildWindows("");
  form->Control("Run1")->trigger();
  EXPECT_TRUE(prompts.texts().empty());  // nothing ran inside the menu's handler
  EXPECT_EQ(CpuRegisters[kRIP], 0x0100);
  for (int i = 0; i < 3 && prompts.texts().empty(); ++i) QCoreApplication::processEvents();
  EXPECT_EQ(prompts.texts(), std::vector<std::string>{"Illegal Operand Error at 1000:0106"});
  EXPECT_EQ(CpuRegisters[kRCX], 0);
}

// Posts messages to the main window from the first event it sees delivered
// while a command runs, that is from inside the run's first pump.
struct PostWhileRunning : QObject {
  PlgWindow target;
  std::vector<std::pair<uintptr_t, intptr_t>> messages;
  bool sent = false;
  bool eventFilter(QObject*, QEvent*) override {
    if (IsRunning && !sent) {
      sent = true;
      for (const auto& [w, l] : messages) plgPostMessage(target, KEY_MATRIX_MESSAGE, w, l);
    }
    return false;
  }
};

// The enabled controls per state as the window's documents list them, kept
// apart from the code's rule table. The lists name menus ("...Menu"), menu
// items and tool-bar buttons ("...Btn").
struct DocumentedState {
  bool open, idle, canStart, symbols;
};
bool InList(std::initializer_list<const char*> list, const std::string& name) {
  for (const char* n : list)
    if (name == n) return true;
  return false;
}
bool DocumentedEnabled(const std::string& name, const DocumentedState& s) {
  // Settled where the lists disagree or leave a hole:
  // - the I/O menu is off at start, never switched on by the enable rules and
  //   switched on by every run's end: it follows the other machine menus,
  //   open and idle, so that it is off without a project;
  // - the Close button shares the menu item's rule, the stricter one (after
  //   a failed load Close stays off); the Save menu item has no rule of its
  //   own, it follows the File menu.
  if (name == "IOMenu") return s.open && s.idle;
  if (name == "CloseBtn") return DocumentedEnabled("FileCloseItem", s);

  if (name == "Map1") return false;
  if (name == "OpenAllWindows1") return !s.open && s.canStart;  // on opening the Window menu
  if (name == "Reload1") return s.symbols;                      // on opening the Source menu
  if (name == "SaveBtn") return s.idle && (s.open || s.canStart);
  if (name == "ReloadBtn") return s.idle && s.open && s.symbols;
  bool on = true;
  // enable rules: "open and idle", "open"
  if (InList(
          {"FileCloseItem", "BreakMenu", "RunBtn", "TraceBtn", "StepBtn", "AnimateBtn", "HereBtn"},
          name))
    on = on && s.open && s.idle;
  if (InList({"EditMenu",
              "CopyItem",
              "PasteItem",
              "Import1",
              "Export1",
              "WindowCascadeItem",
              "WindowTileItem",
              "WindowArrangeItem",
              "WindowMinimizeItem",
              "SourceMenu",
              "RunMenu",
              "AddinMenu",
              "StopBtn",
              "BLD1Btn",
              "BLD2Btn",
              "BLD3Btn",
              "SWBtn",
              "INT0Btn",
              "INT1Btn",
              "NMIBtn",
              "SymOpenBtn"},
             name))
    on = on && s.open;
  // what the run commands swap: on while idle, and the other way round
  if (InList({"FileMenu", "ProjectMenu", "BreakMenu", "Here1",      "Step1",      "Run1",
              "Animate1", "IOMenu",      "Reset1",    "Trace1",     "SourceMenu", "AddinMenu",
              "RunBtn",   "CloseBtn",    "OpenBtn",   "NewBtn",     "SaveBtn",    "ExitBtn",
              "HereBtn",  "StepBtn",     "TraceBtn",  "AnimateBtn", "ReloadBtn",  "SymOpenBtn"},
             name))
    on = on && s.idle;
  if (InList({"Abort1", "StopBtn"}, name)) on = on && !s.idle;
  return on;
}

// Every menu, menu item and button of the form whose state differs from the
// documented one. A menu item counts as enabled when it and its menu are; a
// command without a handler yet must be off.
std::vector<std::string> Mismatches(const TMainForm& form, const DocumentedState& s) {
  std::vector<std::string> out;
  auto check = [&](const std::string& name, bool actual, bool expected) {
    if (actual != expected)
      out.push_back(name + (actual ? " on" : " off") + ", documented " + (expected ? "on" : "off"));
  };
  for (QAction* menu : form.menuBar()->actions()) {
    const std::string m = menu->objectName().toStdString();
    check(m, menu->isEnabled(), DocumentedEnabled(m, s));
    for (QAction* item : menu->menu()->actions()) {
      const std::string n = item->objectName().toStdString();
      if (item->isSeparator()) continue;
      const bool live = item->menu() || form.HasHandler(n);
      check(n, item->isEnabled() && menu->isEnabled(),
            live && DocumentedEnabled(n, s) && DocumentedEnabled(m, s));
    }
  }
  for (QToolBar* bar : form.findChildren<QToolBar*>())
    for (QAction* a : bar->actions()) {
      const std::string n = bar->widgetForAction(a)->objectName().toStdString();
      check(n, a->isEnabled(), form.HasHandler(n) && DocumentedEnabled(n, s));
    }
  return out;
}

TEST_F(MainWindow, EveryControlFollowsTheDocumentedStates) {
  for (const char* name : {"Run1", "RunBtn", "Animate1", "Step1", "Trace1", "Here1", "Abort1",
                           "StopBtn", "Reset1", "FileExitItem", "ExitBtn"})
    ASSERT_TRUE(form->HasHandler(name)) << name;
  EXPECT_EQ(form->Control("RunBtn"), form->Control("Run1"));  // one action per command
  using V = std::vector<std::string>;
  form->show();
  EXPECT_EQ(Mismatches(*form, {false, true, false, false}), V{}) << "no project";
  ProjectSettings.DispConfig = "d.cfg";
  ProjectSettings.KeyConfig = "k.ini";
  ProjectSettings.CurrentDir = "/p/";
  ProjectSettings.BackgroundFile = "b.bmp";  // "Use Back Picture" starts checked
  form->UpdateMenuItems();
  EXPECT_EQ(Mismatches(*form, {false, true, true, false}), V{}) << "no project, startable";
  form->CreateChildWindows("");
  EXPECT_EQ(Mismatches(*form, {true, true, true, false}), V{}) << "open";

  // Posted before the run, delivered at its first pump.
  V running{"not probed"}, switched;
  auto probe = [&] {
    running = Mismatches(*form, {true, false, true, false});
    form->MdiArea()->activateNextSubWindow();  // follows the active window: still running
    switched = Mismatches(*form, {true, false, true, false});
    AbortRequested = 1;
  };
  QMetaObject::invokeMethod(form.get(), probe, Qt::QueuedConnection);
  form->Run1Click();
  EXPECT_EQ(running, V{}) << "running";
  EXPECT_EQ(switched, V{}) << "running, another window active";
  EXPECT_EQ(Mismatches(*form, {true, true, true, false}), V{}) << "after a run";
  form->Trace1Click();  // enables the controls before it clears IsRunning
  EXPECT_EQ(Mismatches(*form, {true, true, true, false}), V{}) << "after a trace";

  ProjectSettings.SymbolFileName = "a.map";
  form->UpdateMenuItems();
  EXPECT_EQ(Mismatches(*form, {true, true, true, true}), V{}) << "open, map loaded";
}

TEST_F(MainWindow, KeyRunRequestStartsAPlainRunOnlyWhenIdle) {
  PostWhileRunning poster;
  poster.target = form->Handle();
  poster.messages = {{KEY_MATRIX_RUN_REQUEST, KEY_MATRIX_REQUEST},
                     {KEY_MATRIX_STOP_REQUEST, KEY_MATRIX_REQUEST}};
  App().installEventFilter(&poster);
  plgPostMessage(form->Handle(), KEY_MATRIX_MESSAGE, KEY_MATRIX_RUN_REQUEST, KEY_MATRIX_REQUEST);
  for (int i = 0; i < 4; ++i) QCoreApplication::processEvents();
  App().removeEventFilter(&poster);
  EXPECT_TRUE(poster.sent);
  // One run only: the second request came while it ran; the stop ended it.
  ASSERT_EQ(prompts.texts().size(), 1u);
  EXPECT_EQ(prompts.texts()[0].rfind("User Abort", 0), 0u);
  EXPECT_EQ(IsRunning, 0);
}

TEST_F(MainWindow, KeysReachTheMatrixOnlyWhileRunning) {
  const uint32_t key = 3u << 8 | 5u;  // KI 3, KO 5: row 5, return line 3
  plgPostMessage(form->Handle(), KEY_MATRIX_MESSAGE, key, KEY_MATRIX_PRESS);
  QCoreApplication::processEvents();
  EXPECT_EQ(KeyMatrix[4], 0);  // dropped while idle

  PostWhileRunning poster;
  poster.target = form->Handle();
  poster.messages = {{key, KEY_MATRIX_PRESS}, {KEY_MATRIX_STOP_REQUEST, KEY_MATRIX_REQUEST}};
  App().installEventFilter(&poster);
  form->Run1Click();
  App().removeEventFilter(&poster);
  EXPECT_EQ(KeyMatrix[4], 1 << 2);
  ASSERT_EQ(prompts.texts().size(), 1u);
  EXPECT_EQ(prompts.texts()[0].rfind("User Abort", 0), 0u);
}

TEST_F(MainWindow, AnimatePumpsEveryInstruction) {
  PostWhileRunning poster;
  poster.target = form->Handle();
  poster.messages = {{KEY_MATRIX_STOP_REQUEST, KEY_MATRIX_REQUEST}};
  App().installEventFilter(&poster);
  form->Run1Click(TMainForm::RunMode::kAnimate);
  App().removeEventFilter(&poster);
  ASSERT_EQ(prompts.texts().size(), 1u);
  EXPECT_EQ(prompts.texts()[0].rfind("User Abort", 0), 0u);
  // Far fewer than the 4096 instructions between the pumps of a plain run.
  EXPECT_LT(CpuRegisters[kRAX], 100);
}

TEST_F(MainWindow, HereAsksForTheAddressThenRunsToIt) {
  // mov cx, 3 / top: loop top / nop / nop
  const uint8_t program[] = {0xB9, 0x03, 0x00, 0xE2, 0xFE, 0x90, 0x90};
  LoadProgram(0x1000, 0x0100, program, sizeof program);
  ScriptedAddressAsker asker(prompts, [](std::string_view, int32_t&) { return false; });
  form->SetAddressAsker(&asker);
  asker.Enter("0106");
  form->Here1Click();
  ASSERT_EQ(asker.requests.size(), 1u);
  EXPECT_EQ(asker.requests[0].caption, "Run Here");
  EXPECT_EQ(asker.requests[0].prompt, "Request Break Address (CurrentSeg=CS(1000))");
  EXPECT_EQ(asker.requests[0].preset, "");
  EXPECT_EQ(prompts.texts(), std::vector<std::string>{"Run HERE Success.\rBreak at 1000:0106"});
  EXPECT_EQ(CpuRegisters[kRCX], 0);

  asker.Enter(std::nullopt);  // Cancel runs nothing
  form->Here1Click();
  asker.Enter("12:34:56");  // and an entry it cannot read neither
  form->Here1Click();
  EXPECT_EQ(CpuRegisters[kRIP], 0x0106);
  EXPECT_EQ(prompts.texts().back(), "Illegal Address");
  EXPECT_EQ(prompts.texts().size(), 2u);
}

TEST_F(MainWindow, TraceWhileHaltedWakesThenExecutes) {
  HaltFlag = 1;
  form->Trace1Click();
  EXPECT_EQ(HaltFlag, 0);
  EXPECT_EQ(CpuRegisters[kRAX], 1);  // the inc ax at CS:IP ran
  EXPECT_EQ(CpuRegisters[kRIP], 0x0101);
  EXPECT_TRUE(prompts.texts().empty());
}

TEST_F(MainWindow, ClosingDuringARunAbortsAndClosesAfterwards) {
  int shutdowns = 0;
  form->ShutdownMachine = [&] { ++shutdowns; };
  form->CreateChildWindows("");
  form->show();
  QMetaObject::invokeMethod(
      form.get(), [&] { form->close(); }, Qt::QueuedConnection);
  form->Run1Click();
  EXPECT_TRUE(form->isVisible());  // refused while the loop ran
  ASSERT_EQ(prompts.texts().size(), 1u);
  EXPECT_EQ(prompts.texts()[0].rfind("User Abort", 0), 0u);
  QCoreApplication::processEvents();
  // No project file, windows open: the machine is put down and the program quits.
  EXPECT_FALSE(form->isVisible());
  EXPECT_EQ(shutdowns, 1);
}

// A project window's own close button minimises it, as MDI children do: the
// windows go only with the project. Closed one by one, they would leave the
// machine running without a project in sight, and quitting would then skip
// writing memory back to the chip images.
TEST_F(MainWindow, ProjectWindowsMinimiseInsteadOfClosing) {
  int shutdowns = 0;
  form->ShutdownMachine = [&] { ++shutdowns; };
  form->show();
  form->CreateChildWindows("");
  for (QMdiSubWindow* w : form->MdiArea()->subWindowList()) {
    EXPECT_FALSE(w->close());
    EXPECT_TRUE(w->isMinimized());
  }
  QCoreApplication::processEvents();
  EXPECT_EQ(form->MdiArea()->subWindowList().size(), 9);
  EXPECT_NE(form->Windows().SourceForm, nullptr);
  form->close();
  EXPECT_FALSE(form->isVisible());
  EXPECT_EQ(shutdowns, 1);
  QCoreApplication::processEvents();  // the windows the quit released are gone
  EXPECT_TRUE(form->MdiArea()->subWindowList().isEmpty());
  EXPECT_EQ(form->Windows().SourceForm, nullptr);
}

TEST_F(MainWindow, CloseRules) {
  form->show();
  ProjectSettings.ProjectFileName = "/p/a.tpx";
  form->CreateChildWindows("/p/a.tpx");
  EXPECT_EQ(form->MdiArea()->subWindowList().size(), 9);
  ASSERT_NE(form->Windows().SourceForm, nullptr);
  EXPECT_EQ(static_cast<TProjectWindow*>(form->Windows().SourceForm)->Tag(), 8);
  form->close();
  EXPECT_TRUE(form->isVisible());
  EXPECT_EQ(prompts.texts(), std::vector<std::string>{"Quit after closing projects"});

  for (QMdiSubWindow* w : form->MdiArea()->subWindowList()) delete w;
  EXPECT_EQ(form->Windows().SourceForm, nullptr);
  form->close();
  EXPECT_FALSE(form->isVisible());
  EXPECT_TRUE(ProjectSettings.ProjectFileName.empty());
}

// Without a project the Run menu is disabled, and the shortcuts of its items
// (F9, F8, F7, F4, Ctrl+Del) must not reach the machine either: there is no
// memory manager behind it yet. With a project open they work.
TEST_F(MainWindow, RunShortcutsNeedAProject) {
  form->show();
  form->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
  ASSERT_FALSE(Enabled("RunMenu"));
  auto press = [](QWidget* w, QKeyCombination key) {
    QTest::keyClick(w, key.key(), key.keyboardModifiers());
    for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
  };
  const QKeyCombination keys[] = {Qt::Key_F9, Qt::Key_F8, Qt::Key_F7, Qt::Key_F4,
                                  Qt::CTRL | Qt::Key_Delete};
  for (QKeyCombination key : keys) press(form.get(), key);
  EXPECT_TRUE(prompts.texts().empty());
  EXPECT_EQ(CpuRegisters[kRCS], 0x1000);
  EXPECT_EQ(CpuRegisters[kRIP], 0x0100);
  EXPECT_EQ(CpuRegisters[kRAX], 0);

  form->CreateChildWindows("");
  ASSERT_TRUE(Enabled("RunMenu"));
  press(form.get(), Qt::Key_F7);  // trace: inc ax
  EXPECT_EQ(CpuRegisters[kRIP], 0x0101);
  EXPECT_EQ(CpuRegisters[kRAX], 1);
}

TEST_F(MainWindow, RecentProjectsAndBoundsComeBackAtTheNextStart) {
  form->AddRegistory("/p/a.tpx");
  form->AddRegistory("/p/R&D.tpx");
  form->AddRegistory("/p/a.tpx");
  QList<QAction*> items = form->ReopenMenu()->actions();
  ASSERT_EQ(items.size(), 2);
  EXPECT_EQ(items[0]->text(), "&0 /p/a.tpx");
  EXPECT_EQ(items[1]->text(), "&1 /p/R&&D.tpx");
  EXPECT_EQ(items[1]->data().toString(), "/p/R&D.tpx");  // the path, not the caption
  form->resize(700, 500);
  form->move(30, 40);
  form.reset();  // FormDestroy writes the settings
  EXPECT_EQ(settings.ReadString("General", "WinWidth", ""), "700");
  EXPECT_EQ(settings.ReadString("RecentFiles", "1", ""), "/p/R&D.tpx");

  form = std::make_unique<TMainForm>(&prompts, &settings);
  EXPECT_EQ(form->width(), 700);
  EXPECT_EQ(form->height(), 500);
  EXPECT_EQ(form->x(), 30);
  EXPECT_EQ(form->y(), 40);
  std::vector<std::string> opened;
  form->OpenProjectFile = [&](const std::string& path) {
    opened.push_back(path);
    return false;  // a project that fails to open stays in the list
  };
  items = form->ReopenMenu()->actions();
  ASSERT_EQ(items.size(), 2);
  items[1]->trigger();
  EXPECT_EQ(opened, std::vector<std::string>{"/p/R&D.tpx"});
  form->CreateChildWindows("");
  items[0]->trigger();  // refused while project windows are open
  EXPECT_EQ(opened.size(), 1u);
  EXPECT_EQ(prompts.texts(), std::vector<std::string>{"Quit after closing projects"});
  EXPECT_EQ(form->ReopenMenu()->actions().size(), 2);
}

TEST_F(MainWindow, NoRecentProjectsShowNone) {
  QList<QAction*> items = form->ReopenMenu()->actions();
  ASSERT_EQ(items.size(), 1);
  EXPECT_EQ(items[0]->text(), "None");
  EXPECT_FALSE(items[0]->isEnabled());
}

TEST_F(MainWindow, ConfigurationNeedsTheProjectDirectoryFirst) {
  TStartupDialog memConfig("TMemConfig", "Configration");
  form->Dialogs().MemConfigDialog = &memConfig;
  std::vector<std::string> shown;
  form->ExecDialog = [&](QDialog& d) {
    shown.push_back(d.objectName().toStdString());
    return int(QDialog::Rejected);
  };
  form->Chips1Click();
  EXPECT_EQ(prompts.texts(), std::vector<std::string>{
                                 "No Directory setting.\rSET BEFORE PROJECT CURRENT DIRECTORY!"});
  EXPECT_EQ(prompts.shown()[0].kind, PromptKind::kWarning);
  EXPECT_EQ(shown, std::vector<std::string>{"TDirectoryForm"});
  ProjectSettings.CurrentDir = "/p/";
  form->Chips1Click();
  EXPECT_EQ(shown, (std::vector<std::string>{"TDirectoryForm", "TMemConfig"}));
  form->Dialogs().MemConfigDialog = nullptr;
}

// The Window menu lists the project windows after its commands, the active
// one checked; a title's "&" shows as itself.
TEST_F(MainWindow, WindowMenuListsTheWindows) {
  form->show();
  form->CreateChildWindows("");
  QMenu* menu = form->Control("WindowMenu")->menu();
  const QList<QMdiSubWindow*> children = form->MdiArea()->subWindowList();
  ASSERT_EQ(children.size(), 9);
  form->MdiArea()->setActiveSubWindow(children[2]);
  for (int shown = 0; shown < 2; ++shown) {  // listed afresh each time, never twice
    emit menu->aboutToShow();
    QList<QAction*> items;
    for (QAction* a : menu->actions())
      if (a->isCheckable()) items.push_back(a);
    ASSERT_EQ(items.size(), children.size());
    for (int i = 0; i < items.size(); ++i) {
      const QString title = children[i]->windowTitle();
      EXPECT_EQ(items[i]->text(),
                QString("&%1 %2").arg(i + 1).arg(QString(title).replace("&", "&&")));
      EXPECT_EQ(items[i]->isChecked(), i == 2) << title.toStdString();
    }
    const auto ems = std::find_if(children.begin(), children.end(), [](QMdiSubWindow* w) {
      return static_cast<TProjectWindow*>(w->widget())->Tag() == kWtEmsBank;
    });
    EXPECT_TRUE(items[int(ems - children.begin())]->text().endsWith("Ems && Bank"));
  }
  emit menu->aboutToShow();
  QAction* last = menu->actions().back();
  last->trigger();
  EXPECT_EQ(form->MdiArea()->activeSubWindow(), children.back());
}

TEST_F(MainWindow, WindowCommandsFontAndAbout) {
  form->show();
  form->CreateChildWindows("");
  form->Control("WindowMinimizeItem")->trigger();
  for (QMdiSubWindow* w : form->MdiArea()->subWindowList()) EXPECT_TRUE(w->isMinimized());
  form->Control("WindowCascadeItem")->trigger();
  form->Control("WindowTileItem")->trigger();

  QFont chosen("Monospace", 15);
  std::vector<std::string> memo;
  form->ExecDialog = [&](QDialog& d) {
    if (auto* f = qobject_cast<QFontDialog*>(&d)) {
      f->setCurrentFont(chosen);
      f->accept();  // the choice becomes the selected font
      chosen = f->selectedFont();
      return int(QDialog::Accepted);
    }
    if (d.objectName() == "TAboutBox") {
      static_cast<TAboutBox&>(d).FormShow();
      memo.push_back(static_cast<TAboutBox&>(d).Memo()->toPlainText().toStdString());
    }
    return int(QDialog::Accepted);
  };
  form->Control("Font1")->trigger();
  EXPECT_EQ(form->font(), chosen);
  for (QMdiSubWindow* w : form->MdiArea()->subWindowList()) EXPECT_EQ(w->widget()->font(), chosen);

  form->Control("HelpAboutItem")->trigger();
  char names[3][256] = {};
  unasmGetPluginName(names[0]);
  viewGetPluginName(names[1]);
  keyGetPluginName(names[2]);
  ASSERT_EQ(memo.size(), 1u);
  EXPECT_EQ(memo[0], std::string(names[0]) + "\n" + names[1] + "\n" + names[2]);
  EXPECT_FALSE(std::string(names[0]).empty());
}

TEST_F(MainWindow, DirectorySettingFillsChecksAndStores) {
  TempDir dir;
  ProjectSettings.CurrentDir.clear();
  TDirectoryForm form(prompts);
  form.FormShow();
  std::string cwd = std::filesystem::current_path().string() + "/";
  EXPECT_EQ(ProjectSettings.CurrentDir, cwd);  // before anything is pressed
  EXPECT_EQ(form.CurrentDirEdit()->text().toStdString(), cwd);

  std::vector<std::string> starts;
  form.Browse = [&](QWidget*, const std::string& title, const std::string& start) {
    starts.push_back(title + " @ " + start);
    return dir.path();
  };
  form.DirBrowseClick();
  EXPECT_EQ(starts, std::vector<std::string>{"Project Current Direcotry Setting @ " +
                                             cwd.substr(0, cwd.size() - 1)});
  EXPECT_EQ(form.CurrentDirEdit()->text().toStdString(), dir.path() + "/");

  form.SourceDirEdit()->clear();
  form.BitBtn1Click();
  EXPECT_EQ(prompts.texts().back(), "Selected C Source Base Directory is Illegal");
  EXPECT_EQ(form.result(), 0);
  form.SourceDirEdit()->setText(QString::fromStdString(dir.path()));
  form.CurrentDirEdit()->setText(QString::fromStdString(dir / "missing"));
  form.BitBtn1Click();
  EXPECT_EQ(prompts.texts().back(), "Selected Current Directory is Illegal");
  form.CurrentDirEdit()->setText(QString::fromStdString(dir.path()));
  form.BitBtn1Click();
  EXPECT_EQ(form.result(), QDialog::Accepted);
  EXPECT_EQ(ProjectSettings.CurrentDir, dir.path() + "/");  // stored with its separator
  EXPECT_EQ(ProjectSettings.SourceDir, dir.path() + "/");
  EXPECT_EQ(prompts.texts().size(), 2u);
}

TEST_F(MainWindow, LayoutAndFontInTheProjectFile) {
  TempDir dir;
  form->show();
  form->CreateChildWindows("");
  // No layout keys: every child at 0,0, the tool bars as designed.
  WriteText(dir / "none.tpx", "[GENERAL]\r\nProjectName=x\r\n");
  for (QMdiSubWindow* w : form->MdiArea()->subWindowList()) w->move(40, 30);
  IniFile none(dir / "none.tpx");
  form->GetAllChildWindowsPos(none);
  for (QMdiSubWindow* w : form->MdiArea()->subWindowList()) EXPECT_EQ(w->pos(), QPoint(0, 0));
  auto order = [&] {
    std::string o;
    for (const auto& [bar, brk] : form->ToolBarBands()) o += bar->objectName().toStdString() + " ";
    return o;
  };
  EXPECT_EQ(order(), "ToolBar1 ToolBar2 ToolBar3 ");

  // Run bar, interrupt bar, file bar; the disassembly window maximised.
  WriteText(dir / "p.tpx",
            "[GENERAL]\r\nTOOLBAR1POS=1\r\nTOOLBAR2POS=2\r\nTOOLBAR3POS=0\r\n"
            "TOOLBAR1WIDTH=200\r\nTOOLBAR2WIDTH=100\r\nTOOLBAR3WIDTH=300\r\n"
            "UNASMPOSX=10\r\nUNASMPOSY=20\r\nUNASMSTATE=2\r\nUNASMWIDTH=300\r\n"
            "UNASMHEIGHT=200\r\nDUMPPOSX=50\r\nDUMPPOSY=60\r\nDUMPWIDTH=310\r\n"
            "DUMPHEIGHT=210\r\nFONTNAME=Monospace\r\nFONTSIZE=9\r\nFONTHEIGHT=-15\r\n");
  IniFile in(dir / "p.tpx");
  form->GetAllChildWindowsPos(in);
  form->LoadFontConfig(in);
  QCoreApplication::processEvents();
  EXPECT_EQ(order(), "ToolBar2 ToolBar3 ToolBar1 ");
  auto window = [&](int tag) -> QMdiSubWindow* {
    for (QMdiSubWindow* w : form->MdiArea()->subWindowList())
      if (static_cast<TProjectWindow*>(w->widget())->Tag() == tag) return w;
    return nullptr;
  };
  EXPECT_TRUE(window(kWtUnasm)->isMaximized());
  EXPECT_EQ(window(kWtDump)->geometry(), QRect(50, 60, 310, 210));
  EXPECT_EQ(QFontInfo(form->font()).pixelSize(), 15);
  EXPECT_EQ(form->font().family(), "Monospace");

  IniFile out(dir / "out.tpx");
  form->SetAllChildWindowsPos(out);
  form->SaveFontConfig(out);
  EXPECT_EQ(out.ReadInteger("GENERAL", "UNASMPOSX", -1), 0);  // not in the normal state
  EXPECT_EQ(out.ReadInteger("GENERAL", "UNASMPOSY", -1), 0);
  EXPECT_EQ(out.ReadInteger("GENERAL", "UNASMSTATE", -1), 2);
  EXPECT_EQ(out.ReadInteger("GENERAL", "DUMPPOSX", -1), 50);
  EXPECT_EQ(out.ReadInteger("GENERAL", "DUMPWIDTH", -1), 310);
  EXPECT_EQ(out.ReadInteger("GENERAL", "TOOLBAR1POS", -1), 1);
  EXPECT_EQ(out.ReadInteger("GENERAL", "TOOLBAR2POS", -1), 2);
  EXPECT_EQ(out.ReadInteger("GENERAL", "TOOLBAR3POS", -1), 0);
  EXPECT_EQ(out.ReadInteger("GENERAL", "FONTHEIGHT", 0), -15);
  EXPECT_EQ(out.ReadString("GENERAL", "FONTNAME", ""), "Monospace");
  EXPECT_TRUE(out.ValueExists("GENERAL", "MAINFORMSTATE"));

  // Written back and read again: the same arrangement.
  window(kWtUnasm)->showNormal();
  form->GetAllChildWindowsPos(out);
  EXPECT_TRUE(window(kWtUnasm)->isMaximized());
  EXPECT_EQ(order(), "ToolBar2 ToolBar3 ToolBar1 ");
  EXPECT_EQ(OnScreen(-5, 1004), 0);
  EXPECT_EQ(OnScreen(1005, 1004), 0);
  EXPECT_EQ(OnScreen(1004, 1004), 1004);
}

// The views line up their columns by character: a font the file names, or
// the desktop's default when it names none, is taken only when it has fixed
// pitch; else the system's fixed font at the stored height.
TEST_F(MainWindow, ProjectFontAlwaysHasFixedPitch) {
  TempDir dir;
  const QString fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont).family();
  const struct {
    const char* keys;
    QString family;
  } cases[] = {
      {"FONTNAME=DejaVu Sans Mono\nFONTSIZE=11\nFONTHEIGHT=-14\n", "DejaVu Sans Mono"},
      {"FONTNAME=DejaVu Sans\nFONTSIZE=11\nFONTHEIGHT=-14\n", fixed},
      {"FONTSIZE=11\nFONTHEIGHT=-14\n", fixed},
  };
  for (const auto& c : cases) {
    WriteText(dir / "f.tpx", std::string("[GENERAL]\n") + c.keys);
    IniFile in(dir / "f.tpx");
    form->LoadFontConfig(in);
    EXPECT_TRUE(QFontInfo(form->font()).fixedPitch()) << c.keys;
    EXPECT_EQ(form->font().family(), c.family) << c.keys;
    EXPECT_EQ(QFontInfo(form->font()).pixelSize(), 14) << c.keys;
  }
  form->CreateChildWindows("");
  for (QMdiSubWindow* w : form->MdiArea()->subWindowList())
    EXPECT_TRUE(QFontInfo(w->widget()->font()).fixedPitch());
  EXPECT_EQ(form->menuBar()->font(), QApplication::font());  // the menus keep the desktop's
}

TEST(Program, SecondCopyExitsWithOne) {
  TempDir dir;
  ScopedEnv runtime("XDG_RUNTIME_DIR", dir.path().c_str());
  SingleInstanceGuard first("corvium");
  ASSERT_TRUE(first.acquired());
  QProcess second;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("QT_QPA_PLATFORM", "offscreen");
  env.insert("KIT_NONINTERACTIVE", "1");
  second.setProcessEnvironment(env);
  second.start(KIT_BIN_DIR "/corvium", {});
  ASSERT_TRUE(second.waitForFinished(60000));
  EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(second.exitCode(), 1);
  EXPECT_TRUE(second.readAllStandardError().contains("CORVIUM: CORVIUM Already running!"));
}

}  // namespace
