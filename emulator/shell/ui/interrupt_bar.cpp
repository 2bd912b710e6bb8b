/*
 * Links tool bar buttons to a latch machine. Mouse presses, releases and clicks go into the
 * machine, its callback sets the interrupt request lines, and its down state comes back as each
 * button's checked look. The buttons keep a reference to the machine inside TInterruptBar, so that
 * object has to outlive their use.
 */
#include "ui/interrupt_bar.h"

#include <QMouseEvent>
#include <QToolBar>

#include "io/io.h"

namespace {

InterruptButtons::Mouse MouseOf(Qt::MouseButton b) {
  if (b == Qt::LeftButton) return InterruptButtons::Mouse::kLeft;
  if (b == Qt::RightButton) return InterruptButtons::Mouse::kRight;
  return InterruptButtons::Mouse::kMiddle;
}

}  // namespace

TInterruptButton::TInterruptButton(int index, InterruptButtons& machine, QWidget* parent)
    : QToolButton(parent), index_(index), machine_(machine) {
  const InterruptButtonRow& row = kInterruptButtons[index];
  setObjectName(row.name);
  setText(row.hint);
  setToolTip(row.hint);
  setCheckable(true);
  setToolButtonStyle(Qt::ToolButtonTextOnly);
  // The right button latches the request: its press is the button's own,
  // never the tool bar's menu (which would take the release away from it).
  setContextMenuPolicy(Qt::PreventContextMenu);
}

void TInterruptButton::Show() {
  setChecked(machine_.Down(index_));
}

// The base handler is not called here or on release, so QToolButton does not toggle the checked
// state itself.
void TInterruptButton::mousePressEvent(QMouseEvent* e) {
  machine_.MouseDown(index_, MouseOf(e->button()));
  if (e->button() == Qt::LeftButton) setDown(true);  // held while the mouse is
}

void TInterruptButton::mouseReleaseEvent(QMouseEvent* e) {
  setDown(false);
  machine_.MouseUp(index_, MouseOf(e->button()));
  // A left release outside the button still reports MouseUp but makes no click.
  if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()))
    machine_.Click(index_);
  Show();
}

TInterruptBar::TInterruptBar(QToolBar* bar, int32_t& latched)
    : machine_([](int line, uint8_t pressed) { SetInterruptRequestLine(line, pressed); }, latched) {
  for (size_t i = 0; i < buttons_.size(); ++i) {
    buttons_[i] = new TInterruptButton(static_cast<int>(i), machine_, bar);
    actions_[i] = bar->addWidget(buttons_[i]);
    actions_[i]->setObjectName(kInterruptButtons[i].name);
  }
}

void TInterruptBar::ButtonRelease(const std::function<void()>& pump) {
  machine_.ButtonRelease([&](int i) {
    buttons_[i]->Show();
    // Painted immediately, without waiting for the event loop.
    buttons_[i]->repaint();
    if (pump) pump();
  });
}
