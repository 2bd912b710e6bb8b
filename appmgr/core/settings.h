// The manager's settings ("Software\TAVRO\Pendrel", section "ADDINEXPLORE"),
// read when the window is made and written when it closes, with the rules
// that bring stored values back into range.
#pragma once
#include "platform/base/settingsstore.h"

#include <string>

namespace appmgr {

inline constexpr const char* kSettingsKey = "Software\\TAVRO\\Pendrel";
inline constexpr const char* kSettingsSection = "ADDINEXPLORE";

struct ManagerSettings {
  int port = 1;        // COM1..COM5
  int speedIndex = 9;  // 7..11: 9600 .. 115200 bit/s
  // A serial device or pseudo-terminal path; when set it wins over the port.
  std::string portDevice;
  std::string programFolder, dataFolder, hexaFolder;
  int windowLeft = 0, windowTop = 0;
  int windowHeight = 400, windowWidth = 640;
  int programListWidth = 300;

  // Reads every value and applies its rule; missing values take the defaults.
  void Read(const SettingsStore& store);
  void Write(SettingsStore& store) const;
};

}  // namespace appmgr
