// The pin dialogs: "Generic Port Status" (direction, level and availability
// of every general-purpose pin, edited in the port latches) and "I/O Resrt
// Status Configration" (the levels a reset gives the pins). Six strips, one
// per pin group; the logic is pin_groups.h.
#pragma once
#include <QDialog>
#include <array>

class IODisplay;
class QPushButton;

class TPinGroupDialog : public QDialog {
  Q_OBJECT
 public:
  std::array<IODisplay*, 6> IODisplays{};
  QPushButton* Button1 = nullptr;
  // A click on a cell of group g's strip, as the strip reports it.
  virtual void IODisplay1ItemClick(int group, int32_t port, bool hiLow) = 0;

 protected:
  TPinGroupDialog(const char* className, const QString& caption, bool single, QWidget* parent);
  // Strip positions: two columns, rows `rowStep` apart; the OK button below.
  void Place(int stripHeight, int rowStep, QSize client, int buttonY);
};

class TIOSettingForm : public TPinGroupDialog {
  Q_OBJECT
 public:
  explicit TIOSettingForm(QWidget* parent = nullptr);
  void InitIOPattern();
  void IODisplay1ItemClick(int group, int32_t port, bool hiLow) override;
};

class TIOConfigForm : public TPinGroupDialog {
  Q_OBJECT
 public:
  explicit TIOConfigForm(QWidget* parent = nullptr);
  void FormCreate();
  void IODisplay1ItemClick(int group, int32_t port, bool hiLow) override;
};
