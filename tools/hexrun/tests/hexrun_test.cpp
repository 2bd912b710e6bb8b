// hexrun on images that nasm assembles and bindr links, and on bad images.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "hexrun.h"

namespace {

// The test programs are assembled by nasm and linked by the kit's bindr.
bool HaveBuilders() {
  // KIT_BIN_DIR is joined to its neighbours as a string literal, so the build must define it with
  // quotes.
  return std::system("command -v nasm >/dev/null && test -x '" KIT_BIN_DIR "/bindr'") == 0;
}

// Each test works in a directory of its own, because hexrun writes tallyrep.out to the current
// directory and the tests reuse names such as p.hex.
class HexrunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* base = std::getenv("TMPDIR");
    // mkdtemp needs the six X characters at the end and replaces them in place, so the string must
    // be writable.
    std::string t = std::string(base && *base ? base : "/tmp") + "/hexrun-test.XXXXXX";
    ASSERT_NE(mkdtemp(t.data()), nullptr);
    dir_ = t;
  }
  void TearDown() override {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  void Write(const std::string& name, const std::string& text) {
    // The temporary stream closes at the end of the statement, so the file is complete before a
    // command reads it.
    std::ofstream(dir_ + "/" + name, std::ios::binary) << text;
  }
  std::string Read(const std::string& name) {
    std::ifstream f(dir_ + "/" + name, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
  }
  // The parentheses make the redirection cover the whole command, so error text lands in out as
  // well. A shell ended by a signal gives -1, which no exit status can equal.
  int Shell(const std::string& cmd, std::string* out) {
    FILE* p = popen(("cd '" + dir_ + "' && (" + cmd + ") 2>&1").c_str(), "r");
    std::string text;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) text.append(buf, n);
    const int st = pclose(p);
    *out = text;
    return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  }
  // Assembles a program body (placed after the 256-byte header) with nasm
  // and links it with bindr at 2000h.
  bool Build(const std::string& body, std::string* out) {
    // The 256 zero bytes stand in for the header and put the body at offset 100h, where Run starts
    // execution.
    Write("p.asm",
          "\tbits\t16\n"
          "\tsegment\tTEXT public class=CODE align=1\n"
          "\tgroup\tCGROUP TEXT\n"
          "\ttimes\t256 db 0\n" +
              body);
    return Shell("nasm -f obj -o p.obj p.asm && '" KIT_BIN_DIR "/bindr' p.obj -o p.hex", out) == 0;
  }
  std::string dir_;
};

TEST_F(HexrunTest, PrintsConsoleTextExitValueAndProfile) {
  if (!HaveBuilders()) GTEST_SKIP() << "no nasm or bindr";
  std::string out;
  ASSERT_TRUE(
      Build("start:\tmov\tsi,msg\n"
            "next:\tmov\tal,[si]\n"
            "\tor\tal,al\n"
            "\tjz\tdone\n"
            "\tout\t0xE0,al\n"
            "\tinc\tsi\n"
            "\tjmp\tnext\n"
            "done:\txor\tax,ax\n"
            "\tmov\tcx,10\n"
            "sum:\tadd\tax,cx\n"
            "\tloop\tsum\n"
            "\tout\t0xE6,ax\n"
            "\tmov\tal,7\n"
            "\tout\t0xE4,al\n"
            "\tmov\tal,9\n"
            "\tout\t0xE4,al\n"
            "\thlt\n"
            "msg:\tdb\t'hello, 8086',10,0\n",
            &out))
      << out;
  // Status 0 says that the program halted; its own exit value, 10 + 9 + ... + 1 = 55, appears in
  // the message alone.
  EXPECT_EQ(Shell("'" KIT_BIN_DIR "/hexrun' p.hex", &out), 0) << out;
  EXPECT_NE(out.find("hello, 8086\n"), std::string::npos) << out;
  EXPECT_NE(out.find("exit value 55"), std::string::npos) << out;
  EXPECT_EQ(Read("tallyrep.out"), std::string("\x07\x09"));
}

TEST_F(HexrunTest, LoopStopsAtTheStepLimit) {
  if (!HaveBuilders()) GTEST_SKIP() << "no nasm or bindr";
  std::string out;
  ASSERT_TRUE(Build("start:\tinc\tax\n\tjmp\tstart\n", &out)) << out;
  // INC AX is one byte at 0100h and the jump follows at 0101h. Odd steps execute the INC, so after
  // step 1001 the next instruction is the jump at 2000:0101.
  EXPECT_EQ(Shell("'" KIT_BIN_DIR "/hexrun' -s 1001 p.hex", &out), 2);
  EXPECT_NE(out.find("step limit of 1001 reached at 2000:0101"), std::string::npos) << out;
}

TEST_F(HexrunTest, BadImagesRefused) {
  struct Case {
    std::string text, expect;
  };
  // The data byte 90h at address 0 has the sum 01h + 90h = 91h and so needs checksum 6Fh; FFh is
  // the wrong one. In the last case F0000h + FFF8h = FFFF8h, and 16 bytes from there end at
  // 100008h, past 1 MB, with both checksums correct.
  const std::vector<Case> cases = {
      {":020000022000DC\r\n:0100000090FF\r\n:00000001FF\r\n", "line 2: bad record checksum"},
      {":020000040002F8\r\n:00000001FF\r\n", "line 1: record type 4 is not allowed"},
      {":020000022000DC\r\n:0100000090", "line 2: record length does not match"},
      {":020000022000DC\r\n:01000000906F\r\n", "no end record"},
      {":00000001FF\r\n:01000000906F\r\n", "line 2: record after the end record"},
      {":02000002F0000C\r\n:10FFF80000000000000000000000000000000000F9\r\n",
       "line 2: data beyond 1 MB"},
  };
  for (const Case& c : cases) {
    hexrun::Image image;
    const std::string e = hexrun::ReadHexImage(c.text, image);
    EXPECT_NE(e.find(c.expect), std::string::npos) << c.text << " -> " << e;
  }
  // The same refusal through the program: the message gains the program and file names, and the
  // status is 1, as for a missing file or no argument.
  Write("bad.hex", cases[0].text);
  std::string out;
  EXPECT_EQ(Shell("'" KIT_BIN_DIR "/hexrun' bad.hex", &out), 1);
  EXPECT_NE(out.find("hexrun: bad.hex: line 2: bad record checksum"), std::string::npos) << out;
  EXPECT_EQ(Shell("'" KIT_BIN_DIR "/hexrun' missing.hex", &out), 1);
  EXPECT_EQ(Shell("'" KIT_BIN_DIR "/hexrun'", &out), 1);
}

}  // namespace
