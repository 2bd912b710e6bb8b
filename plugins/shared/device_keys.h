// The plug-in windows give every key to the device: Tab and the arrows are
// keys there, not focus moves, and no shortcut of a window around them takes
// one first.
#pragma once
#include <QEvent>
#include <QKeyEvent>

namespace plg {

// For a window's event(): a key press goes to `keyPress` (the window's own
// keyPressEvent) and a shortcut override is accepted, and both count as
// handled (true); any other event is the window's base class's to handle.
template <class KeyPress>
bool TakeDeviceKeys(QEvent* e, KeyPress keyPress) {
  if (e->type() == QEvent::KeyPress) {
    keyPress(static_cast<QKeyEvent*>(e));
    return true;
  }
  if (e->type() == QEvent::ShortcutOverride) {
    e->accept();
    return true;
  }
  return false;
}

}  // namespace plg
