// The key plug-in's window "KEY PLUG-IN(TEST)": takes PC keys (typed into
// it, into its buttons, or forwarded from the display window) and the TEST
// and CRADLE buttons (acting as F11 and F12), and posts the key-matrix
// messages to the emulator's main window.
#pragma once
#include "key_core.h"
#include "plgwin.h"

#include <QWidget>

class QPushButton;
class QKeyEvent;

class KeyWindow : public QWidget {
 public:
  KeyWindow(QWidget* owner, const key::KeyCore& core, PlgWindow target);

 protected:
  bool event(QEvent* e) override;
  bool eventFilter(QObject* watched, QEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;
  void keyReleaseEvent(QKeyEvent* e) override;
  void closeEvent(QCloseEvent* e) override;
  bool focusNextPrevChild(bool) override { return false; }

 private:
  void Down(int vk, bool repeat);
  void Up(int vk);
  void Post(const std::optional<key::KeyMessage>& m);
  // Handles a key event; false when it carries no virtual-key code.
  bool HandleKey(QKeyEvent* e);

  const key::KeyCore& core_;
  PlgWindow target_;
  QPushButton* test_;
  QPushButton* cradle_;
};
