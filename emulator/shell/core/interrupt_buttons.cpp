/*
 * Turns mouse events into request-line calls through the setLine_ callback, with the latch kept in
 * a variable the caller owns and each button's shown state in down_.
 */
#include "core/interrupt_buttons.h"

void InterruptButtons::MouseDown(int index, Mouse button) {
  if (button == Mouse::kLeft && latched_ == -1) setLine_(kInterruptButtons[index].tag, 1);
}

void InterruptButtons::MouseUp(int index, Mouse button) {
  const int tag = kInterruptButtons[index].tag;
  if (button == Mouse::kLeft) {
    if (latched_ == -1) setLine_(0, 0);
    return;
  }
  // The middle button comes here too. With INT0 latched (2), a right click on INT1 (3) takes the
  // last branch, which leaves latch and lines alone.
  if (latched_ == -1) {
    latched_ = tag;
    down_[index] = true;
    setLine_(tag, 1);
  } else if (latched_ == tag && down_[index]) {
    latched_ = -1;
    down_[index] = false;
    setLine_(0, 0);
  } else {
    down_[index] = false;
  }
}

void InterruptButtons::Click(int index) {
  down_[index] = kInterruptButtons[index].tag == latched_;
}

void InterruptButtons::ButtonRelease(const std::function<void(int)>& shown) {
  if (latched_ != -1) return;
  for (size_t i = 0; i < kInterruptButtons.size(); ++i) {
    down_[i] = false;
    if (shown) shown(static_cast<int>(i));
    setLine_(0, 0);
  }
}
