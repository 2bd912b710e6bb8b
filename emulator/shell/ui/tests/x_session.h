// The real corvium on a virtual X server of its own, and the X clients a
// test drives it with: xdotool for keys and clicks, xwininfo for the
// windows' places, import for screenshots.
#pragma once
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
#include <ostream>
#include <string>
#include <vector>

#include "platform/base/tests/xvfb_display.h"

namespace xtest {

struct Rect {
  int x, y, width, height;
  bool operator==(const Rect&) const = default;
};

inline std::ostream& operator<<(std::ostream& os, const Rect& r) {
  return os << r.width << "x" << r.height << "+" << r.x << "+" << r.y;
}

// Polls every 0.1 s until `done` holds, for two minutes at most: a loaded
// machine and the sanitizer build make the program slow to start, and no
// step depends on anything but the state it waits for.
inline bool Eventually(const std::function<bool()>& done, int milliseconds = 120000) {
  QElapsedTimer clock;
  clock.start();
  while (!done()) {
    if (clock.hasExpired(milliseconds)) return false;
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
  // server accepts clients. -noreset: a program started again after the
  // last client left finds the server, not one in the middle of a reset.
  bool StartServer() {
    server_.start("Xvfb", {"-displayfd", "1", "-screen", "0", "1600x1200x24", "-nolisten", "tcp",
                           "-noreset"});
    if (!server_.waitForStarted(10000)) return false;
    display_ = ReadXvfbDisplay(server_, 120000);
    return !display_.isEmpty() && server_.state() == QProcess::Running;
  }

  void StartProgram(const std::string& program, const std::map<QString, QString>& env) {
    StartProgram(app_, program, env);
  }
  // Another program on the same display, in a process the caller owns (a
  // second corvium of the same user, say).
  void StartProgram(QProcess& app, const std::string& program,
                    const std::map<QString, QString>& env) {
    QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
    e.remove("KIT_NONINTERACTIVE");  // the real message boxes, answered by keys
    e.insert("DISPLAY", display_);
    e.insert("QT_QPA_PLATFORM", "xcb");
    // Every widget a native X window, so that xwininfo sees the project
    // windows inside the workspace as well as the top-level windows.
    e.insert("QT_USE_NATIVE_WINDOWS", "1");
    for (const auto& [name, value] : env) e.insert(name, value);
    app.setProcessEnvironment(e);
    app.setProcessChannelMode(QProcess::MergedChannels);
    app.start(QString::fromStdString(program), {});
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

  // The visible top-level window whose title starts with `title`, or "" (a
  // main window shows the title of its maximised child after its own).
  QString WindowStartingWith(const QString& title) {
    const QString pattern = "^" + QRegularExpression::escape(title);
    return Tool("xdotool", {"search", "--maxdepth", "1", "--onlyvisible", "--name", pattern})
        .section('\n', 0, 0);
  }

  // Types keys into a window once it holds the input focus: without a
  // window manager nothing else gives it.
  void Keys(const QString& window, const QStringList& keys) {
    Tool("xdotool", {"windowfocus", "--sync", window});
    Tool("xdotool", QStringList{"key", "--delay", "50"} + keys);
  }

  // The number of visible top-level windows (an open menu is one).
  size_t TopLevels() {
    return Tool("xdotool", {"search", "--maxdepth", "1", "--onlyvisible", "--name", ""})
        .split('\n', Qt::SkipEmptyParts)
        .size();
  }

  // Walks a menu by its keys, each key once the menu it opens is up, the
  // last one the command. A program still busy starting may not take the
  // first key (its menu bar is not ready for it): that key is sent again,
  // at longer and longer spaces, until its menu shows. False when a menu
  // never came.
  bool Menu(const QString& window, const QStringList& keys) {
    const size_t base = TopLevels();
    for (qsizetype i = 0; i + 1 < keys.size(); ++i) {
      const auto up = [&] { return TopLevels() > base + size_t(i); };
      if (i > 0) {
        Tool("xdotool", {"key", keys[i]});
        if (!Eventually(up, 30000)) return false;
        continue;
      }
      bool shown = false;
      for (int wait = 2000; !shown && wait <= 64000; wait *= 2) {
        if (!up()) Keys(window, {keys[i]});
        shown = Eventually(up, wait);
      }
      if (!shown) return false;
    }
    Tool("xdotool", {"key", keys.back()});
    return true;
  }

  // A right click at x, y of a window; true once the popup menu it opens
  // is up.
  bool Popup(const QString& window, int x, int y) {
    const size_t before = TopLevels();
    Click(window, x, y, 3);
    return Eventually([&] { return TopLevels() > before; }, 30000);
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

  // Every window below `window` with its id, its parent, its geometry
  // relative to the parent and its place on the screen.
  struct Node {
    QString id, parent;
    Rect rect;
    int screenX, screenY;
  };
  std::vector<Node> Tree(const QString& window) {
    if (window.isEmpty()) return {};  // xwininfo would wait for a window to be picked
    const QString tree = Tool("xwininfo", {"-tree", "-id", window});
    static const QRegularExpression line(
        R"(^(\s*)(0x[0-9a-f]+) .*\s(\d+)x(\d+)\+(-?\d+)\+(-?\d+)\s+\+(-?\d+)\+(-?\d+)$)");
    std::vector<Node> out;
    std::vector<std::pair<int, QString>> parents{{-1, window}};
    for (const QString& text : tree.split('\n')) {
      const QRegularExpressionMatch m = line.match(text);
      if (!m.hasMatch()) continue;
      const int indent = int(m.captured(1).size());
      while (parents.back().first >= indent) parents.pop_back();
      out.push_back({m.captured(2),
                     parents.back().second,
                     {m.captured(5).toInt(), m.captured(6).toInt(), m.captured(3).toInt(),
                      m.captured(4).toInt()},
                     m.captured(7).toInt(),
                     m.captured(8).toInt()});
      parents.push_back({indent, m.captured(2)});
    }
    return out;
  }

  // A click (or `count` clicks) of `button` at x, y of a window.
  void Click(const QString& window, int x, int y, int button = 1, int count = 1) {
    Tool("xdotool",
         {"mousemove", "--sync", "--window", window, QString::number(x), QString::number(y),
          "click", "--repeat", QString::number(count), "--delay", "80", QString::number(button)});
  }

  // The whole screen as a PNG file.
  void Shoot(const QString& path) { Tool("import", {"-window", "root", path}); }

  QProcess& App() { return app_; }

 private:
  QProcess server_, app_;
  QString display_;
};

inline bool Installed(const char* tool) {
  return !QStandardPaths::findExecutable(tool).isEmpty();
}

}  // namespace xtest
