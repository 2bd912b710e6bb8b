/*
 * Filters key presses by their text before QLineEdit handles them.
 */
#include "ui/hexedit.h"

#include <QKeyEvent>

#include "core/inputhex_core.h"

bool KeyTextPasses(const QString& text, bool (*passes)(char32_t)) {
  // Whole code points are tested, and one failure rejects the text.
  for (char32_t c : text.toUcs4())
    if (!passes(c)) return false;
  return true;
}

void HexEdit::keyPressEvent(QKeyEvent* e) {
  if (!KeyTextPasses(e->text(), HexEditKeyPasses)) {
    e->accept();  // dropped, as a key that never came
    return;
  }
  QLineEdit::keyPressEvent(e);
}
