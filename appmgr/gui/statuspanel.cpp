/*
 * Shows a progress value or a kept text as a bar. SetValue stores the state and asks for a
 * repaint, and paintEvent splits the panel into a filled and an empty rectangle under the text
 * from shownText.
 */
#include "appmgr/gui/statuspanel.h"

#include <QPainter>

namespace appmgr {

StatusPanel::StatusPanel(QWidget* parent) : QWidget(parent) {
  setFixedWidth(300);
  setMinimumHeight(fontMetrics().height() + 4);
}

void StatusPanel::SetValue(int value, const QString& text) {
  value = std::min(value, 100);
  // An unchanged value and text return before update(), so repeated progress reports cost no
  // repaint.
  if (value == value_ && text == text_) return;
  value_ = value;
  text_ = text;
  update();
}

QString StatusPanel::shownText() const {
  return value_ < 0 ? text_ : QString("%1%").arg(value_);
}

void StatusPanel::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const QRect all = rect();
  // The division rounds down: at width 300 a value of 45 fills 135 pixels and leaves 165.
  const int filled = value_ <= 0 ? 0 : all.width() * value_ / 100;
  const QRect fill(all.left(), all.top(), filled, all.height());
  const QRect rest(all.left() + filled, all.top(), all.width() - filled, all.height());
  p.fillRect(rest, palette().window());
  p.fillRect(fill, palette().highlight());
  const int align = value_ < 0 ? Qt::AlignLeft | Qt::AlignVCenter : Qt::AlignCenter;
  const QRect textRect = all.adjusted(2, 0, -2, 0);
  p.setClipRect(rest);
  p.setPen(palette().windowText().color());
  p.drawText(textRect, align, shownText());
  p.setClipRect(fill);
  p.setPen(palette().highlightedText().color());
  p.drawText(textRect, align, shownText());
}

}  // namespace appmgr
