// The main window under the offscreen platform: the real message path for
// the key plug-in's messages, queued run commands, the close rules, and the
// single-instance guard of the program.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <cstdlib>

#include "cpu/cpu.h"
#include "forms.h"
#include "io/io.h"
#include "mainform.h"
#include "platform/base/singleinstance.h"
#include "platform/plgwin/plgwin.h"
#include "ram_machine.h"
#include "real_machine.h"
#include "shared_state.h"

// Fonts that Qt loads on the first text widget stay with fontconfig for the
// life of the process.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig\n";
}

namespace {

QApplication& App() {
  static int argc = 1;
  static char name[] = "shell_ui_test";
  static char* argv[] = {name, nullptr};
  static QApplication* app = new QApplication(argc, argv);
  return *app;
}

struct MainWindow : testing::Test {
  ScriptedPrompts prompts;
  std::unique_ptr<TMainForm> form;

  void SetUp() override {
    App();
    AbortRequested = 0;
    IsRunning = 0;
    ResetProjectSettings(ProjectSettings);
    StartRamMachine(IOPortImage);
    const uint8_t loop[] = {0x40, 0xEB, 0xFD};  // top: inc ax / jmp top
    LoadProgram(0x1000, 0x0100, loop, sizeof loop);
    CpuRegisters[rCS] = 0x1000;
    CpuRegisters[rIP] = 0x0100;
    form = std::make_unique<TMainForm>(&prompts);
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
  EXPECT_EQ(prompts.shown()[0].kind, PromptKind::Information);
  EXPECT_EQ(CpuRegisters[rAX], 1);
  EXPECT_EQ(IsRunning, 0);
  EXPECT_TRUE(form->PanelText(0).isEmpty());
}

TEST_F(MainWindow, RunCommandsStartQueued) {
  // mov cx, 5000 / top: loop top / an undefined opcode
  const uint8_t program[] = {0xB9, 0x88, 0x13, 0xE2, 0xFE, 0x0F};
  LoadProgram(0x1000, 0x0100, program, sizeof program);
  form->Control("Run1")->trigger();
  EXPECT_TRUE(prompts.texts().empty());  // nothing ran inside the menu's handler
  EXPECT_EQ(CpuRegisters[rIP], 0x0100);
  for (int i = 0; i < 3 && prompts.texts().empty(); ++i) QCoreApplication::processEvents();
  EXPECT_EQ(prompts.texts(), std::vector<std::string>{"Illegal Operand Error at 1000:0106"});
  EXPECT_EQ(CpuRegisters[rCX], 0);
}

TEST_F(MainWindow, RunControlsSwap) {
  struct Expect {
    const char* name;
    bool running;
  };
  const Expect table[] = {
      {"FileMenu", false},   {"ProjectMenu", false}, {"BreakMenu", false}, {"IOMenu", false},
      {"SourceMenu", false}, {"AddinMenu", false},   {"Run1", false},      {"Animate1", false},
      {"Step1", false},      {"Trace1", false},      {"Here1", false},     {"Reset1", false},
      {"RunBtn", false},     {"AnimateBtn", false},  {"StepBtn", false},   {"TraceBtn", false},
      {"HereBtn", false},    {"OpenBtn", false},     {"NewBtn", false},    {"SaveBtn", false},
      {"CloseBtn", false},   {"ExitBtn", false},     {"ReloadBtn", false}, {"SymOpenBtn", false},
      {"Abort1", true},      {"StopBtn", true},
  };
  form->DisableButtons();
  for (const Expect& e : table) EXPECT_EQ(Enabled(e.name), e.running) << e.name;
  form->EnableButtons();
  for (const Expect& e : table) EXPECT_EQ(Enabled(e.name), !e.running) << e.name;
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
  form->Run1Click(TMainForm::RunMode::Animate);
  App().removeEventFilter(&poster);
  ASSERT_EQ(prompts.texts().size(), 1u);
  EXPECT_EQ(prompts.texts()[0].rfind("User Abort", 0), 0u);
  // Far fewer than the 4096 instructions between the pumps of a plain run.
  EXPECT_LT(CpuRegisters[rAX], 100);
}

TEST_F(MainWindow, TraceWhileHaltedWakesThenExecutes) {
  HaltFlag = 1;
  form->Trace1Click();
  EXPECT_EQ(HaltFlag, 0);
  EXPECT_EQ(CpuRegisters[rAX], 1);  // the inc ax at CS:IP ran
  EXPECT_EQ(CpuRegisters[rIP], 0x0101);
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
  EXPECT_NE(SourceForm, nullptr);
  form->close();
  EXPECT_FALSE(form->isVisible());
  EXPECT_EQ(shutdowns, 1);
  QCoreApplication::processEvents();  // the windows the quit released are gone
  EXPECT_TRUE(form->MdiArea()->subWindowList().isEmpty());
  EXPECT_EQ(SourceForm, nullptr);
}

TEST_F(MainWindow, CloseRules) {
  form->show();
  ProjectSettings.ProjectFileName = "/p/a.tpx";
  form->CreateChildWindows("/p/a.tpx");
  EXPECT_EQ(form->MdiArea()->subWindowList().size(), 9);
  ASSERT_NE(SourceForm, nullptr);
  EXPECT_EQ(static_cast<TProjectWindow*>(SourceForm)->Tag(), 8);
  form->close();
  EXPECT_TRUE(form->isVisible());
  EXPECT_EQ(prompts.texts(), std::vector<std::string>{"Quit after closing projects"});

  for (QMdiSubWindow* w : form->MdiArea()->subWindowList()) delete w;
  EXPECT_EQ(SourceForm, nullptr);
  form->close();
  EXPECT_FALSE(form->isVisible());
  EXPECT_TRUE(ProjectSettings.ProjectFileName.empty());
}

TEST_F(MainWindow, MenusFollowTheProject) {
  EXPECT_FALSE(Enabled("RunBtn"));
  EXPECT_FALSE(Enabled("RunMenu"));
  EXPECT_FALSE(Enabled("SaveBtn"));
  ProjectSettings.DispConfig = "d.cfg";
  ProjectSettings.KeyConfig = "k.ini";
  ProjectSettings.CurrentDir = "/p/";
  form->UpdateMenuItems();
  EXPECT_TRUE(Enabled("SaveBtn"));
  form->show();  // shown, so a child is active when the form goes
  form->CreateChildWindows("");
  EXPECT_TRUE(Enabled("RunBtn"));
  EXPECT_TRUE(Enabled("RunMenu"));
  EXPECT_FALSE(Enabled("ReloadBtn"));
  EXPECT_EQ(form->windowTitle(), "CORVIUM");
}

// Without a project the Run menu is disabled, and the shortcuts of its items
// (F9, F8, F7, F4, Ctrl+Del) must not reach the machine either: there is no
// memory manager behind it yet. With a project open they work.
TEST_F(MainWindow, RunShortcutsNeedAProject) {
  form->show();
  form->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
  ASSERT_FALSE(Enabled("RunMenu"));
  ASSERT_TRUE(Enabled("Run1"));  // the item itself: only its menu keeps it off
  auto press = [](QWidget* w, QKeyCombination key) {
    QTest::keyClick(w, key.key(), key.keyboardModifiers());
    for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
  };
  const QKeyCombination keys[] = {Qt::Key_F9, Qt::Key_F8, Qt::Key_F7, Qt::Key_F4,
                                  Qt::CTRL | Qt::Key_Delete};
  for (QKeyCombination key : keys) press(form.get(), key);
  EXPECT_TRUE(prompts.texts().empty());
  EXPECT_EQ(CpuRegisters[rCS], 0x1000);
  EXPECT_EQ(CpuRegisters[rIP], 0x0100);
  EXPECT_EQ(CpuRegisters[rAX], 0);

  form->CreateChildWindows("");
  ASSERT_TRUE(Enabled("RunMenu"));
  press(form.get(), Qt::Key_F7);  // trace: inc ax
  EXPECT_EQ(CpuRegisters[rIP], 0x0101);
  EXPECT_EQ(CpuRegisters[rAX], 1);
}

TEST(Program, SecondCopyExitsWithOne) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QByteArray old = qgetenv("XDG_RUNTIME_DIR");
  qputenv("XDG_RUNTIME_DIR", dir.path().toUtf8());
  {
    SingleInstanceGuard first("corvium");
    ASSERT_TRUE(first.acquired());
    QProcess second;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_RUNTIME_DIR", dir.path());
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("KIT_NONINTERACTIVE", "1");
    second.setProcessEnvironment(env);
    second.start(KIT_BIN_DIR "/corvium", {});
    ASSERT_TRUE(second.waitForFinished(60000));
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 1);
    EXPECT_TRUE(second.readAllStandardError().contains("CORVIUM: CORVIUM Already running!"));
  }
  if (old.isNull())
    qunsetenv("XDG_RUNTIME_DIR");
  else
    qputenv("XDG_RUNTIME_DIR", old);
}

}  // namespace
