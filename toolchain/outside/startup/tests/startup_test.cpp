// The start-up objects end a program without touching the memory manager:
// main's value reaches hexrun's exit port, and the path from _exit to its
// HLT writes none of the memory-control ports, which in the emulator would
// remap memory under the debugger once main has returned.
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <sstream>

#include "outside_harness.h"

namespace outsidetest {
namespace {

// The system chip's memory-control ports: memory extension, EMS control,
// chip-select size, the bank registers, the EMS register select and data,
// and the flash window.
const std::set<unsigned>& MemoryControlPorts() {
  static const std::set<unsigned> ports = [] {
    std::set<unsigned> p = {0x26, 0x27, 0x2F, 0x6C, 0x6E, 0x6F, 0xE2, 0xE3};
    for (unsigned b = 0x54; b <= 0x61; ++b) p.insert(b);
    return p;
  }();
  return ports;
}

bool Built() {
  if (!HaveTool("ndisasm")) return false;
  for (const char* p : {"tas86", "bindr", "hexrun"})
    if (Shell("test -x " + Program(p)) != 0) return false;
  return Shell("test -f " + Program("../lib/s/cdos.obj") + " -a -f " +
               Program("../lib/s/cpro.obj")) == 0;
}

// seg:off of a public in a map, or false.
bool FindPublic(const std::string& map, const std::string& name, unsigned& seg, unsigned& off) {
  std::istringstream in(map);
  std::string line;
  while (std::getline(in, line)) {
    char found[64] = {};
    if (std::sscanf(line.c_str(), " %4x:%4x %63s", &seg, &off, found) == 3 && name == found)
      return true;
  }
  return false;
}

TEST(StartUp, ExitKeepsTheValueAndLeavesTheMemoryPortsAlone) {
  if (!Built()) GTEST_SKIP() << "no start-up objects, hexrun or ndisasm";
  for (const char* startup : {"cdos.obj", "cpro.obj"}) {
    SCOPED_TRACE(startup);
    TempDir d;
    std::string out;
    // An odd value: written to the flash window it would switch it on.
    d.Write("m.a86", "CGROUP\tGROUP\tTEXT\nTEXT\tCSEG\nmain_::\tmov\tax,1235h\n\tret\n\tEND\n");
    ASSERT_EQ(Shell(Program("tas86") + " -o m.obj m.a86 && " + Program("bindr") + " -ls/" +
                        startup + " m.obj -M -o p",
                    &out, d.path()),
              0)
        << out;
    EXPECT_EQ(Shell(Program("hexrun") + " p.HEX", &out, d.path()), 0) << out;
    EXPECT_NE(out.find("exit value 4661"), std::string::npos) << out;

    unsigned seg = 0, off = 0;
    ASSERT_TRUE(FindPublic(d.Text("p.MAP"), "_exit", seg, off)) << d.Text("p.MAP");
    const Bytes image = HexToBinary(d, "p.HEX", seg << 4);
    ASSERT_GT(image.size(), off);
    d.WriteBytes("exit.bin", Bytes(image.begin() + off, image.end()));
    ASSERT_EQ(Shell("ndisasm -b16 exit.bin", &out, d.path()), 0) << out;
    std::istringstream lines(out);
    std::string line;
    bool halted = false;
    while (!halted && std::getline(lines, line)) {
      halted = line.find("hlt") != std::string::npos;
      const size_t at = line.find("out 0x");
      if (at == std::string::npos) continue;
      const unsigned port = std::stoul(line.substr(at + 4, 4), nullptr, 16);
      EXPECT_EQ(MemoryControlPorts().count(port), 0u) << line;
    }
    EXPECT_TRUE(halted) << out;
  }
}

}  // namespace
}  // namespace outsidetest
