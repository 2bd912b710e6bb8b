#include "platform/base/singleinstance.h"

#include "tempdir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstdlib>
#include <optional>

namespace {

using State = SingleInstanceGuard::State;

// flock locks belong to open file descriptions, so two guards in one process
// conflict just as two processes do.
void CheckExclusive(const std::string& expectedPath) {
  std::optional<SingleInstanceGuard> first(std::in_place, "corvium");
  EXPECT_EQ(first->lockPath(), expectedPath);
  EXPECT_EQ(first->state(), State::kAcquired);
  {
    SingleInstanceGuard second("corvium");
    EXPECT_EQ(second.state(), State::kAlreadyRunning);
    SingleInstanceGuard otherProgram("appmgr");
    EXPECT_EQ(otherProgram.state(), State::kAcquired);
  }
  first.reset();
  SingleInstanceGuard third("corvium");
  EXPECT_TRUE(third.acquired());
}

TEST(SingleInstanceGuard, RuntimeDirectory) {
  TempDir dir;
  ScopedEnv runtime("XDG_RUNTIME_DIR", dir.path().c_str());
  CheckExclusive(dir / "corvium.lock");
}

TEST(SingleInstanceGuard, TemporaryDirectoryWithoutRuntimeDirectory) {
  TempDir dir;
  ScopedEnv runtime("XDG_RUNTIME_DIR", nullptr);
  ScopedEnv tmp("TMPDIR", dir.path().c_str());
  CheckExclusive(dir / ("corvium-" + std::to_string(getuid()) + ".lock"));
}

// A runtime or temporary directory that the environment names but that is
// not ours to use (another user's, after "su"; one we cannot write; a
// relative name) is passed over, so the program still starts and every copy
// of it finds the same lock.
TEST(SingleInstanceGuard, OddDirectoriesFromTheEnvironmentArePassedOver) {
  TempDir tmp, foreign;
  // As root, a directory of another user; otherwise one we may not write.
  if (getuid() == 0)
    ASSERT_EQ(chown(foreign.path().c_str(), 65534, 65534), 0);
  else
    ASSERT_EQ(chmod(foreign.path().c_str(), 0500), 0);
  const std::string inTmp = tmp / ("corvium-" + std::to_string(getuid()) + ".lock");
  struct Row {
    const char* runtime;
    const char* tmpdir;
  } rows[] = {
      {foreign.path().c_str(), tmp.path().c_str()},
      {".", tmp.path().c_str()},
      {"", tmp.path().c_str()},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.runtime);
    ScopedEnv runtime("XDG_RUNTIME_DIR", r.runtime);
    ScopedEnv tmpdir("TMPDIR", r.tmpdir);
    CheckExclusive(inTmp);
  }
  if (getuid() != 0) {  // root may write anywhere, so any TMPDIR serves it
    ScopedEnv runtime("XDG_RUNTIME_DIR", nullptr);
    ScopedEnv tmpdir("TMPDIR", foreign.path().c_str());
    EXPECT_EQ(SingleInstanceGuard::LockPathFor("corvium"),
              "/tmp/corvium-" + std::to_string(getuid()) + ".lock");
  }
  EXPECT_EQ(EntriesIn(foreign.path()), 0u);
}

TEST(SingleInstanceGuard, PlantedLinkIsNotFollowed) {
  TempDir dir;
  ScopedEnv runtime("XDG_RUNTIME_DIR", nullptr);
  ScopedEnv tmp("TMPDIR", dir.path().c_str());
  WriteText(dir / "victim", "keep");
  std::filesystem::create_symlink(dir / "victim",
                                  dir / ("corvium-" + std::to_string(getuid()) + ".lock"));
  SingleInstanceGuard g("corvium");
  EXPECT_EQ(g.state(), State::kFailed);
  EXPECT_EQ(g.error(), ELOOP);
  EXPECT_EQ(ReadText(dir / "victim"), "keep");
}

}  // namespace
