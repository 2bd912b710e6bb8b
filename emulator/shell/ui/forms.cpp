/*
 * Makes closing a project window minimise it until Release has been called, and gives start-up
 * dialogs their name, title and modality.
 */
#include "ui/forms.h"

#include <QCloseEvent>

TProjectWindow::TProjectWindow(int tag, const QString& caption, QWidget* parent)
    : QWidget(parent), tag_(tag) {
  setWindowTitle(caption);
  // Qt deletes only on an accepted close, so an ignored one keeps the window.
  setAttribute(Qt::WA_DeleteOnClose);
}

void TProjectWindow::closeEvent(QCloseEvent* e) {
  if (released_) {
    e->accept();
    return;
  }
  e->ignore();
  // Inside the MDI area the frame around this widget is what minimises.
  QWidget* frame = parentWidget() ? parentWidget() : this;
  frame->showMinimized();
}

TStartupDialog::TStartupDialog(const char* className, const QString& caption, QWidget* parent)
    : QDialog(parent) {
  setObjectName(className);
  setWindowTitle(caption);
  setModal(true);
}
