/*
 * Shows the controller's bitmap and collects key and mouse input. The controller calls RowDirty
 * and FullRefresh, which only schedule a repaint; paintEvent then reads the bitmap afresh, so
 * several changes can share one paint. A 250 ms timer makes the controller report the row it still
 * holds back. Keys are posted on to another window, while mouse state is merely stored until
 * somebody asks for it.
 */
#include "lcd_window.h"

#include "device_keys.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

LcdWindow::LcdWindow(QWidget* owner, lcd::LcdController& controller, int zoom, int clientWidth,
                     int clientHeight, const QString& caption)
    : QWidget(owner, Qt::Tool | Qt::WindowStaysOnTopHint | Qt::CustomizeWindowHint |
                         Qt::WindowTitleHint | Qt::WindowSystemMenuHint),
      controller_(controller),
      zoom_(zoom < 1 ? 1 : zoom) {
  setWindowTitle(caption);
  // Qt does not erase the background with this set, so paintEvent must fill the whole area itself.
  setAttribute(Qt::WA_OpaquePaintEvent);
  setFocusPolicy(Qt::StrongFocus);
  // Without tracking, Qt sends move events only while a button is down and the stored position
  // would go stale.
  setMouseTracking(true);
  setFixedSize(std::max(1, clientWidth * zoom_), std::max(1, clientHeight * zoom_));
  timerId_ = startTimer(250);
}

// Qt may delete the window together with its owner, so the sink is cleared here as well; the
// controller would otherwise keep a dangling pointer.
LcdWindow::~LcdWindow() {
  if (timerId_) killTimer(timerId_);
  controller_.SetSink(nullptr);
}

void LcdWindow::SetDisplayOffset(int x, int y) {
  displayX_ = x;
  displayY_ = y;
  update();
}

void LcdWindow::SetBackground(const QImage& picture, int x, int y) {
  background_ = picture;
  backgroundX_ = x;
  backgroundY_ = y;
  update();
}

QImage LcdWindow::DisplayImage() const {
  if (!controller_.HasBitmap()) return {};
  QImage img(controller_.Bitmap().data(), controller_.Width(), controller_.Height(),
             controller_.Stride(), QImage::Format_Mono);
  const lcd::DisplayConfig& c = controller_.Config();
  // Entry 0 colours the 0 bits and entry 1 the 1 bits, so the order of the two palettes matters.
  img.setColorTable({qRgb(c.paletteB.r, c.paletteB.g, c.paletteB.b),
                     qRgb(c.paletteW.r, c.paletteW.g, c.paletteW.b)});
  return img;
}

// One bitmap row is a strip zoom_ pixels high: row 10 at zoom 2 starts 20 pixels below displayY_.
void LcdWindow::RowDirty(int row) {
  update(QRect(displayX_, displayY_ + row * zoom_, controller_.Width() * zoom_, zoom_));
}

void LcdWindow::FullRefresh() {
  update();
}

void LcdWindow::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), Qt::black);
  if (!background_.isNull())
    p.drawImage(QRect(backgroundX_, backgroundY_, background_.width() * zoom_,
                      background_.height() * zoom_),
                background_);
  const QImage img = DisplayImage();
  if (!img.isNull())
    p.drawImage(QRect(displayX_, displayY_, img.width() * zoom_, img.height() * zoom_), img);
}

void LcdWindow::timerEvent(QTimerEvent* e) {
  if (e->timerId() == timerId_) controller_.FlushPendingRow();
}

bool LcdWindow::event(QEvent* e) {
  return plg::TakeDeviceKeys(e, [this](QKeyEvent* k) { keyPressEvent(k); }) || QWidget::event(e);
}

void LcdWindow::Forward(QKeyEvent* e) {
  // Qt owns e only for the length of this call, so a clone is posted. Accepting e keeps it from
  // going on to the owner widget.
  if (keyTarget_) plgPostEvent(keyTarget_, e->clone());
  e->accept();
}

void LcdWindow::keyPressEvent(QKeyEvent* e) {
  Forward(e);
}
void LcdWindow::keyReleaseEvent(QKeyEvent* e) {
  Forward(e);
}

// Any release lifts the pen, even with another button still held. The next move event then looks
// at the held buttons again, so a left button that stayed down counts as 0 once more.
void LcdWindow::RecordMouse(QMouseEvent* e, bool released) {
  mousePos_ = e->position().toPoint();
  if (released) {
    mouseButton_ = -1;
    return;
  }
  // The pen is down only with exactly one button and no Shift or Ctrl.
  const bool plain = !(e->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier));
  if (plain && e->buttons() == Qt::LeftButton)
    mouseButton_ = 0;
  else if (plain && e->buttons() == Qt::RightButton)
    mouseButton_ = 1;
  else
    mouseButton_ = -1;
}

void LcdWindow::mousePressEvent(QMouseEvent* e) {
  RecordMouse(e, false);
}
void LcdWindow::mouseMoveEvent(QMouseEvent* e) {
  RecordMouse(e, false);
}
void LcdWindow::mouseReleaseEvent(QMouseEvent* e) {
  RecordMouse(e, true);
}

void LcdWindow::closeEvent(QCloseEvent* e) {
  e->ignore();
}
