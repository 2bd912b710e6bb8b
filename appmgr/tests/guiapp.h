// The one QApplication of a windows test binary (offscreen). It goes when
// the tests end, before the exit handlers: torn down among them, after
// windows were shown, it would free input devices that are gone already.
#pragma once
#include <gtest/gtest.h>

#include <QApplication>

namespace managertest {

inline QApplication& App() {
  static int argc = 1;
  static char name[] = "appmgr_gui_tests";
  static char* argv[] = {name, nullptr};
  static QApplication* app = [] {
    struct Teardown : ::testing::Environment {
      QApplication* app = nullptr;
      void TearDown() override { delete app; }
    };
    auto* t = new Teardown;
    t->app = new QApplication(argc, argv);
    ::testing::AddGlobalTestEnvironment(t);
    return t->app;
  }();
  return *app;
}

}  // namespace managertest
