// The per-user settings: window bounds, the recent projects, and the rules
// of the directory settings dialog.
#include "core/recent_projects.h"

#include <gtest/gtest.h>

#include "core/directories.h"
#include "platform/base/settingsstore.h"
#include "platform/base/tests/tempdir.h"

namespace {

using Paths = std::vector<std::string>;

// The newest path goes to the front, and an older entry for the same file is dropped. The test
// creates none of these files, so recognising a file again cannot depend on its being on disk.
TEST(RecentProjects, OpeningMovesToTheTopOnce) {
  TempDir dir;
  RecentProjects r;
  r.Add(dir / "a.tpx");
  r.Add(dir / "b.tpx");
  r.Add(dir / "a.tpx");
  EXPECT_EQ(r.Paths(), (Paths{dir / "a.tpx", dir / "b.tpx"}));
  r.Add(dir.path() + "/./sub/../b.tpx");  // the same file by another name replaces it
  EXPECT_EQ(r.Paths(), (Paths{dir.path() + "/./sub/../b.tpx", dir / "a.tpx"}));
  r.Add(dir / "A.tpx");  // another file on Linux
  EXPECT_EQ(r.Paths().size(), 3u);
  // A single & marks the shortcut character in a menu text, so one that belongs to the path is
  // doubled to be shown as itself.
  EXPECT_EQ(RecentCaption(0, "/p/R&D/x.tpx"), "&0 /p/R&&D/x.tpx");
  EXPECT_EQ(RecentCaption(10, "/p/x.tpx"), "&10 /p/x.tpx");
}

TEST(RecentProjects, ElevenInARunFiveReadBack) {
  MemorySettingsStore store;
  RecentProjects r;
  for (int i = 0; i < 11; ++i) r.Add("/p/" + std::to_string(i) + ".tpx");
  EXPECT_EQ(r.Paths().size(), 11u);
  EXPECT_EQ(r.Paths().front(), "/p/10.tpx");
  r.Save(store);
  // Key 0 holds the newest entry, so after eleven additions the first path added sits under key
  // 10. Loading stops after five, which leaves 10 down to 6.
  EXPECT_EQ(store.ReadString("RecentFiles", "10", ""), "/p/0.tpx");  // full path, no prefix
  RecentProjects back;
  back.Load(store);
  EXPECT_EQ(back.Paths(), (Paths{"/p/10.tpx", "/p/9.tpx", "/p/8.tpx", "/p/7.tpx", "/p/6.tpx"}));
}

TEST(RecentProjects, GapsAreSkippedAndRenumberedAndAnEmptyFirstEndsTheList) {
  MemorySettingsStore store;
  store.WriteString("RecentFiles", "0", "/p/a.tpx");
  store.WriteString("RecentFiles", "2", "/p/c.tpx");
  RecentProjects r;
  r.Load(store);
  EXPECT_EQ(r.Paths(), (Paths{"/p/a.tpx", "/p/c.tpx"}));
  r.Save(store);
  // The entry loaded from key 2 is saved under key 1, and the old key 2 must be gone, or the file
  // would list it twice.
  EXPECT_EQ(store.ReadSection("RecentFiles"), (Paths{"0", "1"}));
  EXPECT_EQ(store.ReadString("RecentFiles", "1", ""), "/p/c.tpx");

  MemorySettingsStore noFirst;
  noFirst.WriteString("RecentFiles", "1", "/p/b.tpx");
  // r still holds two paths here, so the load has to replace the list even when it finds nothing.
  r.Load(noFirst);
  EXPECT_TRUE(r.Paths().empty());
}

TEST(RecentProjects, BoundsRoundTripThroughQSettings) {
  TempDir dir;
  // Must be set before a store is created, so that QSettings keeps its file in the temporary
  // directory and not among the user's own settings.
  ScopedEnv config("XDG_CONFIG_HOME", dir.path().c_str());
  {
    // The block ends this store's life before a second one is opened, so the values below come
    // from the saved file.
    QtSettingsStore store(kSettingsKey);
    EXPECT_EQ(LoadWindowBounds(store).width, -1);  // never saved: the design width
    // The order is top, left, width, height, as the checks below show.
    SaveWindowBounds(store, {10, 20, 800, 600});
    RecentProjects r;
    r.Add("/p/a.tpx");
    r.Save(store);
    ASSERT_TRUE(store.Flush());
  }
  EXPECT_TRUE(Exists(dir / "TAVRO/CORVIUM.conf"));
  QtSettingsStore store(kSettingsKey);
  const WindowBounds b = LoadWindowBounds(store);
  EXPECT_EQ(b.top, 10);
  EXPECT_EQ(b.left, 20);
  EXPECT_EQ(b.width, 800);
  EXPECT_EQ(b.height, 600);
  RecentProjects r;
  r.Load(store);
  EXPECT_EQ(r.Paths(), Paths{"/p/a.tpx"});
}

TEST(DirectorySettings, BrowseStartAndChecks) {
  TempDir dir;
  const std::string cwd = dir / "cwd";
  std::filesystem::create_directories(cwd);
  // The separator at the end is removed, and a missing or empty directory falls back to the second
  // argument.
  EXPECT_EQ(BrowseStart(dir.path() + "/", cwd), dir.path());
  EXPECT_EQ(BrowseStart(dir.path(), cwd), dir.path());
  EXPECT_EQ(BrowseStart("/", cwd), "/");  // the root keeps its separator
  EXPECT_EQ(BrowseStart(dir / "missing", cwd), cwd);
  EXPECT_EQ(BrowseStart("", cwd), cwd);

  EXPECT_EQ(CheckDirectories(dir.path(), cwd), DirectoryCheck::kOk);
  EXPECT_EQ(CheckDirectories(dir.path(), ""), DirectoryCheck::kBadSourceDir);
  EXPECT_EQ(CheckDirectories("", ""), DirectoryCheck::kBadCurrentDir);  // the project first
  EXPECT_EQ(CheckDirectories(dir / "missing", cwd), DirectoryCheck::kBadCurrentDir);
  // The path exists but is a plain file, so existence alone does not pass the check.
  WriteText(dir / "file", "x");
  EXPECT_EQ(CheckDirectories(dir.path(), dir / "file"), DirectoryCheck::kBadSourceDir);
}

}  // namespace
