// The one QApplication of a windows test binary (offscreen). It is never
// destroyed: torn down among the exit handlers, after windows were shown,
// it would free input devices that are gone already.
#pragma once
#include <QApplication>

namespace managertest {

inline QApplication& App() {
  static int argc = 1;
  static char name[] = "appmgr_gui_tests";
  static char* argv[] = {name, nullptr};
  static QApplication* app = new QApplication(argc, argv);
  return *app;
}

}  // namespace managertest
