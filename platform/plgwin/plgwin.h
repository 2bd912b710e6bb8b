// Window handles shared by corvium and its plug-ins.
//
// A plug-in and the program hand windows to each other as opaque numbers,
// the way window handles travel between a program and its libraries: the
// LCD window keeps the key window as the target of its key events, the key
// window posts the key-matrix message to the main window. A handle is never
// reused; once its window is destroyed every call on it fails harmlessly.
//
// There is one registry per process, so this is a shared library that the
// program and every plug-in link.
//
// A posted message is a PlgMessageEvent with one fixed event type number,
// queued with QCoreApplication::postEvent: it is delivered, in order, when the
// GUI thread next pumps its event loop.
#pragma once
#include <QEvent>
#include <QRect>
#include <cstdint>
#include <functional>
#include <string>

class QWidget;

#ifndef PLG_WINDOW_DEFINED
#define PLG_WINDOW_DEFINED
typedef uintptr_t PlgWindow;  // 0 = no window
#endif

// Fixed at compile time: the event is created in one shared object and read
// in another, so a number handed out at run time would not do.
constexpr QEvent::Type kPlgMessageEventType = static_cast<QEvent::Type>(QEvent::User + 0x600);

class PlgMessageEvent : public QEvent {
 public:
  PlgMessageEvent(uint32_t message, uintptr_t wParam, intptr_t lParam)
      : QEvent(kPlgMessageEventType), message_(message), wParam_(wParam), lParam_(lParam) {}
  uint32_t message() const { return message_; }
  uintptr_t wParam() const { return wParam_; }
  intptr_t lParam() const { return lParam_; }

 private:
  uint32_t message_;
  uintptr_t wParam_;
  intptr_t lParam_;
};

// Registers the widget (again: its existing handle). The handle goes stale
// when the widget is destroyed.
PlgWindow plgRegisterWindow(QWidget* widget);
// The widget behind a handle; null when there is none any more.
QWidget* plgWindowFromHandle(PlgWindow handle);
bool plgIsWindow(PlgWindow handle);

// Queues the message for the window; false for a stale handle.
bool plgPostMessage(PlgWindow handle, uint32_t message, uintptr_t wParam, intptr_t lParam);
// Queues any event (takes ownership; deleted at once when the handle is stale).
bool plgPostEvent(PlgWindow handle, QEvent* event);

// Paints the window now (synchronously), as after an UpdateWindow.
bool plgUpdateWindow(PlgWindow handle);
bool plgShowWindow(PlgWindow handle, bool show);
// Moves a top-level window to (x, y) and keeps it above the others.
bool plgSetWindowPosTopmost(PlgWindow handle, int x, int y);
// Frame geometry in screen coordinates; an empty rectangle for a stale handle.
QRect plgGetWindowRect(PlgWindow handle);

enum class PlgIcon { kError, kWarning, kInformation };
// A message box without caption text, owned by the window (0: none). In the
// non-interactive mode (KIT_NONINTERACTIVE set) the text goes to stderr and
// nothing waits. A hook, when set, receives the box instead (tests).
void plgMessageBox(PlgWindow owner, const std::string& text, PlgIcon icon);
using PlgMessageBoxHook =
    std::function<void(PlgWindow owner, const std::string& text, PlgIcon icon)>;
void plgSetMessageBoxHook(PlgMessageBoxHook hook);
