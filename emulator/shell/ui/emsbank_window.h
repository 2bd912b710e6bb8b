// "Ems & Bank" (tag 6): the bank and EMS frame registers as the physical
// bases they select, blue while enabled and red while disabled, with the
// bank and EMS pop-ups, double click and a typed digit to set a bank.
#pragma once
#include <functional>
#include <memory>

#include "machine/ems_bank_model.h"
#include "ui/forms.h"

class QMenu;
class QAction;

class TEmsBank : public TProjectWindow {
  Q_OBJECT
 public:
  TEmsBank(Prompts& prompts, AddressAsker* asker, std::function<void()> refreshAllWindows,
           QWidget* parent = nullptr);
  EmsBankModel& Model() { return model_; }
  // The row at a point, -1 for none.
  int RowAt(int y) const;
  int Selected() const { return selected_; }
  // Opens the pop-up for a row; tests replace it.
  std::function<void(QMenu&, const QPoint& globalPos)> ExecMenu;
  QMenu* BankPopupMenu;
  QMenu* EMSPopupMenu;
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent*) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void mouseDoubleClickEvent(QMouseEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;

 private:
  int ItemHeight() const;
  void EMSPopupMenuPopup();

  EmsBankModel model_;
  int selected_ = 0;
  QAction* emsEnable_ = nullptr;
  QAction* frames_[3] = {};
};
