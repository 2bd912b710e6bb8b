// The windows' data side and drawing offscreen: list lines pixel for pixel
// against golden images, the status bar's fill, the progress dialog's
// backup and OS update modes, and the real window against the simulated
// device on a pseudo-terminal: data list lines, the pop-up menu's enables,
// and Backup with scripted names.
#include "appmgr/core/adtstream.h"
#include "appmgr/gui/forms.h"
#include "appmgr/gui/statuspanel.h"
#include "appmgr/tests/guiapp.h"
#include "appmgr/texts.h"
#include "common/tests/testutil.h"
#include "tools/devicesim/ptydevice.h"

#include <gtest/gtest.h>

#include <cstring>

#include <QAction>
#include <QFileInfo>
#include <QListWidget>
#include <QMenu>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

namespace {

using managertest::App;

// The roles the window gives its list lines.
enum { kTitleRole = Qt::UserRole, kDetailRole, kIconRole };

// One line drawn by the list's delegate into an image, in a fixed palette
// and font so the pixels depend on nothing outside.
QImage DrawLine(bool dataList, bool selected, const QImage& icon) {
  QListWidget list;
  auto* item = new QListWidgetItem(&list);
  item->setData(kTitleRole, "PLANNER ,Diary and plans");
  item->setData(kDetailRole, "24576 Bytes, ??????,1.20");
  if (!icon.isNull()) item->setData(kIconRole, icon);
  appmgr::ProgramLineDelegate delegate(nullptr, dataList);
  QStyleOptionViewItem option;
  option.rect = QRect(0, 0, 260, 44);
  option.state = QStyle::State_Enabled | (selected ? QStyle::State_Selected : QStyle::State_None);
  QPalette palette;
  palette.setColor(QPalette::Base, Qt::white);
  palette.setColor(QPalette::Text, Qt::black);
  palette.setColor(QPalette::Highlight, QColor(0, 0, 128));
  palette.setColor(QPalette::HighlightedText, Qt::white);
  option.palette = palette;
  QFont font("DejaVu Sans");
  font.setPixelSize(11);
  font.setStyleStrategy(QFont::NoAntialias);
  option.font = font;
  QImage image(260, 44, QImage::Format_RGB32);
  image.fill(Qt::magenta);
  QPainter p(&image);
  delegate.paint(&p, option, list.model()->index(0, 0));
  return image;
}

// A 16 x 8 icon, rows MSB first, 1 = dark.
QImage TestIcon() {
  QImage img(16, 8, QImage::Format_Mono);
  img.setColorTable({qRgb(255, 255, 255), qRgb(0, 0, 0)});
  const uint8_t rows[16] = {0xFF, 0xFF, 0x80, 0x01, 0xBD, 0xBD, 0xA5, 0xA5,
                            0xA5, 0xA5, 0xBD, 0xBD, 0x80, 0x01, 0xFF, 0xFF};
  for (int y = 0; y < 8; ++y) std::memcpy(img.scanLine(y), rows + 2 * y, 2);
  return img;
}

// Compares with the golden image; KIT_UPDATE_GOLDEN=1 writes it instead.
void ExpectGolden(const QImage& image, const std::string& name) {
  const QString path = QString(APPMGR_TEST_DIR) + "/golden/" + QString::fromStdString(name);
  if (qEnvironmentVariableIsSet("KIT_UPDATE_GOLDEN")) {
    ASSERT_TRUE(image.save(path));
    return;
  }
  QImage golden(path);
  ASSERT_FALSE(golden.isNull()) << "missing " << path.toStdString();
  golden = golden.convertToFormat(QImage::Format_RGB32);
  ASSERT_EQ(golden.size(), image.size());
  int differ = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) differ += image.pixel(x, y) != golden.pixel(x, y);
  EXPECT_EQ(differ, 0) << name;
}

TEST(ListLines, MatchTheGoldenImages) {
  App();
  struct Case {
    bool dataList, selected, icon;
    const char* golden;
  } cases[] = {
      {false, false, true, "program-line.png"},
      {false, true, true, "program-line-selected.png"},
      {false, false, false, "program-line-noicon.png"},
      {true, true, false, "data-line-selected.png"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.golden);
    const QImage image = DrawLine(c.dataList, c.selected, c.icon ? TestIcon() : QImage());
    ExpectGolden(image, c.golden);
    // The icon sits at x + 4, centred: unselected lines show it inverted
    // (its dark frame light), selected ones as it is.
    if (c.icon) {
      const QRgb frame = image.pixel(4, 18);
      EXPECT_EQ(frame, c.selected ? qRgb(0, 0, 0) : qRgb(255, 255, 255));
      EXPECT_EQ(image.pixel(4 + 1, 18 + 3), c.selected ? qRgb(255, 255, 255) : qRgb(0, 0, 0));
    }
  }
}

TEST(StatusPanel, FillsToTheValueAndKeepsTheText) {
  App();
  appmgr::StatusPanel panel(nullptr);
  panel.resize(300, 20);
  QPalette pal;
  pal.setColor(QPalette::Window, Qt::white);
  pal.setColor(QPalette::Highlight, QColor(0, 0, 128));
  panel.setPalette(pal);
  struct Case {
    int value;
    QString text;
    int filled;  // pixels
    QString shown;
  } cases[] = {{40, "", 120, "40%"},
               {150, "", 300, "100%"},
               {-1, "Linking...", 0, "Linking..."},
               {0, "", 0, "0%"}};
  for (const Case& c : cases) {
    panel.SetValue(c.value, c.text);
    EXPECT_EQ(panel.shownText(), c.shown);
    const QImage img = panel.grab().toImage();
    int filled = 0;
    // The bottom row holds no text: the fill alone.
    for (int x = 0; x < img.width(); ++x)
      filled += img.pixel(x, img.height() - 1) == qRgb(0, 0, 128);
    EXPECT_EQ(filled, c.filled) << c.value;
  }
}

TEST(TProgressForm, BackupAndOsUpdateCloseWithOneOrTwo) {
  App();
  appmgr::TProgressForm form(nullptr);
  EXPECT_EQ(form.Run(
                appmgr::TProgressForm::kBackup, [] { return 7; }, [] {}),
            2);
  EXPECT_EQ(form.mode(), appmgr::TProgressForm::kBackup);
  EXPECT_EQ(form.Run(
                appmgr::TProgressForm::kBackup, [] { return 1; }, [] {}),
            1);
  int second = 0;
  EXPECT_EQ(form.RunOsUpdate([] { return false; }, [&] { return ++second, true; }, [] {}), 2);
  EXPECT_EQ(second, 0);  // the second phase only after the first
  EXPECT_EQ(form.RunOsUpdate([] { return true; }, [&] { return ++second, true; }, [] {}), 1);
  EXPECT_EQ(form.mode(), appmgr::TProgressForm::kUpdate);
  EXPECT_EQ(second, 1);
}

// The real window against the device: its data files listed, the pop-up
// menu's enables, backups under scripted names, an .ADT added and sent.
TEST(TForm1, DataListPopupAndBackup) {
  App();
  testutil::TempDir dir;
  devicesim::PtyDevice device;
  ASSERT_TRUE(device.ok());
  device.With([](devicesim::DeviceSim& s) {
    s.dataFiles = {{3, "LEDGER", {{true, std::vector<uint8_t>(3000, 0x41)}, {false, {1, 2}}}}};
  });
  device.Start();
  {
    appmgr::TAddinDataStream s(dir / "memo.adt", appmgr::TAddinDataStream::Create{});
    s.SetName("MEMO");
    const uint8_t r[3] = {9, 8, 7};
    s.WriteRecord(r, false, 3);
  }
  managertest::DeviceWindow window(device);
  appmgr::TForm1& form = window.form;
  ScriptedPrompts* shown = window.shown;
  form.show();
  QListWidget* data = form.dataList();
  QListWidget* programs = form.programList();

  // Not connected: no line counts.
  auto enables = [&](QListWidget* list, QPoint at) {
    QMenu* m = form.PreparePopup(list, at);
    std::string e;
    for (QAction* a : m->actions()) e += a->isEnabled() ? '1' : '0';
    return e;
  };
  EXPECT_EQ(enables(data, {5, 5}), "100");

  form.SyncroButtonClick();
  ASSERT_TRUE(form.manager().Connected());
  ASSERT_EQ(data->count(), 1);
  EXPECT_EQ(data->item(0)->data(kDetailRole).toString(), "3002 Bytes, 2 Record(s)");
  form.AddFiles({QString::fromStdString(dir / "memo.adt")}, false);
  ASSERT_EQ(data->count(), 2);
  const QPoint first = data->visualItemRect(data->item(0)).center();
  const QPoint second = data->visualItemRect(data->item(1)).center();
  struct Case {
    QListWidget* list;
    QPoint at;
    const char* enables;  // Add, Delete, Backup
  } cases[] = {
      {data, first, "111"},       // a device file: backup
      {data, second, "110"},      // one from the PC: no backup
      {data, {5, 400}, "100"},    // below the lines
      {programs, {5, 5}, "100"},  // an empty list
  };
  for (const Case& c : cases) EXPECT_EQ(enables(c.list, c.at), c.enables);
  // Two lines selected: no backup.
  form.PreparePopup(data, first);
  data->item(1)->setSelected(true);
  EXPECT_EQ(enables(data, first), "110");

  // Backups of the device file: the extension is added; an existing file
  // goes only with OK.
  form.PreparePopup(data, first);
  EXPECT_EQ(form.BackupTo(QString::fromStdString(dir / "copy")), appmgr::kResultOk);
  EXPECT_TRUE(QFileInfo::exists(QString::fromStdString(dir / "copy.ADT")));
  const std::string made = testutil::ReadFile(dir / "copy.ADT");
  testutil::WriteFile(dir / "copy.ADT", "older");
  shown->Answer(PromptAnswer::kCancel);
  EXPECT_EQ(form.BackupTo(QString::fromStdString(dir / "copy.ADT")), 0);
  EXPECT_EQ(testutil::ReadFile(dir / "copy.ADT"), "older");
  shown->Answer(PromptAnswer::kOk);
  EXPECT_EQ(form.BackupTo(QString::fromStdString(dir / "copy.ADT")), appmgr::kResultOk);
  EXPECT_EQ(testutil::ReadFile(dir / "copy.ADT"), made);
  EXPECT_TRUE(form.manager().Connected());
  const std::vector<std::string> texts = shown->texts();
  EXPECT_EQ(std::count(texts.begin(), texts.end(), appmgr::text::kBackupComplete), 2);
  EXPECT_EQ(std::count(texts.begin(), texts.end(), appmgr::text::kSameFileExists), 2);

  form.SyncroButtonClick();  // apply: MEMO goes to the device
  EXPECT_FALSE(form.manager().Connected());
  device.Stop();
  device.With([](devicesim::DeviceSim& s) {
    ASSERT_EQ(s.dataFiles.size(), 2u);
    EXPECT_EQ(s.dataFiles[1].name, "MEMO");
    EXPECT_EQ(s.dataFiles[1].records.size(), 1u);
    EXPECT_EQ(s.backups(), 2);
    for (const std::string& v : s.violations()) ADD_FAILURE() << "device saw: " << v;
  });
}

// Cancel in the progress dialog in the middle of a backup: the old file
// stays as it was, no temporary is left, the connection ends and the
// window is usable again.
TEST(TForm1, CancelMidBackupKeepsTheOldFile) {
  App();
  testutil::TempDir dir;
  devicesim::PtyDevice device;
  ASSERT_TRUE(device.ok());
  device.With([](devicesim::DeviceSim& s) {
    s.dataFiles = {{3, "LEDGER", {}}};
    for (int i = 0; i < 6; ++i)
      s.dataFiles[0].records.push_back({false, std::vector<uint8_t>(60000, uint8_t(i))});
  });
  device.Start();
  testutil::WriteFile(dir / "old.ADT", "the old backup");
  const auto before = testutil::Snapshot(dir.path());
  managertest::DeviceWindow window(device);
  appmgr::TForm1& form = window.form;
  ScriptedPrompts* shown = window.shown;
  form.SyncroButtonClick();
  ASSERT_TRUE(form.manager().Connected());
  form.PreparePopup(form.dataList(),
                    form.dataList()->visualItemRect(form.dataList()->item(0)).center());
  bool cancelled = false;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    if (cancelled || !form.progressForm()->isVisible()) return;
    if (form.progressForm()->findChild<QProgressBar*>()->value() < 30) return;
    cancelled = true;
    form.progressForm()->findChild<QPushButton*>()->click();
  });
  poll.start(5);
  shown->Answer(PromptAnswer::kOk);  // overwrite the old file
  EXPECT_EQ(form.BackupTo(QString::fromStdString(dir / "old")), appmgr::kResultFailed);
  poll.stop();
  EXPECT_TRUE(cancelled);
  EXPECT_EQ(testutil::Snapshot(dir.path()), before);
  EXPECT_FALSE(form.manager().Connected());
  EXPECT_TRUE(form.manager().WorkingDataFiles().empty());
  EXPECT_EQ(form.buttonMode(), appmgr::ManagerUi::Buttons::kNormal);
  const std::vector<std::string> texts = shown->texts();
  EXPECT_EQ(std::count(texts.begin(), texts.end(), appmgr::text::kBackupComplete), 0);
  EXPECT_EQ(texts.back(), appmgr::text::kCommunicationTerminated);
  device.Stop();
}

// The cable pulled at the device in the middle of a backup: no file, the
// connection ends with its message, the window is usable again.
TEST(TForm1, PulledCableMidBackup) {
  App();
  testutil::TempDir dir;
  devicesim::PtyDevice device;
  ASSERT_TRUE(device.ok());
  device.With([](devicesim::DeviceSim& s) {
    s.dataFiles = {
        {3, "LEDGER", {{true, std::vector<uint8_t>(5000, 1)}, {false, {2}}, {true, {3}}}}};
    s.knobs.hangUpAfterRecord = 1;
  });
  device.Start();
  managertest::DeviceWindow window(device);
  appmgr::TForm1& form = window.form;
  ScriptedPrompts* shown = window.shown;
  form.SyncroButtonClick();
  ASSERT_TRUE(form.manager().Connected());
  form.PreparePopup(form.dataList(),
                    form.dataList()->visualItemRect(form.dataList()->item(0)).center());
  EXPECT_EQ(form.BackupTo(QString::fromStdString(dir / "new")), appmgr::kResultFailed);
  EXPECT_TRUE(testutil::Snapshot(dir.path()).empty());
  EXPECT_FALSE(form.manager().Connected());
  EXPECT_EQ(form.buttonMode(), appmgr::ManagerUi::Buttons::kNormal);
  const std::vector<std::string> texts = shown->texts();
  EXPECT_EQ(std::count(texts.begin(), texts.end(), appmgr::text::kBackupComplete), 0);
  device.Stop();
}

}  // namespace
