// The key plug-in through its exports, with its real window on the
// offscreen platform, and the key path from the display window through the
// key window to the main window.
#include "plgwin.h"
#include "plugin_abi.h"

#include "scratch_dir.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPushButton>
#include <QTest>
#include <QWidget>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

QApplication& App() {
  static int argc = 1;
  static char name[] = "keyplug_test";
  static char* argv[] = {name, nullptr};
  static QApplication* a = new QApplication(argc, argv);  // never destroyed (see lcdplug_test)
  return *a;
}

std::string WriteFile(const std::string& name, const std::string& text) {
  return plgtest::WriteScratchFile("keyplug", name, text);
}

// The emulator's main window, as far as the key-matrix message goes.
class MainSpy : public QWidget {
 public:
  struct Msg {
    uint32_t wParam;
    intptr_t lParam;
    bool operator==(const Msg&) const = default;
  };
  std::vector<Msg> got;

 protected:
  bool event(QEvent* e) override {
    if (e->type() == kPlgMessageEventType) {
      auto* m = static_cast<PlgMessageEvent*>(e);
      if (m->message() == KEY_MATRIX_MESSAGE) got.push_back({uint32_t(m->wParam()), m->lParam()});
      return true;
    }
    return QWidget::event(e);
  }
};
using Msgs = std::vector<MainSpy::Msg>;

struct Plugin {
  bool app = (App(), true);
  MainSpy main;
  PlgWindow mainHandle = plgRegisterWindow(&main);
  explicit Plugin(const std::string& keyMap) {
    EXPECT_EQ(keyInitPlugin(mainHandle, mainHandle, 0, 0), 0);
    EXPECT_EQ(keyAnalizingInfo(WriteFile("keys.ini", keyMap).c_str()), 1);
  }
  ~Plugin() { keyClosePlugin(); }
  QWidget* Window() const { return plgWindowFromHandle(keyGetPluginWindow()); }
  Msgs Pump() {
    QCoreApplication::processEvents();
    Msgs m = main.got;
    main.got.clear();
    return m;
  }
};

const char kMap[] = "[KO_PIN12]\nKI3=65\n[KO_PIN1]\nKI1=122\n[KO_PIN2]\nKI1=9\nKI2=38\n";

TEST(KeyPlugin, WindowAndBanners) {
  Plugin plugin(kMap);
  QWidget* w = plugin.Window();
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->windowTitle(), "KEY PLUG-IN(TEST)");
  EXPECT_EQ(w->size(), QSize(150, 100));
  const auto buttons = w->findChildren<QPushButton*>();
  ASSERT_EQ(buttons.size(), 2);
  EXPECT_EQ(buttons[0]->text(), "TEST");
  EXPECT_EQ(buttons[0]->geometry(), QRect(30, 5, 80, 30));
  EXPECT_EQ(buttons[1]->text(), "CRADLE");
  EXPECT_EQ(buttons[1]->geometry(), QRect(30, 45, 80, 30));
  if (const char* dir = std::getenv("KIT_ARTIFACT_DIR"))
    w->grab().save(QString::fromLocal8Bit(dir) + "/key_window.png");
  w->close();
  EXPECT_TRUE(w->isVisible());
  KeyviewForm(0);
  EXPECT_FALSE(w->isVisible());
  KeyviewForm(1);
  EXPECT_TRUE(w->isVisible());

  char name[80];
  keyGetPluginName(name);
  EXPECT_STREQ(name, "TK5500 Generic Keyport Simulation Plug-In ver.1.2");
  keyGetPluginName(nullptr);
  char info[300];
  keyGetPluginInformation(info, sizeof info);
  const std::string text = info;
  EXPECT_EQ(text.substr(0, text.find('\n')),
            "TK5500 Generic Keyport Simulation Plug-In version 1.2");
  EXPECT_EQ(text.substr(text.rfind('\n') + 1), "TEST Button=VK_F11, GRADLE Button=VK_F12");
  std::vector<char> exact(text.size() + 1, 'x');
  keyGetPluginInformation(exact.data(), int32_t(exact.size()));
  EXPECT_EQ(std::string(exact.data()), text);

  std::vector<std::string> boxes;
  plgSetMessageBoxHook([&](PlgWindow owner, const std::string& t, PlgIcon icon) {
    EXPECT_EQ(owner, keyGetPluginWindow());
    EXPECT_EQ(icon, PlgIcon::kError);
    boxes.push_back(t);
  });
  keySetPluginProparties();
  plgSetMessageBoxHook(nullptr);
  EXPECT_EQ(boxes, std::vector<std::string>{"UNDER CONSTRUCTION.."});

  EXPECT_EQ(keyAnalizingInfo("/nonexistent/keys.ini"), 0);
  EXPECT_EQ(keyAnalizingInfo(nullptr), 0);
}

TEST(KeyPlugin, KeysToMessages) {
  Plugin plugin(kMap);
  QWidget* w = plugin.Window();
  QTest::keyPress(w, Qt::Key_A);
  QTest::keyRelease(w, Qt::Key_A);
  QTest::keyClick(w, Qt::Key_B);       // unmapped
  QTest::keyClick(w, Qt::Key_Escape);  // stop, no release message
  QTest::keyClick(w, Qt::Key_F9);      // run
  QTest::keyClick(w, Qt::Key_Tab);     // Tab is a device key, not a focus move
  QTest::keyClick(w, Qt::Key_Up);
  EXPECT_TRUE(plugin.main.got.empty());  // posted, not sent
  EXPECT_EQ(plugin.Pump(), (Msgs{{0x030C, 1},
                                 {0x030C, 0},
                                 {0, -1},
                                 {1, -1},
                                 {0x0102, 1},
                                 {0x0102, 0},
                                 {0x0202, 1},
                                 {0x0202, 0}}));

  // A held key: one press, however many repeats (Qt sends them as
  // release + press pairs flagged as auto-repeat).
  QKeyEvent down(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, "a", false);
  QKeyEvent repUp(QEvent::KeyRelease, Qt::Key_A, Qt::NoModifier, "a", true);
  QKeyEvent repDown(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, "a", true);
  QKeyEvent up(QEvent::KeyRelease, Qt::Key_A, Qt::NoModifier, "a", false);
  QCoreApplication::sendEvent(w, &down);
  for (int i = 0; i < 5; ++i) {
    QCoreApplication::sendEvent(w, &repUp);
    QCoreApplication::sendEvent(w, &repDown);
  }
  QCoreApplication::sendEvent(w, &up);
  EXPECT_EQ(plugin.Pump(), (Msgs{{0x030C, 1}, {0x030C, 0}}));
}

TEST(KeyPlugin, Buttons) {
  Plugin plugin(kMap);
  auto buttons = plugin.Window()->findChildren<QPushButton*>();
  QPushButton* test = buttons[0];
  QPushButton* cradle = buttons[1];
  QTest::mousePress(test, Qt::LeftButton);
  EXPECT_EQ(plugin.Pump(), (Msgs{{0x0101, 1}}));
  QTest::mouseRelease(test, Qt::LeftButton);
  EXPECT_EQ(plugin.Pump(), (Msgs{{0x0101, 0}}));
  QTest::mouseClick(test, Qt::RightButton);
  EXPECT_EQ(plugin.Pump(), Msgs{});
  // A quick second click reaches the button as a double click in place of
  // its press, as the window system delivers it: still a second press.
  auto send = [&](QEvent::Type type, Qt::MouseButtons held) {
    QMouseEvent e(type, QPointF(10, 10), test->mapToGlobal(QPointF(10, 10)), Qt::LeftButton, held,
                  Qt::NoModifier);
    QApplication::sendEvent(test, &e);
  };
  send(QEvent::MouseButtonPress, Qt::LeftButton);
  send(QEvent::MouseButtonRelease, Qt::NoButton);
  send(QEvent::MouseButtonDblClick, Qt::LeftButton);
  send(QEvent::MouseButtonRelease, Qt::NoButton);
  EXPECT_EQ(plugin.Pump(), (Msgs{{0x0101, 1}, {0x0101, 0}, {0x0101, 1}, {0x0101, 0}}));
  // F12 is not mapped: CRADLE does nothing.
  QTest::mouseClick(cradle, Qt::LeftButton);
  EXPECT_EQ(plugin.Pump(), Msgs{});
  // Keys typed on a button go to the key handlers; Space does not click.
  bool clicked = false;
  QObject::connect(test, &QPushButton::clicked, [&] { clicked = true; });
  QTest::keyClick(test, Qt::Key_A);
  QTest::keyClick(test, Qt::Key_Space);
  EXPECT_EQ(plugin.Pump(), (Msgs{{0x030C, 1}, {0x030C, 0}}));
  EXPECT_FALSE(clicked);
}

TEST(KeyPlugin, SecondInitReplacesWindowAndTable) {
  Plugin plugin(kMap);
  const PlgWindow first = keyGetPluginWindow();
  EXPECT_EQ(keyInitPlugin(plugin.mainHandle, 0, 0, 0), 0);
  EXPECT_FALSE(plgIsWindow(first));
  ASSERT_NE(plugin.Window(), nullptr);
  QTest::keyClick(plugin.Window(), Qt::Key_A);  // the table was reset
  EXPECT_EQ(plugin.Pump(), Msgs{});
}

// A key typed into the display window reaches the main window as one
// key-matrix message per press and release, in order.
TEST(KeyPlugin, KeysForwardedByTheDisplayWindow) {
  Plugin plugin(kMap);
  const std::string cfg =
      WriteFile("lcd.cfg",
                "DRIVERS=C5[0,15],S5[0,31]\nDRV_CS=3\nCCLKDIR=DOWN\nCLKDIR=LEFT\n"
                "BUS=REVERSE\nPALETTE_W=0,0,0\nPALETTE_B=190,190,190\n");
  ViewInitParams p{};
  p.width = 32;
  p.height = 16;
  p.zoom = 1;
  p.configFile = cfg.c_str();
  p.keyTargetWindow = keyGetPluginWindow();
  p.ownerWindow = plugin.mainHandle;
  ASSERT_EQ(viewInitPlugin(&p), 1);
  QWidget* lcd = plgWindowFromHandle(viewGetPluginWindow());
  ASSERT_NE(lcd, nullptr);
  QTest::keyPress(lcd, Qt::Key_A);
  QTest::keyClick(lcd, Qt::Key_Escape);
  QTest::keyRelease(lcd, Qt::Key_A);
  QKeyEvent repeat(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, "a", true);
  QCoreApplication::sendEvent(lcd, &repeat);
  // One pump delivers the forwarded events, the next the messages they post.
  QCoreApplication::processEvents();
  EXPECT_EQ(plugin.Pump(), (Msgs{{0x030C, 1}, {0, -1}, {0x030C, 0}}));
  // The key window closes first at project close; the display window then
  // forwards into nothing.
  keyClosePlugin();
  QTest::keyClick(lcd, Qt::Key_A);
  EXPECT_EQ(plugin.Pump(), Msgs{});
  viewClosePlugin();
}

// When the owner window goes first it takes both windows with it; the
// plug-ins' handles go stale and closing later is harmless.
TEST(KeyPlugin, OwnerDestroyedFirst) {
  App();
  MainSpy main;
  const PlgWindow mainHandle = plgRegisterWindow(&main);
  auto* owner = new QWidget;
  const PlgWindow ownerHandle = plgRegisterWindow(owner);
  keyInitPlugin(mainHandle, ownerHandle, 0, 0);
  const std::string cfg =
      WriteFile("lcd2.cfg",
                "DRIVERS=C5[0,15],S5[0,31]\nDRV_CS=3\nCCLKDIR=DOWN\nCLKDIR=LEFT\n"
                "BUS=REVERSE\nPALETTE_W=0,0,0\nPALETTE_B=190,190,190\n");
  ViewInitParams p{};
  p.width = 32;
  p.height = 16;
  p.zoom = 1;
  p.configFile = cfg.c_str();
  p.keyTargetWindow = keyGetPluginWindow();
  p.ownerWindow = ownerHandle;
  ASSERT_EQ(viewInitPlugin(&p), 1);
  viewSetDisplaySize(32, 16, 0, 0);
  const PlgWindow keyHandle = keyGetPluginWindow(), lcdHandle = viewGetPluginWindow();
  delete owner;
  EXPECT_FALSE(plgIsWindow(keyHandle));
  EXPECT_FALSE(plgIsWindow(lcdHandle));
  viewSetIOPortEx(0x02, 0x50, 0);
  viewWriteVram(1, 0xFF);
  viewRefresh();
  int32_t b = 0, x = 0, y = 0;
  viewGetMouseStatus(&b, &x, &y);
  EXPECT_EQ(b, -1);
  KeyviewForm(1);
  keyClosePlugin();
  viewClosePlugin();
  QCoreApplication::processEvents();
  EXPECT_TRUE(main.got.empty());
}

}  // namespace
