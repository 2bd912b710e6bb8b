// The plug-in through its exports, with its real window on the offscreen
// platform.
#include "lcd_pattern.h"
#include "plgwin.h"
#include "plugin_abi.h"

#include "scratch_dir.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QKeyEvent>
#include <QTest>
#include <QWidget>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace lcdtest;

QApplication& App() {
  // QApplication keeps a reference to argc and expects argv to stay valid for its whole life, so
  // all three are static, not locals that die when the first call returns.
  static int argc = 1;
  static char name[] = "lcdplug_test";
  static char* argv[] = {name, nullptr};
  // Never destroyed: tearing the application down in the exit handlers
  // runs after Qt's own static input devices are gone.
  static QApplication* a = new QApplication(argc, argv);
  return *a;
}

// One directory serves the whole process, so a file written twice under the same name is
// overwritten; every Plugin rewrites lcd.cfg this way.
fs::path TempDir() {
  return plgtest::ScratchDirectory("lcdplug");
}

std::string WriteFile(const std::string& name, const std::string& bytes) {
  return plgtest::WriteScratchFile("lcdplug", name, bytes);
}

// Ascending drivers with BUS=REVERSE show the pattern unmirrored, so Expected() can use Pattern()
// as it is. The two palette lines are the ink and paper colours the grab test passes to it, and
// DRV_CS=3 has to match the chip select that EnableAndDrawPattern() writes.
const char kConfig[] =
    "DRIVERS=C5[0,15],S5[0,31]\nDRV_CS=3\nCCLKDIR=DOWN\nCLKDIR=LEFT\nBUS=REVERSE\n"
    "PALETTE_W=20,40,60\nPALETTE_B=190,200,210\n";

// Records the key events the LCD window forwards.
class KeySpy : public QWidget {
 public:
  std::vector<std::pair<QEvent::Type, int>> keys;

 protected:
  // Keys are caught here, ahead of QWidget's own handling, because QWidget::event() may use Tab to
  // move the focus; returning true marks them as handled.
  bool event(QEvent* e) override {
    if (e->type() == QEvent::KeyPress || e->type() == QEvent::KeyRelease) {
      keys.push_back({e->type(), static_cast<QKeyEvent*>(e)->key()});
      return true;
    }
    return QWidget::event(e);
  }
};

// Opens the plug-in for one test and closes it on scope exit, even when initialisation failed. The
// destructor body runs before the members are destroyed, so the plug-in is closed while the key
// window it was given still exists.
struct Plugin {
  // Members are initialised in declaration order, so this one has to stay above spy: a QWidget
  // cannot be built without a QApplication.
  bool app = (App(), true);  // before any widget
  KeySpy spy;
  PlgWindow spyHandle;
  int32_t initResult;
  explicit Plugin(const std::string& config, int zoom = 2) {
    App();
    spyHandle = plgRegisterWindow(&spy);
    // A named local, because p.configFile points into it and has to stay valid throughout
    // viewInitPlugin().
    const std::string path = WriteFile("lcd.cfg", config);
    ViewInitParams p{};
    p.width = 40;
    p.height = 24;
    p.zoom = zoom;
    p.caption = "Test Project";
    p.configFile = path.c_str();
    p.keyTargetWindow = spyHandle;
    p.ownerWindow = 0;
    p.vramAreaCallback = nullptr;
    initResult = viewInitPlugin(&p);
  }
  ~Plugin() { viewClosePlugin(); }
  QWidget* Window() const { return plgWindowFromHandle(viewGetPluginWindow()); }
};

// Needs an open Plugin built from kConfig. The display size comes first because there is no bitmap
// to draw into before it; the registers then enable the display, and the pattern goes in last.
void EnableAndDrawPattern() {
  // The offset 3, 2 is in device pixels; at zoom 2 the display starts at window pixel (6, 4).
  viewSetDisplaySize(kW, kH, 3, 2);
  viewWriteVram(0, 0x80);  // control byte (reversed on the bus: 0x01)
  viewSetIOPortEx(0x72, 0x08, 0);
  // A word write fills two ports, low byte first: 0x08 is (kH / 8) << 2, for 16 lines, and 0x04 is
  // kW / 8, for 32 pixels a line.
  viewSetIOPortEx(0x74, 0x0408, 1);  // 0x74 = 0x08, 0x75 = 0x04
  // The high four bits carry the chip select, here 3.
  viewSetIOPortEx(0xE2, 0x30, 0);
  viewSetIOPortEx(0x02, 0x50, 0);
  viewSetIOPortEx(0x03, 0x00, 0);
  viewDispON(1);
  const std::vector<uint8_t> vram = PatternVram();
  // Index 0 is the control byte, so the 64 picture bytes go to indexes 1 to 64.
  for (size_t i = 0; i < vram.size(); ++i) viewWriteVram(uint32_t(i + 1), vram[i]);
}

TEST(LcdPlugin, InitResultsAndBanners) {
  App();
  EXPECT_EQ(viewInitPlugin(nullptr), 0);
  ViewInitParams p{};
  p.zoom = 1;
  EXPECT_EQ(viewInitPlugin(&p), 0);  // no configuration file name
  {
    Plugin bad("DRIVERS=C5[0,15],S5[0,31]\n");
    EXPECT_EQ(bad.initResult, 0);
    ASSERT_NE(bad.Window(), nullptr);  // the window exists all the same
    // Before a display size there is no bitmap; drawing paths do nothing.
    viewSetIOPortEx(0x02, 0x50, 0);
    viewWriteVram(1, 0xFF);
    viewClearDisp();
    viewRefresh();
  }
  Plugin ok(kConfig);
  EXPECT_EQ(ok.initResult, 1);
  ASSERT_NE(ok.Window(), nullptr);
  EXPECT_EQ(ok.Window()->windowTitle(), "Test Project");
  EXPECT_EQ(ok.Window()->size(), QSize(80, 48));
  int32_t start = 0, size = 0;
  viewGetVRAMArea(&start, &size);
  EXPECT_EQ(start, -2);
  EXPECT_EQ(size, 1);

  char name[80];
  viewGetPluginName(name);
  EXPECT_STREQ(name, "LD7015/16 LCDC Simulation Plug-In ver.1.1");
  viewGetPluginName(nullptr);
  char info[400];
  viewGetPluginInformation(info, sizeof info);
  const std::string full = info;
  EXPECT_EQ(full.substr(0, full.find('\n')), "LD7015/16 LCDC Simulation Plug-In Version 1.1");
  // Exactly the text plus its terminator: a copy that stops one short loses the last character,
  // and the 'x' filling would show a missing zero.
  std::vector<char> exact(full.size() + 1, 'x');
  viewGetPluginInformation(exact.data(), int32_t(exact.size()));
  EXPECT_EQ(exact.back(), '\0');
  EXPECT_EQ(std::string(exact.data()), full);
  // A size of 4 leaves room for three characters and the zero, giving "LD7"; the size of 0 after
  // it has to leave that text untouched.
  char small[6] = "zzzzz";
  viewGetPluginInformation(small, 4);
  EXPECT_STREQ(small, "LD7");
  viewGetPluginInformation(small, 0);
  EXPECT_STREQ(small, "LD7");

  // Unused I/O reads as 0, unused memory as all ones, in the width asked for: 0xFFFF for a word,
  // 0xFF for a byte.
  EXPECT_EQ(viewIsUseIO(2), 0);
  EXPECT_EQ(viewReadIOPortEx(2, 1), 0u);
  EXPECT_EQ(viewIsUseMem(3, -1), 0);
  EXPECT_EQ(viewReadMemPortEx(3, 0x100, 1), 0xFFFFu);
  EXPECT_EQ(viewReadMemPortEx(3, 0x100, 0), 0xFFu);
  // BUS=REVERSE turns 0x01 into 0x80, which shows that the configuration reached the controller.
  viewWriteVram(7, 0x01);
  EXPECT_EQ(viewReadVram(7), 0x80u);
  // The user cannot close it.
  ok.Window()->close();
  EXPECT_TRUE(ok.Window()->isVisible());
}

// What the window shows, computed from the pattern alone: black window,
// the display at its offset times the zoom, each device pixel a 2 x 2 block.
QImage Expected(int zoom, QPoint offset, QRgb ink, QRgb paper) {
  // The offset is already in window pixels, while x and y run over zoomed pixels and are divided
  // back. At zoom 2 and offset (6, 4) the display covers columns 6 to 69 of 80, and the rest stays
  // black.
  QImage img(40 * zoom, 24 * zoom, QImage::Format_RGB32);
  img.fill(Qt::black);
  for (int y = 0; y < kH * zoom; ++y)
    for (int x = 0; x < kW * zoom; ++x)
      img.setPixel(offset.x() + x, offset.y() + y, Pattern(x / zoom, y / zoom) ? ink : paper);
  return img;
}

TEST(LcdPlugin, GrabShowsPatternPixelExact) {
  Plugin plugin(kConfig);
  ASSERT_EQ(plugin.initResult, 1);
  EnableAndDrawPattern();
  QCoreApplication::processEvents();
  const QImage grab = plugin.Window()->grab().toImage().convertToFormat(QImage::Format_RGB32);
  const QImage want = Expected(2, QPoint(6, 4), qRgb(20, 40, 60), qRgb(190, 200, 210));
  ASSERT_EQ(grab.size(), want.size());
  // Saved before the comparison, so a failing run leaves both pictures to look at.
  if (const char* dir = std::getenv("KIT_ARTIFACT_DIR")) {
    grab.save(QString::fromLocal8Bit(dir) + "/lcd_grab.png");
    want.save(QString::fromLocal8Bit(dir) + "/lcd_expected.png");
  }
  // Differences are counted so that a mismatch gives one failure, not up to 3840.
  int differing = 0;
  for (int y = 0; y < want.height(); ++y)
    for (int x = 0; x < want.width(); ++x)
      if (grab.pixel(x, y) != want.pixel(x, y)) ++differing;
  EXPECT_EQ(differing, 0);
  // The same window as a real X server showed it (a screenshot under Xvfb
  // taken with tests/screenshot.sh and looked at).
  const QImage golden = QImage(KIT_TEST_SOURCE_DIR "/tests/golden/lcd_pattern_zoom2.png")
                            .convertToFormat(QImage::Format_RGB32);
  // An image that fails to load has size 0 x 0, so this also stops the test when the golden file
  // cannot be read.
  ASSERT_EQ(golden.size(), grab.size());
  differing = 0;
  for (int y = 0; y < golden.height(); ++y)
    for (int x = 0; x < golden.width(); ++x)
      if (grab.pixel(x, y) != golden.pixel(x, y)) ++differing;
  EXPECT_EQ(differing, 0);
}

TEST(LcdPlugin, BackgroundPicture) {
  Plugin plugin(kConfig);
  std::vector<std::string> boxes;
  // The hook holds a reference to boxes, so it has to be removed before that vector goes out of
  // scope.
  plgSetMessageBoxHook([&](PlgWindow, const std::string& text, PlgIcon) { boxes.push_back(text); });
  // The missing file gives the box "error", the wrong signature "header error."; the valid picture
  // below adds none.
  EXPECT_EQ(viewSetHardKey(0, 0, (TempDir() / "none.bmp").c_str()), 0);
  EXPECT_EQ(viewSetHardKey(0, 0, WriteFile("bad.bmp", "BX-not-a-bitmap").c_str()), 0);
  // A 2 x 1 picture, 24 bits: red, green.
  std::string bmp = "BM";
  // The brace list builds the string from single characters, so zero bytes are kept instead of
  // ending it.
  auto le32 = [](uint32_t v) {
    return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)};
  };
  auto le16 = [](uint16_t v) { return std::string{char(v), char(v >> 8)}; };
  // File header: 62 bytes in all, pixels from byte 54, after the 14-byte and 40-byte headers.
  bmp += le32(14 + 40 + 8) + le32(0) + le32(54);
  bmp += le32(40) + le32(2) + le32(1) + le16(1) + le16(24) + le32(0) + le32(8) + le32(0) + le32(0) +
         le32(0) + le32(0);
  // Pixels are stored blue, green, red; two zeros pad the 6-byte row to a multiple of 4.
  bmp += std::string{0, 0, char(255), 0, char(255), 0, 0, 0};
  EXPECT_EQ(viewSetHardKey(1, 1, WriteFile("rg.bmp", bmp).c_str()), 1);
  plgSetMessageBoxHook(nullptr);
  EXPECT_EQ(boxes, (std::vector<std::string>{"error", "header error."}));
  viewSetDisplaySize(kW, kH, 10, 10);  // out of the picture's way
  QCoreApplication::processEvents();
  const QImage grab = plugin.Window()->grab().toImage().convertToFormat(QImage::Format_RGB32);
  // Drawn at (1, 1) in window pixels, its size times the zoom.
  EXPECT_EQ(grab.pixel(0, 0), qRgb(0, 0, 0));
  // At zoom 2 the picture covers columns 1 to 4 and rows 1 to 2, red then green; (5, 1) and (1, 3)
  // lie just outside it.
  EXPECT_EQ(grab.pixel(1, 1), qRgb(255, 0, 0));
  EXPECT_EQ(grab.pixel(2, 2), qRgb(255, 0, 0));
  EXPECT_EQ(grab.pixel(3, 1), qRgb(0, 255, 0));
  EXPECT_EQ(grab.pixel(4, 2), qRgb(0, 255, 0));
  EXPECT_EQ(grab.pixel(5, 1), qRgb(0, 0, 0));
  EXPECT_EQ(grab.pixel(1, 3), qRgb(0, 0, 0));
}

TEST(LcdPlugin, MouseAndKeys) {
  Plugin plugin(kConfig);
  QWidget* w = plugin.Window();
  ASSERT_NE(w, nullptr);
  int32_t b = 9, x = 9, y = 9;
  viewGetMouseStatus(&b, &x, &y);
  EXPECT_EQ(b, -1);
  // Positions are reported in device pixels, rounded down: (11, 7) at zoom 2 gives (5, 3).
  QTest::mousePress(w, Qt::LeftButton, Qt::NoModifier, QPoint(11, 7));
  viewGetMouseStatus(&b, &x, &y);
  EXPECT_EQ(b, 0);
  EXPECT_EQ(x, 5);
  EXPECT_EQ(y, 3);
  // A release reports no button but still updates the position: 13 / 2 gives 6.
  QTest::mouseRelease(w, Qt::LeftButton, Qt::NoModifier, QPoint(13, 9));
  viewGetMouseStatus(&b, &x, &y);
  EXPECT_EQ(b, -1);
  EXPECT_EQ(x, 6);
  // A press with Shift held is not reported as a button.
  QTest::mousePress(w, Qt::LeftButton, Qt::ShiftModifier, QPoint(11, 7));
  viewGetMouseStatus(&b, &x, &y);
  EXPECT_EQ(b, -1);
  QTest::mouseRelease(w, Qt::LeftButton, Qt::ShiftModifier, QPoint(11, 7));
  QTest::mousePress(w, Qt::RightButton, Qt::NoModifier, QPoint(2, 2));
  viewGetMouseStatus(&b, &x, &y);
  EXPECT_EQ(b, 1);
  QTest::mouseRelease(w, Qt::RightButton, Qt::NoModifier, QPoint(2, 2));

  // Keys go on, in order, to the key window, and only when events are pumped.
  QTest::keyPress(w, Qt::Key_A);
  QTest::keyRelease(w, Qt::Key_A);
  QTest::keyClick(w, Qt::Key_Tab);
  EXPECT_TRUE(plugin.spy.keys.empty());
  QCoreApplication::processEvents();
  const std::vector<std::pair<QEvent::Type, int>> want = {{QEvent::KeyPress, Qt::Key_A},
                                                          {QEvent::KeyRelease, Qt::Key_A},
                                                          {QEvent::KeyPress, Qt::Key_Tab},
                                                          {QEvent::KeyRelease, Qt::Key_Tab}};
  EXPECT_EQ(plugin.spy.keys, want);
}

}  // namespace
