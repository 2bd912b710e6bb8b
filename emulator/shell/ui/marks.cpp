/*
 * Paints small marks in code and keeps them for reuse. MarkImage looks a number up in its cache
 * and calls Paint on the first request, so later requests share one pixmap.
 */
#include "ui/marks.h"

#include <QPainter>
#include <QPainterPath>
#include <map>

namespace {

QPixmap Paint(int index) {
  QPixmap p(kMarkSize, kMarkSize);
  // A new pixmap's contents are undefined; the clear background also makes unknown numbers an
  // empty image.
  p.fill(Qt::transparent);
  QPainter g(&p);
  g.setRenderHint(QPainter::Antialiasing);
  const QRectF dot(2.5, 2.5, 11, 11);
  switch (index) {
    case kMarkEnabledBreak:
      g.setPen(QPen(QColor(120, 0, 0), 1));
      g.setBrush(QColor(220, 0, 0));
      g.drawEllipse(dot);
      break;
    case kMarkDisabledBreak:
      g.setPen(QPen(QColor(200, 0, 0), 1.5));
      g.setBrush(Qt::NoBrush);
      g.drawEllipse(dot);
      g.drawLine(QPointF(4.5, 11.5), QPointF(11.5, 4.5));
      break;
    case kMarkCurrent:
    case kMarkAfterCurrent: {
      // An arrow pointing at the line, narrow enough to leave a breakpoint's
      // disc visible around it; hollow for the line after the code.
      QPainterPath arrow;
      arrow.moveTo(3, 6.5);
      arrow.lineTo(8, 6.5);
      arrow.lineTo(8, 4);
      arrow.lineTo(13, 8);
      arrow.lineTo(8, 12);
      arrow.lineTo(8, 9.5);
      arrow.lineTo(3, 9.5);
      arrow.closeSubpath();
      g.setPen(QPen(QColor(0, 70, 0), 1));
      g.setBrush(index == kMarkCurrent ? QBrush(QColor(40, 200, 40)) : QBrush(Qt::NoBrush));
      g.drawPath(arrow);
      break;
    }
    default: break;
  }
  return p;
}

}  // namespace

const QPixmap& MarkImage(int index) {
  // std::map keeps its elements in place when others are added, so references handed out earlier
  // stay valid.
  static std::map<int, QPixmap> images;
  auto it = images.find(index);
  if (it == images.end()) it = images.emplace(index, Paint(index)).first;
  return it->second;
}
