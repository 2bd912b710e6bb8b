// A strip of clickable cells, one per port bit: direction colour above,
// level colour below, or one level row in Single mode.
#pragma once
#include <QWidget>
#include <functional>

#include "core/iodisplay_core.h"

class IODisplay : public QWidget {
  Q_OBJECT
 public:
  explicit IODisplay(QWidget* parent = nullptr);

  int AddPortItem(int32_t port, const TIODisplayItem& item);
  int IndexOfPort(int32_t port) const { return model_.IndexOfPort(port); }
  TIODisplayItem GetPortItem(int32_t port) const { return model_.GetPortItem(port); }
  // Callers repaint afterwards (update()).
  void SetPortState(int32_t port, const TIODisplayItem& item) { model_.SetPortState(port, item); }
  int32_t PortAtPos(int x, int y, bool& hiLow) const { return model_.PortAtPos(x, y, hiLow); }
  bool Single() const { return model_.Single; }
  void SetSingle(bool single);
  const IODisplayModel& Model() const { return model_; }

  // A press and a release on the same half of the same cell, any button.
  std::function<void(int32_t port, bool hiLow, int x, int y, Qt::MouseButton button)> OnItemClick;

  // The cell colours.
  static QColor UpperColor(const TIODisplayItem& item, const QPalette& palette);
  static QColor LowerColor(const TIODisplayItem& item);

 protected:
  void paintEvent(QPaintEvent*) override;
  void resizeEvent(QResizeEvent*) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;

 private:
  void DrawGrid(QPainter& p);
  void DrawCells(QPainter& p);

  IODisplayModel model_;
};
