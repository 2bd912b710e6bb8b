// The settings' rules: stored values outside their range come back to the
// defaults the window starts with.
#include "appmgr/core/settings.h"

#include <gtest/gtest.h>

namespace {

TEST(ManagerSettings, ClampsStoredValues) {
  // A value out of range becomes the default, not the nearest limit: a stored speed of 12 gives 9
  // although 11 is accepted. WindowLeft may be slightly negative, so -15 is kept and -20 becomes
  // 0.
  struct Case {
    const char* name;
    const char* stored;  // nullptr: missing
    // A pointer to member lets one loop check a different setting in each row.
    int appmgr::ManagerSettings::*field;
    int expected;
  } cases[] = {
      {"PORT", "7", &appmgr::ManagerSettings::port, 1},
      {"PORT", "0", &appmgr::ManagerSettings::port, 1},
      {"PORT", "5", &appmgr::ManagerSettings::port, 5},
      {"SPEED", "12", &appmgr::ManagerSettings::speedIndex, 9},
      {"SPEED", "6", &appmgr::ManagerSettings::speedIndex, 9},
      {"SPEED", "11", &appmgr::ManagerSettings::speedIndex, 11},
      {"WindowLeft", "-20", &appmgr::ManagerSettings::windowLeft, 0},
      {"WindowLeft", "-15", &appmgr::ManagerSettings::windowLeft, -15},
      {"WindowLeft", nullptr, &appmgr::ManagerSettings::windowLeft, 0},
      {"WindowTop", "120", &appmgr::ManagerSettings::windowTop, 120},
      {"WindowHeight", "-1", &appmgr::ManagerSettings::windowHeight, 400},
      {"WindowHeight", nullptr, &appmgr::ManagerSettings::windowHeight, 400},
      {"WindowWidth", nullptr, &appmgr::ManagerSettings::windowWidth, 640},
      {"ProgramListWidth", "-3", &appmgr::ManagerSettings::programListWidth, 300},
      {"ProgramListWidth", "5", &appmgr::ManagerSettings::programListWidth, 5},
  };
  for (const auto& c : cases) {
    MemorySettingsStore store;
    // For a null value nothing is written, so Read meets a missing key.
    if (c.stored) store.WriteString(appmgr::kSettingsSection, c.name, c.stored);
    appmgr::ManagerSettings s;
    s.Read(store);
    EXPECT_EQ(s.*c.field, c.expected) << c.name << " " << (c.stored ? c.stored : "missing");
  }
  // A narrow program list is written as at least 16 pixels.
  MemorySettingsStore store;
  appmgr::ManagerSettings s;
  s.programListWidth = 3;
  s.portDevice = "/dev/pts/7";
  s.Write(store);
  appmgr::ManagerSettings back;
  back.Read(store);
  // The minimum is applied by Write, not Read: the table above shows a stored 5 being read back as
  // 5, so the 3 must have become 16 on its way into the store.
  EXPECT_EQ(back.programListWidth, 16);
  EXPECT_EQ(back.portDevice, "/dev/pts/7");
}

}  // namespace
