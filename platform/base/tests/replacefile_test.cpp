#include "platform/base/replacefile.h"

#include "tempdir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <filesystem>
#include <string>

namespace {

// A rename that fails after the bytes are complete: the target becomes a
// directory with something in it between Open and Commit.
TEST(ReplacementFile, FailedRenameRemovesOrKeepsTheTemporary) {
  for (bool keep : {false, true}) {
    TempDir dir;
    ReplacementFile::Options options;
    options.keepTemporaryOnFailedRename = keep;
    ReplacementFile file(options);
    ASSERT_TRUE(file.Open(dir / "out.hex"));
    ASSERT_TRUE(file.Write("joined"));
    std::filesystem::create_directory(dir / "out.hex");
    WriteText(dir / "out.hex/f", "x");
    errno = 0;
    EXPECT_FALSE(file.Commit()) << keep;
    EXPECT_NE(errno, 0);
    EXPECT_EQ(ReadText(dir / "out.hex/f"), "x");
    if (!keep) {
      EXPECT_EQ(file.KeptTemporary(), "");
      EXPECT_EQ(EntriesIn(dir.path()), 1u);
      continue;
    }
    // The kept temporary is beside the target, complete, and named.
    const std::string kept = file.KeptTemporary();
    ASSERT_NE(kept, "");
    EXPECT_EQ(kept.substr(0, dir.path().size() + 1), dir.path() + "/");
    EXPECT_EQ(ReadText(kept), "joined");
    file.Abandon();
    EXPECT_TRUE(Exists(kept)) << "a kept temporary is the user's now";
    EXPECT_EQ(EntriesIn(dir.path()), 2u);
  }
}

TEST(ReplacementFile, AbandonLeavesTheOldFile) {
  TempDir dir;
  WriteText(dir / "a.obj", "old");
  {
    ReplacementFile file;
    ASSERT_TRUE(file.Open(dir / "a.obj"));
    ASSERT_GE(file.Fd(), 0);
    ASSERT_TRUE(file.Write("half"));
    EXPECT_EQ(EntriesIn(dir.path()), 2u);
    file.Abandon();
    EXPECT_EQ(file.Fd(), -1);
    EXPECT_FALSE(file.Commit());
  }
  {
    ReplacementFile file;  // going out of scope abandons too
    ASSERT_TRUE(file.Open(dir / "a.obj"));
    ASSERT_TRUE(file.Write("half"));
  }
  EXPECT_EQ(ReadText(dir / "a.obj"), "old");
  EXPECT_EQ(EntriesIn(dir.path()), 1u);
}

// A caller that wants only plain files refuses a device or a pipe; the
// default writes it in place.
TEST(ReplacementFile, DevicesCanBeRefused) {
  ReplacementFile::Options plainOnly;
  plainOnly.devicesInPlace = false;
  ReplacementFile refusing(plainOnly);
  errno = 0;
  EXPECT_FALSE(refusing.Open("/dev/null"));
  EXPECT_EQ(errno, EINVAL);

  ReplacementFile device;
  ASSERT_TRUE(device.Open("/dev/null"));
  EXPECT_TRUE(device.InPlace());
  EXPECT_EQ(device.Target(), "/dev/null");
  EXPECT_TRUE(device.Write("gone"));
  EXPECT_TRUE(device.Commit());
}

// A link to a name that does not exist yet creates the file it names; a
// chain of links is followed to its end.
TEST(ReplacementFile, LinksAreFollowedToTheirEnd) {
  TempDir dir;
  std::filesystem::create_directory(dir / "real");
  std::filesystem::create_symlink("real/new.bin", dir / "dangling");
  std::filesystem::create_symlink(dir / "dangling", dir / "chain");
  EXPECT_EQ(ReplacedFileOf(dir / "chain"), dir / "real/new.bin");
  EXPECT_EQ(ReplacedFileOf(dir / "real"), dir / "real");
  ReplacementFile file;
  ASSERT_TRUE(file.Open(dir / "chain"));
  ASSERT_TRUE(file.Write("made"));
  ASSERT_TRUE(file.Commit());
  EXPECT_EQ(ReadText(dir / "real/new.bin"), "made");
  EXPECT_TRUE(std::filesystem::is_symlink(dir / "chain"));
  EXPECT_TRUE(std::filesystem::is_symlink(dir / "dangling"));
  EXPECT_EQ(EntriesIn(dir / "real"), 1u);
}

// /dev/stdout is a link to /proc/self/fd/1, and for a pipe that link names
// no file ("pipe:[1234]"): the pipe is written through the name as given.
TEST(ReplacementFile, StandardOutputThroughItsLinkWhenAPipe) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  const int saved = dup(1);
  ASSERT_GE(saved, 0);
  ASSERT_EQ(dup2(fds[1], 1), 1);
  ReplacementFile file;
  const bool opened = file.Open("/dev/stdout");
  const bool written = opened && file.Write("to the pipe") && file.Commit();
  const bool inPlace = opened && file.Target() == "/dev/stdout";
  dup2(saved, 1);
  close(saved);
  close(fds[1]);
  EXPECT_TRUE(opened);
  EXPECT_TRUE(written);
  EXPECT_TRUE(inPlace);
  char buf[32] = {};
  EXPECT_EQ(read(fds[0], buf, sizeof buf), 11);
  EXPECT_STREQ(buf, "to the pipe");
  close(fds[0]);
}

// A name of one of our descriptors that leads to a plain file (the shell's
// "prog /dev/stdout >> log"): the bytes go through the descriptor, at its
// offset and in its append mode; the file is never replaced, and an
// abandoned write leaves it as it was.
TEST(ReplacementFile, DescriptorNamesAreWrittenThrough) {
  TempDir dir;
  const std::string log = dir / "log";
  WriteText(log, "keep\n");
  const int fd = open(log.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  struct stat before;
  ASSERT_EQ(stat(log.c_str(), &before), 0);
  const std::string n = std::to_string(fd);
  ASSERT_EQ(symlink(("/proc/self/fd/" + n).c_str(), (dir / "link").c_str()), 0);
  for (const std::string& name : {"/dev/fd/" + n, "/proc/self/fd/" + n, dir / "link"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(ReplacedFileOf(name), name);
    ReplacementFile abandoned;
    ASSERT_TRUE(abandoned.Open(name));
    EXPECT_TRUE(abandoned.InPlace());
    abandoned.Abandon();
    EXPECT_EQ(ReadText(log), "keep\n");
  }
  ReplacementFile file;
  ASSERT_TRUE(file.Open("/dev/fd/" + n));
  ASSERT_TRUE(file.Write("more\n"));
  ASSERT_TRUE(file.Commit());
  close(fd);
  EXPECT_EQ(ReadText(log), "keep\nmore\n");
  struct stat after;
  ASSERT_EQ(stat(log.c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino) << "the file was replaced";
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 2)
      << "no temporary beside it";
}

}  // namespace
