// The one QApplication of the widget tests.
#pragma once
#include <QApplication>

inline QApplication& App() {
  static int argc = 1;
  static char name[] = "shell_ui_test";
  static char* argv[] = {name, nullptr};
  static QApplication* app = new QApplication(argc, argv);
  return *app;
}
