// The real corvium on a virtual X server of its own, driven as a user
// would: the project opened through "&Reopen Project" in the File menu (the
// program takes no project on its command line), its windows measured by the
// X server, then Close Project ("No" to the save question) and eXit.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <QThread>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/base/tests/tempdir.h"

namespace {

struct Rect {
  int x, y, width, height;
  bool operator==(const Rect&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Rect& r) {
  return os << r.width << "x" << r.height << "+" << r.x << "+" << r.y;
}

// Polls every 0.1 s until `done` holds, for two minutes at most: a loaded
// machine and the sanitizer build make the program slow to start, and no
// step depends on anything but the state it waits for.
bool Eventually(const std::function<bool()>& done) {
  QElapsedTimer clock;
  clock.start();
  while (!done()) {
    if (clock.hasExpired(120000)) return false;
    QThread::msleep(100);
  }
  return true;
}

class XSession {
 public:
  ~XSession() {
    for (QProcess* p : {&app_, &server_}) {
      if (p->state() == QProcess::NotRunning) continue;
      p->kill();
      p->waitForFinished(10000);
    }
  }

  // Starts Xvfb on a display it picks itself (-displayfd): parallel runs
  // never race for a display number, and the number arrives only once the
  // server accepts clients.
  bool StartServer() {
    server_.start("Xvfb", {"-displayfd", "1", "-screen", "0", "1600x1200x24", "-nolisten", "tcp"});
    if (!server_.waitForStarted(10000)) return false;
    QByteArray out;
    while (!out.contains('\n') && server_.waitForReadyRead(120000))
      out += server_.readAllStandardOutput();
    display_ = ":" + QString::fromLatin1(out).trimmed();
    return out.contains('\n') && server_.state() == QProcess::Running;
  }

  void StartProgram(const std::string& program, const std::map<QString, QString>& env) {
    QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
    e.remove("KIT_NONINTERACTIVE");  // the real message boxes, answered by keys
    e.insert("DISPLAY", display_);
    e.insert("QT_QPA_PLATFORM", "xcb");
    // Every widget a native X window, so that xwininfo sees the project
    // windows inside the workspace as well as the top-level windows.
    e.insert("QT_USE_NATIVE_WINDOWS", "1");
    for (const auto& [name, value] : env) e.insert(name, value);
    app_.setProcessEnvironment(e);
    app_.setProcessChannelMode(QProcess::MergedChannels);
    app_.start(QString::fromStdString(program), {});
  }

  // Runs an X client to its end; its standard output.
  QString Tool(const QString& program, const QStringList& args) {
    QProcess p;
    QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
    e.insert("DISPLAY", display_);
    p.setProcessEnvironment(e);
    p.start(program, args);
    if (!p.waitForFinished(30000)) p.kill();
    return QString::fromLocal8Bit(p.readAllStandardOutput());
  }

  // The visible top-level window titled exactly `title`, or "".
  QString Window(const QString& title) {
    const QString pattern = "^" + QRegularExpression::escape(title) + "$";
    return Tool("xdotool", {"search", "--maxdepth", "1", "--onlyvisible", "--name", pattern})
        .section('\n', 0, 0);
  }

  // Types keys into a window once it holds the input focus: without a
  // window manager nothing else gives it.
  void Keys(const QString& window, const QStringList& keys) {
    Tool("xdotool", {"windowfocus", "--sync", window});
    Tool("xdotool", QStringList{"key", "--delay", "50"} + keys);
  }

  // Position relative to the parent window (the screen for a top-level
  // window) and size, from xwininfo.
  Rect Geometry(const QString& window) {
    const QString info = Tool("xwininfo", {"-id", window});
    auto field = [&](const char* name) {
      const QRegularExpression re(QString(name) + R"(:\s*(-?\d+))");
      return re.match(info).captured(1).toInt();
    };
    return {field("Relative upper-left X"), field("Relative upper-left Y"), field("Width"),
            field("Height")};
  }

  // Every window below `window`: its parent and its geometry relative to it.
  std::vector<std::pair<QString, Rect>> Descendants(const QString& window) {
    const QString tree = Tool("xwininfo", {"-tree", "-id", window});
    static const QRegularExpression line(
        R"(^(\s*)(0x[0-9a-f]+) .*\s(\d+)x(\d+)\+(-?\d+)\+(-?\d+)\s+\+-?\d+\+-?\d+$)");
    std::vector<std::pair<QString, Rect>> out;
    std::vector<std::pair<int, QString>> parents{{-1, window}};  // indentation, id
    for (const QString& text : tree.split('\n')) {
      const QRegularExpressionMatch m = line.match(text);
      if (!m.hasMatch()) continue;
      const int indent = int(m.captured(1).size());
      while (parents.back().first >= indent) parents.pop_back();
      out.push_back({parents.back().second,
                     {m.captured(5).toInt(), m.captured(6).toInt(), m.captured(3).toInt(),
                      m.captured(4).toInt()}});
      parents.push_back({indent, m.captured(2)});
    }
    return out;
  }

  QProcess& App() { return app_; }

 private:
  QProcess server_, app_;
  QString display_;
};

bool Installed(const char* tool) {
  return !QStandardPaths::findExecutable(tool).isEmpty();
}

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

  x.Keys(x.Window("CORVIUM"), {"alt+f", "r", "0"});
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
      for (const auto& child : children) found = found || child.second == rect;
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
      if (child == rect) ++held, ++parents[parent];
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
  x.Keys(main, {"alt+f", "c"});
  ASSERT_TRUE(Eventually([&] { return !x.Window("Confirm").isEmpty(); }));
  x.Keys(x.Window("Confirm"), {"n"});
  ASSERT_TRUE(Eventually([&] { return !x.Window("CORVIUM").isEmpty(); }));
  x.Keys(x.Window("CORVIUM"), {"alt+f", "x"});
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
