// The keys of a window's popup items while the window has the focus. The
// main window's menus carry some of the same keys (F9, F8, F7, F4, Ctrl+F7,
// Ctrl+F4); two actions on one key would cancel each other out, so the popup
// items show their keys in the menu only and this filter, installed on the
// focused widget, takes an enabled item's key before the main window sees it.
#pragma once
#include <QObject>
#include <vector>

class QAction;
class QKeyEvent;

class LocalShortcuts : public QObject {
  Q_OBJECT
 public:
  explicit LocalShortcuts(QObject* parent) : QObject(parent) {}
  // The item shows `key` in its menu; the key acts while the widget has the focus.
  void Add(QAction* action);
  void InstallOn(QObject* widget);

 protected:
  bool eventFilter(QObject* watched, QEvent* e) override;

 private:
  QAction* Match(const QKeyEvent* e) const;
  std::vector<QAction*> actions_;
};
