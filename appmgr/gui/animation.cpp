#include "appmgr/gui/animation.h"

#include <QPainter>
#include <QPainterPath>
#include <QTimer>

#include <algorithm>
#include <array>
#include <cmath>

namespace appmgr {
namespace {

const QColor kOutline(40, 40, 40);
const QColor kFolderBack(214, 168, 60);
const QColor kFolderFront(240, 200, 96);
const QColor kBinBody(150, 160, 172);

// Where the sheet leaves and where it lands: over the mouth of the left
// folder and over that of the folder or bin on the right.
constexpr double kFromX = 52, kToX = 220, kMouthY = 31, kArc = 18;

void FolderBack(QPainter& p, double x) {
  p.setPen(QPen(kOutline, 1));
  p.setBrush(kFolderBack);
  QPainterPath back;
  back.moveTo(x, 22);
  back.lineTo(x, 18);
  back.lineTo(x + 14, 18);
  back.lineTo(x + 18, 22);
  back.lineTo(x + 44, 22);
  back.lineTo(x + 44, 54);
  back.lineTo(x, 54);
  back.closeSubpath();
  p.drawPath(back);
}

void FolderFront(QPainter& p, double x) {
  p.setPen(QPen(kOutline, 1));
  p.setBrush(kFolderFront);
  p.drawPolygon(QPolygonF({{x - 2, 32}, {x + 46, 32}, {x + 44, 54}, {x, 54}}));
}

void BinBack(QPainter& p, double x) {
  p.setPen(QPen(kOutline, 1));
  p.setBrush(kBinBody.darker(130));
  p.drawEllipse(QRectF(x, 26, 40, 8));
}

void BinFront(QPainter& p, double x) {
  p.setPen(QPen(kOutline, 1));
  p.setBrush(kBinBody);
  QPainterPath body;
  body.moveTo(x, 30);
  body.arcTo(QRectF(x, 26, 40, 8), 180, 180);
  body.lineTo(x + 35, 55);
  body.lineTo(x + 5, 55);
  body.closeSubpath();
  p.drawPath(body);
  for (int i = 1; i < 4; ++i) p.drawLine(QPointF(x + 10 * i, 36), QPointF(x + 5 + 7.5 * i, 52));
}

// A written sheet, its middle at (cx, cy), turned by `degrees`, scaled by
// `scale` (a sheet being crumpled shrinks).
void Sheet(QPainter& p, double cx, double cy, double degrees, double scale) {
  p.save();
  p.translate(cx, cy);
  p.rotate(degrees);
  p.scale(scale, scale);
  p.setPen(QPen(kOutline, 1));
  p.setBrush(Qt::white);
  p.drawRect(QRectF(-8, -10, 16, 20));
  p.setPen(QPen(QColor(90, 110, 180), 1));
  for (int i = 0; i < 4; ++i)
    p.drawLine(QPointF(-5, -6 + 4 * i), QPointF(i == 3 ? 1 : 5, -6 + 4 * i));
  p.restore();
}

QImage Draw(TransferAnimation::Clip clip, int frame) {
  QImage img(TransferAnimation::kWidth, TransferAnimation::kHeight, QImage::Format_ARGB32);
  img.fill(Qt::transparent);
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing);
  const bool deleting = clip == TransferAnimation::Clip::kDelete;
  const double left = kFromX - 22, right = kToX - (deleting ? 20 : 22);
  FolderBack(p, left);
  deleting ? BinBack(p, right) : FolderBack(p, right);
  // The sheet rises out of the left folder, flies over in an arc and sinks
  // into the right one; the last frames show it gone.
  constexpr int kFlight = TransferAnimation::kFrames - 3;
  if (frame < kFlight) {
    const double t = static_cast<double>(frame) / (kFlight - 1);
    const double x = kFromX + (kToX - kFromX) * t;
    const double y = kMouthY - kArc * std::sin(t * 3.14159265358979);
    const double turn = deleting ? 200 * t : -25 + 50 * t;
    const double scale = deleting ? 1 - 0.5 * std::clamp((t - 0.55) / 0.45, 0.0, 1.0) : 1;
    Sheet(p, x, y, turn, scale);
  }
  FolderFront(p, left);
  deleting ? BinFront(p, right) : FolderFront(p, right);
  return img;
}

}  // namespace

TransferAnimation::TransferAnimation(QWidget* parent) : QWidget(parent), timer_(new QTimer(this)) {
  timer_->setInterval(kFrameMs);
  connect(timer_, &QTimer::timeout, this, &TransferAnimation::Advance);
  setFixedSize(kWidth, kHeight);
}

QImage TransferAnimation::Frame(Clip clip, int frame) {
  // Drawn once: painting a frame is then one copy.
  static const auto frames = [] {
    std::array<std::array<QImage, kFrames>, 2> all;
    for (int c = 0; c < 2; ++c)
      for (int f = 0; f < kFrames; ++f) all[c][f] = Draw(static_cast<Clip>(c), f);
    return all;
  }();
  return frames[static_cast<int>(clip)][static_cast<size_t>(frame % kFrames)];
}

void TransferAnimation::Play() {
  frame_ = 0;
  timer_->start();
  update();
}

void TransferAnimation::Stop() {
  timer_->stop();
}

bool TransferAnimation::playing() const {
  return timer_->isActive();
}

void TransferAnimation::SetClip(Clip clip) {
  if (clip == clip_) return;
  clip_ = clip;
  frame_ = 0;
  update();
}

void TransferAnimation::Advance() {
  frame_ = (frame_ + 1) % kFrames;
  update();
}

void TransferAnimation::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.drawImage(0, 0, Frame(clip_, frame_));
}

}  // namespace appmgr
