// The memory manager's callbacks on real image files, the flash and VRAM
// queries, and the LCD plug-in's start and stop with the memory manager.
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>

#include "config_fixture.h"
#include "io/port_table.h"
#include "memcallbacks.h"
#include "memif.h"

using namespace configtest;

namespace {

class CallbacksTest : public ConfigTest {
 protected:
  // Images written by python3, so that our own writer is not the judge.
  bool PythonImage(const std::string& name, const std::string& expr) {
    const std::string cmd = "python3 -c \"open('" + Path(name) + "','wb').write(" + expr + ")\"";
    return std::system(cmd.c_str()) == 0;
  }
  void SetUp() override {
    ConfigTest::SetUp();
    if (std::system("command -v python3 >/dev/null 2>&1") != 0) GTEST_SKIP() << "no python3";
  }
};

TEST_F(CallbacksTest, ReadFillsEveryRamEntryAndLeavesTheGap) {
  ASSERT_TRUE(PythonImage("a.bin", "bytes(range(16))"));
  ASSERT_TRUE(PythonImage("b.bin", "b'\\\\xa5'*8"));
  ASSERT_TRUE(
      Load("[CSGROUP1]\nCHIPNAME0=A\nCHIPFILE0=a.bin\nCHIPKIND0=0\nCHIPOFFSET0=4\n"
           "CHIPNAME1=B\nCHIPFILE1=b.bin\nCHIPKIND1=1\nCHIPOFFSET1=20\n"));
  uint8_t page[0x30];
  int32_t readOnly = 7;
  EXPECT_EQ(GetChipData(page, 1, &readOnly, kChipDataRead, sizeof page, 0), kCkROM);
  EXPECT_EQ(readOnly, 1) << "a ROM entry was read";
  for (unsigned i = 0; i < sizeof page; ++i) {
    uint8_t want = 0xFF;
    if (i >= 4 && i < 20) want = static_cast<uint8_t>(i - 4);
    if (i >= 0x20 && i < 0x28) want = 0xA5;
    EXPECT_EQ(page[i], want) << i;
  }
  // A request in the middle of an entry: the file position follows.
  uint8_t part[4];
  GetChipData(part, 1, nullptr, kChipDataRead, sizeof part, 10);
  EXPECT_EQ(part[0], 6);
  EXPECT_EQ(part[3], 9);
  // The exported form answers 0 for a group without memory I/O.
  EXPECT_EQ(GetChipDataEx(page, 1, 0, sizeof page, &readOnly), 0);
  EXPECT_TRUE(prompts.texts().empty());
}

TEST_F(CallbacksTest, MemoryIoFirstEndsTheWalkWithoutOpeningTheFile) {
  ASSERT_TRUE(PythonImage("r.bin", "b'\\\\x00'*64"));
  ASSERT_TRUE(
      Load("[CSGROUP2]\nCHIPNAME0=IO\nCHIPKIND0=5\n"
           "CHIPNAME1=R\nCHIPFILE1=r.bin\nCHIPKIND1=0\n"));
  std::filesystem::remove(Path("r.bin"));  // opening it now would show a box
  uint8_t page[64];
  EXPECT_EQ(GetChipData(page, 2, nullptr, kChipDataRead, sizeof page, 0), kCkMemIO);
  EXPECT_EQ(page[0], 0xFF);
  fakeplug::UseMem = 1;
  EXPECT_EQ(GetChipDataEx(page, 2, 0, sizeof page, nullptr), 1) << "the plug-in's answer";
  EXPECT_EQ(fakeplug::Calls, std::vector<std::string>{"viewIsUseMem"});
  EXPECT_TRUE(prompts.texts().empty());
}

TEST_F(CallbacksTest, WriteBackGoesIntoRamInPlaceAndNeverIntoRom) {
  ASSERT_TRUE(PythonImage("ram.bin", "bytes(range(256))*4"));  // longer than the page
  ASSERT_TRUE(PythonImage("rom.bin", "b'\\\\x33'*32"));
  ASSERT_TRUE(
      Load("[CSGROUP0]\nCHIPNAME0=R\nCHIPFILE0=ram.bin\nCHIPKIND0=0\n"
           "CHIPNAME1=O\nCHIPFILE1=rom.bin\nCHIPKIND1=1\nCHIPOFFSET1=400\n"));
  struct stat before {};
  ASSERT_EQ(stat(Path("rom.bin").c_str(), &before), 0);
  const std::vector<uint8_t> rom = ReadBytes(Path("rom.bin"));
  std::vector<uint8_t> page(0x420, 0xEE);
  EXPECT_EQ(PutChipDataEx(page.data(), 0, 0x100, 0x320), 0);
  const std::vector<uint8_t> ram = ReadBytes(Path("ram.bin"));
  ASSERT_EQ(ram.size(), 1024u) << "the file is neither shortened nor grown";
  for (unsigned i = 0; i < ram.size(); ++i) EXPECT_EQ(ram[i], (i >= 0x100) ? 0xEE : i % 256) << i;
  struct stat after {};
  ASSERT_EQ(stat(Path("rom.bin").c_str(), &after), 0);
  EXPECT_EQ(ReadBytes(Path("rom.bin")), rom);
  EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
  EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
}

TEST_F(CallbacksTest, AnUnreadableImageShowsOneBoxAndStaysFF) {
  ASSERT_TRUE(PythonImage("r.bin", "b'\\\\x01'*16"));
  ASSERT_TRUE(Load("[CSGROUP0]\nCHIPNAME0=R\nCHIPFILE0=r.bin\nCHIPKIND0=0\n"));
  std::filesystem::remove(Path("r.bin"));
  std::filesystem::create_directory(Path("r.bin"));  // there, but not a readable image
  uint8_t page[16];
  EXPECT_EQ(GetChipData(page, 0, nullptr, kChipDataRead, sizeof page, 0), kCkROM);
  EXPECT_EQ(page[0], 0xFF);
  EXPECT_EQ(prompts.texts(), std::vector<std::string>{"Fail Open File : r.bin"});
}

TEST_F(CallbacksTest, ARamImageThatCannotBeWrittenIsNamedWithTheReason) {
  std::filesystem::create_directory(Path("gone"));
  WriteBytes(Path("gone/ram.bin"), std::vector<uint8_t>(64, 0));
  ASSERT_TRUE(Load("[CSGROUP0]\nCHIPNAME0=R\nCHIPFILE0=gone/ram.bin\nCHIPKIND0=0\n"));
  std::filesystem::remove_all(Path("gone"));
  std::vector<uint8_t> page(64, 0xEE);
  PutChipDataEx(page.data(), 0, 0, 64);
  EXPECT_EQ(prompts.texts(),
            std::vector<std::string>{"Fail Writing!! " + MemConfig.PathOf("gone/ram.bin") +
                                     " : No such file or directory"});
}

// RAM images whose directory went away before the project closes: one on
// chip select 0 (a page of its own), one on chip select 4 behind a bank
// window, switched away so that its data live only in a cache slot. The
// close writes them back while the memory manager still holds the pages;
// kept, nothing is lost, and once the directory is back with its images the
// next close writes both (a page write goes into an existing image only, so
// an empty directory in its place is no mend). Let go, the memory manager's
// stop passes them by in silence.
TEST_F(CallbacksTest, RamImagesThatCannotBeWrittenAtCloseAreKeptOrLetGo) {
  const std::string text =
      "[CSGROUP0]\nCHIPNAME0=L\nCHIPFILE0=gone/low.bin\nCHIPKIND0=0\n"
      "[CSGROUP4]\nCHIPNAME0=B\nCHIPFILE0=gone/bank.bin\nCHIPKIND0=0\nCHIPOFFSET0=100000\n";
  auto start = [&] {
    std::filesystem::remove_all(Path("away"));
    std::filesystem::create_directory(Path("gone"));
    WriteBytes(Path("gone/low.bin"), std::vector<uint8_t>(0x4000, 0));
    WriteBytes(Path("gone/bank.bin"), std::vector<uint8_t>(0x4000, 0));
    ASSERT_TRUE(Load(text));
    MemInit(1, MakeMemoryCallbacks());
    MemifWriteByte(0x0010, 0x0000, 0x5A);
    WriteIOPort(kPortBank1Low, 0x88);  // window 1 (segment 0x2000) on CS4 offset 0x100000
    MemifWriteByte(0x0020, 0x2000, 0xA5);
    WriteIOPort(kPortBank1Low, 0x89);  // away: the page's data go to its cache slot
    std::filesystem::rename(Path("gone"), Path("away"));
  };
  const auto question = [&](const char* name) {
    return "Fail Writing!! " + MemConfig.PathOf(name) +
           " : No such file or directory\rClose without saving it?";
  };
  const std::vector<std::string> both{question("gone/low.bin"), question("gone/bank.bin")};
  auto stop = [&] {  // what the close does once the chips' data are saved
    DestroyViewMemPlugin();
    EXPECT_TRUE(MemConfig.ClearAllChipData());
  };

  start();
  // The second chip kept: the close is refused and the first, let go just
  // before, is kept again with the project.
  prompts = ScriptedPrompts{{PromptAnswer::kYes, PromptAnswer::kNo}};
  EXPECT_FALSE(MemConfig.SaveChipDataBeforeClose());
  EXPECT_EQ(prompts.texts(), both);
  EXPECT_EQ(MemifReadByte(0x0010, 0x0000), 0x5A);
  std::filesystem::create_directory(Path("gone"));
  prompts = ScriptedPrompts{{PromptAnswer::kNo}};
  EXPECT_FALSE(MemConfig.SaveChipDataBeforeClose());
  EXPECT_EQ(prompts.texts(), std::vector<std::string>{both[0]});
  std::filesystem::remove(Path("gone"));
  std::filesystem::rename(Path("away"), Path("gone"));
  prompts = ScriptedPrompts{};
  EXPECT_TRUE(MemConfig.SaveChipDataBeforeClose());
  stop();
  EXPECT_TRUE(prompts.texts().empty());
  const std::vector<uint8_t> low = ReadBytes(Path("gone/low.bin")),
                             bank = ReadBytes(Path("gone/bank.bin"));
  ASSERT_EQ(low.size(), 0x4000u);
  ASSERT_EQ(bank.size(), 0x4000u);
  EXPECT_EQ(low[0x10], 0x5A);
  EXPECT_EQ(bank[0x20], 0xA5);

  std::filesystem::remove_all(Path("gone"));
  start();
  prompts = ScriptedPrompts{{PromptAnswer::kYes, PromptAnswer::kYes}};
  EXPECT_TRUE(MemConfig.SaveChipDataBeforeClose());
  stop();
  EXPECT_EQ(prompts.texts(), both) << "asked once per chip, and nothing more as the manager stops";
  EXPECT_FALSE(std::filesystem::exists(Path("gone")));
  EXPECT_EQ(ReadBytes(Path("away/low.bin")), std::vector<uint8_t>(0x4000, 0));
}

// The images of a Reset's stop let go ("Reset without saving it?", Yes)
// while their directory is away: the memory manager's start cannot read
// them. Each chip is named once, not once per page; the other image of
// the group shares a page with the first and still gets its bytes; and
// nothing is written from the 0xFF pages, neither when the directory is
// back nor at the close. The Reset after that reads the images again, and
// from then on the chips' pages reach their files.
TEST_F(CallbacksTest, ImagesThatCannotBeReadAfterAResetAreNeverWrittenFromFF) {
  std::vector<uint8_t> low(0x12000), bank(0x4000), high(0x2000);
  for (size_t i = 0; i < low.size(); ++i) low[i] = static_cast<uint8_t>(i * 7 + i / 0x4000);
  for (size_t i = 0; i < bank.size(); ++i) bank[i] = static_cast<uint8_t>(i * 3 + 1);
  for (size_t i = 0; i < high.size(); ++i) high[i] = static_cast<uint8_t>(i ^ 0x5C);
  std::filesystem::create_directory(Path("gone"));
  WriteBytes(Path("gone/low.bin"), low);
  WriteBytes(Path("gone/bank.bin"), bank);
  WriteBytes(Path("high.bin"), high);
  // low.bin takes pages 0 to 4 of chip select 0, the last one half: the
  // other half is high.bin's.
  ASSERT_TRUE(
      Load("[CSGROUP0]\nCHIPNAME0=L\nCHIPFILE0=gone/low.bin\nCHIPKIND0=0\n"
           "CHIPNAME1=H\nCHIPFILE1=high.bin\nCHIPKIND1=0\nCHIPOFFSET1=12000\n"
           "[CSGROUP4]\nCHIPNAME0=B\nCHIPFILE0=gone/bank.bin\nCHIPKIND0=0\nCHIPOFFSET0=100000\n"));
  MemInit(1, MakeMemoryCallbacks());
  const auto bankIn = [] { WriteIOPort(kPortBank1Low, 0x88); };  // segment 0x2000 on CS4 0x100000
  const auto bankAway = [] { WriteIOPort(kPortBank1Low, 0x89); };
  MemifWriteByte(0x0010, 0x0000, 0x5A);  // unsaved data of low.bin
  bankIn();
  MemifWriteByte(0x0020, 0x2000, 0xA5);  // and of bank.bin, in a cache slot once away
  bankAway();
  std::filesystem::rename(Path("gone"), Path("away"));

  const auto question = [&](const char* name) {
    return "Fail Writing!! " + MemConfig.PathOf(name) +
           " : No such file or directory\rReset without saving it?";
  };
  prompts = ScriptedPrompts{{PromptAnswer::kYes, PromptAnswer::kYes}};
  ASSERT_TRUE(MemConfig.StopMemoryManager(true));
  MemifReset();
  bankIn();
  EXPECT_EQ(MemifReadByte(0x0020, 0x2000), 0xFF);
  bankAway();
  EXPECT_EQ(prompts.texts(),
            (std::vector<std::string>{question("gone/low.bin"), question("gone/bank.bin"),
                                      "Fail Open File : gone/low.bin",
                                      "Fail Open File : gone/bank.bin"}));
  EXPECT_EQ(MemifReadByte(0x0010, 0x0000), 0xFF);
  EXPECT_EQ(MemifReadByte(0x0004, 0x1200), high[4]) << "the image beside the unread one";
  // The program stores into the 0xFF pages, and into high.bin's half page.
  MemifWriteByte(0x0030, 0x0000, 0x77);
  MemifWriteByte(0x0002, 0x1000, 0x78);
  MemifWriteByte(0x0005, 0x1200, 0x79);
  bankIn();
  MemifWriteByte(0x0040, 0x2000, 0x7A);
  bankAway();

  // The directory back: the next Reset's stop writes what was read.
  std::filesystem::rename(Path("away"), Path("gone"));
  prompts = ScriptedPrompts{};
  ASSERT_TRUE(MemConfig.StopMemoryManager(true));
  EXPECT_EQ(ReadBytes(Path("gone/low.bin")), low);
  EXPECT_EQ(ReadBytes(Path("gone/bank.bin")), bank);
  high[5] = 0x79;
  EXPECT_EQ(ReadBytes(Path("high.bin")), high);

  // Its start reads the images again: their bytes, and stores reach them.
  MemifReset();
  EXPECT_EQ(MemifReadByte(0x0010, 0x0000), low[0x10]);
  MemifWriteByte(0x0030, 0x0000, 0x66);
  bankIn();
  EXPECT_EQ(MemifReadByte(0x0040, 0x2000), bank[0x40]);
  MemifWriteByte(0x0040, 0x2000, 0x67);
  bankAway();
  ASSERT_TRUE(MemConfig.SaveChipDataBeforeClose());
  DestroyViewMemPlugin();
  EXPECT_TRUE(MemConfig.ClearAllChipData());
  EXPECT_TRUE(prompts.texts().empty());
  low[0x30] = 0x66;
  bank[0x40] = 0x67;
  EXPECT_EQ(ReadBytes(Path("gone/low.bin")), low);
  EXPECT_EQ(ReadBytes(Path("gone/bank.bin")), bank);
}

TEST_F(CallbacksTest, ProcedureAndFlashQueries) {
  ASSERT_TRUE(
      Load("[CSGROUP_FLASH]\nCHIPNAME0=F\nCHIPFILE0=f.bin\nCHIPKIND0=2\n"
           "CHIPCODE0=MBM29LV800B\nCHIPBUS0=16\nCHIPPROGAREA0=1a000\nCHIPOFFSET0=0\n"));
  FlashAccessProcFn cpu = nullptr, dbg = nullptr;
  int32_t handle = -5;
  uint32_t offset = 0x1C000, area = 0;
  EXPECT_TRUE(GetChipProcInfo(kGroupFlash, &cpu, &dbg, &handle, &offset, &area));
  EXPECT_EQ(cpu, &FlashCpuAccess);
  EXPECT_EQ(dbg, &FlashDebugAccess);
  EXPECT_EQ(area, 0x1A000u);
  EXPECT_EQ(offset, 0u);
  offset = 0x10000;  // inside the program area: no procedure
  EXPECT_FALSE(GetChipProcInfo(kGroupFlash, &cpu, &dbg, &handle, &offset, &area));
  EXPECT_EQ(cpu, nullptr);
  EXPECT_EQ(handle, 0);
  EXPECT_TRUE(GetChipProcInfo(3, &cpu, &dbg, &handle, &offset, &area)) << "below 12: true";

  uint8_t* status = nullptr;
  FlashAccessProcFn access = nullptr;
  EXPECT_TRUE(GetFlashInfo(kGroupFlash, &access, &handle, &status));
  EXPECT_EQ(access, &FlashCpuAccess);
  EXPECT_GE(handle, 0);
  EXPECT_NE(status, nullptr);
  EXPECT_FALSE(GetFlashInfo(0, &access, &handle, &status));
  EXPECT_EQ(handle, -1);
  EXPECT_EQ(status, nullptr);
}

TEST_F(CallbacksTest, VramAreaMatchesTheChipSelectWithHalfOpenRanges) {
  MemInit(1, MakeMemoryCallbacks());
  uint32_t start = 0, count = 0;
  EXPECT_FALSE(GetVramUseArea(kChipSelectInside, 0, &count, &start, 0x4000)) << "no area yet";
  // VRAM at physical 0xF4000 (INSIDE offset 0x4000).
  fakeplug::VramStart = 0xF4000;
  fakeplug::VramCount = 0x100;
  EXPECT_TRUE(GetVramUseArea(kChipSelectInside, 0x4000, &count, &start, 0x4000));
  EXPECT_EQ(start, 0xF4000u);
  EXPECT_EQ(count, 0x100u);
  EXPECT_FALSE(GetVramUseArea(kChipSelectInside, 0x0000, &count, &start, 0x4000))
      << "the page that ends where the VRAM begins holds none of it";
  EXPECT_FALSE(GetVramUseArea(0, 0x4000, &count, &start, 0x4000)) << "another chip select";

  // VRAM in the flash window: matched against the window's own chip select.
  WriteIOPort(kPortFlashWindowLow, 0x01);   // window on
  WriteIOPort(kPortFlashWindowHigh, 0x60);  // over CS9 (CS4 + 5 at physical 0x5000000)
  int32_t vc = 0;
  uint32_t voffset = 0;
  PhysicalToChipSelect(0x5000000, &vc, &voffset);
  ASSERT_EQ(vc, kChipSelectFlash);
  fakeplug::VramStart = 0x5000000;
  EXPECT_TRUE(GetVramUseArea(9, voffset, &count, &start, 0x4000));
  EXPECT_FALSE(GetVramUseArea(5, voffset, &count, &start, 0x4000));
  WriteIOPort(kPortFlashWindowHigh, 0x70);  // CS10
  PhysicalToChipSelect(0x6000000, &vc, &voffset);
  fakeplug::VramStart = 0x6000000;
  EXPECT_TRUE(GetVramUseArea(10, voffset, &count, &start, 0x4000));
}

TEST_F(CallbacksTest, PortAndVramExportsReachThePlugin) {
  EXPECT_EQ(SetMemPort(3, 0x10, 0x12345, 1), 1);
  EXPECT_EQ(GetMemPort(3, 0x10, 1), 0x1234u);
  EXPECT_EQ(LocalWriteVramEx(5, 0x77), 1);
  EXPECT_EQ(fakeplug::Calls,
            (std::vector<std::string>{"viewSetMemPortEx", "viewReadMemPortEx", "viewWriteVram"}));
  const MemoryCallbacks c = MakeMemoryCallbacks();
  EXPECT_EQ(c.ioPortImage, IOPortImage);
  EXPECT_EQ(c.reserved, nullptr);
  EXPECT_NE(c.getFlashInfoEx, nullptr);
}

TEST_F(CallbacksTest, StartSequenceOnSuccessAndFailure) {
  MachineSettings.UseBack = true;
  MemConfig.BackgroundFile() = "back.bmp";
  InitViewMemPlugin("disp.cfg", {"demo", 0});
  EXPECT_EQ(fakeplug::Calls, (std::vector<std::string>{"viewInitPlugin", "viewSetDisplaySize",
                                                       "viewSetHardKey", "viewDispON"}));
  EXPECT_EQ(fakeplug::InitWidth, MachineSettings.WindowWidth()) << "the tablet's window";
  EXPECT_NE(MemPhysicalAddress(0x1000, 0), 0u) << "the memory manager runs";
  DestroyViewMemPlugin();
  EXPECT_EQ(fakeplug::Calls.back(), "viewClosePlugin");

  fakeplug::Reset();
  fakeplug::InitResult = 0;
  MachineSettings.UseTablet = false;
  InitViewMemPlugin("disp.cfg", {"demo", 0});
  EXPECT_EQ(fakeplug::Calls, std::vector<std::string>{"viewInitPlugin"});
  EXPECT_EQ(fakeplug::InitWidth, MachineSettings.DispWidth());
  EXPECT_EQ(prompts.texts(), std::vector<std::string>{"Display Initialization Failed.\rPlease "
                                                      "Check Display Configration File!"});
  EXPECT_NE(MemPhysicalAddress(0x1000, 0), 0u) << "still a memory manager without a display";
}

// A procedure range that starts inside a 128 KB block: the page asked first
// (offset 0, program area) must not hide the procedure page at 0x1C000.
TEST_F(CallbacksTest, ProcedureRangeStartingMidBlockIsFound) {
  ASSERT_TRUE(PythonImage("f.bin", "b'\\\\x00'*0x1C000 + b'\\\\x5a'*0x4000"));
  ASSERT_TRUE(
      Load("[CSGROUP0]\nCHIPNAME0=F\nCHIPFILE0=f.bin\nCHIPKIND0=2\n"
           "CHIPCODE0=MBM29LV800B\nCHIPBUS0=16\nCHIPPROGAREA0=1a000\n"));
  MemInit(1, MakeMemoryCallbacks());
  uint8_t v = 0;
  MemReadByte(0x0000, 0x0000, &v, kAccessCpu);
  EXPECT_EQ(v, 0xFF) << "program area: an image page without RAM behind it";
  MemReadByte(0x1C00, 0x0000, &v, kAccessCpu);
  EXPECT_EQ(v, 0x5A) << "the flash chip's own byte, through its procedure";
}

// The chips open with the port model's completion flag: programming a loaded
// flash chip raises the flash-complete pulse on the next tick.
TEST_F(CallbacksTest, ProgrammingFlashRaisesTheCompletePulse) {
  ASSERT_TRUE(
      Load("[CSGROUP0]\nCHIPNAME0=F\nCHIPFILE0=f.bin\nCHIPKIND0=2\n"
           "CHIPCODE0=MBM29LV800B\nCHIPBUS0=8\n"));
  const FlashProcTable& f = MemConfig.Groups[0].at(0).Procs;
  const uint32_t cycles[][2] = {{0xAAA, 0xAA}, {0x554, 0x55}, {0xAAA, 0xA0}, {0x10, 0x12}};
  for (const auto& c : cycles) f.CpuAccess(f.Handle, c[0], static_cast<int32_t>(c[1]), 0);
  EXPECT_EQ(FlashWriteDone, 1);
  PortsChanged();
  FlashIntConfig = kFlashIntEnable;  // INT0, resting high
  InputLineState = 0x77;
  TickPeripherals();
  EXPECT_EQ(InputLineState & kIlInt0, 0) << "INT0 driven to its active level";
}

// The memory manager maps the space page by page; a page not mapped yet is
// unmapped. A plug-in that reads such a page from inside a callback of the
// mapping (here the memory I/O question for page 0 reading the internal
// area at 0xFF000, which is mapped last) meets the fatal stop: the message
// through the configuration's prompts, exit status 1, and before it every
// open flash chip reaches its file.
TEST_F(CallbacksTest, AnUnmappedPageReachedFromACallbackIsFatal) {
  ASSERT_TRUE(
      Load("[CSGROUP0]\nCHIPNAME0=IO\nCHIPKIND0=5\n"
           "[CSGROUP_FLASH]\nCHIPNAME0=F\nCHIPFILE0=f.bin\nCHIPKIND0=2\n"
           "CHIPCODE0=MBM29LV800B\nCHIPBUS0=8\n"));
  const FlashProcTable& f = MemConfig.Groups[kGroupFlash].at(0).Procs;
  ASSERT_GE(f.Handle, 0);
  auto run = [&] {
    NonInteractivePrompts boxes;  // the text on standard error
    SetMemoryFatalPrompts(&boxes);
    FlashRawWrite(f.Handle, 0x10, 0x5A, 0);
    fakeplug::OnUseMem = [] { MemifReadByte(0xF000, 0xF000); };
    MemInit(1, MakeMemoryCallbacks());
  };
  EXPECT_EXIT(run(), ::testing::ExitedWithCode(1), "CORVIUM Memory Manager Error!");
  const std::vector<uint8_t> image = ReadBytes(Path("f.bin"));
  ASSERT_GT(image.size(), 0x10u);
  EXPECT_EQ(image[0x10], 0x5A) << "the flash chip was flushed before the message";
  SetMemoryFatalPrompts(nullptr);
}

}  // namespace
