// An edit field for hexadecimal numbers: typed characters other than
// control characters and hexadecimal digits are dropped; the case is kept.
#pragma once
#include <QLineEdit>

class HexEdit : public QLineEdit {
  Q_OBJECT
 public:
  explicit HexEdit(QWidget* parent = nullptr) : QLineEdit(parent) {}

 protected:
  void keyPressEvent(QKeyEvent* e) override;
};

// Whether a key's text passes `passes` character by character; keys without
// text (arrows, Backspace, Delete) always pass.
bool KeyTextPasses(const QString& text, bool (*passes)(char32_t));
