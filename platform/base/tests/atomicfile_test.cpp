/*
 * Checks that AtomicWriteFile replaces a file whole or not at all, against real files in a
 * TempDir. The tests write a target, call the function, then compare contents, permission bits and
 * the number of directory entries; an extra entry would be a temporary file left behind. Failure
 * cases clear errno first, so that the expected code must come from the call under test.
 */
#include "platform/base/atomicfile.h"

#include "tempdir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>

namespace {

mode_t ModeOf(const std::string& path) {
  struct stat st;
  EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
  // The mask drops the file type bits and keeps the permission, set-id and sticky bits.
  return st.st_mode & 07777;
}

TEST(AtomicWriteFile, ReplacesContentsAndKeepsPermissions) {
  TempDir dir;
  const std::string path = dir / "out.hex";
  WriteText(path, "old contents that are longer than the new ones");
  ASSERT_EQ(chmod(path.c_str(), 0640), 0);
  // The length is given because a plain literal would end at the zero byte and test just "new".
  ASSERT_TRUE(AtomicWriteFile(path, std::string("new\0bytes", 9)));
  EXPECT_EQ(ReadText(path), std::string("new\0bytes", 9));
  EXPECT_EQ(ModeOf(path), 0640u);
  EXPECT_EQ(EntriesIn(dir.path()), 1u);
}

TEST(AtomicWriteFile, NewFileFollowsTheUmask) {
  TempDir dir;
  // 0666 without the bits of 027 is 0640. The mask belongs to the whole process, so it is restored
  // before an ASSERT can leave the test.
  const mode_t old = umask(027);
  bool ok = AtomicWriteFile(dir / "new.bin", "", 0);
  umask(old);
  ASSERT_TRUE(ok);
  EXPECT_EQ(ReadText(dir / "new.bin"), "");
  EXPECT_EQ(ModeOf(dir / "new.bin"), 0640u);
}

TEST(AtomicWriteFile, ReplacesTheFileALinkNamesAndKeepsTheLink) {
  TempDir dir;
  std::filesystem::create_directory(dir / "real");
  WriteText(dir / "real/p.tpx", "old");
  // The link text is relative to the link's own directory, not to the working directory.
  std::filesystem::create_symlink("real/p.tpx", dir / "link.tpx");
  ASSERT_TRUE(AtomicWriteFile(dir / "link.tpx", "new"));
  EXPECT_TRUE(std::filesystem::is_symlink(dir / "link.tpx"));
  EXPECT_EQ(ReadText(dir / "real/p.tpx"), "new");
  EXPECT_EQ(EntriesIn(dir / "real"), 1u);
}

// Failures leave the old file as it was and nothing beside it.
TEST(AtomicWriteFile, FailureKeepsTheOldFile) {
  TempDir dir;
  const std::string path = dir / "lib.a";
  WriteText(path, "precious");
  {
    FileSizeLimit limit(100);  // the disk fills up half-way
    errno = 0;
    EXPECT_FALSE(AtomicWriteFile(path, std::string(5000, 'x')));
    EXPECT_EQ(errno, EFBIG);
  }
  EXPECT_EQ(ReadText(path), "precious");
  EXPECT_EQ(EntriesIn(dir.path()), 1u);

  errno = 0;
  EXPECT_FALSE(AtomicWriteFile(dir / "missing/x", "data"));
  EXPECT_EQ(errno, ENOENT);

  std::filesystem::create_directory(dir / "sub");  // a directory is not replaced
  EXPECT_FALSE(AtomicWriteFile(dir / "sub", "data"));
  EXPECT_TRUE(std::filesystem::is_directory(dir / "sub"));
  EXPECT_EQ(EntriesIn(dir.path()), 2u);

  // Renaming over a read-only file needs write permission on the directory alone, so the EACCES
  // expected here takes more than a failed rename.
  if (geteuid() != 0) {  // root may write anywhere
    ASSERT_EQ(chmod(path.c_str(), 0444), 0);
    errno = 0;
    EXPECT_FALSE(AtomicWriteFile(path, "new"));
    EXPECT_EQ(errno, EACCES);
    ASSERT_EQ(chmod(path.c_str(), 0644), 0);

    // Now the file is writable but its directory takes no new entry; the call must fail and not
    // fall back to writing in place.
    ASSERT_EQ(chmod(dir.path().c_str(), 0555), 0);
    errno = 0;
    EXPECT_FALSE(AtomicWriteFile(path, "new"));
    EXPECT_EQ(errno, EACCES);
    chmod(dir.path().c_str(), 0755);
    EXPECT_EQ(ReadText(path), "precious");
  }
}

// A device or a pipe named as the target is written to, never renamed over:
// as root a rename would put a plain file where /dev/null was.
TEST(AtomicWriteFile, DevicesAndPipesAreWrittenInPlace) {
  struct stat before;
  ASSERT_EQ(stat("/dev/null", &before), 0);
  EXPECT_TRUE(AtomicWriteFile("/dev/null", "discarded"));
  struct stat after;
  ASSERT_EQ(stat("/dev/null", &after), 0);
  EXPECT_TRUE(S_ISCHR(after.st_mode));
  EXPECT_EQ(after.st_rdev, before.st_rdev);

  TempDir dir;
  const std::string fifo = dir / "pipe";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // The read end must be open first, since opening a pipe for writing normally waits for a reader;
  // O_NONBLOCK keeps this open from waiting for a writer.
  int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  EXPECT_TRUE(AtomicWriteFile(fifo, "through"));
  char buf[16] = {};
  EXPECT_EQ(read(reader, buf, sizeof buf), 7);
  EXPECT_STREQ(buf, "through");
  close(reader);
  struct stat st;
  ASSERT_EQ(stat(fifo.c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
  EXPECT_EQ(EntriesIn(dir.path()), 1u);
}

}  // namespace
