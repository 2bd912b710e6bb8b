// devicesim's scenario file and state dump: a device set up from a file,
// the refusals naming the file and the problem, and the program's dump at
// its end.
#include "tools/devicesim/scenario.h"

#include "appmgr/core/adtstream.h"
#include "common/tests/testutil.h"
#include "platform/base/inifile.h"
#include "tools/devicesim/testing/addinimage.h"

#include <gtest/gtest.h>

namespace {

using devicesim::DeviceSim;

// Members are built in the order they are declared: the pair takes the clock and the line takes
// the pair, so moving one above what it uses would hand over an object not yet built.
struct Scenario : ::testing::Test {
  testutil::TempDir dir;
  platform::FakeClock clock;
  platform::LoopbackPair pair{clock};
  devicesim::LoopbackSimLine line{pair, 1};
  void SetUp() override {
    testutil::WriteFile(
        dir / "plan.adi",
        testutil::Bytes(devicesim::AsInstalled(devicesim::MakeAddin({.name = "PLAN"}))));
    // The stream is local to SetUp, so it is gone before a test body reads diary.adt. The two
    // records differ in flag and length, so a dump that mixed them up would show.
    appmgr::TAddinDataStream s(dir / "diary.adt", appmgr::TAddinDataStream::Create{});
    s.SetName("DIARY");
    const uint8_t r[4] = {1, 2, 3, 4};
    s.WriteRecord(r, true, sizeof r);
    s.WriteRecord(r, false, 2);
  }
};

TEST_F(Scenario, SetsUpTheDeviceAndDumpsIt) {
  testutil::WriteFile(dir / "s.ini",
                      "[system]\nbanks=4\nmachine=R739\nbase=0x90000\n"
                      "[addins]\n2=plan.adi\n[datafiles]\n5=diary.adt\n"
                      "[device]\ncapacity=1000\n[knobs]\nrefuseInstall=1\nnakFrom=3\n");
  DeviceSim sim(line);
  std::string error;
  ASSERT_TRUE(devicesim::LoadScenario(dir / "s.ini", sim, error)) << error;
  EXPECT_EQ(sim.system.bankCount, 4);
  EXPECT_EQ(sim.system.baseAddress, 0x90000u);
  EXPECT_EQ(sim.dataCapacity, 1000u);
  EXPECT_EQ(sim.knobs.refuseInstall, 1);
  EXPECT_EQ(sim.knobs.nakFrom, 3);
  // This must be an assertion: the next lines index the first data file.
  ASSERT_EQ(sim.dataFiles.size(), 1u);
  EXPECT_EQ(sim.dataFiles[0].number, 5);
  EXPECT_EQ(sim.dataFiles[0].records.size(), 2u);
  ASSERT_TRUE(devicesim::DumpState(sim, dir / "dump.ini"));
  IniFile dump(dir / "dump.ini");
  EXPECT_EQ(dump.ReadString("bank 2", "name", ""), "PLAN");
  EXPECT_EQ(dump.ReadString("bank 2", "size", ""), "12288");
  // Bank 0 was given no add-in, so it gets no section, although the device has four banks.
  EXPECT_FALSE(dump.SectionExists("bank 0"));
  // The dump numbers records from 1: record1 is the first one written, with its flag, its length
  // of 4 and its CRC in hex.
  EXPECT_EQ(dump.ReadString("datafile 5", "name", ""), "DIARY");
  // python3's binascii.crc_hqx(bytes([1, 2, 3, 4]), 0xFFFF) is 0x89C3.
  EXPECT_EQ(dump.ReadString("datafile 5", "record1", ""), "flag,4,89C3");
  EXPECT_EQ(dump.ReadString("device", "violations", ""), "0");
}

TEST_F(Scenario, RefusalsNameTheFileAndTheProblem) {
  struct Case {
    const char* text;
    const char* error;
  } cases[] = {
      {"[system]\nbanks=300\n", "[system] banks: not a count of 0 to 255"},
      {"[system]\nmachine=R7390\n", "[system] machine: more than four characters"},
      {"[addins]\n9=plan.adi\n", "[addins] 9: not a bank of the device"},
      {"[addins]\n1=gone.adi\n", "gone.adi: No such file or directory"},
      {"[datafiles]\n1=plan.adi\n", "Illegal DataID"},
      {"[knobs]\nnoSuchKnob=1\n", "[knobs] noSuchKnob: no such knob"},
      {"[knobs]\nnakPacket=x\n", "[knobs] nakPacket: not a number"},
  };
  // A new device for each case keeps settings taken from one refused file out of the next.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    testutil::WriteFile(dir / "bad.ini", c.text);
    DeviceSim sim(line);
    std::string error;
    EXPECT_FALSE(devicesim::LoadScenario(dir / "bad.ini", sim, error));
    // A backward search from position 0 can match at the start alone, so the message has to begin
    // with the scenario's path.
    EXPECT_EQ(error.rfind(dir / "bad.ini", 0), 0u) << error;
    EXPECT_NE(error.find(c.error), std::string::npos) << error;
  }
}

// The program: it prints its slave's path, serves until told to stop, and
// writes the dump on the way out (its start waited for 30 s at most, its
// end 10 s before it is killed).
TEST_F(Scenario, TheProgramDumpsOnExit) {
  testutil::WriteFile(dir / "s.ini", "[addins]\n0=plan.adi\n[datafiles]\n2=diary.adt\n");
  const std::string sim = std::string(KIT_BIN_DIR) + "/devicesim";
  // The program runs in the background with its output in files, which leaves the final echo as
  // the captured text. A non-empty path.txt is the sign that it has started. The loops poll every
  // 0.02 s, 1500 times for the start and 500 for the end. wait returns the program's own status,
  // so one that had to be killed would give 137 instead of 0.
  auto r = testutil::Run(
      "cd " + testutil::Quote(dir.path()) + " && (" + testutil::Quote(sim) +
      " --scenario s.ini --dump dump.ini > path.txt 2> err.txt & pid=$!; deadline=1500; "
      "while [ ! -s path.txt ] && [ $deadline -gt 0 ]; do sleep 0.02; deadline=$((deadline-1)); "
      "done; kill -TERM $pid; deadline=500; while kill -0 $pid 2>/dev/null && [ $deadline -gt 0 ]; "
      "do sleep 0.02; deadline=$((deadline-1)); done; kill -KILL $pid 2>/dev/null; wait $pid; "
      "echo status $?)");
  EXPECT_EQ(r.output, "status 0\n") << testutil::ReadFile(dir / "err.txt");
  EXPECT_EQ(testutil::ReadFile(dir / "path.txt").rfind("/dev/pts/", 0), 0u);
  IniFile dump(dir / "dump.ini");
  EXPECT_EQ(dump.ReadString("bank 0", "name", ""), "PLAN");
  EXPECT_EQ(dump.ReadString("datafile 2", "records", ""), "2");
  // Nothing opened the slave during the run, so no connection is counted.
  EXPECT_EQ(dump.ReadString("device", "connections", ""), "0");
}

}  // namespace
