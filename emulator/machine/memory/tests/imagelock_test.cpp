// The locks on chip image files: who is kept out, under which names, and
// that nothing is left behind when the holder ends, a killed one included.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "chipfile.h"
#include "imagelock.h"
#include "testing/scratch_dir.h"

namespace fs = std::filesystem;
using R = ImageLocks::Result;

namespace {

class ImageLockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = machinetest::MakeScratchDir("imagelock");
    ASSERT_FALSE(dir_.empty());
    image_ = (dir_ / "main.ram").string();
    std::ofstream(image_, std::ios::binary) << std::string(64, '\xFF');
    fs::create_symlink(image_, dir_ / "link.ram");
    fs::create_hard_link(image_, dir_ / "hard.ram");
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  std::string In(const char* name) const { return (dir_ / name).string(); }

  fs::path dir_;
  std::string image_;
};

// Each holder is its own open of the file, as another corvium's would be.
TEST_F(ImageLockTest, AWriterKeepsOutEveryOtherUnderEveryName) {
  struct Case {
    bool firstExclusive;
    const char* secondName;
    bool secondExclusive;
    R second;
  };
  const Case cases[] = {
      {true, "main.ram", true, R::kHeldElsewhere},  {true, "link.ram", true, R::kHeldElsewhere},
      {true, "hard.ram", true, R::kHeldElsewhere},  {true, "main.ram", false, R::kHeldElsewhere},
      {false, "main.ram", true, R::kHeldElsewhere}, {false, "link.ram", false, R::kLocked},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.secondName) +
                 (c.firstExclusive ? " after a writer" : " after a reader"));
    ImageLocks first, second;
    ASSERT_EQ(first.Lock(image_, c.firstExclusive), R::kLocked);
    EXPECT_EQ(second.Lock(In(c.secondName), c.secondExclusive), c.second);
    EXPECT_EQ(second.size(), c.second == R::kLocked ? 1u : 0u);
  }
}

TEST_F(ImageLockTest, OneHolderLocksAFileOnceWhateverItsName) {
  ImageLocks mine, other;
  EXPECT_EQ(mine.Lock(image_, false), R::kLocked);
  EXPECT_EQ(mine.Lock(In("link.ram"), true), R::kLocked);  // the reader's lock made a writer's
  EXPECT_EQ(mine.Lock(In("hard.ram"), true), R::kLocked);
  EXPECT_EQ(mine.size(), 1u);
  EXPECT_EQ(other.Lock(image_, false), R::kHeldElsewhere);
}

TEST_F(ImageLockTest, NothingToLockIsNoConflict) {
  ImageLocks locks;
  EXPECT_EQ(locks.Lock(In("missing.ram"), true), R::kNotLocked);
  EXPECT_EQ(locks.Lock(dir_.string(), true), R::kNotLocked);
  EXPECT_EQ(locks.size(), 0u);
}

// The page transfers open and close the image around every page: the lock
// stays through that (a record lock would go with the first close).
TEST_F(ImageLockTest, HeldThroughThePageTransfers) {
  ImageLocks mine, other;
  ASSERT_EQ(mine.Lock(image_, true), R::kLocked);
  const uint8_t page[16] = {1, 2, 3};
  ASSERT_TRUE(WriteChipImage(image_, 0, page, sizeof page));
  uint8_t back[16] = {};
  ASSERT_TRUE(ReadChipImage(image_, 0, back, sizeof back, nullptr));
  EXPECT_EQ(other.Lock(image_, true), R::kHeldElsewhere);
}

TEST_F(ImageLockTest, LetGoByKeepOnlyReleaseAllAndTheEnd) {
  const std::string rom = In("boot.rom");
  std::ofstream(rom, std::ios::binary) << "rom";
  ImageLocks other;
  {
    ImageLocks mine;
    ASSERT_EQ(mine.Lock(image_, true), R::kLocked);
    ASSERT_EQ(mine.Lock(rom, true), R::kLocked);
    mine.KeepOnly({In("link.ram")});  // the same file by another name stays
    EXPECT_EQ(mine.size(), 1u);
    EXPECT_EQ(other.Lock(rom, true), R::kLocked);
    EXPECT_EQ(other.Lock(image_, true), R::kHeldElsewhere);
    other.ReleaseAll();
    ImageLocks moved = std::move(mine);
    EXPECT_EQ(moved.size(), 1u);
    EXPECT_EQ(other.Lock(image_, true), R::kHeldElsewhere);
  }
  EXPECT_EQ(other.Lock(image_, true), R::kLocked);
}

// A holder that is killed leaves nothing behind that keeps the next one out.
TEST_F(ImageLockTest, AKilledHolderLeavesNoLock) {
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(ready[0]);
    ImageLocks held;
    const char answer = held.Lock(image_, true) == R::kLocked ? 'y' : 'n';
    if (::write(ready[1], &answer, 1) != 1) ::_exit(1);
    for (;;) ::pause();
  }
  ::close(ready[1]);
  char answer = 0;
  ASSERT_EQ(::read(ready[0], &answer, 1), 1);
  ::close(ready[0]);
  EXPECT_EQ(answer, 'y');
  ImageLocks mine;
  EXPECT_EQ(mine.Lock(image_, true), R::kHeldElsewhere);
  ::kill(child, SIGKILL);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_EQ(mine.Lock(image_, true), R::kLocked);
}

}  // namespace
