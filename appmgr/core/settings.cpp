/*
 * Moves the port, speed, folder and window settings between their fields and one section of a
 * SettingsStore. Read replaces numbers outside their range with defaults, while strings are taken
 * as stored.
 */
#include "appmgr/core/settings.h"

#include <algorithm>

namespace appmgr {

void ManagerSettings::Read(const SettingsStore& s) {
  const char* sec = kSettingsSection;
  port = s.ReadInteger(sec, "PORT", 1);
  // A stored 0 names no port of the menu.
  if (port < 1 || port > 5) port = 1;
  speedIndex = s.ReadInteger(sec, "SPEED", 9);
  // An index outside 7..11 becomes 9, the same value a missing key gives.
  if (speedIndex < 7 || speedIndex > 11) speedIndex = 9;
  portDevice = s.ReadString(sec, "PortDevice", "");
  programFolder = s.ReadString(sec, "ProgramFolder", "");
  dataFolder = s.ReadString(sec, "DataFolder", "");
  hexaFolder = s.ReadString(sec, "HexaFolder", "");
  // The default lies just below the limit, so a missing key ends as 0, while a stored -10 is kept.
  windowLeft = s.ReadInteger(sec, "WindowLeft", -16);
  if (windowLeft < -15) windowLeft = 0;
  windowTop = s.ReadInteger(sec, "WindowTop", -16);
  if (windowTop < -15) windowTop = 0;
  // A missing key gives -1 and so becomes 400; a stored 0 passes.
  windowHeight = s.ReadInteger(sec, "WindowHeight", -1);
  if (windowHeight < 0) windowHeight = 400;
  windowWidth = s.ReadInteger(sec, "WindowWidth", -1);
  if (windowWidth < 0) windowWidth = 640;
  programListWidth = s.ReadInteger(sec, "ProgramListWidth", -1);
  if (programListWidth < 0) programListWidth = 300;
}

void ManagerSettings::Write(SettingsStore& s) const {
  const char* sec = kSettingsSection;
  s.WriteInteger(sec, "PORT", port);
  s.WriteInteger(sec, "SPEED", speedIndex);
  s.WriteString(sec, "PortDevice", portDevice);
  s.WriteString(sec, "ProgramFolder", programFolder);
  s.WriteString(sec, "DataFolder", dataFolder);
  s.WriteString(sec, "HexaFolder", hexaFolder);
  s.WriteInteger(sec, "WindowLeft", windowLeft);
  s.WriteInteger(sec, "WindowTop", windowTop);
  s.WriteInteger(sec, "WindowHeight", windowHeight);
  s.WriteInteger(sec, "WindowWidth", windowWidth);
  // A narrower list is stored as 16; the field itself is not changed.
  s.WriteInteger(sec, "ProgramListWidth", std::max(programListWidth, 16));
}

}  // namespace appmgr
