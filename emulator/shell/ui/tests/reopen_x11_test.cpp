// The real corvium on a virtual X server of its own, driven as a user
// would: the project opened through "&Reopen Project" in the File menu (the
// program takes no project on its command line), its windows measured by the
// X server, then Close Project ("No" to the save question) and eXit.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "platform/base/tests/tempdir.h"
#include "x_session.h"

namespace {

using namespace xtest;

// The project windows by their key prefix, with the place and size the
// project file gives each: every one different, so a window at its stored
// place is told apart from one at any other window's.
const std::pair<const char*, Rect> kProjectWindows[] = {
    {"UNASM", {10, 10, 301, 201}},   {"DUMP", {350, 10, 302, 202}},
    {"REGS", {700, 10, 303, 203}},   {"STACK", {10, 250, 304, 204}},
    {"BREAK", {350, 250, 305, 205}}, {"EMSBANK", {700, 250, 306, 206}},
    {"SYMBOL", {10, 490, 307, 207}}, {"SOURCE", {350, 490, 308, 208}},
    {"WATCH", {700, 490, 309, 209}},
};
constexpr Rect kMainWindow = {40, 30, 1100, 800};

// A window at the place the file gives it: the register window keeps its
// own size (its rows in the project's font), the stack window its own width.
bool AtStoredPlace(const std::string& prefix, const Rect& stored, const Rect& actual) {
  if (actual.x != stored.x || actual.y != stored.y) return false;
  if (prefix == "REGS") return true;
  if (prefix == "STACK") return actual.height == stored.height;
  return actual == stored;
}

std::string LayoutKeys() {
  std::string keys;
  auto put = [&](const std::string& prefix, const Rect& r) {
    keys += prefix + "POSX=" + std::to_string(r.x) + "\n" + prefix + "POSY=" + std::to_string(r.y) +
            "\n" + prefix + "STATE=0\n" + prefix + "WIDTH=" + std::to_string(r.width) + "\n" +
            prefix + "HEIGHT=" + std::to_string(r.height) + "\n";
  };
  put("MAINFORM", kMainWindow);
  for (const auto& [prefix, rect] : kProjectWindows) put(prefix, rect);
  // The key window where stored; the display window, stored off the left
  // edge of the screen, is moved to 0.
  return keys + "KEYPOSX=1200\nKEYPOSY=60\nVIEWPOSX=-5\nVIEWPOSY=420\n";
}

TEST(CorviumOnX, ReopenedProjectPutsEveryWindowWhereTheFileSays) {
  for (const char* tool : {"Xvfb", "xdotool", "xwininfo"})
    if (!Installed(tool)) GTEST_SKIP() << tool << " is not installed";

  TempDir dir;
  const std::string project = dir / "demo.tpx";
  WriteText(dir / "boot.rom", std::string(0x10000, '\x90'));
  WriteText(dir / "main.ram", std::string(0x8000, '\0'));
  WriteText(dir / "keys.ini", "[KO_PIN1]\nKI1=122\n");
  WriteText(dir / "lcd.cfg",
            "DRIVERS=C5[0,15],S5[0,31]\nDRV_CS=3\nCCLKDIR=DOWN\nCLKDIR=LEFT\nBUS=REVERSE\n"
            "PALETTE_W=20,40,60\nPALETTE_B=190,200,210\n");
  const std::string text = "[GENERAL]\nProjectName=demo\nCurrentDir=" + dir.path() +
                           "/\nKeyConfig=keys.ini\nDispConfig=lcd.cfg\nCLOCK=10\nLCDC_FREQ=60\n" +
                           LayoutKeys() +
                           "[CSGROUP0]\nCHIPNAME0=Main RAM\nCHIPFILE0=main.ram\n"
                           "CHIPKIND0=0\nCHIPOFFSET0=0\n"
                           "[_INSIDE]\nCHIPNAME0=Boot\nCHIPFILE0=boot.rom\nCHIPKIND0=1\n";
  WriteText(project, text);
  // The per-user settings: other bounds than the project's, and the project
  // as the first recent entry.
  std::filesystem::create_directories(dir / "config/TAVRO");
  WriteText(dir / "config/TAVRO/CORVIUM.conf",
            "[%General]\nWinLeft=5\nWinTop=6\nWinWidth=800\nWinHeight=600\n\n"
            "[RecentFiles]\n0=" +
                project + "\n");
  std::filesystem::create_directories(dir / "runtime");
  std::filesystem::permissions(dir / "runtime", std::filesystem::perms::owner_all);

  XSession x;
  ASSERT_TRUE(x.StartServer());
  // corvium inherits the test's leak suppressions (the system libraries').
  x.StartProgram(KIT_BIN_DIR "/corvium",
                 {{"XDG_CONFIG_HOME", QString::fromStdString(dir / "config")},
                  {"XDG_RUNTIME_DIR", QString::fromStdString(dir / "runtime")}});
  ASSERT_TRUE(Eventually([&] { return !x.Window("CORVIUM").isEmpty(); }))
      << x.App().readAll().toStdString();

  ASSERT_TRUE(x.Menu(x.Window("CORVIUM"), {"alt+f", "r", "0"}));
  const QString title = QString::fromStdString("CORVIUM - " + project);
  QString main;
  std::vector<std::pair<QString, Rect>> children;
  // Done once every stored place is held by a window of the workspace, or
  // when the program reports an error.
  bool refused = false;
  const auto placed = [&] {
    refused = !x.Window("Error").isEmpty() || !x.Window("Warning").isEmpty();
    if (refused) return true;
    main = x.Window(title);
    if (main.isEmpty()) return false;
    children = x.Descendants(main);
    for (const auto& [prefix, rect] : kProjectWindows) {
      bool found = false;
      for (const auto& child : children) found = found || AtStoredPlace(prefix, rect, child.second);
      if (!found) return false;
    }
    return true;
  };
  const bool allPlaced = Eventually(placed);
  ASSERT_FALSE(refused) << "the program refused the project";
  ASSERT_FALSE(main.isEmpty()) << "the project did not open: " << x.App().readAll().toStdString();
  EXPECT_EQ(x.Geometry(main), kMainWindow);
  // Each project window at its place, all nine in one workspace.
  std::map<QString, int> parents;
  for (const auto& [prefix, rect] : kProjectWindows) {
    int held = 0;
    for (const auto& [parent, child] : children)
      if (AtStoredPlace(prefix, rect, child)) ++held, ++parents[parent];
    EXPECT_EQ(held, 1) << prefix << " " << rect;
  }
  EXPECT_TRUE(allPlaced);
  EXPECT_EQ(parents.size(), 1u);
  const QString key = x.Window("KEY PLUG-IN(TEST)"), lcd = x.Window("demo");
  ASSERT_FALSE(key.isEmpty());
  ASSERT_FALSE(lcd.isEmpty());
  EXPECT_EQ(x.Geometry(key).x, 1200);
  EXPECT_EQ(x.Geometry(key).y, 60);
  EXPECT_EQ(x.Geometry(lcd).x, 0);
  EXPECT_EQ(x.Geometry(lcd).y, 420);

  // Close Project without saving, then eXit: the program ends by itself,
  // and the sanitizers find nothing on the way out.
  ASSERT_TRUE(x.Menu(main, {"alt+f", "c"}));
  ASSERT_TRUE(Eventually([&] { return !x.Window("Confirm").isEmpty(); }));
  x.Keys(x.Window("Confirm"), {"n"});
  ASSERT_TRUE(Eventually([&] { return !x.Window("CORVIUM").isEmpty(); }));
  ASSERT_TRUE(x.Menu(x.Window("CORVIUM"), {"alt+f", "x"}));
  ASSERT_TRUE(x.App().waitForFinished(120000));
  const std::string output = x.App().readAll().toStdString();
  EXPECT_EQ(x.App().exitStatus(), QProcess::NormalExit) << output;
  EXPECT_EQ(x.App().exitCode(), 0) << output;
  // The project file was left as it was; the settings hold the bounds the
  // main window had at the end (frame position, client size: the same
  // without a window manager).
  EXPECT_EQ(ReadText(project), text);
  const std::string settings = ReadText(dir / "config/TAVRO/CORVIUM.conf");
  for (const char* bound : {"WinLeft=40\n", "WinTop=30\n", "WinWidth=1100\n", "WinHeight=800\n"})
    EXPECT_NE(settings.find(bound), std::string::npos) << bound << settings;
}

}  // namespace
