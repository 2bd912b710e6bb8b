// The window tests' leak suppressions let through what the system libraries
// keep, and nothing of ours: a program on a display that loses a block of
// its own still fails.
#include <gtest/gtest.h>

#include <QProcess>
#include <QStringList>

#include <string>

#include "xvfb_display.h"

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kLeakChecked = true;
#else
constexpr bool kLeakChecked = false;
#endif

struct Outcome {
  int status;
  std::string output;
};

// Runs the fixture with this test's environment (the suppressions among it),
// on the platform given, to its end.
Outcome RunFixture(const QStringList& args, const QString& platform, const QString& display) {
  QProcess p;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("QT_QPA_PLATFORM", platform);
  if (!display.isEmpty()) env.insert("DISPLAY", display);
  p.setProcessEnvironment(env);
  p.setProcessChannelMode(QProcess::MergedChannels);
  p.start(KIT_LEAKY_WINDOW, args);
  if (!p.waitForFinished(120000)) p.kill();
  return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : 128, p.readAll().toStdString()};
}

// An X server on a display it picks, for as long as the object lives; empty
// display when Xvfb cannot be started.
class Xvfb {
 public:
  Xvfb() {
    server_.start(
        "Xvfb", {"-displayfd", "1", "-screen", "0", "640x480x24", "-nolisten", "tcp", "-noreset"});
    if (!server_.waitForStarted(10000)) return;
    display_ = ReadXvfbDisplay(server_, 60000);
  }
  ~Xvfb() {
    server_.kill();
    server_.waitForFinished(10000);
  }
  const QString& display() const { return display_; }

 private:
  QProcess server_;
  QString display_;
};

void ExpectOnlyOurLeakReported(const QString& platform, const QString& display) {
  Outcome clean = RunFixture({}, platform, display);
  EXPECT_EQ(clean.status, 0) << clean.output;
  Outcome leaky = RunFixture({"leak"}, platform, display);
  EXPECT_NE(leaky.status, 0) << leaky.output;
  EXPECT_NE(leaky.output.find("LeakSanitizer"), std::string::npos) << leaky.output;
  EXPECT_NE(leaky.output.find("LoseABlockOfOurOwn"), std::string::npos) << leaky.output;
}

TEST(SystemLeaks, OurBlockIsReportedOffscreen) {
  if (!kLeakChecked) GTEST_SKIP() << "no leak checker in this build";
  ExpectOnlyOurLeakReported("offscreen", "");
}

TEST(SystemLeaks, OurBlockIsReportedOnX) {
  if (!kLeakChecked) GTEST_SKIP() << "no leak checker in this build";
  Xvfb x;
  if (x.display().isEmpty()) GTEST_SKIP() << "Xvfb cannot be started";
  ExpectOnlyOurLeakReported("xcb", x.display());
}

}  // namespace
