// The display window: the display bitmap stretched by the zoom at its
// offset, over the optional background picture. It cannot be closed by the
// user, forwards every key to the key window and records the mouse for the
// pen model.
#pragma once
#include "lcd_controller.h"
#include "plgwin.h"

#include <QImage>
#include <QWidget>

class LcdWindow : public QWidget, public lcd::DisplaySink {
 public:
  LcdWindow(QWidget* owner, lcd::LcdController& controller, int zoom, int clientWidth,
            int clientHeight, const QString& caption);
  ~LcdWindow() override;

  void SetKeyTarget(PlgWindow target) { keyTarget_ = target; }
  // In window pixels (already multiplied by the zoom).
  void SetDisplayOffset(int x, int y);
  void SetBackground(const QImage& picture, int x, int y);

  // The pen: 0 left, 1 right, -1 none; position in window pixels.
  int MouseButton() const { return mouseButton_; }
  QPoint MousePos() const { return mousePos_; }
  int Zoom() const { return zoom_; }

  // The display as it would be painted now (for tests and screenshots).
  QImage DisplayImage() const;

  void RowDirty(int row) override;
  void FullRefresh() override;

 protected:
  bool event(QEvent* e) override;
  void paintEvent(QPaintEvent*) override;
  void timerEvent(QTimerEvent*) override;
  void keyPressEvent(QKeyEvent* e) override;
  void keyReleaseEvent(QKeyEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void mouseDoubleClickEvent(QMouseEvent*) override {}
  void closeEvent(QCloseEvent* e) override;
  bool focusNextPrevChild(bool) override { return false; }

 private:
  void Forward(QKeyEvent* e);
  void RecordMouse(QMouseEvent* e, bool released);

  lcd::LcdController& controller_;
  int zoom_;
  PlgWindow keyTarget_ = 0;
  int displayX_ = 0, displayY_ = 0;
  QImage background_;
  int backgroundX_ = 0, backgroundY_ = 0;
  int mouseButton_ = -1;
  QPoint mousePos_;
  int timerId_ = 0;
};
