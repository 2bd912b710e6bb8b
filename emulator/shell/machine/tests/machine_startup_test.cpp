// A project file's hardware configuration builds the machine that runs: the
// processor starts in the ROM image of the internal area, stores into the
// RAM image of CS0, and closing the project writes the store to its file.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "config/memconfig.h"
#include "core/shared_state.h"
#include "io/io.h"
#include "machine/machine_startup.h"
#include "machine/real_machine.h"
#include "memif.h"
#include "memory/flash29.h"
#include "memory/memmgr.h"
#include "platform/base/prompts.h"
#include "testing/scratch_dir.h"

namespace {

std::vector<uint8_t> Bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}
void Write(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// A project started as the shell starts one, in a scratch directory: its
// file demo.ini holds the chip sections given and the internal area's boot
// ROM boot.rom; the display's configuration is missing (the display fails,
// the machine runs). The project file lives as long as the machine, as the
// start keeps a pointer to it while it loads. The images the sections name
// are written below `dir` before Start.
struct Project {
  machinetest::ScratchDir dir;
  ScriptedPrompts prompts;
  std::optional<IniFile> file;
  RealMachine m;
  bool running = false;

  explicit Project(const char* name) : dir(name) {}
  ~Project() {
    Stop();
    InstallMachineConfig(nullptr, nullptr, nullptr);
  }
  bool Start(const std::string& sections,
             const std::vector<uint8_t>& rom = std::vector<uint8_t>(0x10000, 0x90)) {
    Write(dir / "boot.rom", rom);
    std::ofstream(dir / "demo.ini")
        << sections << "[_INSIDE]\nCHIPNAME0=Boot\nCHIPFILE0=boot.rom\nCHIPKIND0=1\n";
    ResetProjectSettings(ProjectSettings);
    ProjectSettings.CurrentDir = dir.path().string() + "/";
    ProjectSettings.DispConfig = dir / "missing.cfg";
    InstallMachineConfig(&prompts, nullptr, nullptr);
    ResetIoState();
    file.emplace(dir / "demo.ini");
    running = StartProjectMachine(*file, 0);
    m.resetSteps.stopMemory = StopMemoryForReset;
    return running;
  }
  void Stop() {
    if (running) StopProjectMachine();
    running = false;
  }
};

TEST(MachineStartup, ProjectChipsBuildTheRunningMachine) {
  Project p("startup");
  ASSERT_FALSE(p.dir.path().empty());
  // FFFF:0000 is offset 0xFFF0 of the internal area:
  //   mov ax, 0x1234 / mov [0x0010], ax / hlt   (DS = 0: physical 0x10, CS0)
  std::vector<uint8_t> rom(0x10000, 0x90);
  const uint8_t code[] = {0xB8, 0x34, 0x12, 0xA3, 0x10, 0x00, 0xF4};
  std::copy(std::begin(code), std::end(code), rom.begin() + 0xFFF0);
  Write(p.dir / "main.ram", std::vector<uint8_t>(0x8000, 0x00));
  ASSERT_TRUE(
      p.Start("[PROJECT]\nProjectName=demo\n"
              "[CSGROUP0]\nCHIPNAME0=Main RAM\nCHIPFILE0=main.ram\n"
              "CHIPKIND0=0\nCHIPOFFSET0=0\n",
              rom));
  EXPECT_EQ(MemConfig.Groups[0].size(), 1u);

  RealMachine& m = p.m;
  m.ResetMachine();
  ASSERT_EQ(m.CS(), 0xFFFF);
  for (int i = 0; i < 3 && !m.Halt(); ++i) {
    m.Execute(m.CodePointer(m.CS(), m.IP()));
    m.Tick();
  }
  EXPECT_TRUE(m.Halt());
  p.Stop();
  const std::vector<uint8_t> ram = Bytes(p.dir / "main.ram");
  ASSERT_EQ(ram.size(), 0x8000u);
  EXPECT_EQ(ram[0x10], 0x34);
  EXPECT_EQ(ram[0x11], 0x12);
  EXPECT_EQ(Bytes(p.dir / "boot.rom"), rom) << "the ROM image is never written";
  EXPECT_TRUE(MemConfig.Groups[0].empty());
}

// Reset with the RAM image's directory gone: the pages are written back
// while the machine still holds them, and the image that cannot take them
// is named once with the reason. Kept, nothing is reset: the processor and
// the memory go on as they were, and once the directory is back the next
// Reset writes the stores. Let go, the reset goes on without a box per page.
TEST(MachineStartup, ResetAsksAboutARamImageThatCannotBeWritten) {
  Project p("reset");
  ASSERT_FALSE(p.dir.path().empty());
  const machinetest::ScratchDir& dir = p.dir;
  ScriptedPrompts& prompts = p.prompts;
  RealMachine& m = p.m;
  std::filesystem::create_directory(dir / "images");
  Write(dir / "images/main.ram", std::vector<uint8_t>(0x8000, 0x00));
  ASSERT_TRUE(
      p.Start("[CSGROUP0]\nCHIPNAME0=Main RAM\nCHIPFILE0=images/main.ram\n"
              "CHIPKIND0=0\nCHIPOFFSET0=0\n"));
  ASSERT_TRUE(m.ResetMachine());
  const std::string question = "Fail Writing!! " + dir / "images/main.ram" +
                               " : No such file or directory\rReset without saving it?";

  MemifWriteByte(0x0010, 0x0000, 0x5A);
  CpuRegisters[kRIP] = 0x1234;
  std::filesystem::rename(dir / "images", dir / "moved");
  prompts = ScriptedPrompts{{PromptAnswer::kNo}};
  EXPECT_FALSE(m.ResetMachine());
  EXPECT_EQ(prompts.texts(), std::vector<std::string>{question});
  EXPECT_EQ(m.IP(), 0x1234) << "the processor was reset";
  EXPECT_EQ(MemifReadByte(0x0010, 0x0000), 0x5A) << "the memory was reset";
  std::filesystem::rename(dir / "moved", dir / "images");
  prompts = ScriptedPrompts{};
  EXPECT_TRUE(m.ResetMachine());
  EXPECT_TRUE(prompts.texts().empty());
  EXPECT_EQ(m.CS(), 0xFFFF);
  EXPECT_EQ(Bytes(dir / "images/main.ram").at(0x10), 0x5A);

  MemifWriteByte(0x0011, 0x0000, 0xA5);
  std::filesystem::rename(dir / "images", dir / "moved");
  prompts = ScriptedPrompts{{PromptAnswer::kYes}};
  EXPECT_TRUE(m.ResetMachine());
  ASSERT_FALSE(prompts.texts().empty());
  EXPECT_EQ(prompts.texts().front(), question);
  for (size_t i = 1; i < prompts.texts().size(); ++i)
    EXPECT_EQ(prompts.texts()[i].rfind("Fail Writing!!", 0), std::string::npos)
        << prompts.texts()[i];
  EXPECT_EQ(m.CS(), 0xFFFF);
  EXPECT_EQ(Bytes(dir / "moved/main.ram").at(0x11), 0x00) << "let go without its image";
}

// Every kind of chip whose image a Reset writes asks the same question when
// the image cannot be written, in the words of a reset, with Yes and No:
// No leaves the machine as it was, Yes resets it.
TEST(MachineStartup, ResetAsksTheSameQuestionForEveryWrittenImage) {
  struct Case {
    const char* what;
    std::string section;
    size_t size;
  };
  const Case cases[] = {
      {"RAM",
       "[CSGROUP0]\nCHIPNAME0=Main RAM\nCHIPFILE0=images/chip.bin\nCHIPKIND0=0\n"
       "CHIPOFFSET0=0\n",
       0x8000},
      {"flash",
       "[CSGROUP_FLASH]\nCHIPNAME0=F\nCHIPFILE0=images/chip.bin\nCHIPKIND0=2\n"
       "CHIPCODE0=MBM29LV800B\nCHIPBUS0=16\nCHIPPROGAREA0=0\nCHIPOFFSET0=0\n",
       0x100000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Project p("reset-kinds");
    ASSERT_FALSE(p.dir.path().empty());
    const machinetest::ScratchDir& dir = p.dir;
    ScriptedPrompts& prompts = p.prompts;
    RealMachine& m = p.m;
    std::filesystem::create_directory(dir / "images");
    Write(dir / "images/chip.bin", std::vector<uint8_t>(c.size, 0xFF));
    ASSERT_TRUE(p.Start(c.section));
    ASSERT_TRUE(m.ResetMachine());
    MemifWriteByte(0x0010, 0x0000, 0x5A);  // a page of the RAM to write back
    std::filesystem::rename(dir / "images", dir / "moved");
    const std::string question = "Fail Writing!! " + dir / "images/chip.bin" +
                                 " : No such file or directory\rReset without saving it?";
    CpuRegisters[kRIP] = 0x1234;
    prompts = ScriptedPrompts{{PromptAnswer::kNo}};
    EXPECT_FALSE(m.ResetMachine());
    ASSERT_EQ(prompts.shown().size(), 1u);
    EXPECT_EQ(prompts.shown()[0].text, question);
    EXPECT_EQ(prompts.shown()[0].buttons, PromptButtons::kYesNo);
    EXPECT_EQ(m.IP(), 0x1234) << "the processor was reset";
    prompts = ScriptedPrompts{{PromptAnswer::kYes}};
    EXPECT_TRUE(m.ResetMachine());
    ASSERT_FALSE(prompts.shown().empty());
    EXPECT_EQ(prompts.shown()[0].text, question);
    EXPECT_EQ(m.CS(), 0xFFFF);
    std::filesystem::rename(dir / "moved", dir / "images");
  }
}

}  // namespace
