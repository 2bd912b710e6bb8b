#include "common/loadaddin.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "common/tests/loadaddin_fixture.h"

namespace {

using common::LoadableAddinStatus;
using S = LoadableAddinStatus;

class LoadableAddinFixture : public ::testing::Test {
 protected:
  std::string Make(const std::string& name, const std::string& args) {
    return testutil::MakeLoadableAddin(dir_ / name, args);
  }
  // Writes one file per case, all in one python run.
  template <typename Case, size_t N>
  std::vector<std::string> MakeAll(const Case (&cases)[N]) {
    std::vector<testutil::AddinFixture> files;
    for (size_t i = 0; i < N; ++i)
      files.push_back({dir_ / ("f" + std::to_string(i)), cases[i].args});
    testutil::MakeLoadableAddins(files);
    std::vector<std::string> paths;
    for (const auto& f : files) paths.push_back(f.path);
    return paths;
  }
  testutil::TempDir dir_;
};

TEST_F(LoadableAddinFixture, OneBrokenRulePerRowInTheLoadersOrder) {
  struct Case {
    const char* args;
    S want;
  };
  // Each row breaks one rule with every later rule and the sums intact, and
  // the rows after the first also break every rule further down, so a check
  // that tests in another order names the wrong rule.
  const Case cases[] = {
      {"", S::kOk},
      {"--pre 0=0xCB --pre 40=1 --pre 36=0 --pre 7=0x40", S::kBadMagic},
      {"--pre 1=0x41", S::kBadMagic},
      {"--pre 41=1 --pre 36=0 --pre 7=0x80 --pre 2=0", S::kBadReserved},
      {"--pre 36=2 --pre 7=0x40 --pre 2=0", S::kBadFixedBytes},
      {"--pre 37=0", S::kBadFixedBytes},
      {"--pre 7=0x7F --pre 2=0xFE --pre 32=0x41", S::kBadAttributeTop},
      {"--pre 2=0xFE --pre 6=0 --pre 33=0", S::kBadFlags},
      {"--pre 6=0xE8 --pre 32=0 --pre 21=0x80", S::kBadAttributes},  // bit 20 clear
      {"--pre 7=0x1F", S::kBadAttributes},                           // bit 29 clear
      {"--pre 35=0x21 --pre 21=0x80 --pre 6=0xF0", S::kBadModelCode},
      {"--total 0x8000 --pre 6=0xF0", S::kTooLong},
      {"--pre 6=0xF0", S::kBadAttributeBit19},
      {"--body 200 --post 126=0x12", S::kBadSum},
      {"--post 64=0x55", S::kBadCrc},  // one title byte
  };
  auto paths = MakeAll(cases);
  for (size_t i = 0; i < std::size(cases); ++i) {
    const auto& c = cases[i];
    const std::string& path = paths[i];
    auto file = common::ReadLoadableAddin(path);
    EXPECT_EQ(common::LoadableAddinStatusName(file.status), common::LoadableAddinStatusName(c.want))
        << c.args;
    EXPECT_EQ(common::CheckAddinFile(path), c.want == S::kOk) << c.args;
  }
}

TEST_F(LoadableAddinFixture, LengthsBodiesAndTheCrcField) {
  struct Case {
    const char* args;
    S want;
    size_t bodyRead;
  };
  const Case cases[] = {
      // Header only, total length 128: an empty body with sum 0.
      {"--body 0", S::kOk, 0},
      // A total length below the header size covers no body either.
      {"--body 0 --total 100", S::kOk, 0},
      // The CRC field is outside the CRC: its own value does not change it,
      // but a wrong value fails.
      {"--post 38=0", S::kBadCrc, 64},
      // Bytes beyond the total length pass and are read, up to 32 KB.
      {"--body 300 --total 228", S::kOk, 300},
      {"--body 40000 --total 0x7FFF", S::kOk, 0x8000},
      // The file ends before its total length.
      {"--body 63 --total 192", S::kTruncated, 63},
      {"--body 1000 --total 0x7FFF", S::kTruncated, 1000},
  };
  auto paths = MakeAll(cases);
  for (size_t i = 0; i < std::size(cases); ++i) {
    const auto& c = cases[i];
    const std::string& path = paths[i];
    auto file = common::ReadLoadableAddin(path);
    EXPECT_EQ(common::LoadableAddinStatusName(file.status), common::LoadableAddinStatusName(c.want))
        << c.args;
    EXPECT_EQ(file.body.size(), c.bodyRead) << c.args;
  }
  // Short files never reach the rules.
  std::string full = testutil::ReadFile(Make("full.adi", ""));
  for (size_t n : {size_t{0}, size_t{1}, size_t{127}}) {
    testutil::WriteFile(dir_ / "short.adi", full.substr(0, n));
    EXPECT_EQ(common::ReadLoadableAddin(dir_ / "short.adi").status, S::kTooShort) << n;
  }
  testutil::WriteFile(dir_ / "short.adi", full.substr(0, 128));
  EXPECT_EQ(common::ReadLoadableAddin(dir_ / "short.adi").status, S::kTruncated);
}

TEST_F(LoadableAddinFixture, HeaderFieldsAndSums) {
  std::string path = Make("f.adi", "--body 4096 --title 'My Program' --created 20260102030405");
  auto file = common::ReadLoadableAddin(path);
  ASSERT_EQ(file.status, S::kOk);
  EXPECT_EQ(file.header.Title(), "My Program");
  EXPECT_EQ(file.header.TotalLength(), 4224u);
  EXPECT_EQ(file.header.Created(),
            (std::array<uint8_t, 7>{0x20, 0x26, 0x01, 0x02, 0x03, 0x04, 0x05}));
  auto sums = common::ComputeLoadableAddinSums(file.header, file.body);
  EXPECT_EQ(sums.crc, file.header.Crc());
  EXPECT_EQ(sums.sum, file.header.BodySum());
  file.header.Put16(common::loadable_field::kCrc, 0);
  EXPECT_EQ(common::ComputeLoadableAddinSums(file.header, file.body).crc, sums.crc);
  // A title of all 62 bytes has no NUL and stops at the field's end.
  std::string title(62, 'T');
  file = common::ReadLoadableAddin(Make("t.adi", "--title " + title + ""));
  EXPECT_EQ(file.status, S::kOk);
  EXPECT_EQ(file.header.Title(), title);
}

TEST_F(LoadableAddinFixture, OnlyRegularFilesAreRead) {
  std::string fifo = dir_ / "pipe.adi";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // No writer holds the FIFO open: a blocking open would hang here.
  EXPECT_EQ(common::ReadLoadableAddin(fifo).status, S::kNotRegularFile);
  EXPECT_EQ(common::ReadLoadableAddin(dir_.path()).status, S::kNotRegularFile);
  EXPECT_EQ(common::ReadLoadableAddin("/dev/zero").status, S::kNotRegularFile);
  EXPECT_EQ(common::ReadLoadableAddin(dir_ / "missing.adi").status, S::kCannotRead);
  EXPECT_FALSE(common::CheckAddinFile(fifo));
}

}  // namespace
