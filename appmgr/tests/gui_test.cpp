// The manager's windows offscreen: the progress dialog runs its operation
// once per showing, the button modes follow the connection, the
// properties dialog keeps a name, and Cancel in the middle of an install
// against the simulated device stops it and clears the lists.
#include "appmgr/gui/forms.h"
#include "appmgr/os/ostexts.h"
#include "appmgr/tests/guiapp.h"
#include "appmgr/tests/managerfixture.h"
#include "appmgr/tests/osfixture.h"
#include "appmgr/texts.h"
#include "common/intelhex.h"
#include "common/tests/testutil.h"
#include "platform/base/qtprompts.h"
#include "tools/devicesim/ptydevice.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QShowEvent>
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
  managertest::DeviceWindow window(device);
  appmgr::TForm1& form = window.form;
  ScriptedPrompts* shown = window.shown;
  EXPECT_EQ(form.buttonMode(), appmgr::ManagerUi::Buttons::kNormal);
  // Cancel once the install is under way: a press and a release queued as
  // the window system delivers them, taken while the transfer waits.
  bool cancelled = false;
  size_t packetsAtCancel = 0;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    if (cancelled || !form.progressForm()->isVisible()) return;
    if (device.With([](devicesim::DeviceSim& s) { return s.installs(); }) == 0) return;
    cancelled = true;
    packetsAtCancel = device.With([](devicesim::DeviceSim& s) { return s.received().size(); });
    QPushButton* button = form.progressForm()->findChild<QPushButton*>();
    const QPointF centre = QRectF(button->rect()).center();
    for (QEvent::Type t : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease})
      QCoreApplication::postEvent(
          button, new QMouseEvent(t, centre, button->mapToGlobal(centre), Qt::LeftButton,
                                  t == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton,
                                  Qt::NoModifier));
  });
  poll.start(5);
  form.AddFiles({QString::fromStdString(dir / "four.adi")}, false);
  poll.stop();
  EXPECT_TRUE(cancelled);
  EXPECT_FALSE(form.manager().Connected());
  EXPECT_TRUE(form.manager().WorkingAddins().empty());
  EXPECT_EQ(form.buttonMode(), appmgr::ManagerUi::Buttons::kNormal);
  ASSERT_FALSE(shown->texts().empty());
  EXPECT_EQ(shown->texts().back(), appmgr::text::kConnectionTerminated);
  EXPECT_EQ(testutil::ReadFile(dir / "four.adi"), testutil::Bytes(file));
  device.Stop();
  device.With([&](devicesim::DeviceSim& s) {
    EXPECT_GE(s.cancels(), 1);
    EXPECT_EQ(s.installs(), 1);
    // The packet on the line when Cancel was pressed may still arrive;
    // none is sent after it.
    EXPECT_LE(s.received().size(), packetsAtCancel + 1);
  });
}

// File > Add file while not connected connects first; Cancel in the
// properties dialog of the only file leaves nothing to write: the
// connection ends without an update's "complete".
TEST(TForm1, CancelOnTheOnlyFileIsNoUpdate) {
  App();
  testutil::TempDir dir;
  devicesim::PtyDevice device;
  ASSERT_TRUE(device.ok());
  device.Start();
  const auto file = managertest::MakeAddin({.size = 0x3000, .name = "ONE"});
  testutil::WriteFile(dir / "one.adi", testutil::Bytes(file));
  managertest::DeviceWindow window(device);
  appmgr::TForm1& form = window.form;
  // The real dialog, answered with its Cancel button.
  const std::string noUser =
      std::getenv("KIT_NONINTERACTIVE") ? std::getenv("KIT_NONINTERACTIVE") : "";
  ::unsetenv("KIT_NONINTERACTIVE");
  int cancelled = 0;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    auto* d = qobject_cast<appmgr::TPropartiesForm*>(QApplication::activeModalWidget());
    if (!d) return;
    for (QPushButton* b : d->findChildren<QPushButton*>())
      if (b->text() == "Cancel") {
        ++cancelled;
        b->click();
      }
  });
  poll.start(5);
  form.AddFiles({QString::fromStdString(dir / "one.adi")}, false);
  poll.stop();
  if (!noUser.empty()) ::setenv("KIT_NONINTERACTIVE", noUser.c_str(), 1);
  EXPECT_EQ(cancelled, 1);
  EXPECT_FALSE(form.manager().Connected());
  for (const std::string& t : window.shown->texts()) EXPECT_NE(t, appmgr::text::kUpdateComplete);
  device.Stop();
  device.With([](devicesim::DeviceSim& s) {
    EXPECT_EQ(s.connections(), 1);
    EXPECT_EQ(s.installs(), 0);
    EXPECT_TRUE(s.violations().empty());
  });
}

}  // namespace

namespace {

// Types `file` into the open dialog's name field, as a user does, and
// presses Open. selectFile() alone is not enough: once the name field holds
// the focus it leaves the field as it is, and while the directory is still
// being read it selects nothing, so Open then does nothing at all.
void TypeAndOpen(QFileDialog* d, const QString& file) {
  if (auto* edit = d->findChild<QLineEdit*>("fileNameEdit"))
    edit->setText(file);
  else
    d->selectFile(file);
  QMetaObject::invokeMethod(d, "accept");
}

// Chooses `file` in the next open dialog, once it is shown, and again until
// the dialog has closed.
void ChooseInNextDialog(const QString& file, QString* filterSeen) {
  QTimer::singleShot(20, [file, filterSeen] {
    auto* d = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    if (!d) return ChooseInNextDialog(file, filterSeen);
    *filterSeen = d->selectedNameFilter();
    TypeAndOpen(d, file);
    if (d->isVisible()) ChooseInNextDialog(file, filterSeen);
  });
}

// The OS update in the real window against the simulated device: the open
// dialog, the boot-sector question, the menus held while it runs, and the
// outcome; Cancel at the question sends nothing.
TEST(TForm1, OsUpdate) {
  App();
  testutil::TempDir dir;
  // An image with the identification pattern and a little in sector 3.
  std::vector<uint8_t> img(appmgr::kOsImageSize, 0xFF);
  std::copy(appmgr::kIdPattern.begin(), appmgr::kIdPattern.end(),
            img.begin() + appmgr::kIdPatternAt);
  for (uint32_t i = 0; i < 0x300; ++i) img[0x20000 + i] = static_cast<uint8_t>(i * 13);
  const std::string hex = ostest::HexOf(img);
  // Named in lower case: the dialog offers it all the same.
  testutil::WriteFile(dir / "new.hex", hex);
  for (bool cancelAtQuestion : {true, false}) {
    SCOPED_TRACE(cancelAtQuestion);
    devicesim::PtyDevice device;
    ASSERT_TRUE(device.ok());
    device.With([](devicesim::DeviceSim& s) { s.osMode = true; });
    device.Start();
    MemorySettingsStore store;
    store.WriteString(appmgr::kSettingsSection, "PortDevice", device.SlavePath());
    auto prompts = std::make_unique<ScriptedPrompts>();
    ScriptedPrompts* shown = prompts.get();
    shown->Answer(cancelAtQuestion ? PromptAnswer::kCancel : PromptAnswer::kOk);
    appmgr::TForm1 form(store, std::move(prompts));
    // Its first showing takes the image (without a window on the screen).
    QShowEvent first;
    QApplication::sendEvent(&form, &first);
    form.updater().options.permitBoot = true;
    bool menusHeld = false;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
      if (form.progressForm()->isVisible())
        menusHeld = !form.fileMenu()->menuAction()->isEnabled() &&
                    !form.commMenu()->menuAction()->isEnabled() &&
                    !form.osUpdateAction()->isEnabled();
    });
    poll.start(5);
    QString filter;
    ChooseInNextDialog(QString::fromStdString(dir / "new.hex"), &filter);
    form.ExecOsupdateClick();
    poll.stop();
    EXPECT_EQ(filter, "Update Files(*.HEX)");
    const std::vector<std::string> texts = shown->texts();
    if (cancelAtQuestion) {
      EXPECT_EQ(texts, (std::vector<std::string>{appmgr::text::kFileLoadComplete,
                                                 appmgr::text::kPermitBootQuestion}));
      device.With([](devicesim::DeviceSim& s) {
        EXPECT_EQ(s.Os().phase(), devicesim::OsPhase::kBoot);
        EXPECT_EQ(s.Os().loadersTaken(), 0);
      });
    } else {
      EXPECT_TRUE(menusHeld);
      EXPECT_EQ(texts, (std::vector<std::string>{appmgr::text::kFileLoadComplete,
                                                 appmgr::text::kPermitBootQuestion,
                                                 appmgr::text::kSystemUpdateComplete}));
      device.Stop();
      device.With([&](devicesim::DeviceSim& s) {
        EXPECT_EQ(s.Os().sectorsErased(), (std::vector<int>{1, 3}));
        EXPECT_TRUE(std::equal(img.begin() + 0x20000, img.begin() + 0x30000,
                               s.Os().Flash().begin() + 0x20000));
        for (const std::string& v : s.violations()) ADD_FAILURE() << "device saw: " << v;
      });
    }
    EXPECT_TRUE(form.fileMenu()->menuAction()->isEnabled());
    EXPECT_TRUE(form.osUpdateAction()->isEnabled());
    EXPECT_EQ(testutil::ReadFile(dir / "new.hex"), hex);
    form.close();
  }
}

}  // namespace

namespace {

// The real window with real message boxes against the device on a paced
// pseudo-terminal (115200 bit/s as on a cable): a user chooses the file,
// answers the boxes, and either lets the update run through the checksum
// question or presses Cancel in the middle of a sector. With KIT_SHOTS_DIR
// set, each step is saved there as a picture.
TEST(TForm1, OsUpdateAsTheUserSeesIt) {
  App();
  testutil::TempDir dir;
  // Data in every sector from 1 to 16: the range is complete, so the sums
  // are compared.
  std::vector<uint8_t> img(appmgr::kOsImageSize, 0xFF);
  for (int s = 1; s <= 16; ++s)
    for (uint32_t i = 0; i < 0x200; ++i)
      img[appmgr::OsSectorStart(s) + i] = static_cast<uint8_t>(i * 7 + s);
  std::copy(appmgr::kIdPattern.begin(), appmgr::kIdPattern.end(),
            img.begin() + appmgr::kIdPatternAt);
  testutil::WriteFile(dir / "SYSTEM.HEX", ostest::HexOf(img));
  const char* shots = std::getenv("KIT_SHOTS_DIR");
  std::string run;
  auto save = [&](QWidget* w, const std::string& name) {
    if (shots)
      w->grab().save(QString::fromStdString(std::string(shots) + "/" + run + name + ".png"));
  };
  for (bool cancelMidSector : {false, true}) {
    SCOPED_TRACE(cancelMidSector);
    run = cancelMidSector ? "cancel-" : "";
    devicesim::PtyDevice device;
    ASSERT_TRUE(device.ok());
    device.SetPacing(true);
    device.With([&](devicesim::DeviceSim& s) {
      s.osMode = true;
      std::copy_n(img.begin(), appmgr::OsSectorStart(1), s.Os().Flash().begin());
      s.Os().knobs.romSumOffset = 0x100;  // the sums differ: the question comes
    });
    device.Start();
    MemorySettingsStore store;
    store.WriteString(appmgr::kSettingsSection, "PortDevice", device.SlavePath());
    appmgr::TForm1 form(store, std::make_unique<QtPrompts>());
    QShowEvent first;
    QApplication::sendEvent(&form, &first);
    std::vector<std::string> boxes;
    bool progressSeen = false;
    QTimer user;
    QObject::connect(&user, &QTimer::timeout, [&] {
      QWidget* modal = QApplication::activeModalWidget();
      if (auto* d = qobject_cast<QFileDialog*>(modal)) {
        save(d, "1-open-dialog");
        TypeAndOpen(d, QString::fromStdString(dir / "SYSTEM.HEX"));
      } else if (auto* box = qobject_cast<QMessageBox*>(modal)) {
        boxes.push_back(box->text().toStdString());
        save(box, std::to_string(2 + boxes.size()) + "-box");
        box->defaultButton() ? box->defaultButton()->click() : box->accept();
      } else if (form.progressForm()->isVisible() && !progressSeen) {
        const QString line2 = form.progressForm()->findChildren<QLabel*>().value(1)->text();
        if (!line2.startsWith("Writing... : ") || line2 == "Writing... : 0%") return;
        progressSeen = true;
        save(form.progressForm(), "2-progress");
        if (cancelMidSector) form.progressForm()->findChild<QPushButton*>()->click();
      }
    });
    user.start(10);
    form.ExecOsupdateClick();
    user.stop();
    EXPECT_TRUE(progressSeen);
    ASSERT_FALSE(boxes.empty());
    EXPECT_EQ(boxes.front(), appmgr::text::kFileLoadComplete);
    if (cancelMidSector) {
      EXPECT_EQ(boxes.back(), appmgr::text::kSystemUpdateAborted);
    } else {
      ASSERT_EQ(boxes.size(), 3u);
      EXPECT_EQ(boxes[1].rfind("The checksum is different! The ROM checksum is $", 0), 0u)
          << boxes[1];
      EXPECT_EQ(boxes[2], appmgr::text::kSystemUpdateComplete);
    }
    form.close();
    device.Stop();
  }
}

}  // namespace
