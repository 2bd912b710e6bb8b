// Loading and saving the chip sections and the settings sections of a
// project, and the helpers the dialogs share.
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>

#include "config_fixture.h"

using namespace configtest;

namespace {

// Must be the long name of FlashPart(0): the project texts spell this name out, while the size
// checks ask FlashPart(0). The last test holds the two together.
constexpr const char* kNor = "MBM29LV800B";  // a part of the NOR list

// One load in a fresh directory: what is on disk, what the user answers, and what must come of it.
// The answers are used up from the front, so they stand in the order the loader asks. A row with
// result false must leave group0 empty, as the loop then expects all groups to be cleared.
struct LoadCase {
  const char* what;
  const char* project;
  std::vector<std::pair<const char*, size_t>> files;  // created before the load
  std::deque<PromptAnswer> answers;
  std::deque<std::optional<std::string>> directories;  // "" is the scratch directory
  std::deque<std::optional<uint32_t>> sizes;
  bool result;
  std::vector<std::string> group0;  // captions after the load
  std::vector<std::string> boxes;   // texts shown, in order ("$" = the scratch directory)
  int directoryQuestions;
};

// The expected boxes depend on the order of the loader's questions. A missing RAM file is first
// offered as a new file, and the directory is asked for only when that fails; a missing ROM goes
// to the directory at once. In the row of three tries, two directory answers lie between three
// attempts, which gives six boxes but two questions, since the third failure aborts without asking
// again.
TEST_F(ConfigTest, LoadCases) {
  const LoadCase cases[] = {
      {"an empty caption ends the group",
       "[CSGROUP0]\nCHIPNAME0=\nCHIPFILE0=a.bin\nCHIPNAME1=B\nCHIPFILE1=b.bin\nCHIPKIND1=0\n",
       {{"a.bin", 16}, {"b.bin", 16}},
       {},
       {},
       {},
       true,
       {},
       {},
       0},
      {"an empty file name ends the group, memory I/O needs none",
       "[CSGROUP0]\nCHIPNAME0=IO\nCHIPKIND0=5\nCHIPNAME1=R\nCHIPKIND1=0\n",
       {},
       {},
       {},
       {},
       true,
       {"IO"},
       {},
       0},
      {"a missing RAM file answered Yes is made all 0xFF",
       "[CSGROUP0]\nCHIPNAME0=R\nCHIPFILE0=ram.bin\nCHIPKIND0=0\n",
       {},
       {PromptAnswer::kYes},
       {},
       {0x100},
       true,
       {"R"},
       {"Fail Open ram.bin at [ CSGROUP0 ] Section", "Fail Open File : ram.bin",
        "Do you want to make new SRAM File?",
        "$ram.bin RAM File not Found.\rPlease Input Created-File Size."},
       0},
      {"a missing RAM file whose size question is cancelled is not made",
       "[CSGROUP0]\nCHIPNAME0=R\nCHIPFILE0=ram.bin\nCHIPKIND0=0\n",
       {},
       {PromptAnswer::kYes},
       {std::nullopt},
       {},
       false,
       {},
       {"Fail Open ram.bin at [ CSGROUP0 ] Section", "Fail Open File : ram.bin",
        "Do you want to make new SRAM File?",
        "$ram.bin RAM File not Found.\rPlease Input Created-File Size.",
        "Fail Create File : $ram.bin"},
       1},
      {"a missing ROM file goes straight to the directory question; no choice aborts",
       "[CSGROUP0]\nCHIPNAME0=O\nCHIPFILE0=rom.bin\nCHIPKIND0=1\n",
       {},
       {},
       {std::nullopt},
       {},
       false,
       {},
       {"Fail Open rom.bin at [ CSGROUP0 ] Section", "Fail Open File : rom.bin"},
       1},
      {"three failed tries abort",
       "[CSGROUP0]\nCHIPNAME0=O\nCHIPFILE0=rom.bin\nCHIPKIND0=1\n",
       {},
       {},
       {"", ""},
       {},
       false,
       {},
       {"Fail Open rom.bin at [ CSGROUP0 ] Section", "Fail Open File : rom.bin",
        "Fail Open rom.bin at [ CSGROUP0 ] Section", "Fail Open File : rom.bin",
        "Fail Open rom.bin at [ CSGROUP0 ] Section", "Fail Open File : rom.bin"},
       2},
      {"the chosen directory holds the file",
       "[CSGROUP0]\nCHIPNAME0=O\nCHIPFILE0=rom.bin\nCHIPKIND0=1\n",
       {{"sub/rom.bin", 32}},
       {},
       {"sub"},
       {},
       true,
       {"O"},
       {"Fail Open rom.bin at [ CSGROUP0 ] Section", "Fail Open File : rom.bin"},
       1},
      {"an unknown NOR part is skipped, the rest of the group loads",
       "[CSGROUP0]\nCHIPNAME0=F\nCHIPFILE0=f.bin\nCHIPKIND0=2\nCHIPCODE0=NOPE\n"
       "CHIPNAME1=R\nCHIPFILE1=r.bin\nCHIPKIND1=0\n",
       {{"r.bin", 64}},
       {},
       {},
       {},
       true,
       {"R"},
       {"Not support chip : NOPE"},
       0},
      {"a bad CHIPOFFSET aborts",
       "[CSGROUP0]\nCHIPNAME0=R\nCHIPFILE0=r.bin\nCHIPKIND0=0\nCHIPOFFSET0=12g\n",
       {{"r.bin", 64}},
       {},
       {},
       {},
       false,
       {},
       {"Illegal Offset Exist at [ CSGROUP0 ] Section"},
       0},
      {"a bad CHIPOFFSET of memory I/O is not used",
       "[CSGROUP0]\nCHIPNAME0=IO\nCHIPKIND0=5\nCHIPOFFSET0=what\n",
       {},
       {},
       {},
       {},
       true,
       {"IO"},
       {},
       0},
      {"a bad CHIPPROGAREA aborts, after an earlier flash chip was opened",
       "[CSGROUP0]\nCHIPNAME0=F\nCHIPFILE0=f.bin\nCHIPKIND0=2\nCHIPCODE0=MBM29LV800B\n"
       "CHIPBUS0=16\n[CSGROUP1]\nCHIPNAME0=G\nCHIPFILE0=g.bin\nCHIPKIND0=2\n"
       "CHIPCODE0=MBM29LV800B\nCHIPBUS0=16\nCHIPPROGAREA0=-1\n",
       {},
       {},
       {},
       {},
       false,
       {},
       {"Illegal Program Area Size Exist at [ CSGROUP1 ] Section"},
       0},
  };
  int n = 0;
  for (const LoadCase& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case in a project directory of its own.
    const std::string project = Path("case" + std::to_string(n++));
    std::filesystem::create_directories(project);
    // MemConfig holds a pointer to this string since SetUp, so the assignment alone moves the
    // loader to the new project directory.
    current = project + "/";
    // The entries of the case before are closed while its own scripts are still in place, so a box
    // shown by that closing is not counted against this case.
    MemConfig.ClearAllChipData();
    // Assigning a new value keeps the object's address, so the pointers given to MemConfig in
    // SetUp stay valid while the recorded texts and the counters start from nothing.
    prompts = ScriptedPrompts(c.answers);
    chooser = ScriptedChooser{};
    hex = ScriptedHex{};
    // The parent directory is made for each file because a name can hold a subdirectory, as
    // sub/rom.bin does; opening the stream would not create it.
    for (auto [name, size] : c.files) {
      std::filesystem::create_directories(
          std::filesystem::path(project + "/" + name).parent_path());
      WriteBytes(project + "/" + name, std::vector<uint8_t>(size, 0x11));
    }
    // An empty optional stays empty and means the browser was cancelled. A name becomes a full
    // path: "sub" gives the project directory plus /sub, and "" the project directory itself,
    // where the file is still missing.
    for (const auto& d : c.directories)
      chooser.answers.push_back(d ? std::optional<std::string>(project + "/" + *d) : std::nullopt);
    hex.answers = c.sizes;

    WriteText(project + "/p.ini", c.project);
    IniFile ini(project + "/p.ini");
    EXPECT_EQ(MemConfig.LoadConfigFile(&ini), c.result);
    EXPECT_EQ(Captions(0), c.group0);
    std::vector<std::string> boxes;
    for (std::string t : c.boxes) {
      // The search begins at the front again after each replacement, so the loop ends only because
      // the directory's path holds no "$" itself.
      for (size_t at; (at = t.find('$')) != std::string::npos;) t.replace(at, 1, project + "/");
      boxes.push_back(t);
    }
    EXPECT_EQ(prompts.texts(), boxes);
    EXPECT_EQ(chooser.asked, c.directoryQuestions);
    // An aborted load must undo what it had already done. The row with CHIPPROGAREA0=-1 shows this
    // best: the flash chip of CSGROUP0 is open when CSGROUP1 fails, and both its entry and its
    // handle have to be gone.
    if (!c.result) {
      for (int g = 0; g < kGroupCount; ++g) EXPECT_TRUE(MemConfig.Groups[g].empty());
      EXPECT_EQ(FreeFlashHandles(), kFlashMaxChips) << "no flash chip left open";
    }
  }
}

// Covers the fields taken from the keys and those worked out during the load. The flash images do
// not exist beforehand, and the load succeeds without them, unlike a missing RAM or ROM file.
TEST_F(ConfigTest, LoadedEntriesCarryTheirFields) {
  WriteBytes(Path("ram.bin"), std::vector<uint8_t>(0x8000, 0));
  ASSERT_TRUE(
      Load("[CSGROUP3]\nCHIPNAME0=RAM\nCHIPFILE0=ram.bin\nCHIPKIND0=0\nCHIPOFFSET0=1c000\n"
           "[CSGROUP_FLASH]\nCHIPNAME0=Flash\nCHIPFILE0=f.bin\nCHIPKIND0=2\nCHIPCODE0=MBM29LV800B\n"
           "CHIPBUS0=16\nCHIPPROGAREA0=1a000\n"
           "CHIPNAME1=Flash2\nCHIPFILE1=f2.bin\nCHIPKIND1=2\nCHIPCODE1=MBM29LV800B\nCHIPBUS1=8\n"
           "[_INSIDE]\nCHIPNAME0=In\nCHIPFILE0=ram.bin\nCHIPKIND0=0\n"));
  // This reference and the one to the flash entry point into the group vectors, so they may be
  // used only until ClearAllChipData empties the groups.
  const TChipObject& ram = MemConfig.Groups[3].at(0);
  // Offsets are read as hexadecimal without a prefix, in either case: the text 1c000 becomes
  // 0x1C000.
  EXPECT_EQ(ram.LoadOffset, 0x1C000u);
  EXPECT_EQ(ram.Size, 0x8000u);
  EXPECT_EQ(ram.Group, 3);
  const TChipObject& flash = MemConfig.Groups[kGroupFlash].at(0);
  // The size of a flash entry comes from its part, whereas the RAM entry above gets the 0x8000
  // bytes of its file.
  EXPECT_EQ(flash.Size, FlashPartSize(FlashPart(0).ShortName));
  EXPECT_EQ(flash.ProgramAreaSize, 0x1A000u);
  EXPECT_EQ(flash.Bus16, 16);
  EXPECT_GE(flash.Procs.Handle, 0);
  // A later flash entry of the group becomes the group's flash chip.
  EXPECT_EQ(MemConfig.FlashGroupTable[kGroupFlash].Procs,
            &MemConfig.Groups[kGroupFlash].at(1).Procs);
  EXPECT_NE(MemConfig.FlashGroupTable[kGroupFlash].StatusFlag, nullptr);
  // An entry of the inside group carries -1 and not its index in Groups, so Group cannot be used
  // as an index without a check.
  EXPECT_EQ(MemConfig.Groups[kGroupInside].at(0).Group, -1);
  EXPECT_EQ(MemConfig.Changed, 1);
  MemConfig.ClearAllChipData();
  EXPECT_EQ(FreeFlashHandles(), kFlashMaxChips);
  EXPECT_TRUE(std::filesystem::exists(Path("f.bin"))) << "closing wrote the image";
  EXPECT_EQ(MemConfig.Changed, 0);
}

// Another corvium's locks on the images (another session of the user): a
// load that meets one names the file and stops before any chip could write
// its image; what it had locked is let go. A ROM is only read: two may
// share it.
TEST_F(ConfigTest, ImagesAnotherCorviumHoldsAreRefusedAndLeftAlone) {
  const std::string project =
      "[CSGROUP0]\nCHIPNAME0=RAM\nCHIPFILE0=ram.bin\nCHIPKIND0=0\n"
      "[CSGROUP_FLASH]\nCHIPNAME0=Flash\nCHIPFILE0=f.bin\nCHIPKIND0=2\nCHIPCODE0=MBM29LV800B\n"
      "CHIPBUS0=16\n"
      "[_INSIDE]\nCHIPNAME0=Boot\nCHIPFILE0=boot.rom\nCHIPKIND0=1\n";
  // held is the image the other session has locked, exclusive tells whether it holds it as a
  // writer, and loads is whether the project may still open.
  struct Case {
    const char* held;
    bool exclusive;
    bool loads;
  };
  // Even a reader's lock on ram.bin stops the load, because a RAM image is wanted for writing.
  // boot.rom is a ROM and is refused only when a writer holds it.
  const Case cases[] = {
      {"ram.bin", true, false},  {"ram.bin", false, false}, {"f.bin", true, false},
      {"boot.rom", true, false}, {"boot.rom", false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.held) + (c.exclusive ? " held by a writer" : " held by a reader"));
    // The images are written anew for every row because closing a flash chip extends f.bin to the
    // part's size, which would change the start of the next row.
    WriteBytes(Path("ram.bin"), std::vector<uint8_t>(0x4000, 0x11));
    WriteBytes(Path("f.bin"), std::vector<uint8_t>(0x100, 0x22));
    WriteBytes(Path("boot.rom"), std::vector<uint8_t>(0x4000, 0x33));
    prompts = ScriptedPrompts{};
    // A second ImageLocks object in the same process plays the other session, so locks have to
    // conflict between objects and not just between processes. It lives for one round, which lets
    // the next row lock the same name again.
    ImageLocks other;
    ASSERT_EQ(other.Lock(Path(c.held), c.exclusive), ImageLocks::Result::kLocked);
    EXPECT_EQ(Load(project), c.loads);
    if (c.loads) {
      EXPECT_TRUE(prompts.texts().empty());
      EXPECT_EQ(MemConfig.Locks().size(), 3u);
      ImageLocks next;
      // The RAM image stays locked for as long as the project is loaded, and the same request
      // succeeds once ClearAllChipData has let it go.
      EXPECT_EQ(next.Lock(Path("ram.bin"), true), ImageLocks::Result::kHeldElsewhere);
      EXPECT_TRUE(MemConfig.ClearAllChipData());
      EXPECT_EQ(next.Lock(Path("ram.bin"), true), ImageLocks::Result::kLocked);
    } else {
      EXPECT_EQ(prompts.texts(), std::vector<std::string>{kImageInUse + std::string(c.held)});
    }
    // Holds on both paths: a refused load has dropped its locks by itself, and an accepted one
    // dropped them in the clear above.
    EXPECT_EQ(MemConfig.Locks().size(), 0u);
    EXPECT_EQ(FreeFlashHandles(), kFlashMaxChips);
    // A flash chip that had opened is closed again, which writes its image
    // out to the part's size: its bytes stay.
    const std::vector<uint8_t> flash = ReadBytes(Path("f.bin"));
    ASSERT_GE(flash.size(), 0x100u);
    EXPECT_EQ(std::vector<uint8_t>(flash.begin(), flash.begin() + 0x100),
              std::vector<uint8_t>(0x100, 0x22));
    EXPECT_EQ(ReadBytes(Path("ram.bin")), std::vector<uint8_t>(0x4000, 0x11));
  }
}

// Load and save of a project written elsewhere: every line outside the chip
// sections stays as it was, byte for byte; the chip sections are written
// afresh, stale keys gone.
TEST_F(ConfigTest, SaveKeepsUntouchedLinesAndRewritesEveryGroup) {
  WriteBytes(Path("ram.bin"), std::vector<uint8_t>(0x4000, 0));
  // The carriage returns, the blank line, the comments and the trailing backslash are there on
  // purpose: a save that parsed these lines and wrote them out again could change one of them.
  const std::string head =
      "; corvium project\r\n[PROJECT]\r\nName=demo\r\nCurrentDir=C:\\work\\\r\n\r\n";
  const std::string tail = "[Tablet_Disp]\r\ntabLeftSpace=12\r\n; kept\r\nUseTablet=0\r\n";
  // The mixed-case keys must be found as if written in capitals. In CSGROUP2 the empty CHIPNAME0
  // ends the group, so CHIPNAME5 is never loaded and a save that only overwrote known keys would
  // leave it behind.
  const std::string project = head +
                              "[CSGROUP0]\r\nchipname0=Main\r\nCHIPFILE0=ram.bin\r\n"
                              "ChipKind0=0\r\nCHIPOFFSET0=0\r\nCHIPBUS0=16\r\n"
                              "[CSGROUP2]\r\nCHIPNAME0=\r\nCHIPNAME5=Stale\r\nCHIPFILE5=x\r\n" +
                              tail;
  ASSERT_TRUE(Load(project));
  {
    // The block ends this IniFile before the text is read back, so the checks below look at the
    // file on disk.
    IniFile ini(Path("p.ini"));
    ASSERT_TRUE(MemConfig.SaveConfigFile(&ini));
  }
  const std::string saved = ReadText(Path("p.ini"));
  // The head must still open the file, while the tail may have moved, as it followed the chip
  // sections that are rewritten.
  EXPECT_EQ(saved.find(head), 0u) << saved;
  EXPECT_NE(saved.find(tail), std::string::npos) << saved;
  EXPECT_EQ(saved.find("Stale"), std::string::npos);
  EXPECT_EQ(saved.find("CHIPNAME5"), std::string::npos);
  // The entry as the save writes it, bus kept at 16.
  IniFile back(Path("p.ini"));
  EXPECT_EQ(back.ReadString("CSGROUP0", "CHIPNAME0", ""), "Main");
  EXPECT_EQ(back.ReadString("CSGROUP0", "CHIPPROGAREA0", ""), "0");
  EXPECT_EQ(back.ReadString("CSGROUP0", "CHIPBUS0", ""), "16");
  // The default "?" tells a key written with an empty value from a key that is absent; with "" as
  // the default both would pass.
  EXPECT_EQ(back.ReadString("CSGROUP0", "CHIPCODE0", "?"), "");
  // Loading the save gives the same entries.
  IniFile again(Path("p.ini"));
  // The entries of the first load are dropped first, so what the captions show afterwards can only
  // come from the saved file.
  MemConfig.ClearAllChipData();
  ASSERT_TRUE(MemConfig.LoadConfigFile(&again));
  EXPECT_EQ(Captions(0), std::vector<std::string>{"Main"});
  EXPECT_TRUE(Captions(2).empty());
}

// Three loads follow one another on the same global settings: values out of range, then a project
// with most keys absent, then a file written by the save.
TEST_F(ConfigTest, TabletSettingsDefaultsAndClamps) {
  // The zoom 0 must come out as 1, the width 5000 as 320, and the segment FFFF as 1840, the same
  // value a missing key gives. Enable flag and kind 3 end up joined in the one word
  // FlashIntConfig.
  WriteText(Path("p.ini"),
            "[TABLET_DISP]\nProgWinMult=0\nDispWidth=5000\n[GENERAL]\nC_SYSRAM=FFFF\n"
            "[LOGIC]\nFlashIntEnable=1\nFlashIntKind=3\nPORTINITLOGIC1=255\n");
  IniFile ini(Path("p.ini"));
  MemConfig.LoadTabletConfig(ini);
  // A reference to the global, so the checks after the second load see the new values without
  // fetching them again.
  const HardwareSettings& s = MachineSettings;
  EXPECT_EQ(s.DispMult(), 1) << "no zoom of 0 reaches the display";
  EXPECT_EQ(s.DispWidth(), 320);
  EXPECT_EQ(s.TopSpace(), 60);
  EXPECT_EQ(s.WindowWidth(), 128);
  EXPECT_EQ(s.SystemRamSeg, "1840");
  EXPECT_EQ(FlashIntConfig, kFlashIntEnable | 3u);
  // Only the pin at index 1 is named in the file. Index 2 is 4 without a key, so the defaults are
  // not all zero.
  const uint8_t pins[6] = {0, 255, 4, 0, 0, 0};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(PinResetState[i], pins[i]) << i;

  // This file has no LOGIC section, so the pins and FlashIntConfig must fall back to their
  // defaults and keep nothing of the first load. The missing picture also switches UseBack off and
  // clears the file name.
  WriteText(Path("q.ini"), "[TABLET_DISP]\nUseBackPict=1\nBackgroundFile=nothere.bmp\n");
  IniFile q(Path("q.ini"));
  MemConfig.LoadTabletConfig(q);
  EXPECT_EQ(s.SystemRamSeg, "1840") << "missing";
  EXPECT_FALSE(s.UseBack);
  EXPECT_EQ(MemConfig.BackgroundFile(), "");
  EXPECT_EQ(prompts.texts(), std::vector<std::string>{"Background Bitmap File Not Found!!"});
  const uint8_t defaults[6] = {0, 0, 4, 0, 0, 0};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(PinResetState[i], defaults[i]) << i;
  EXPECT_EQ(FlashIntConfig, 0u);

  // What the save writes reads back the same.
  MachineSettings.SetLeftSpace(7);
  MachineSettings.SystemRamSeg = "2000";
  MemConfig.SaveTabletConfig(q);
  // The changes have to be on disk before r is opened below, as r reads the file and knows nothing
  // of q.
  ASSERT_TRUE(q.UpdateFile());
  // Wiped so that the 7 and the 2000 checked below must come from the file and not from the
  // assignments above.
  MachineSettings = HardwareSettings{};
  IniFile r(Path("q.ini"));
  MemConfig.LoadTabletConfig(r);
  EXPECT_EQ(MachineSettings.LeftSpace(), 7);
  EXPECT_EQ(MachineSettings.SystemRamSeg, "2000");
}

TEST_F(ConfigTest, AreaTables) {
  auto entry = [](uint32_t load, uint32_t size, uint32_t prog = 0, uint8_t kind = kCkRAM) {
    TChipObject e;
    e.LoadOffset = load;
    e.Size = size;
    e.ProgramAreaSize = prog;
    e.Kind = kind;
    return e;
  };
  // offset and length are the range asked for in the group's space; the out values are the part
  // the chip covers, with the offset counted from the chip's own start.
  struct AreaCase {
    const char* what;
    TChipObject e;
    uint32_t offset, length;
    bool result;
    uint32_t outOffset, outLength;
  };
  // For the row straddling the start, the chip covers 0x1000 to 0x1FFF and the request 0x0F00 to
  // 0x10FF; they share 0x1000 to 0x10FF, which is chip offset 0 and length 0x100. At the top of
  // the space, load offset plus size is 0x100000000, which does not fit in 32 bits. In the flash
  // row the program area of 0x4000 pushes the image up, so address 0x4000 is chip offset 0.
  const AreaCase cases[] = {
      {"before", entry(0x1000, 0x1000), 0x0000, 0x1000, false, 0, 0},
      {"inside", entry(0x1000, 0x1000), 0x1400, 0x100, true, 0x400, 0x100},
      {"straddling the start", entry(0x1000, 0x1000), 0x0F00, 0x200, true, 0, 0x100},
      {"straddling the end", entry(0x1000, 0x1000), 0x1F00, 0x200, true, 0xF00, 0x100},
      {"containing", entry(0x1000, 0x1000), 0x0000, 0x4000, true, 0, 0x1000},
      {"after", entry(0x1000, 0x1000), 0x2000, 0x100, false, 0, 0},
      {"size 0", entry(0x1000, 0), 0x1000, 0x100, false, 0, 0},
      {"offset 0", entry(0, 0x4000), 0, 0x4000, true, 0, 0x4000},
      {"at the top of the space", entry(0xFFFFF000u, 0x1000), 0xFFFFFF00u, 0x100, true, 0xF00,
       0x100},
      {"a flash program area comes first", entry(0, 0x10000, 0x4000, kCkNorFlash), 0x4000, 0x4000,
       true, 0, 0x4000},
  };
  for (const AreaCase& c : cases) {
    // Copies, because the call overwrites both arguments with its result. When nothing overlaps
    // they must be set to 0, not left as they were.
    uint32_t offset = c.offset, length = c.length;
    EXPECT_EQ(TMemConfig::GetChipAvailableArea(c.e, offset, length), c.result) << c.what;
    EXPECT_EQ(offset, c.outOffset) << c.what;
    EXPECT_EQ(length, c.outLength) << c.what;
  }

  auto& group = MemConfig.Groups[0];
  // The two chips cover 0x0000 to 0x3FFF and 0x8000 to 0xBFFF, leaving a gap of exactly 0x4000
  // bytes between them.
  group = {entry(0x0000, 0x4000), entry(0x8000, 0x4000)};
  // CheckArea is given no group number, so each entry has to carry its own.
  for (auto& e : group) e.Group = 0;
  struct CheckCase {
    const char* what;
    TChipObject e;
    bool fits;
  };
  // An end that only touches the next start is allowed, one byte more is not: 0x4000 + 0x4000 ends
  // at 0x8000 and fits, 0x6000 + 0x2001 reaches 0x8001 and does not. The last row ends at
  // 0x100000000, and an end wrapped to 0 would upset the comparison.
  const CheckCase checks[] = {
      {"in the gap", entry(0x4000, 0x4000), true},
      {"starting inside", entry(0x3000, 0x2000), false},
      {"ending inside", entry(0x6000, 0x2001), false},
      {"holding one whole", entry(0x7000, 0x8000), false},
      {"held whole by one", entry(0x9000, 0x1000), false},
      {"memory I/O beside chips", entry(0, 0, 0, kCkMemIO), false},
      {"at the top, no wrap", entry(0xFFFFF000u, 0x1000), true},
  };
  for (const CheckCase& c : checks) {
    TChipObject e = c.e;
    e.Group = 0;
    EXPECT_EQ(MemConfig.CheckArea(e, nullptr), c.fits) << c.what;
  }
  // The second argument names the entry to leave out of the comparison. Without it an entry being
  // edited would always collide with itself.
  EXPECT_TRUE(MemConfig.CheckArea(group[0], &group[0])) << "an entry against its own group";
}

TEST_F(ConfigTest, MakeNullFileSizesAndExistingFiles) {
  // The skip covers the whole test, including the later checks that do not use python3.
  if (std::system("command -v python3 >/dev/null 2>&1") != 0) GTEST_SKIP() << "no python3";
  // Sizes on both sides of 4096 catch a fill written in blocks that drops or adds a remainder.
  // Size 0 is a valid answer too and makes an empty file, unlike a cancelled question.
  for (uint32_t size : {0u, 1u, 4095u, 4096u, 4097u}) {
    const std::string path = Path("null" + std::to_string(size) + ".bin");
    hex.answers = {size};
    ASSERT_TRUE(MemConfig.MakeNullFile(path, kCkRAM)) << size;
    // The file is read by another process, which compares its length and every byte with 0xFF and
    // reports the outcome through its exit status.
    const std::string cmd =
        "python3 -c \"import sys; d=open(sys.argv[1],'rb').read(); "
        "sys.exit(0 if len(d)==int(sys.argv[2]) and d==b'\\xff'*len(d) else 1)\" '" +
        path + "' " + std::to_string(size);
    EXPECT_EQ(std::system(cmd.c_str()), 0) << size;
  }
  // An existing file is never replaced.
  WriteText(Path("keep.bin"), "precious");
  // A size is supplied so that the refusal comes from the existing file and not from a cancelled
  // question.
  hex.answers = {0x10};
  prompts = ScriptedPrompts{};
  EXPECT_FALSE(MemConfig.MakeNullFile(Path("keep.bin"), kCkROM));
  EXPECT_EQ(ReadText(Path("keep.bin")), "precious");
  ASSERT_EQ(prompts.texts().size(), 2u);
  EXPECT_EQ(prompts.texts()[1], "Fail Create File : " + Path("keep.bin"));
  EXPECT_TRUE(MemConfig.MakeNullFile(Path("none.bin"), kCkNorFlash)) << "flash kinds make none";
  EXPECT_FALSE(std::filesystem::exists(Path("none.bin")));
}

// The calls run in this order because the last one changes the current directory. Only the
// directories exist; x.bin itself is never created, so the name is worked out without the file.
TEST_F(ConfigTest, FixCurrentDirStoresRelativeNamesBelowIt) {
  std::filesystem::create_directories(Path("a/b"));
  // The current directory exists here, so the "/" offered is not taken up. A name outside it, as
  // in the next check, stays absolute.
  EXPECT_EQ(MemConfig.fixCurrentDir("/", Path("a/b/x.bin")), "a/b/x.bin");
  EXPECT_EQ(MemConfig.fixCurrentDir("/", "/etc/hosts"), "/etc/hosts");
  // With the current directory missing, the one offered takes its place, gaining a trailing slash,
  // and the name is then cut against it: a/b/x.bin below a becomes b/x.bin.
  current = Path("gone") + "/";
  EXPECT_EQ(MemConfig.fixCurrentDir(Path("a"), Path("a/b/x.bin")), "b/x.bin");
  EXPECT_EQ(current, Path("a") + "/");
}

// The lookup goes by kind first and long name second, and hands back both an index and the record;
// the record in turn is known by the part's short name.
TEST_F(ConfigTest, GetFunctionFindsThePartsByLongName) {
  const FlashProcTable* record = nullptr;
  for (int i = 0; i < kFlashPartCount; ++i) {
    EXPECT_GE(MemConfig.GetFunction(kCkNorFlash, FlashPart(i).LongName, &record), 0);
    ASSERT_NE(record, nullptr);
    EXPECT_STREQ(record->PartName, FlashPart(i).ShortName);
  }
  // record still points to the last part found in the loop, so the null check shows that a failed
  // lookup clears it and leaves no stale pointer.
  EXPECT_EQ(MemConfig.GetFunction(kCkNorFlash, "NOPE", &record), -1);
  EXPECT_EQ(record, nullptr);
  // The name is a real part, but of the NOR list: a lookup under another kind must not find it
  // there.
  EXPECT_EQ(MemConfig.GetFunction(kCkNandFlash, FlashPart(0).LongName, &record), -1);
  EXPECT_EQ(MemConfig.GetFunction(kCkRAM, FlashPart(0).LongName, &record), -1);
  EXPECT_STREQ(FlashPart(0).LongName, kNor);
}

}  // namespace
