// The .ADT stream: layout, scrambling, partial reads, the header written at
// the end, refused files, and agreement with a python3 reader and writer
// made from the format alone.
#include "appmgr/core/adtstream.h"
#include "common/tests/testutil.h"

#include <gtest/gtest.h>

#include <random>
#include <sstream>

using namespace appmgr;
using Bytes = std::vector<uint8_t>;

namespace {

Bytes FileBytes(const std::string& path) {
  const std::string s = testutil::ReadFile(path);
  return Bytes(s.begin(), s.end());
}

uint32_t Le32At(const Bytes& b, size_t at) {
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}

std::string Py(const std::string& args) {
  auto r = testutil::Run(std::string("python3 ") + APPMGR_TEST_DIR + "/adt.py " + args);
  EXPECT_EQ(r.status, 0) << r.output;
  return r.output;
}

TEST(AddinDataStream, WritesTheLayoutAndReadsItBack) {
  testutil::TempDir dir;
  const std::string path = dir / "a.adt";
  {
    // A new stream ended without records is the header alone.
    TAddinDataStream s(path, TAddinDataStream::Create{});
  }
  Bytes empty = FileBytes(path);
  ASSERT_EQ(empty.size(), 256u);
  EXPECT_EQ(Le32At(empty, 22), 256u);
  EXPECT_EQ(Le32At(empty, 26), 0u);
  EXPECT_TRUE(std::equal(kDataMagic.begin(), kDataMagic.end(), empty.begin()));

  Bytes r25(25), r10(10);
  for (size_t i = 0; i < r25.size(); ++i) r25[i] = static_cast<uint8_t>(0x30 + i);
  for (size_t i = 0; i < r10.size(); ++i) r10[i] = static_cast<uint8_t>(0xA0 + i);
  {
    TAddinDataStream s(path, TAddinDataStream::Create{});
    s.SetName("SIXTEEN_CHARS_XY");  // exactly 16: no NUL
    EXPECT_EQ(s.WriteRecord(r25.data(), true, r25.size()), 1);
    EXPECT_EQ(s.WriteRecord(r10.data(), false, r10.size()), 2);
    EXPECT_EQ(s.WriteRecord(nullptr, false, 0), 3);
  }
  const Bytes f = FileBytes(path);
  ASSERT_EQ(f.size(), 256u + 4 + 25 + 4 + 10 + 4);
  EXPECT_EQ(Le32At(f, 22), f.size());
  EXPECT_EQ(Le32At(f, 26), 3u);
  EXPECT_EQ(std::string(f.begin() + 30, f.begin() + 46), "SIXTEEN_CHARS_XY");
  EXPECT_EQ(f[46], 0);
  EXPECT_EQ(Le32At(f, 256), 0x80000000u | 25);
  // 25 bytes run through the key once and then over its first five again.
  for (size_t i = 0; i < 25; ++i)
    EXPECT_EQ(f[260 + i], r25[i] ^ static_cast<uint8_t>(kDataKey[i % 20])) << i;
  // The next record starts the key afresh.
  EXPECT_EQ(f[260 + 25 + 4], r10[0] ^ static_cast<uint8_t>(kDataKey[0]));

  TAddinDataStream in(path);
  EXPECT_EQ(in.Name(), "SIXTEEN_CHARS_XY");
  EXPECT_EQ(in.RecordCount(), 3u);
  // Writing before every record was read is refused.
  EXPECT_EQ(in.WriteRecord(r10.data(), false, r10.size()), -1);
  Bytes buf(64, 0xEE);
  size_t length = buf.size();
  bool flag = false;
  EXPECT_EQ(in.ReadRecord(buf.data(), length, flag), 1);
  EXPECT_EQ(length, 25u);
  EXPECT_TRUE(flag);
  EXPECT_EQ(Bytes(buf.begin(), buf.begin() + 25), r25);
  EXPECT_EQ(buf[25], 0);  // a shorter record clears the buffer
  // A 10-byte record into 4 bytes: four bytes, the rest skipped.
  length = 4;
  EXPECT_EQ(in.ReadRecord(buf.data(), length, flag), 2);
  EXPECT_EQ(length, 4u);
  EXPECT_FALSE(flag);
  EXPECT_EQ(Bytes(buf.begin(), buf.begin() + 4), Bytes(r10.begin(), r10.begin() + 4));
  length = buf.size();
  EXPECT_EQ(in.ReadRecord(buf.data(), length, flag), 3);
  EXPECT_EQ(length, 0u);
  EXPECT_EQ(in.ReadRecord(buf.data(), length, flag), -1);
  EXPECT_EQ(FileBytes(path), f);  // a reading stream writes nothing
}

TEST(AddinDataStream, RefusesBadFiles) {
  testutil::TempDir dir;
  auto header = [](uint32_t size, uint32_t count) {
    Bytes h(256, 0);
    std::copy(kDataMagic.begin(), kDataMagic.end(), h.begin());
    for (int i = 0; i < 4; ++i) h[22 + i] = static_cast<uint8_t>(size >> (8 * i));
    for (int i = 0; i < 4; ++i) h[26 + i] = static_cast<uint8_t>(count >> (8 * i));
    return h;
  };
  Bytes wrongMagic = header(256, 0);
  wrongMagic[20] = 0x1B;
  Bytes shortHeader = header(100, 0);
  shortHeader.resize(100);
  Bytes wrongSize = header(300, 0);
  struct Case {
    const char* what;
    Bytes file;
    std::string error;
  } opens[] = {
      {"a short header", shortHeader, "Illegal DataID"},
      {"another magic", wrongMagic, "Illegal DataID"},
      {"a size that is not the length", wrongSize, "Illegal Data Size"},
      {"an empty file", {}, "Illegal DataID"},
  };
  for (const Case& c : opens) {
    SCOPED_TRACE(c.what);
    testutil::WriteFile(dir / "x.adt", testutil::Bytes(c.file));
    try {
      TAddinDataStream s(dir / "x.adt");
      ADD_FAILURE() << "opened";
    } catch (const EAddinDataStream& e) {
      EXPECT_EQ(e.what(), c.error);
    }
  }
  EXPECT_THROW(TAddinDataStream(dir / "missing.adt"), std::system_error);

  // Records that claim more than the file holds, and a count far beyond
  // the records there: reads stop, the position stays.
  struct Reads {
    const char* what;
    uint32_t count;
    Bytes records;
    int readable;
  } reads[] = {
      {"a length past the end", 1, {0xFF, 0xFF, 0, 0, 1, 2, 3}, 0},
      {"a flagged length past the end", 1, {10, 0, 0, 0x80, 1, 2, 3}, 0},
      {"a huge count", 0xFFFFFFFF, {2, 0, 0, 0, 7, 7}, 1},
      {"a record word cut short", 2, {0, 0, 0, 0, 5, 0}, 1},
  };
  for (const Reads& c : reads) {
    SCOPED_TRACE(c.what);
    Bytes f = header(static_cast<uint32_t>(256 + c.records.size()), c.count);
    f.insert(f.end(), c.records.begin(), c.records.end());
    testutil::WriteFile(dir / "r.adt", testutil::Bytes(f));
    TAddinDataStream s(dir / "r.adt");
    Bytes buf(16);
    bool flag;
    for (int i = 0; i < c.readable; ++i) {
      size_t length = buf.size();
      EXPECT_EQ(s.ReadRecord(buf.data(), length, flag), i + 1);
    }
    for (int again = 0; again < 2; ++again) {
      size_t length = buf.size();
      EXPECT_EQ(s.ReadRecord(buf.data(), length, flag), -1);
      EXPECT_EQ(length, 0u);
    }
    DataFileContents contents;
    std::string why;
    EXPECT_FALSE(ReadDataFile(dir / "r.adt", contents, why));
    EXPECT_NE(why.find("cannot be read"), std::string::npos) << why;
  }
}

// Files either side makes, read by the other.
TEST(AddinDataStream, AgreesWithAnOutsideReaderAndWriter) {
  testutil::TempDir dir;
  const std::vector<std::string> specs = {"0:0:1",    "1:1:2",    "0:25:3",
                                          "1:1024:4", "0:1025:5", "1:65535:6"};
  std::string args = "write " + testutil::Quote(dir / "py.adt") + " DIARY";
  for (const std::string& s : specs) args += " " + s;
  Py(args);
  DataFileContents c;
  std::string why;
  ASSERT_TRUE(ReadDataFile(dir / "py.adt", c, why)) << why;
  EXPECT_EQ(c.name, "DIARY");
  ASSERT_EQ(c.records.size(), specs.size());
  // Ours writes the same records back; the outside reader sees the same
  // flags, lengths and contents in both files, and the bytes are equal.
  {
    TAddinDataStream out(dir / "ours.adt", TAddinDataStream::Create{});
    out.SetName(c.name);
    for (const DataRecord& r : c.records)
      ASSERT_GT(out.WriteRecord(r.bytes.data(), r.flag, r.bytes.size()), 0);
  }
  EXPECT_EQ(Py("read " + testutil::Quote(dir / "ours.adt")),
            Py("read " + testutil::Quote(dir / "py.adt")));
  EXPECT_EQ(FileBytes(dir / "ours.adt"), FileBytes(dir / "py.adt"));
  std::istringstream lines(Py("read " + testutil::Quote(dir / "py.adt")));
  std::string line;
  std::getline(lines, line);
  EXPECT_EQ(line, "name DIARY");
  for (size_t i = 0; std::getline(lines, line); ++i)
    EXPECT_EQ(line.substr(0, line.rfind(' ')),
              std::to_string(c.records[i].flag) + " " + std::to_string(c.records[i].bytes.size()));
}

TEST(AddinDataStream, RecordsBeyondTheLinkAreNamed) {
  testutil::TempDir dir;
  Py("write " + testutil::Quote(dir / "big.adt") + " BIG 0:10:1 0:65536:2");
  DataFileContents c;
  std::string why;
  bool tooLong = false;
  EXPECT_FALSE(ReadDataFile(dir / "big.adt", c, why, &tooLong));
  EXPECT_TRUE(tooLong);
}

}  // namespace
