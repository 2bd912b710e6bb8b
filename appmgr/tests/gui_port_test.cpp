// The port menu offscreen: one port checked at a time, COM1 to COM5 or a
// device named by its path (shown in the menu while chosen, kept in
// PortDevice=); the speeds one at a time; and the properties dialog's
// labels, place and Enter key.
#include "appmgr/gui/forms.h"
#include "appmgr/link/comm.h"
#include "appmgr/tests/guiapp.h"
#include "appmgr/texts.h"
#include "platform/base/qtprompts.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>

namespace {

using managertest::App;

QMenu* Submenu(QMenu* menu, const QString& title) {
  for (QAction* a : menu->actions())
    if (a->menu() && a->text() == title) return a->menu();
  return nullptr;
}

// The checked items of a menu, their texts joined by ",".
QString Checked(QMenu* menu) {
  QStringList on;
  for (QAction* a : menu->actions())
    if (a->isChecked()) on << a->text();
  return on.join(",");
}

QAction* Item(QMenu* menu, const QString& text) {
  for (QAction* a : menu->actions())
    if (a->text() == text) return a;
  return nullptr;
}

TEST(CommPort, OnePortAtATimeAndTheDeviceEntryShowsItsPath) {
  App();
  MemorySettingsStore store;
  store.WriteString(appmgr::kSettingsSection, "PORT", "2");
  auto form = std::make_unique<appmgr::TForm1>(store, std::make_unique<ScriptedPrompts>());
  QMenu* ports = Submenu(form->commMenu(), "Comm &Port");
  ASSERT_NE(ports, nullptr);
  EXPECT_EQ(Checked(ports), "COM2");
  EXPECT_EQ(form->deviceAction()->text(), "&Device...");

  Item(ports, "COM4")->trigger();
  EXPECT_EQ(Checked(ports), "COM4");

  // The question shows the default path first; its answer becomes the port.
  QString shown;
  form->AskDevicePath = [&](const QString& now) {
    shown = now;
    return QString("/dev/pts/R&D");
  };
  form->deviceAction()->trigger();
  EXPECT_EQ(shown, "/dev/ttyUSB0");
  EXPECT_EQ(Checked(ports), "&Device: /dev/pts/R&&D");
  // Cancelled, the question changes nothing; asked again it shows the path.
  form->AskDevicePath = [&](const QString& now) {
    shown = now;
    return QString();
  };
  form->deviceAction()->trigger();
  EXPECT_EQ(shown, "/dev/pts/R&D");
  EXPECT_EQ(Checked(ports), "&Device: /dev/pts/R&&D");

  // Kept when the window closes, and shown again by the next window.
  form->close();
  form.reset();
  EXPECT_EQ(store.ReadString(appmgr::kSettingsSection, "PortDevice", ""), "/dev/pts/R&D");
  form = std::make_unique<appmgr::TForm1>(store, std::make_unique<ScriptedPrompts>());
  ports = Submenu(form->commMenu(), "Comm &Port");
  EXPECT_EQ(Checked(ports), "&Device: /dev/pts/R&&D");

  // A COM port cancelled with the path: the entry asks again.
  Item(ports, "COM1")->trigger();
  EXPECT_EQ(Checked(ports), "COM1");
  EXPECT_EQ(form->deviceAction()->text(), "&Device...");
  form->close();
  form.reset();
  EXPECT_EQ(store.ReadString(appmgr::kSettingsSection, "PortDevice", "x"), "");
  EXPECT_EQ(store.ReadInteger(appmgr::kSettingsSection, "PORT", 0), 1);
}

TEST(CommPort, OneSpeedAtATime) {
  App();
  MemorySettingsStore store;
  appmgr::TForm1 form(store, std::make_unique<ScriptedPrompts>());
  QMenu* speeds = Submenu(form.commMenu(), "&Speed");
  ASSERT_NE(speeds, nullptr);
  EXPECT_EQ(Checked(speeds), "38400bps");
  Item(speeds, "115200bps")->trigger();
  EXPECT_EQ(Checked(speeds), "115200bps");
  Item(speeds, "9600bps")->trigger();
  EXPECT_EQ(Checked(speeds), "9600bps");
}

TEST(CommPort, ComPortsAreTheFirstSerialDevices) {
  // No device path: COMn opens /dev/ttyS(n-1); a path wins over the number.
  for (int port = 1; port <= 5; ++port)
    EXPECT_EQ(appmgr::PosixDeviceOpener("")(port)->Name(), "/dev/ttyS" + std::to_string(port - 1));
  EXPECT_EQ(appmgr::PosixDeviceOpener("/dev/pts/7")(3)->Name(), "/dev/pts/7");
}

void Press(QWidget* to, int key) {
  QKeyEvent down(QEvent::KeyPress, key, Qt::NoModifier);
  QApplication::sendEvent(to, &down);
  QKeyEvent up(QEvent::KeyRelease, key, Qt::NoModifier);
  QApplication::sendEvent(to, &up);
}

TEST(TPropartiesForm, LabelsPlaceAndEnterMovesOnToSet) {
  App();
  QWidget main;
  main.setGeometry(130, 90, 600, 400);
  main.show();
  appmgr::AddinEntry entry;
  entry.header.SetImageSize(0x3000);
  appmgr::TPropartiesForm form(&main, entry, "x.adi");
  QStringList labels;
  for (QLabel* l : form.findChildren<QLabel*>()) labels << l->text();
  EXPECT_TRUE(labels.contains("Program Name")) << labels.join("|").toStdString();
  EXPECT_TRUE(labels.contains("Program Size: 12288 Bytes")) << labels.join("|").toStdString();
  EXPECT_FALSE(labels.contains("Name"));
  form.show();
  EXPECT_EQ(form.frameGeometry().topLeft(), main.frameGeometry().topLeft());

  // Enter in the name goes to the comment, Enter in the comment to SET:
  // neither sets, however filled the name is.
  form.activateWindow();
  form.nameEdit()->setFocus();
  form.nameEdit()->setText("HELLO");
  Press(form.nameEdit(), Qt::Key_Return);
  EXPECT_EQ(form.focusWidget(), form.commentEdit());
  Press(form.commentEdit(), Qt::Key_Enter);
  EXPECT_TRUE(form.isVisible());
  EXPECT_EQ(form.result(), 0);
  QPushButton* set = nullptr;
  for (QPushButton* b : form.findChildren<QPushButton*>())
    if (b->text() == "SET") set = b;
  ASSERT_NE(set, nullptr);
  EXPECT_EQ(form.focusWidget(), set);
  EXPECT_EQ(entry.header.Name(), "");
}

}  // namespace
