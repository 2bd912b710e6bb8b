#include "platform/base/singleinstance.h"

#include "tempdir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <optional>
#include <unistd.h>

namespace {

using State = SingleInstanceGuard::State;

// flock locks belong to open file descriptions, so two guards in one process
// conflict just as two processes do.
void CheckExclusive(const std::string& expectedPath) {
    std::optional<SingleInstanceGuard> first(std::in_place, "corvium");
    EXPECT_EQ(first->lockPath(), expectedPath);
    EXPECT_EQ(first->state(), State::Acquired);
    {
        SingleInstanceGuard second("corvium");
        EXPECT_EQ(second.state(), State::AlreadyRunning);
        SingleInstanceGuard otherProgram("appmgr");
        EXPECT_EQ(otherProgram.state(), State::Acquired);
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

TEST(SingleInstanceGuard, PlantedLinkIsNotFollowed) {
    TempDir dir;
    ScopedEnv runtime("XDG_RUNTIME_DIR", nullptr);
    ScopedEnv tmp("TMPDIR", dir.path().c_str());
    WriteText(dir / "victim", "keep");
    std::filesystem::create_symlink(dir / "victim",
                                    dir / ("corvium-" + std::to_string(getuid()) + ".lock"));
    SingleInstanceGuard g("corvium");
    EXPECT_EQ(g.state(), State::Failed);
    EXPECT_EQ(g.error(), ELOOP);
    EXPECT_EQ(ReadText(dir / "victim"), "keep");
}

} // namespace
