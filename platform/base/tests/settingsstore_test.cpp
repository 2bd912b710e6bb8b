/*
 * Runs one set of checks against both an in-memory settings store and the QSettings one, so the
 * fake can stand in for the real store. The QSettings test redirects the files to a temporary
 * directory, then opens the same key again to see that values persist. A separate table covers how
 * a registry-style key splits into organisation and application.
 */
#include "platform/base/settingsstore.h"

#include "tempdir.h"

#include <gtest/gtest.h>
#include <QSettings>

namespace {

TEST(SettingsStore, RegistryKeyNames) {
  // A leading "Software" is dropped in either spelling and a trailing backslash is ignored. The
  // first remaining part is the organisation and the rest is the application, with further levels
  // joined by '/', as in "CORVIUM/Sub".
  struct {
    const char *key, *organisation, *application;
  } cases[] = {
      {"Software\\TAVRO\\CORVIUM", "TAVRO", "CORVIUM"},
      {"Software\\TAVRO\\Pendrel", "TAVRO", "Pendrel"},
      {"SOFTWARE\\TAVRO\\CORVIUM\\", "TAVRO", "CORVIUM"},
      {"TAVRO\\CORVIUM", "TAVRO", "CORVIUM"},
      {"Software\\TAVRO\\CORVIUM\\Sub", "TAVRO", "CORVIUM/Sub"},
  };
  for (const auto& c : cases) {
    std::string org, app;
    SplitRegistryKey(c.key, org, app);
    EXPECT_EQ(org, c.organisation) << c.key;
    EXPECT_EQ(app, c.application) << c.key;
  }
}

// What the recent-project list and the window placement rely on, the same
// for the real store and the fake.
void CheckStore(SettingsStore& s) {
  // The store must start empty, as these reads expect the defaults back.
  EXPECT_EQ(s.ReadInteger("General", "WinTop", -1), -1);
  EXPECT_EQ(s.ReadString("RecentFiles", "0", ""), "");
  s.WriteInteger("General", "WinTop", 120);
  s.WriteInteger("General", "WinLeft", -65536);
  s.WriteString("RecentFiles", "0", "/home/dev/a b/demo.tpx");
  // Key "1" is skipped on purpose of the section listing below, which must return just "0" and
  // "2". The backslashes and the comma must come back unchanged.
  s.WriteString("RecentFiles", "2", "C:\\old\\x, y.tpx");
  s.WriteBool("ADDINEXPLORE", "Flag", true);
  EXPECT_EQ(s.ReadInteger("General", "WinTop", -1), 120);
  EXPECT_EQ(s.ReadInteger("General", "WinLeft", -1), -65536);
  EXPECT_EQ(s.ReadString("RecentFiles", "2", ""), "C:\\old\\x, y.tpx");
  EXPECT_EQ(s.ReadSection("RecentFiles"), (std::vector<std::string>{"0", "2"}));
  EXPECT_TRUE(s.ReadBool("ADDINEXPLORE", "Flag", false));
  s.WriteString("General", "Text", "abc");
  // Text that is not a number yields the caller's default, here 7.
  EXPECT_EQ(s.ReadInteger("General", "Text", 7), 7);

  s.DeleteKey("General", "Text");
  EXPECT_EQ(s.ReadString("General", "Text", "gone"), "gone");
  s.EraseSection("RecentFiles");
  EXPECT_TRUE(s.ReadSection("RecentFiles").empty());
  // Erasing one section leaves the others alone. WinTop and the ADDINEXPLORE flag stay in the
  // store, and the reopening test relies on that.
  EXPECT_EQ(s.ReadInteger("General", "WinTop", -1), 120);
  EXPECT_TRUE(s.Flush());
}

TEST(SettingsStore, MemoryStore) {
  MemorySettingsStore s;
  CheckStore(s);
}

TEST(SettingsStore, QSettingsInATemporaryDirectory) {
  TempDir dir;
  // The path applies only to QSettings objects created afterwards, so it is set before the first
  // store.
  QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope,
                     QString::fromStdString(dir.path()));
  {
    QtSettingsStore s("Software\\TAVRO\\CORVIUM");
    EXPECT_EQ(s.FileName(), dir / "TAVRO/CORVIUM.conf");
    CheckStore(s);
    // CheckStore erased this section, so a value is written again for the reopened store to find.
    s.WriteString("RecentFiles", "0", "/p/one.tpx");
    EXPECT_TRUE(s.Flush());
  }
  EXPECT_TRUE(Exists(dir / "TAVRO/CORVIUM.conf"));
  QtSettingsStore again("Software\\TAVRO\\CORVIUM");  // the next start of the program
  EXPECT_EQ(again.ReadInteger("General", "WinTop", -1), 120);
  EXPECT_EQ(again.ReadString("RecentFiles", "0", ""), "/p/one.tpx");
  EXPECT_TRUE(again.ReadBool("ADDINEXPLORE", "Flag", false));
  // Another application under the same organisation has its own settings, so WinTop is absent
  // there.
  QtSettingsStore other("Software\\TAVRO\\Pendrel");
  EXPECT_EQ(other.ReadInteger("General", "WinTop", -1), -1);
}

}  // namespace
