// A fixture program for the leak suppressions of the window tests: it shows
// a window with text (which loads the fonts and, on X, the client and bus
// libraries), and with the argument "leak" it also loses a block of its own.
#include <QApplication>
#include <QLabel>
#include <QTimer>

#include <cstring>

// Kept out of line, so that the leak report names it.
__attribute__((noinline)) void LoseABlockOfOurOwn() {
  static volatile char* lost;
  char* block = new char[4096];
  std::memset(block, 0x5A, 4096);
  lost = block;
  lost = nullptr;
}

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QLabel label("A window with text");
  label.show();
  QTimer::singleShot(200, &app, &QApplication::quit);
  int status = app.exec();
  if (argc > 1 && std::strcmp(argv[1], "leak") == 0) LoseABlockOfOurOwn();
  return status;
}
