/*
 * Paints a strip of port cells and reports clicks on them, while the model keeps the items, their
 * rectangles and the hit test. A resize makes the model lay out the cells, painting reads the
 * resulting rectangles, and the model pairs a press with its release to decide on a click.
 */
#include "ui/iodisplay.h"

#include <QMouseEvent>
#include <QPainter>

namespace {

// The cell's rectangle grown by one pixel right and down: inclusive corners.
QRect Filled(int left, int top, int right, int bottom) {
  // A QRect made from two points includes both, so left 2 and right 10 cover 9 pixels.
  return QRect(QPoint(left, top), QPoint(right, bottom));
}

}  // namespace

IODisplay::IODisplay(QWidget* parent) : QWidget(parent) {
  resize(105, 25);
}

int IODisplay::AddPortItem(int32_t port, const TIODisplayItem& item) {
  return model_.AddPortItem(port, item);
}

void IODisplay::SetSingle(bool single) {
  model_.Single = single;
  update();
}

QColor IODisplay::UpperColor(const TIODisplayItem& item, const QPalette& palette) {
  if (!item.Enabled) return palette.color(QPalette::Button);
  return item.Direction ? QColor(0, 0, 255) : QColor(255, 0, 0);
}

QColor IODisplay::LowerColor(const TIODisplayItem& item) {
  return item.Level ? QColor(255, 255, 0) : QColor(0, 255, 0);
}

// Laid out for the size the layout gives the strip, not only when items
// are added: a widget gets its size after its contents.
void IODisplay::resizeEvent(QResizeEvent*) {
  model_.Resize(width(), height());
}

void IODisplay::paintEvent(QPaintEvent*) {
  QPainter p(this);
  DrawGrid(p);
  DrawCells(p);
}

void IODisplay::DrawGrid(QPainter& p) {
  const auto& items = model_.Items();
  if (items.empty()) return;
  p.setPen(Qt::black);
  p.setBrush(palette().color(QPalette::Window));
  // The one-pixel outline extends past the given size: at width 105 the right border falls on x =
  // 103.
  p.drawRect(0, 0, width() - 2, height() - 2);
  if (!model_.Single) {
    // One line serves the whole strip, which relies on the upper halves sharing a bottom edge.
    const int y = items.front().UpperRect.bottom + 1;
    p.drawLine(0, y, width() - 2, y);
  }
  // Starts at 1 because dividers stand to the left of a cell, and the first has the border there.
  for (size_t i = 1; i < items.size(); ++i) {
    const int x = items[i].UpperRect.left - 1;
    p.drawLine(x, 0, x, height() - 2);
  }
}

void IODisplay::DrawCells(QPainter& p) {
  for (const TIODisplayItem& it : model_.Items()) {
    const CellRect& u = it.UpperRect;
    const CellRect& l = it.LowerRect;
    if (model_.Single) {
      // Spans both halves in the level colour; the direction is not shown.
      p.fillRect(Filled(l.left, u.top, l.right, l.bottom), LowerColor(it));
      continue;
    }
    p.fillRect(Filled(u.left, u.top, u.right, u.bottom), UpperColor(it, palette()));
    p.fillRect(Filled(l.left, l.top, l.right, l.bottom), LowerColor(it));
  }
}

void IODisplay::mousePressEvent(QMouseEvent* e) {
  const QPoint at = e->position().toPoint();
  model_.MouseDown(at.x(), at.y());
  QWidget::mousePressEvent(e);
}

void IODisplay::mouseReleaseEvent(QMouseEvent* e) {
  const QPoint at = e->position().toPoint();
  const std::optional<IODisplayClick> click = model_.MouseUp(at.x(), at.y());
  QWidget::mouseReleaseEvent(e);
  if (click && OnItemClick) OnItemClick(click->port, click->hiLow, at.x(), at.y(), e->button());
}
