// The one QApplication of a windows test binary (offscreen). It goes when
// the tests end, before the exit handlers: torn down among them, after
// windows were shown, it would free input devices that are gone already.
#pragma once
#include "appmgr/core/settings.h"
#include "appmgr/gui/forms.h"
#include "platform/base/prompts.h"
#include "platform/base/settingsstore.h"
#include "tools/devicesim/ptydevice.h"

#include <gtest/gtest.h>

#include <QApplication>

#include <memory>

namespace managertest {

inline QApplication& App() {
  static int argc = 1;
  static char name[] = "appmgr_gui_tests";
  static char* argv[] = {name, nullptr};
  static QApplication* app = [] {
    struct Teardown : ::testing::Environment {
      QApplication* app = nullptr;
      void TearDown() override { delete app; }
    };
    auto* t = new Teardown;
    t->app = new QApplication(argc, argv);
    ::testing::AddGlobalTestEnvironment(t);
    return t->app;
  }();
  return *app;
}

// The main window on the simulated device: its settings name the device's
// pseudo-terminal at 115200 bit/s, and its boxes are scripted (`shown`
// records them and gives the answers queued there).
struct DeviceWindow {
  explicit DeviceWindow(const devicesim::PtyDevice& device)
      : store(DeviceSettings(device)), form(store, Scripted()) {}

  MemorySettingsStore store;
  ScriptedPrompts* shown = nullptr;
  appmgr::TForm1 form;

 private:
  static MemorySettingsStore DeviceSettings(const devicesim::PtyDevice& device) {
    MemorySettingsStore s;
    s.WriteString(appmgr::kSettingsSection, "PortDevice", device.SlavePath());
    s.WriteString(appmgr::kSettingsSection, "SPEED", "11");
    return s;
  }
  std::unique_ptr<Prompts> Scripted() {
    auto prompts = std::make_unique<ScriptedPrompts>();
    shown = prompts.get();
    return prompts;
  }
};

}  // namespace managertest
