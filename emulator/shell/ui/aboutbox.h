// The About box: the program, and the three plug-ins it runs with.
#pragma once
#include <QDialog>

class QPlainTextEdit;

class TAboutBox : public QDialog {
  Q_OBJECT
 public:
  explicit TAboutBox(QWidget* parent = nullptr);
  QPlainTextEdit* Memo() const { return memo_; }
  // The disassembler's, the display's and the keyboard's names, in this order.
  void FormShow();

 protected:
  void showEvent(QShowEvent* e) override;

 private:
  QPlainTextEdit* memo_;
};
