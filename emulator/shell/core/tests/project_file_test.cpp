// The project file's orders and the failures of a load, with a recording
// fake in place of the other owners.
#include "core/project_file.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/base/inifile.h"
#include "platform/base/prompts.h"
#include "platform/base/tests/tempdir.h"

namespace {

// Every hook goes through Step, so calls holds one ordered log of the load or save. Hooks that
// take a path add it to their entry, which lets a test check the resolved path along with the
// order.
struct RecordingHooks : ProjectHooks {
  std::vector<std::string> calls;
  std::string failAt;  // the call that returns false
  // The name is logged before it is compared, so a failing call is in the log too. failAt has to
  // match the whole entry, including the path for StartKeyPlugin and InitViewMemPlugin. The void
  // hooks drop the result, so naming one of them in failAt fails nothing.
  bool Step(const std::string& name) {
    calls.push_back(name);
    return name != failAt;
  }
  bool LoadConfigFile(IniFile&) override { return Step("LoadConfigFile"); }
  bool StartKeyPlugin(const std::string& k) override { return Step("StartKeyPlugin " + k); }
  void ClockSettingsRead() override { Step("ClockSettingsRead"); }
  void LoadTabletConfig(IniFile&) override { Step("LoadTabletConfig"); }
  bool InitViewMemPlugin(const std::string& d) override { return Step("InitViewMemPlugin " + d); }
  void TabColumnsRead() override { Step("TabColumnsRead"); }
  void LoadFontConfig(IniFile&) override { Step("LoadFontConfig"); }
  void LoadHistories(IniFile&) override { Step("LoadHistories"); }
  void MemifReset() override { Step("MemifReset"); }
  void CloseKeyPlugin() override { Step("CloseKeyPlugin"); }
  void DestroyViewMemPlugin() override { Step("DestroyViewMemPlugin"); }
  void ClearAllChipData() override { Step("ClearAllChipData"); }
  bool SaveConfigFile(IniFile& f) override {
    // Written before the result is decided, so a save refused at this hook already has content in
    // its IniFile. The save test then checks that none of it reached the disk.
    f.WriteString("CSGROUP0", "NAME", "rom");
    return Step("SaveConfigFile");
  }
  void SaveWindows(IniFile& f) override {
    // A marker that only this hook writes: finding UNASMPOSX in a saved file shows that the window
    // positions were included.
    f.WriteInteger("GENERAL", "UNASMPOSX", 5);
    Step("SaveWindows");
  }
  void SaveFontConfig(IniFile&) override { Step("SaveFontConfig"); }
  void SaveTabletConfig(IniFile&) override { Step("SaveTabletConfig"); }
  void SaveHistories(IniFile&) override { Step("SaveHistories"); }
};

struct ProjectFile : testing::Test {
  TempDir dir;
  // A load changes the working directory of the whole process. The old one is taken when the
  // fixture is built and put back in TearDown, or later tests would start somewhere else.
  std::filesystem::path cwd = std::filesystem::current_path();
  ScriptedPrompts prompts;
  RecordingHooks hooks;
  ProjectSettingsRecord s;
  ProjectPlaces places;
  void SetUp() override {
    places = {dir / "prog", dir / "home"};
    std::filesystem::create_directories(dir / "prog");
    std::filesystem::create_directories(dir / "home");
    std::filesystem::create_directories(dir / "proj");
    // Empty files are enough, because the fake hooks only log the paths and never open them.
    WriteText(dir / "proj/keys.ini", "");
    WriteText(dir / "proj/lcd.cfg", "");
  }
  void TearDown() override { std::filesystem::current_path(cwd); }
  // The text follows the [GENERAL] header directly, so a caller can end that section and open
  // another, as the save test does with [BREAKPOINT0]. Each call uses the same p.tpx.
  std::string Project(const std::string& general) {
    WriteText(dir / "p.tpx", "[GENERAL]\r\n" + general);
    return dir / "p.tpx";
  }
  bool Load(const std::string& file) { return LoadProjectFile(file, s, hooks, prompts, places); }
};

TEST_F(ProjectFile, LoadReadsInItsOrderAndResolvesAgainstTheProjectDirectory) {
  // The / binds tighter than +, so dir / "proj/" is joined into a path before it is added to the
  // text.
  const std::string file = Project("ProjectName=demo\r\nCurrentDir=" + dir / "proj/" +
                                   "\r\nKeyConfig=keys.ini\r\nDispConfig=lcd.cfg\r\n"
                                   "CLOCK=0\r\nLCDC_FREQ=999\r\nTABCOLUMNS=0\r\n");
  ASSERT_TRUE(Load(file));
  // The plugins are given full paths under CurrentDir, while s.KeyConfig below keeps the bare
  // "keys.ini" as it stood in the project.
  const std::vector<std::string> order = {"LoadConfigFile",
                                          "StartKeyPlugin " + dir / "proj/keys.ini",
                                          "ClockSettingsRead",
                                          "LoadTabletConfig",
                                          "InitViewMemPlugin " + dir / "proj/lcd.cfg",
                                          "TabColumnsRead",
                                          "LoadFontConfig",
                                          "LoadHistories",
                                          "MemifReset"};
  EXPECT_EQ(hooks.calls, order);
  EXPECT_EQ(s.ProjectName, "demo");
  EXPECT_EQ(s.CurrentDir, dir / "proj/");
  EXPECT_EQ(std::filesystem::current_path(), std::filesystem::path(dir / "proj"));
  EXPECT_EQ(s.SourceDir, dir / "home/");  // no source directory: the home directory
  EXPECT_EQ(s.KeyConfig, "keys.ini");
  EXPECT_EQ(s.ProjectFileName, file);
  EXPECT_EQ(s.CLOCK, 1);  // clamped into the dialog's ranges
  EXPECT_EQ(s.LCDC_FREQ, 200);
  EXPECT_EQ(s.TABCOLUMNS, 1);
  EXPECT_TRUE(prompts.texts().empty());
}

TEST_F(ProjectFile, FailedLoadsUndoWhatHadStarted) {
  struct Case {
    std::string general, failAt;
    // The undo runs in reverse order of starting and includes the step that failed: a refused
    // StartKeyPlugin is still followed by CloseKeyPlugin. A file that is not found never reaches
    // its plugin, so missing.ini leaves only ClearAllChipData.
    std::vector<std::string> undo;  // after the failing step
    std::vector<std::string> texts;
  };
  // No separator at the end here, unlike the load test above, yet the expected plugin paths are
  // still dir / "proj/keys.ini" and dir / "proj/lcd.cfg".
  const std::string base = "CurrentDir=" + dir / "proj" + "\r\n";
  const Case cases[] = {
      {base + "KeyConfig=missing.ini\r\n",
       "",
       {"ClearAllChipData"},
       {"File Not Found : missing.ini", "Fail Loading Project file."}},
      {base + "KeyConfig=keys.ini\r\nDispConfig=none.cfg\r\n",
       "",
       {"CloseKeyPlugin", "ClearAllChipData"},
       {"File Not Found : none.cfg", "Fail Loading Project file."}},
      {base + "KeyConfig=keys.ini\r\n",
       "LoadConfigFile",
       {"ClearAllChipData"},
       {"Fail Loading Project file."}},
      {base + "KeyConfig=keys.ini\r\n",
       "StartKeyPlugin " + dir / "proj/keys.ini",
       {"CloseKeyPlugin", "ClearAllChipData"},
       {"Fail Loading Project file."}},
      {base + "KeyConfig=keys.ini\r\nDispConfig=lcd.cfg\r\n",
       "InitViewMemPlugin " + dir / "proj/lcd.cfg",
       {"DestroyViewMemPlugin", "CloseKeyPlugin", "ClearAllChipData"},
       {"Fail Loading Project file."}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.general + " / " + c.failAt);
    // The cases share one fixture, so the log, failAt and the prompts must start afresh or the
    // previous case would show up in the comparisons.
    hooks = {};
    hooks.failAt = c.failAt;
    prompts = ScriptedPrompts();
    // A name left from an earlier load, so that finding it empty afterwards proves the failed load
    // cleared it.
    s.ProjectFileName = "old";
    EXPECT_FALSE(Load(Project(c.general)));
    EXPECT_TRUE(s.ProjectFileName.empty());
    EXPECT_EQ(prompts.texts(), c.texts);
    // Takes everything from the first undo call to the end of the log, so an extra call after the
    // undo fails the comparison as well. undo must not be empty, because front() is used.
    auto first = std::find(hooks.calls.begin(), hooks.calls.end(), c.undo.front());
    ASSERT_NE(first, hooks.calls.end());
    EXPECT_EQ(std::vector<std::string>(first, hooks.calls.end()), c.undo);
  }
  // A missing project directory: the program's directory, with its separator.
  hooks = {};
  prompts = ScriptedPrompts();
  EXPECT_FALSE(Load(Project("CurrentDir=" + dir / "gone" + "\r\n")));
  EXPECT_EQ(prompts.texts(),  // no key map named: the empty name is reported
            (std::vector<std::string>{"File Not Found : ", "Fail Loading Project file."}));
  // The stored directory ends in a separator while current_path() has none, hence the two
  // different forms.
  EXPECT_EQ(s.CurrentDir, dir / "prog/");
  EXPECT_EQ(std::filesystem::current_path(), std::filesystem::path(dir / "prog"));
}

TEST_F(ProjectFile, SaveWritesInItsOrderAndKeepsForeignKeys) {
  const std::string file =
      Project("ProjectName=old\r\nOWNKEY=kept\r\n[BREAKPOINT0]\r\nADDR=1000:0\r\n");
  s.ProjectName = "demo";
  s.CurrentDir = dir / "proj/";
  // The last argument decides whether SaveWindows is called; with false, in the second save below,
  // it is left out and the other hooks keep their order.
  ASSERT_TRUE(SaveProjectFile(file, s, hooks, prompts, true));
  EXPECT_EQ(hooks.calls,
            (std::vector<std::string>{"SaveConfigFile", "SaveWindows", "SaveFontConfig",
                                      "SaveTabletConfig", "SaveHistories"}));
  IniFile back(file);
  // Keys already in the file keep their places: ProjectName gets its new value in front of the
  // foreign OWNKEY, and new keys follow. UNASMPOSX stands between DispConfig and CLOCK because the
  // hooks write into the same file before the numeric settings are added.
  EXPECT_EQ(
      back.ReadSection("GENERAL"),
      (std::vector<std::string>{"ProjectName", "OWNKEY", "CurrentDir", "SourceDir", "KeyConfig",
                                "DispConfig", "UNASMPOSX", "CLOCK", "LCDC_FREQ", "TABCOLUMNS"}));
  EXPECT_EQ(back.ReadString("GENERAL", "ProjectName", ""), "demo");
  EXPECT_EQ(back.ReadString("BREAKPOINT0", "ADDR", ""), "1000:0");

  hooks = {};
  ASSERT_TRUE(SaveProjectFile(dir / "new.tpx", s, hooks, prompts, false));
  EXPECT_EQ(hooks.calls, (std::vector<std::string>{"SaveConfigFile", "SaveFontConfig",
                                                   "SaveTabletConfig", "SaveHistories"}));
  EXPECT_FALSE(IniFile(dir / "new.tpx").ValueExists("GENERAL", "UNASMPOSX"));

  // An empty file name fails without a message, unlike the failures below. The check after it also
  // shows that the two successful saves displayed nothing.
  EXPECT_FALSE(SaveProjectFile("", s, hooks, prompts, false));
  EXPECT_TRUE(prompts.texts().empty());
  hooks.failAt = "SaveConfigFile";
  EXPECT_FALSE(SaveProjectFile(dir / "failed.tpx", s, hooks, prompts, false));
  EXPECT_FALSE(Exists(dir / "failed.tpx"));  // nothing half-written
  EXPECT_FALSE(SaveProjectFile(dir / "nodir/x.tpx", s, hooks, prompts, false));
  EXPECT_EQ(prompts.texts(),
            (std::vector<std::string>{"Fail Saving Project file.", "Fail Saving Project file."}));
}

}  // namespace
