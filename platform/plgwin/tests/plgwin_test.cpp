/*
 * Checks the handle registry against real widgets: delivery of posted messages, handles that
 * outlive their widget, the message box hook and the topmost move. A receiver widget stores each
 * message it gets, so a test can post, pump the event loop and compare the list. Each test calls
 * app() first because widgets need a QApplication.
 */
#include "plgwin.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QWidget>
#include <memory>
#include <vector>

namespace {

QApplication& app() {
  // QApplication keeps references to argc and argv, so they must live as long as it does.
  static int argc = 1;
  static char name[] = "plgwin_test";
  static char* argv[] = {name, nullptr};
  static QApplication a(argc, argv);
  return a;
}

// Records the posted messages it receives, in order.
class Receiver : public QWidget {
 public:
  struct Msg {
    uint32_t message;
    uintptr_t wParam;
    intptr_t lParam;
    bool operator==(const Msg&) const = default;
  };
  std::vector<Msg> got;

 protected:
  // Claims only the posted message type; everything else must reach QWidget or showing and
  // painting would stop working.
  bool event(QEvent* e) override {
    if (e->type() == kPlgMessageEventType) {
      auto* m = static_cast<PlgMessageEvent*>(e);
      got.push_back({m->message(), m->wParam(), m->lParam()});
      return true;
    }
    return QWidget::event(e);
  }
};

TEST(PlgWin, PostedMessagesArriveInOrderOnlyWhenPumped) {
  app();
  Receiver r;
  PlgWindow h = plgRegisterWindow(&r);
  ASSERT_NE(h, 0u);
  EXPECT_EQ(plgRegisterWindow(&r), h);
  EXPECT_TRUE(plgIsWindow(h));
  EXPECT_TRUE(plgPostMessage(h, 0x600, 0x030C, 1));
  EXPECT_TRUE(plgPostMessage(h, 0x600, 0x030C, 0));
  EXPECT_TRUE(plgPostMessage(h, 0x600, 0, -1));
  // Posting only queues, so nothing may have arrived before processEvents runs.
  EXPECT_TRUE(r.got.empty());
  QCoreApplication::processEvents();
  std::vector<Receiver::Msg> want = {{0x600, 0x030C, 1}, {0x600, 0x030C, 0}, {0x600, 0, -1}};
  EXPECT_EQ(r.got, want);
}

// The inner block destroys the receiver, which leaves its handle stale for the calls that follow.
TEST(PlgWin, StaleHandleFailsSafelyAndIsNotReused) {
  app();
  PlgWindow h;
  {
    auto r = std::make_unique<Receiver>();
    h = plgRegisterWindow(r.get());
    // A message still queued when the window goes is dropped with it.
    EXPECT_TRUE(plgPostMessage(h, 0x600, 1, -1));
  }
  EXPECT_FALSE(plgIsWindow(h));
  EXPECT_EQ(plgWindowFromHandle(h), nullptr);
  EXPECT_FALSE(plgPostMessage(h, 0x600, 1, -1));
  EXPECT_FALSE(plgUpdateWindow(h));
  EXPECT_FALSE(plgShowWindow(h, true));
  EXPECT_FALSE(plgSetWindowPosTopmost(h, 0, 0));
  EXPECT_TRUE(plgGetWindowRect(h).isNull());
  // Pumping now would deliver the message queued in the block if it had outlived its receiver.
  QCoreApplication::processEvents();
  Receiver other;
  EXPECT_NE(plgRegisterWindow(&other), h);
  EXPECT_FALSE(plgPostMessage(0, 0x600, 1, -1));
}

TEST(PlgWin, MessageBoxGoesToHook) {
  app();
  Receiver r;
  PlgWindow h = plgRegisterWindow(&r);
  std::vector<std::string> texts;
  // The hook holds references to locals of this test, so it must be removed before they go out of
  // scope.
  plgSetMessageBoxHook([&](PlgWindow owner, const std::string& text, PlgIcon icon) {
    EXPECT_EQ(owner, h);
    EXPECT_EQ(icon, PlgIcon::kError);
    texts.push_back(text);
  });
  plgMessageBox(h, "UNDER CONSTRUCTION..", PlgIcon::kError);
  plgSetMessageBoxHook(nullptr);
  EXPECT_EQ(texts, std::vector<std::string>{"UNDER CONSTRUCTION.."});
}

TEST(PlgWin, TopmostMoveKeepsWindowShown) {
  app();
  QWidget w;
  w.resize(50, 40);
  w.show();
  PlgWindow h = plgRegisterWindow(&w);
  EXPECT_TRUE(plgSetWindowPosTopmost(h, 30, 20));
  // Setting the flag hides the window, so this holds only if the call shows it again.
  EXPECT_TRUE(w.isVisible());
  EXPECT_TRUE(w.windowFlags() & Qt::WindowStaysOnTopHint);
  EXPECT_EQ(w.pos(), QPoint(30, 20));
  EXPECT_TRUE(plgShowWindow(h, false));
  EXPECT_FALSE(w.isVisible());
}

}  // namespace
