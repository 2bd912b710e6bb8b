#include "ui/local_shortcuts.h"

#include <QAction>
#include <QKeyEvent>

void LocalShortcuts::Add(QAction* action) {
  // Shown in the menu, active only inside the (hidden) menu itself.
  action->setShortcutContext(Qt::WidgetShortcut);
  actions_.push_back(action);
}

void LocalShortcuts::InstallOn(QObject* widget) {
  widget->installEventFilter(this);
}

QAction* LocalShortcuts::Match(const QKeyEvent* e) const {
  const QKeySequence pressed(e->keyCombination());
  for (QAction* a : actions_)
    if (a->isEnabled() && a->shortcut() == pressed) return a;
  return nullptr;
}

bool LocalShortcuts::eventFilter(QObject* watched, QEvent* e) {
  if (e->type() == QEvent::ShortcutOverride) {
    if (Match(static_cast<QKeyEvent*>(e))) {
      e->accept();  // delivered as a key press instead of the main window's shortcut
      return true;
    }
  } else if (e->type() == QEvent::KeyPress) {
    if (QAction* a = Match(static_cast<QKeyEvent*>(e))) {
      a->trigger();
      return true;
    }
  }
  return QObject::eventFilter(watched, e);
}
