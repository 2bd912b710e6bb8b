// The main window's progress panel in the status bar: filled with the
// highlight colour up to the value's share of its width, the value and "%"
// centred, or a kept text at its left when the value is negative. The text
// reads inverted over the fill: drawn twice, clipped to each part.
#pragma once
#include <QString>
#include <QWidget>

namespace appmgr {

class StatusPanel : public QWidget {
  Q_OBJECT
 public:
  explicit StatusPanel(QWidget* parent);
  // Values above 100 count as 100.
  void SetValue(int value, const QString& text = {});
  int value() const { return value_; }
  QString shownText() const;

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  int value_ = -1;
  QString text_;
};

}  // namespace appmgr
