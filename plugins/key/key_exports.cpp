// keyplug's exports over the one key window the plug-in holds.
#include "key_core.h"
#include "key_window.h"
#include "plg_banner.h"
#include "plgwin.h"
#include "plugin_abi.h"

#include <QApplication>
#include <QPointer>
#include <algorithm>
#include <cstring>

namespace {

const char kName[] = "TK5500 Generic Keyport Simulation Plug-In ver.1.2";
const char kInformation[] =
    "TK5500 Generic Keyport Simulation Plug-In version 1.2\n"
    "PC keys to the key matrix as the key map file assigns them.\n"
    "ESC=Stop, F9=Run\n"
    "TEST Button=VK_F11, GRADLE Button=VK_F12";

struct Keys {
  key::KeyCore core;
  // Owned here, but a child of the owner window: when the owner goes
  // first, Qt deletes it and the pointer turns null.
  QPointer<KeyWindow> window;
  PlgWindow handle = 0;
};

// Created at the first call, never in a static constructor.
Keys& State() {
  static Keys* s = new Keys;
  return *s;
}

void CloseWindow(Keys& s) {
  delete s.window.data();
  s.window = nullptr;
  s.handle = 0;
}

}  // namespace

PLG_API int32_t PLG_CALL keyInitPlugin(PlgWindow targetWindow, PlgWindow parentWindow, int32_t,
                                       int32_t) {
  Keys& s = State();
  CloseWindow(s);  // a second start without a close replaces the window
  s.core.ResetTable();
  if (qApp) {
    s.window = new KeyWindow(plgWindowFromHandle(parentWindow), s.core, targetWindow);
    s.handle = plgRegisterWindow(s.window);
    s.window->show();
  }
  return 0;
}

PLG_API int32_t PLG_CALL keyAnalizingInfo(const char* keyMapFile) {
  if (!keyMapFile) return 0;
  return State().core.ReadKeyMap(keyMapFile) ? 1 : 0;
}

PLG_API void PLG_CALL keyClosePlugin(void) {
  CloseWindow(State());
}

PLG_API void PLG_CALL keyGetPluginName(char* dest) {
  if (dest) std::memcpy(dest, kName, sizeof kName);
}

PLG_API void PLG_CALL keyGetPluginInformation(char* buffer, int32_t size) {
  plg::CopyBanner(buffer, size, kInformation);
}

PLG_API PlgWindow PLG_CALL keyGetPluginWindow(void) {
  return State().handle;
}

PLG_API void PLG_CALL keySetPluginProparties(void) {
  plgMessageBox(State().handle, "UNDER CONSTRUCTION..", PlgIcon::kError);
}

PLG_API void PLG_CALL KeyviewForm(int32_t show) {
  plgShowWindow(State().handle, show != 0);
}
