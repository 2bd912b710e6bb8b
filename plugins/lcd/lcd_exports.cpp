// lcdplug's exports over the one display the plug-in holds.
#include "bmp_loader.h"
#include "lcd_controller.h"
#include "lcd_window.h"
#include "plg_banner.h"
#include "plgwin.h"
#include "plugin_abi.h"

#include <QApplication>
#include <QPointer>
#include <algorithm>
#include <cstring>
#include <string>

namespace {

const char kName[] = "LD7015/16 LCDC Simulation Plug-In ver.1.1";
const char kInformation[] =
    "LD7015/16 LCDC Simulation Plug-In Version 1.1\n"
    "Display controller registers, VRAM window and panel drivers\n"
    "as described by the display configuration file.";

// The plug-in's whole state, shared by all the exports. The window holds a reference to the
// controller, so the controller must outlive it.
struct Lcd {
  lcd::LcdController controller;
  // Owned here, but a child of the owner window: when the owner goes
  // first, Qt deletes it and the pointer turns null.
  QPointer<LcdWindow> window;
  PlgWindow handle = 0;
  std::string configFile;
  int zoom = 1;
};

// Created at the first call, never in a static constructor: the plug-in is
// loaded before the program's main() creates the application.
Lcd& State() {
  // The object is never deleted, so no destructor of it runs at program exit, when Qt may already
  // be gone.
  static Lcd* s = new Lcd;
  return *s;
}

// Works with no window too, since deleting a null pointer does nothing. The sink is cleared first
// so that the controller cannot call a window that is being destroyed.
void DestroyWindow(Lcd& s) {
  s.controller.SetSink(nullptr);
  delete s.window.data();
  s.window = nullptr;
  s.handle = 0;
}

}  // namespace

// May be called again without a close: the previous window is destroyed first. The result reports
// only whether the configuration file was accepted; on 0 the window, the callback and the reset
// controller stay in place, but null params or a null file name change nothing.
PLG_API int32_t PLG_CALL viewInitPlugin(const ViewInitParams* params) {
  if (!params || !params->configFile) return 0;
  Lcd& s = State();
  DestroyWindow(s);
  // strnlen bounds the read, so a longer name is cut to 1023 bytes, and the caption below to 127.
  s.configFile.assign(params->configFile, strnlen(params->configFile, 1023));
  s.zoom = std::clamp(params->zoom, 1, 4);
  std::string caption =
      params->caption ? std::string(params->caption, strnlen(params->caption, 127)) : "";
  s.controller.SetVramAreaCallback(params->vramAreaCallback);
  // Without an application object no widget can be made. The controller then runs with no sink: it
  // still keeps its registers, mirror and bitmap.
  if (qApp) {
    s.window =
        new LcdWindow(plgWindowFromHandle(params->ownerWindow), s.controller, s.zoom,
                      std::clamp(params->width, 1, 4096), std::clamp(params->height, 1, 4096),
                      QString::fromLocal8Bit(caption.c_str()));
    s.window->SetKeyTarget(params->keyTargetWindow);
    s.handle = plgRegisterWindow(s.window);
    // Must follow DestroyWindow, because the window's destructor clears the controller's sink
    // whichever window it points to.
    s.controller.SetSink(s.window);
    s.window->show();
    s.window->raise();
  }
  s.controller.Reset();
  // Reset does not touch the configuration, so it is replaced here; otherwise settings from an
  // earlier file would remain for keys that the new one lacks.
  s.controller.Config() = lcd::DisplayConfig{};
  return s.controller.Config().ReadFile(s.configFile) ? 1 : 0;
}

PLG_API void PLG_CALL viewClosePlugin(void) {
  Lcd& s = State();
  DestroyWindow(s);
  // A size of 0 is refused by design of SetDisplaySize, which drops the bitmap before it returns
  // false.
  s.controller.SetDisplaySize(0, 0);
  s.controller.SetVramAreaCallback(nullptr);
  s.controller.Reset();
}

// Copies the terminator too and takes no length, so the caller's buffer must hold the whole name.
PLG_API void PLG_CALL viewGetPluginName(char* dest) {
  if (dest) std::memcpy(dest, kName, sizeof kName);
}

PLG_API void PLG_CALL viewGetPluginInformation(char* buffer, int32_t size) {
  plg::CopyBanner(buffer, size, kInformation);
}

PLG_API PlgWindow PLG_CALL viewGetPluginWindow(void) {
  return State().handle;
}

PLG_API void PLG_CALL viewSetDisplaySize(int32_t width, int32_t height, int32_t xOffset,
                                         int32_t yOffset) {
  Lcd& s = State();
  s.controller.SetDisplaySize(width, height);
  // The offset arrives in display pixels, while the window wants it already scaled: offset 10 at
  // zoom 2 becomes 20.
  if (s.window) s.window->SetDisplayOffset(xOffset * s.zoom, yOffset * s.zoom);
}

// The picture is loaded and checked even when there is no window to show it, so the result does
// not depend on one. A null file name is reported like a file that cannot be opened.
PLG_API int32_t PLG_CALL viewSetHardKey(int32_t x, int32_t y, const char* bitmapFile) {
  Lcd& s = State();
  lcd::BackgroundPicture picture;
  std::string error;
  if (!bitmapFile || !lcd::LoadBackgroundPicture(bitmapFile, &picture, &error)) {
    if (!bitmapFile) error = lcd::kBmpOpenError;
    plgMessageBox(s.handle, error, PlgIcon::kError);
    return 0;
  }
  if (s.window) {
    QImage img(picture.width, picture.height, QImage::Format_RGB32);
    for (int row = 0; row < picture.height; ++row)
      std::memcpy(img.scanLine(row), &picture.pixels[size_t(row) * picture.width],
                  size_t(picture.width) * 4);
    s.window->SetBackground(img, x, y);
  }
  return 1;
}

PLG_API void PLG_CALL viewDispON(int32_t flag) {
  State().controller.SetDispOff(flag == 0);
}

PLG_API void PLG_CALL viewSetIOPortEx(uint32_t port, uint32_t value, int32_t wordFlag) {
  Lcd& s = State();
  s.controller.WritePort(port, static_cast<uint8_t>(value));
  // A word is two byte writes, low byte first: 0x1234 puts 0x34 in port and 0x12 in port + 1. Each
  // write has its full effect, including any redraw, before the next.
  if (wordFlag) s.controller.WritePort(port + 1, static_cast<uint8_t>(value >> 8));
}

PLG_API int32_t PLG_CALL viewIsUseIO(uint32_t) {
  return 0;
}
PLG_API uint32_t PLG_CALL viewReadIOPortEx(uint32_t, int32_t) {
  return 0;
}
PLG_API int32_t PLG_CALL viewIsUseMem(uint32_t, int32_t) {
  return 0;
}
// Reads as all ones at the asked width, like ReadVram past the end of the mirror.
PLG_API uint32_t PLG_CALL viewReadMemPortEx(uint32_t, uint32_t, int32_t wordFlag) {
  return wordFlag ? 0xFFFF : 0xFF;
}
PLG_API void PLG_CALL viewSetMemPortEx(uint32_t, uint32_t, uint32_t, int32_t) {}

PLG_API void PLG_CALL viewWriteVram(uint32_t index, uint32_t value) {
  State().controller.WriteVram(index, static_cast<uint8_t>(value));
}

PLG_API uint32_t PLG_CALL viewReadVram(uint32_t index) {
  return State().controller.ReadVram(index);
}

PLG_API void PLG_CALL viewGetVRAMArea(int32_t* start, int32_t* size) {
  State().controller.GetVramArea(start, size);
}

PLG_API void PLG_CALL viewWriteVramEx(uint32_t index, uint32_t value) {
  State().controller.WriteVramEx(index, static_cast<uint8_t>(value));
}

PLG_API void PLG_CALL viewRefresh(void) {
  State().controller.Refresh();
}
PLG_API void PLG_CALL viewClearDisp(void) {
  State().controller.ClearDisp();
}
PLG_API void PLG_CALL viewReWriteDisp(void) {
  State().controller.ReWriteDisp();
}

// Without a window the button is -1 and the position 0,0. Each output pointer may be null.
// Dividing by the zoom gives unscaled pixels counted from the window's corner, not from the
// display's: window x 100 at zoom 3 is 33.
PLG_API void PLG_CALL viewGetMouseStatus(int32_t* button, int32_t* x, int32_t* y) {
  Lcd& s = State();
  int b = -1;
  QPoint pos;
  int zoom = 1;
  if (s.window) {
    b = s.window->MouseButton();
    pos = s.window->MousePos();
    zoom = std::max(1, s.window->Zoom());
  }
  if (button) *button = b;
  if (x) *x = pos.x() / zoom;
  if (y) *y = pos.y() / zoom;
}
