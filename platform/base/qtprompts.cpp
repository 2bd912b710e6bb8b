/*
 * Shows prompts as Qt message boxes and picks the implementation a program runs with. Show
 * translates the kind and the offered answers into Qt's icon and standard buttons, blocks until
 * the box closes, then maps the clicked button back to an answer. MakePrompts checks the
 * environment first, so a non-interactive run never builds a QtPrompts.
 */
#include "platform/base/qtprompts.h"

#include <QMessageBox>
#include <QPushButton>

namespace {

QMessageBox::Icon IconOf(PromptKind kind) {
  switch (kind) {
    case PromptKind::kError: return QMessageBox::Critical;
    case PromptKind::kWarning: return QMessageBox::Warning;
    case PromptKind::kInformation: return QMessageBox::Information;
    case PromptKind::kConfirm: return QMessageBox::Question;
  }
  return QMessageBox::NoIcon;
}

QMessageBox::StandardButton ButtonOf(PromptAnswer a) {
  switch (a) {
    case PromptAnswer::kOk: return QMessageBox::Ok;
    case PromptAnswer::kCancel: return QMessageBox::Cancel;
    case PromptAnswer::kYes: return QMessageBox::Yes;
    case PromptAnswer::kNo: return QMessageBox::No;
  }
  return QMessageBox::Ok;
}

}  // namespace

PromptAnswer QtPrompts::Show(PromptKind kind, const std::string& caption, const std::string& text,
                             PromptButtons buttons) {
  QMessageBox box(IconOf(kind), QString::fromStdString(caption),
                  QString::fromStdString(UnixLineBreaks(text)), QMessageBox::NoButton, parent_);
  box.setWindowModality(Qt::ApplicationModal);
  // Without this Qt guesses the format, and text holding something like "<b>" could be rendered as
  // markup instead of shown as written.
  box.setTextFormat(Qt::PlainText);
  const std::vector<PromptAnswer> offered = ButtonsOf(buttons);
  for (PromptAnswer a : offered) box.addButton(ButtonOf(a));
  // ButtonsOf puts the default first, so Enter gives the same answer that a non-interactive run
  // would take.
  box.setDefaultButton(ButtonOf(offered.front()));
  box.exec();
  QAbstractButton* clicked = box.clickedButton();
  for (PromptAnswer a : offered)
    if (clicked && clicked == box.button(ButtonOf(a))) return a;
  // Closed without a button (only boxes with Cancel, or OK alone, allow it).
  return offered.size() == 1 ? offered.front() : PromptAnswer::kCancel;
}

std::unique_ptr<Prompts> MakePrompts(QWidget* parent) {
  if (NonInteractiveRequested()) return std::make_unique<NonInteractivePrompts>();
  return std::make_unique<QtPrompts>(parent);
}
