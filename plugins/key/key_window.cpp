/*
 * Gathers key input from the window and its two buttons and posts the resulting matrix messages to
 * the target window. Typed keys pass through HandleKey, which maps them to virtual-key codes,
 * while mouse clicks on the buttons reach Down and Up from eventFilter with fixed codes. KeyCore
 * decides which message, if any, follows, and Post sends it.
 */
#include "key_window.h"

#include "device_keys.h"
#include "plugin_abi.h"
#include "vk_map.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPushButton>

// The core is held by reference, so it must outlive the window, and a key map read later takes
// effect at the next key.
KeyWindow::KeyWindow(QWidget* owner, const key::KeyCore& core, PlgWindow target)
    : QWidget(owner, Qt::Tool), core_(core), target_(target) {
  setWindowTitle("KEY PLUG-IN(TEST)");
  setFixedSize(150, 100);
  setAutoFillBackground(true);
  QPalette pal = palette();
  pal.setColor(QPalette::Window, QColor(192, 192, 192));
  setPalette(pal);
  setFocusPolicy(Qt::StrongFocus);
  test_ = new QPushButton("TEST", this);
  test_->setGeometry(30, 5, 80, 30);
  cradle_ = new QPushButton("CRADLE", this);
  cradle_->setGeometry(30, 45, 80, 30);
  for (QPushButton* b : {test_, cradle_}) {
    // Without click focus, a mouse press on a button leaves the keyboard focus where it was.
    b->setFocusPolicy(Qt::TabFocus);
    b->installEventFilter(this);
  }
  if (owner)
    move(owner->mapToGlobal(QPoint(0, 0)));
  else
    move(0, 0);
}

void KeyWindow::Post(const std::optional<key::KeyMessage>& m) {
  if (m) plgPostMessage(target_, KEY_MATRIX_MESSAGE, m->wParam, m->lParam);
}

void KeyWindow::Down(int vk, bool repeat) {
  Post(core_.KeyDown(vk, repeat));
}
void KeyWindow::Up(int vk) {
  Post(core_.KeyUp(vk));
}

bool KeyWindow::HandleKey(QKeyEvent* e) {
  // Qt reports a held key as release + press pairs flagged as repeats; the
  // device sees one press and one release.
  if (e->isAutoRepeat()) return true;
  const int vk = key::QtKeyToVk(e->key(), e->modifiers() & Qt::KeypadModifier);
  if (vk == 0) return false;
  if (e->type() == QEvent::KeyPress)
    Down(vk, false);
  else
    Up(vk);
  return true;
}

bool KeyWindow::event(QEvent* e) {
  return plg::TakeDeviceKeys(e, [this](QKeyEvent* k) { keyPressEvent(k); }) || QWidget::event(e);
}

void KeyWindow::keyPressEvent(QKeyEvent* e) {
  HandleKey(e);
  e->accept();
}

void KeyWindow::keyReleaseEvent(QKeyEvent* e) {
  HandleKey(e);
  e->accept();
}

bool KeyWindow::eventFilter(QObject* watched, QEvent* e) {
  const int vk = watched == test_ ? key::kVkF11 : watched == cradle_ ? key::kVkF12 : 0;
  if (!vk) return QWidget::eventFilter(watched, e);
  switch (e->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:  // a quick second press arrives as this alone
      if (static_cast<QMouseEvent*>(e)->button() == Qt::LeftButton) Down(vk, false);
      return false;  // the button still shows itself pressed
    case QEvent::MouseButtonRelease:
      if (static_cast<QMouseEvent*>(e)->button() == Qt::LeftButton) Up(vk);
      return false;
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
      // Keys typed on a button are device keys too (Space does not click).
      HandleKey(static_cast<QKeyEvent*>(e));
      return true;
    // Accepting the override makes Qt deliver the key as an ordinary press instead of triggering a
    // shortcut, so it then arrives at the KeyPress case.
    case QEvent::ShortcutOverride: e->accept(); return true;
    default: return false;
  }
}

void KeyWindow::closeEvent(QCloseEvent* e) {
  // Ignoring the event keeps the window open when the user tries to close it; deleting it, as
  // keyClosePlugin does, does not pass through here.
  e->ignore();
}
