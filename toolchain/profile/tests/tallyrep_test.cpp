// tallyrep over profile data that python3 lays out from the documented
// block format, with a hand-written counter map and source.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "tallyrep.h"
#include "workdir.h"

namespace fs = std::filesystem;

namespace {

// python3 writes tallyrep.out from (name, counters) blocks; `tail` is
// appended raw.
void ProfileData(const std::string& blocks, const std::string& tail = "b''") {
  std::string py = "import struct\nout = b''\nfor name, counts in " + blocks +
                   ":\n  out += name.encode() + b'\\0' + struct.pack('<H', len(counts))"
                   " + b''.join(struct.pack('<I', c) for c in counts)\n"
                   "open('tallyrep.out', 'wb').write(out + " +
                   tail + ")\n";
  std::ofstream("make.py") << py;
  ASSERT_EQ(std::system("python3 make.py"), 0);
}

struct Result {
  int status;
  std::string out, err;
};

Result Tally(const std::vector<std::string>& args) {
  std::ostringstream out, err;
  int status = tallyrep::TallyrepMain(args, out, err);
  return {status, out.str(), err.str()};
}

const char kSource[] =
    "/* head */\nint f(void)\n{\n  return 1;\n}\n/* tail */\nint g(void)\n{\n}\n";
const char kMap[] = "!a.c\n{f\t0\n#3\t0\n{g\t1\n#8\t1\n";

TEST(Tallyrep, Reports) {
  WorkDir s;
  std::ofstream("a.c") << kSource;
  std::ofstream("a.sl") << kMap;
  // The second counter has the top bit set: it prints unsigned.
  ProfileData("[('a.c', [5, 2**31 + 1])]");
  Result r = Tally({});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "        /* head */\n"
            "        int f(void)\n"
            "      5 {\n"
            "      5   return 1;\n"
            "      5 }\n"
            "        /* tail */\n"
            "        int g(void)\n"
            "2147483649 {\n"
            "2147483649 }\n"
            "\f");
  r = Tally({"-f", "A.C"});  // modules are selected without case
  EXPECT_EQ(r.out, "       5 f\n2147483649 g\n");
  r = Tally({"-f", "z.c", "a.c"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "tallyrep: No profile about z.c\n");
  EXPECT_EQ(r.out, "       5 f\n2147483649 g\n");
  EXPECT_EQ(Tally({"-q"}).status, 2);
  EXPECT_EQ(Tally({"-q"}).err, "Usage: tallyrep [-f] [sourcefile...]\n");
  fs::remove("a.sl");
  r = Tally({});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "tallyrep: a.sl: No such file or directory\n");
}

TEST(Tallyrep, DataBounds) {
  WorkDir s;
  EXPECT_EQ(Tally({}).err, "tallyrep: tallyrep.out: No such file or directory\n");
  // 65,536 bytes: refused; one less is read.
  ProfileData("[('b.c', [0] * 16381)]");
  ASSERT_EQ(fs::file_size("tallyrep.out"), 65530u);
  std::ofstream("tallyrep.out", std::ios::app) << "xyzab";                      // 65,535 bytes
  EXPECT_EQ(Tally({"-f"}).err, "tallyrep: b.sl: No such file or directory\n");  // data taken
  std::ofstream("tallyrep.out", std::ios::app) << "w";
  Result r = Tally({"-f"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "tallyrep: Too big: tallyrep.out");

  // Blocks end at a name without its 0 byte or counters past the end.
  std::vector<uint8_t> data = {'a', 0, 1, 0, 7, 0, 0, 0, 'b', 0, 2, 0, 1, 0, 0, 0};
  auto m = tallyrep::ReadProfileData(data);
  ASSERT_EQ(m.size(), 1u);
  EXPECT_EQ(m[0].source, "a");
  EXPECT_EQ(m[0].counters, std::vector<uint32_t>{7});
  EXPECT_EQ(tallyrep::ReadProfileData({'n', 'o', 'z', 'e', 'r', 'o'}).size(), 0u);
  EXPECT_EQ(tallyrep::ReadProfileData({'x', 0, 0}).size(), 0u);
  EXPECT_EQ(tallyrep::ReadProfileData({'x', 0, 0, 0}).size(), 1u);
}

}  // namespace
