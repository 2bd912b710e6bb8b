// The manager's windows offscreen: the progress dialog runs its operation
// once per showing, the button modes follow the connection, the
// properties dialog keeps a name, and Cancel in the middle of an install
// against the simulated device stops it and clears the lists.
#include "appmgr/gui/forms.h"
#include "appmgr/tests/guiapp.h"
#include "appmgr/tests/managerfixture.h"
#include "appmgr/texts.h"
#include "common/tests/testutil.h"
#include "tools/devicesim/ptydevice.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

namespace {

using managertest::App;

TEST(TProgressForm, RunsItsOperationOncePerShowing) {
  App();
  appmgr::TProgressForm form(nullptr);
  int calls = 0;
  for (int result : {1, 2, 7}) {
    EXPECT_EQ(form.Run(
                  appmgr::TProgressForm::kConnect, [&] { return ++calls, result; }, [] {}),
              result);
  }
  EXPECT_EQ(calls, 3);
  EXPECT_EQ(form.runs(), 3);
}

TEST(TPropartiesForm, KeepsANameAndTakesDeviceCharacters) {
  App();
  appmgr::AddinEntry named;
  named.header.WriteNameText("OLD");
  appmgr::TPropartiesForm fixed(nullptr, named, "x.adi");
  EXPECT_FALSE(fixed.nameEdit()->isEnabled());  // a file's own name stays
  appmgr::AddinEntry entry;
  appmgr::TPropartiesForm form(nullptr, entry, "x.adi");
  form.Set();  // an empty name: the dialog stays, nothing is written
  EXPECT_EQ(form.result(), 0);
  EXPECT_EQ(entry.header.Name(), "");
  // A character the device cannot show is refused by the edit.
  form.nameEdit()->setText("NEW");
  form.nameEdit()->setCursorPosition(3);
  form.nameEdit()->insert(QString::fromUtf8("\xE4\xB8\x80"));
  EXPECT_EQ(form.nameEdit()->text(), "NEW");
  form.Set();
  EXPECT_EQ(form.result(), QDialog::Accepted);
  EXPECT_EQ(entry.header.Name(), "NEW");
}

// The real window against the simulated device on a pseudo-terminal:
// connect, add a four-bank add-in, and press Cancel in the middle of the
// install.
TEST(TForm1, CancelMidInstallStopsAndClearsTheLists) {
  App();
  testutil::TempDir dir;
  devicesim::PtyDevice device;
  ASSERT_TRUE(device.ok());
  device.Start();
  const auto file = managertest::MakeAddin({.size = 0x40000, .mainMode = 6, .name = "FOUR"});
  testutil::WriteFile(dir / "four.adi", testutil::Bytes(file));
  MemorySettingsStore store;
  store.WriteString(appmgr::kSettingsSection, "PortDevice", device.SlavePath());
  store.WriteString(appmgr::kSettingsSection, "SPEED", "11");
  auto prompts = std::make_unique<ScriptedPrompts>();
  ScriptedPrompts* shown = prompts.get();
  appmgr::TForm1 form(store, std::move(prompts));
  EXPECT_EQ(form.buttonMode(), appmgr::ManagerUi::Buttons::Normal);
  // Cancel once the install is under way.
  bool cancelled = false;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    if (cancelled || !form.progressForm()->isVisible()) return;
    if (device.With([](devicesim::DeviceSim& s) { return s.installs(); }) == 0) return;
    cancelled = true;
    form.progressForm()->findChild<QPushButton*>()->click();
  });
  poll.start(5);
  form.AddFiles({QString::fromStdString(dir / "four.adi")}, false);
  poll.stop();
  EXPECT_TRUE(cancelled);
  EXPECT_FALSE(form.manager().Connected());
  EXPECT_TRUE(form.manager().WorkingAddins().empty());
  EXPECT_EQ(form.buttonMode(), appmgr::ManagerUi::Buttons::Normal);
  ASSERT_FALSE(shown->texts().empty());
  EXPECT_EQ(shown->texts().back(), appmgr::text::kConnectionTerminated);
  EXPECT_EQ(testutil::ReadFile(dir / "four.adi"), testutil::Bytes(file));
  device.Stop();
  device.With([](devicesim::DeviceSim& s) {
    EXPECT_GE(s.cancels(), 1);
    EXPECT_EQ(s.installs(), 1);
  });
}

}  // namespace
