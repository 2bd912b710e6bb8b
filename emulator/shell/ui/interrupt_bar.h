// The interrupt request buttons on the third tool bar: seven tool buttons
// that report their presses and releases with the mouse button to the latch
// machine (interrupt_buttons.h), which alone decides whether each is shown
// down.
#pragma once
#include <QToolButton>
#include <array>
#include <functional>

#include "core/interrupt_buttons.h"

class QToolBar;

class TInterruptButton : public QToolButton {
  Q_OBJECT
 public:
  TInterruptButton(int index, InterruptButtons& machine, QWidget* parent = nullptr);
  // Shows the machine's down state.
  void Show();

 protected:
  void mousePressEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;

 private:
  int index_;
  InterruptButtons& machine_;
};

class TInterruptBar {
 public:
  // Fills the bar; latched is the main window's LatchedInterruptTag.
  TInterruptBar(QToolBar* bar, int32_t& latched);
  InterruptButtons& Machine() { return machine_; }
  TInterruptButton* Button(int index) const { return buttons_[index]; }
  // The bar's action of a button: the main window enables it with the
  // other controls.
  QAction* Action(int index) const { return actions_[index]; }
  // After every stop message: each button up and repainted at once, the
  // pending messages processed (pump), every line released.
  void ButtonRelease(const std::function<void()>& pump);

 private:
  InterruptButtons machine_;
  std::array<TInterruptButton*, kInterruptButtons.size()> buttons_{};
  std::array<QAction*, kInterruptButtons.size()> actions_{};
};
