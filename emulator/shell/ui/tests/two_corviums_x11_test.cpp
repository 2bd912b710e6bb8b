// One project, two corviums of one user that do not see each other (each
// session has its own runtime directory, so the one-copy guard lets both
// start): the second open of the project is refused with a box, while the
// first runs on its chip images; once the first has closed the project the
// second opens it. Both are the real program on one virtual X server,
// driven with keys.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/base/tests/tempdir.h"
#include "x_session.h"

namespace {

using namespace xtest;

// The visible top-level windows titled exactly `title`.
QStringList Windows(XSession& x, const QString& title) {
  return x
      .Tool("xdotool", {"search", "--maxdepth", "1", "--onlyvisible", "--name",
                        "^" + QRegularExpression::escape(title) + "$"})
      .split('\n', Qt::SkipEmptyParts);
}

// Answers `count` boxes titled `title` with Return, one after the other:
// the next box may appear only some time after the last one is gone, so
// each is waited for; the number answered.
int AnswerBoxes(XSession& x, const QString& title, int count) {
  int answered = 0;
  QString last;
  while (answered < count) {
    QString box;
    if (!Eventually([&] { return !(box = x.Window(title)).isEmpty() && box != last; }, 30000))
      break;
    x.Keys(box, {"Return"});
    ++answered;
    last = box;
    if (!Eventually([&] { return x.Window(title) != last; }, 30000)) break;
  }
  return answered;
}

TEST(CorviumOnX, AProjectOpenInAnotherCorviumIsRefused) {
  for (const char* tool : {"Xvfb", "xdotool", "xwininfo", "import"})
    if (!Installed(tool)) GTEST_SKIP() << tool << " is not installed";

  TempDir dir;
  const std::string project = dir / "demo.tpx";
  const std::string ram(0x8000, '\x5A');
  WriteText(dir / "boot.rom", std::string(0x10000, '\x90'));
  WriteText(dir / "main.ram", ram);
  WriteText(dir / "keys.ini", "[KO_PIN1]\nKI1=122\n");
  WriteText(dir / "lcd.cfg",
            "DRIVERS=C5[0,15],S5[0,31]\nDRV_CS=3\nCCLKDIR=DOWN\nCLKDIR=LEFT\nBUS=REVERSE\n"
            "PALETTE_W=20,40,60\nPALETTE_B=190,200,210\n");
  WriteText(project, "[GENERAL]\nProjectName=demo\nCurrentDir=" + dir.path() +
                         "/\nKeyConfig=keys.ini\nDispConfig=lcd.cfg\nCLOCK=10\nLCDC_FREQ=60\n"
                         "[CSGROUP0]\nCHIPNAME0=Main RAM\nCHIPFILE0=main.ram\n"
                         "CHIPKIND0=0\nCHIPOFFSET0=0\n"
                         "[_INSIDE]\nCHIPNAME0=Boot\nCHIPFILE0=boot.rom\nCHIPKIND0=1\n");
  // One user's settings, the project first among the recent ones; a runtime
  // directory for each session.
  std::filesystem::create_directories(dir / "config/TAVRO");
  WriteText(dir / "config/TAVRO/CORVIUM.conf", "[RecentFiles]\n0=" + project + "\n");
  for (const char* session : {"runtime-a", "runtime-b"}) {
    std::filesystem::create_directories(dir / session);
    std::filesystem::permissions(dir / session, std::filesystem::perms::owner_all);
  }
  auto session = [&](const char* runtime) {
    return std::map<QString, QString>{{"XDG_CONFIG_HOME", QString::fromStdString(dir / "config")},
                                      {"XDG_RUNTIME_DIR", QString::fromStdString(dir / runtime)}};
  };
  const QString title = QString::fromStdString("CORVIUM - " + project);

  XSession x;
  ASSERT_TRUE(x.StartServer());
  // The first corvium opens the project.
  x.StartProgram(KIT_BIN_DIR "/corvium", session("runtime-a"));
  ASSERT_TRUE(Eventually([&] { return !x.Window("CORVIUM").isEmpty(); }))
      << x.App().readAll().toStdString();
  ASSERT_TRUE(x.Menu(x.Window("CORVIUM"), {"alt+f", "r", "0"}));
  ASSERT_TRUE(Eventually([&] { return Windows(x, title).size() == 1; }))
      << x.App().readAll().toStdString();
  ASSERT_TRUE(x.Window("Error").isEmpty());

  // The second, in the other session, opens it too: a box, and no project.
  QProcess second;
  x.StartProgram(second, KIT_BIN_DIR "/corvium", session("runtime-b"));
  ASSERT_TRUE(Eventually([&] { return !x.Window("CORVIUM").isEmpty(); }))
      << second.readAll().toStdString();
  const QString b = x.Window("CORVIUM");  // the first's title names its project
  ASSERT_TRUE(x.Menu(b, {"alt+f", "r", "0"}));
  ASSERT_TRUE(
      Eventually([&] { return !x.Window("Error").isEmpty() || Windows(x, title).size() > 1; }));
  EXPECT_EQ(Windows(x, title).size(), 1) << "the second corvium opened the project as well";
  if (const char* shots = std::getenv("KIT_SHOT_DIR"))
    x.Shoot(QString::fromStdString(std::string(shots) + "/two-corviums-refused.png"));
  // The box, then the load's own failure box.
  EXPECT_EQ(AnswerBoxes(x, "Error", 2), 2);
  ASSERT_TRUE(Eventually([&] { return !x.Window("CORVIUM").isEmpty(); }));
  EXPECT_EQ(Windows(x, title).size(), 1);

  // The first closes the project (its memory back to main.ram, unchanged),
  // and now the second may open it.
  ASSERT_TRUE(x.Menu(Windows(x, title).value(0), {"alt+f", "c"}));
  ASSERT_TRUE(Eventually([&] { return !x.Window("Confirm").isEmpty(); }));
  x.Keys(x.Window("Confirm"), {"n"});
  ASSERT_TRUE(Eventually([&] { return Windows(x, "CORVIUM").size() == 2; }));
  EXPECT_EQ(ReadText(dir / "main.ram"), ram);
  ASSERT_TRUE(x.Menu(b, {"alt+f", "r", "0"}));
  ASSERT_TRUE(
      Eventually([&] { return Windows(x, title).size() == 1 || !x.Window("Error").isEmpty(); }));
  EXPECT_TRUE(x.Window("Error").isEmpty());
  ASSERT_EQ(Windows(x, title).size(), 1);

  // Both end: the second closes the project, then each exits.
  ASSERT_TRUE(x.Menu(Windows(x, title).value(0), {"alt+f", "c"}));
  ASSERT_TRUE(Eventually([&] { return !x.Window("Confirm").isEmpty(); }));
  x.Keys(x.Window("Confirm"), {"n"});
  ASSERT_TRUE(Eventually([&] { return Windows(x, "CORVIUM").size() == 2; }));
  for (int left = 2; left > 0; --left) {
    const QStringList open = Windows(x, "CORVIUM");
    ASSERT_EQ(open.size(), left);
    ASSERT_TRUE(x.Menu(open.front(), {"alt+f", "x"}));
    ASSERT_TRUE(Eventually([&] { return Windows(x, "CORVIUM").size() < left; }));
  }
  for (QProcess* p : {&x.App(), &second}) {
    ASSERT_TRUE(p->waitForFinished(120000));
    EXPECT_EQ(p->exitStatus(), QProcess::NormalExit) << p->readAll().toStdString();
    EXPECT_EQ(p->exitCode(), 0) << p->readAll().toStdString();
  }
  EXPECT_EQ(ReadText(dir / "main.ram"), ram);
}

}  // namespace
