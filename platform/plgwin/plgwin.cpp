/*
 * Hands out numbers for widgets and turns them back into widgets through one process-wide
 * registry. Window calls look their handle up there first, so one whose widget is gone gives
 * false, null or an empty rectangle. The widget's own destroyed signal removes its entry. Messages
 * run from plgPostMessage through plgPostEvent into Qt's event queue.
 */
#include "plgwin.h"

#include <QCoreApplication>
#include <QMessageBox>
#include <QPointer>
#include <QWidget>
#include <cstdio>
#include <cstdlib>
#include <map>

namespace {

struct Registry {
  std::map<PlgWindow, QPointer<QWidget>> windows;
  // Counts up from 1, which leaves 0 free for "no window"; erasing an entry does not give its
  // number back.
  PlgWindow next = 1;
  PlgMessageBoxHook hook;
};

Registry& registry() {
  static Registry r;
  return r;
}

}  // namespace

PlgWindow plgRegisterWindow(QWidget* widget) {
  if (!widget) return 0;
  Registry& r = registry();
  // Finding the widget first keeps one handle per widget and avoids a second destroyed connection.
  for (const auto& [h, w] : r.windows)
    if (w == widget) return h;
  const PlgWindow h = r.next++;
  r.windows.emplace(h, QPointer<QWidget>(widget));
  QObject::connect(widget, &QObject::destroyed, [h]() { registry().windows.erase(h); });
  return h;
}

QWidget* plgWindowFromHandle(PlgWindow handle) {
  Registry& r = registry();
  auto it = r.windows.find(handle);
  if (it == r.windows.end()) return nullptr;
  return it->second.data();
}

bool plgIsWindow(PlgWindow handle) {
  return plgWindowFromHandle(handle) != nullptr;
}

bool plgPostEvent(PlgWindow handle, QEvent* event) {
  QWidget* w = plgWindowFromHandle(handle);
  if (!w) {
    // A successful post passes the event to Qt; without a receiver it must be freed here, so the
    // caller gives it up either way.
    delete event;
    return false;
  }
  QCoreApplication::postEvent(w, event);
  return true;
}

bool plgPostMessage(PlgWindow handle, uint32_t message, uintptr_t wParam, intptr_t lParam) {
  return plgPostEvent(handle, new PlgMessageEvent(message, wParam, lParam));
}

bool plgUpdateWindow(PlgWindow handle) {
  QWidget* w = plgWindowFromHandle(handle);
  if (!w) return false;
  w->repaint();
  return true;
}

bool plgShowWindow(PlgWindow handle, bool show) {
  QWidget* w = plgWindowFromHandle(handle);
  if (!w) return false;
  w->setVisible(show);
  return true;
}

bool plgSetWindowPosTopmost(PlgWindow handle, int x, int y) {
  QWidget* w = plgWindowFromHandle(handle);
  if (!w) return false;
  // Skipped once the flag is set, so a repeated call only moves and raises. Visibility is read
  // before the flag changes, since afterwards it would read false.
  if (!(w->windowFlags() & Qt::WindowStaysOnTopHint)) {
    const bool visible = w->isVisible();
    w->setWindowFlag(Qt::WindowStaysOnTopHint, true);  // hides a shown window
    if (visible) w->show();
  }
  w->move(x, y);
  w->raise();
  return true;
}

QRect plgGetWindowRect(PlgWindow handle) {
  QWidget* w = plgWindowFromHandle(handle);
  if (!w) return {};
  return w->frameGeometry();
}

void plgSetMessageBoxHook(PlgMessageBoxHook hook) {
  registry().hook = std::move(hook);
}

void plgMessageBox(PlgWindow owner, const std::string& text, PlgIcon icon) {
  Registry& r = registry();
  // The hook comes first, so it gets the text even when KIT_NONINTERACTIVE is set.
  if (r.hook) {
    r.hook(owner, text, icon);
    return;
  }
  if (std::getenv("KIT_NONINTERACTIVE")) {
    std::fprintf(stderr, "%s\n", text.c_str());
    return;
  }
  QMessageBox::Icon qicon = QMessageBox::Critical;
  if (icon == PlgIcon::kWarning) qicon = QMessageBox::Warning;
  if (icon == PlgIcon::kInformation) qicon = QMessageBox::Information;
  // A stale or zero owner gives a null parent, and the box then opens without one. exec() runs its
  // own event loop, so posted messages can arrive before it returns.
  QMessageBox box(qicon, QString(), QString::fromLocal8Bit(text.c_str()), QMessageBox::Ok,
                  plgWindowFromHandle(owner));
  box.exec();
}
