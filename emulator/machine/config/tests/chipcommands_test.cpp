// The chip commands and the chip dialog's checks on the real flash model,
// with image files in a scratch project directory.
#include "chipcommands.h"

#include <cstdlib>
#include <deque>
#include <functional>

#include "config_fixture.h"
#include "memcallbacks.h"
#include "memif.h"

namespace configtest {
namespace {

class ChipCommandTest : public ConfigTest {
 protected:
  const std::string norPart = MemConfig.ProcedureList[0].front().LongName;

  ChipDialogFields Fields(const std::string& caption, uint8_t kind, const std::string& file,
                          const std::string& offset, const std::string& area = "0") const {
    ChipDialogFields f;
    f.Caption = caption;
    f.Kind = kind;
    f.FileName = file;
    f.LoadOffset = offset;
    f.ProgramArea = area;
    f.Bus = 1;
    if (kind >= kCkNorFlash && kind <= kCkEEPROM) f.Part = norPart;
    return f;
  }
  void Image(const std::string& name, size_t size) {
    WriteBytes(Path(name), std::vector<uint8_t>(size, 0xFF));
  }
};

TEST_F(ChipCommandTest, AddRefusesCollisionsEitherWayAndMixedMemoryIo) {
  Image("a.bin", 0x4000);
  Image("small.bin", 0x1000);
  Image("big.bin", 0x10000);
  ASSERT_TRUE(addChip(MemConfig, 0, Fields("A", kCkROM, "a.bin", "8000")));
  struct Case {
    const char* what;
    ChipDialogFields fields;
    bool added;
  };
  const Case cases[] = {
      {"a ROM starting inside another", Fields("B", kCkROM, "small.bin", "B000"), false},
      {"a ROM ending inside another", Fields("B", kCkROM, "small.bin", "7800"), false},
      {"a ROM holding another whole", Fields("B", kCkROM, "big.bin", "0"), false},
      {"a ROM held whole by another", Fields("B", kCkROM, "small.bin", "9000"), false},
      {"memory I/O beside a ROM", Fields("M", kCkMemIO, "", "0"), false},
      {"a ROM just after", Fields("B", kCkROM, "small.bin", "C000"), true},
      {"a flash chip at offset 0 over the ROM", Fields("F", kCkNorFlash, "f.bin", "0"), false},
      {"an unreadable image", Fields("B", kCkRAM, "missing.bin", "20000"), false},
      {"an offset that is not hexadecimal", Fields("B", kCkROM, "small.bin", "1G"), false},
  };
  for (const Case& c : cases) {
    const auto before = Captions(0);
    prompts = ScriptedPrompts{};
    EXPECT_EQ(addChip(MemConfig, 0, c.fields), c.added) << c.what;
    if (c.added) {
      EXPECT_TRUE(prompts.texts().empty()) << c.what;
      MemConfig.Groups[0].pop_back();
    } else {
      EXPECT_EQ(prompts.texts(), std::vector<std::string>{kIllegalPropaties}) << c.what;
      EXPECT_EQ(Captions(0), before) << c.what;
    }
  }
  EXPECT_EQ(FreeFlashHandles(), kFlashMaxChips) << "a refused flash entry opened no chip";

  // Memory I/O shares a group with memory I/O only.
  ASSERT_TRUE(addChip(MemConfig, 5, Fields("M1", kCkMemIO, "", "0")));
  EXPECT_TRUE(addChip(MemConfig, 5, Fields("M2", kCkMemIO, "", "0")));
  EXPECT_FALSE(addChip(MemConfig, 5, Fields("R", kCkROM, "small.bin", "0")));
  EXPECT_EQ(Captions(5), (std::vector<std::string>{"M1", "M2"}));
}

TEST_F(ChipCommandTest, FlashSlotsFollowAddEditAndDelete) {
  const FlashProcTable& part = MemConfig.ProcedureList[0].front().Procs;
  const uint32_t size = part.PartSize(part.PartName);
  const std::string hex = [&] {
    char b[16];
    std::snprintf(b, sizeof b, "%X", size);
    return std::string(b);
  }();
  ASSERT_TRUE(addChip(MemConfig, 12, Fields("F1", kCkNorFlash, "f1.bin", "0")));
  ASSERT_TRUE(addChip(MemConfig, 12, Fields("F2", kCkNorFlash, "f2.bin", hex)));
  auto& group = MemConfig.Groups[12];
  ASSERT_EQ(group.size(), 2u);
  EXPECT_EQ(MemConfig.FlashGroupTable[12].Procs, &group[0].Procs) << "the first takes the slot";
  EXPECT_NE(MemConfig.FlashGroupTable[12].StatusFlag, nullptr);
  EXPECT_EQ(FreeFlashHandles(), kFlashMaxChips - 2);

  // A store programmed into the first chip reaches its file when Del closes it.
  const int32_t h = group[0].Procs.Handle;
  FlashRawWrite(h, 0x10, 0x5A, 0);
  prompts.Answer(PromptAnswer::kOk);
  ASSERT_TRUE(deleteChip(MemConfig, 12, 0));
  EXPECT_EQ(prompts.texts(), std::vector<std::string>{kDeleteChipQuestion});
  EXPECT_EQ(MemConfig.FlashGroupTable[12].Procs, nullptr) << "the deleted entry held the slot";
  EXPECT_EQ(FreeFlashHandles(), kFlashMaxChips - 1);
  if (std::system("command -v python3 >/dev/null 2>&1") == 0) {
    const std::string cmd =
        "python3 -c \"import sys; d=open(sys.argv[1],'rb').read(); "
        "sys.exit(0 if len(d)==" +
        std::to_string(size) + " and d[0x10]==0x5A and d[0x11]==0xFF else 1)\" " + Path("f1.bin");
    EXPECT_EQ(std::system(cmd.c_str()), 0) << "the image written by Del";
  }
  // Cancel keeps the entry.
  prompts.Answer(PromptAnswer::kCancel);
  EXPECT_FALSE(deleteChip(MemConfig, 12, 0));
  ASSERT_EQ(group.size(), 1u);

  // An edit of the remaining flash entry gives it the empty slot.
  ChipDialogFields f;
  ASSERT_TRUE(chipDialogFieldsOf(MemConfig, group[0], f));
  EXPECT_EQ(f.LoadOffset, "00" + hex);
  f.Caption = "F2'";
  ASSERT_TRUE(editChip(MemConfig, 12, 0, f));
  EXPECT_EQ(MemConfig.FlashGroupTable[12].Procs, &group[0].Procs);
  EXPECT_EQ(FreeFlashHandles(), kFlashMaxChips - 1) << "the old chip was closed";

  // An edit that fails after closing the old chip leaves it without one.
  Image("a.bin", 0x4000);
  ASSERT_TRUE(addChip(MemConfig, 12, Fields("A", kCkROM, "a.bin", "0")));
  f.LoadOffset = "0";  // now over the ROM
  prompts = ScriptedPrompts{};
  EXPECT_FALSE(editChip(MemConfig, 12, 0, f));
  EXPECT_EQ(prompts.texts(), std::vector<std::string>{kIllegalPropaties});
  EXPECT_EQ(group[0].Caption, "F2'") << "the former settings stay";
  EXPECT_EQ(group[0].Procs.Handle, -1);
  EXPECT_EQ(MemConfig.FlashGroupTable[12].Procs, nullptr);
  EXPECT_EQ(FreeFlashHandles(), kFlashMaxChips);
}

// A flash image whose directory went away: every command that writes it
// names the file and the reason, and the chip stays open with its data and
// its entry, until the place is mended or the user lets it go unsaved.
TEST_F(ChipCommandTest, AnImageThatCannotBeWrittenIsNeverLostSilently) {
  std::filesystem::create_directory(Path("gone"));
  ASSERT_TRUE(addChip(MemConfig, 12, Fields("F", kCkNorFlash, "gone/f.bin", "0")));
  auto& group = MemConfig.Groups[12];
  const int32_t h = group[0].Procs.Handle;
  FlashRawWrite(h, 0x10, 0x5A, 0);
  std::filesystem::remove_all(Path("gone"));
  const std::string failed =
      "Fail Writing!! " + MemConfig.PathOf("gone/f.bin") + " : No such file or directory";
  auto expectKept = [&](const char* what) {
    ASSERT_EQ(group.size(), 1u) << what;
    EXPECT_EQ(group[0].Procs.Handle, h) << what;
    EXPECT_EQ(MemConfig.FlashGroupTable[12].Procs, &group[0].Procs) << what;
    EXPECT_EQ(FlashRawRead(h, 0x10, 0), 0x5A) << what;
  };

  prompts = ScriptedPrompts{{PromptAnswer::kOk}};
  EXPECT_FALSE(deleteChip(MemConfig, 12, 0));
  EXPECT_EQ(prompts.texts(), (std::vector<std::string>{kDeleteChipQuestion, failed}));
  expectKept("Del");

  ChipDialogFields f = Fields("F'", kCkNorFlash, "gone/f.bin", "0");
  prompts = ScriptedPrompts{};
  EXPECT_FALSE(editChip(MemConfig, 12, 0, f));
  EXPECT_EQ(prompts.texts(), std::vector<std::string>{failed});
  EXPECT_EQ(group[0].Caption, "F");
  expectKept("Proparties");

  // A Reset asks as a close does, in its own words: No stops the reset,
  // Yes resets with the chip open and its data kept.
  prompts = ScriptedPrompts{{PromptAnswer::kNo}};
  EXPECT_FALSE(MemConfig.FlushChipData());
  EXPECT_EQ(prompts.texts(), std::vector<std::string>{failed + "\rReset without saving it?"});
  EXPECT_EQ(prompts.shown().at(0).buttons, PromptButtons::kYesNo);
  expectKept("reset kept");
  prompts = ScriptedPrompts{{PromptAnswer::kYes}};
  EXPECT_TRUE(MemConfig.FlushChipData());
  EXPECT_EQ(prompts.texts(), std::vector<std::string>{failed + "\rReset without saving it?"});
  expectKept("reset gone on");

  // Closing: kept when the user says No to closing it unsaved.
  const std::string question = failed + "\rClose without saving it?";
  prompts = ScriptedPrompts{{PromptAnswer::kNo}};
  EXPECT_FALSE(MemConfig.SaveChipDataBeforeClose());
  expectKept("project close");
  prompts = ScriptedPrompts{{PromptAnswer::kNo}};
  EXPECT_FALSE(MemConfig.ClearAllChipData());
  EXPECT_EQ(prompts.texts(), std::vector<std::string>{question});
  expectKept("clear");

  // Mended, the close writes the image and frees the entry.
  std::filesystem::create_directory(Path("gone"));
  prompts = ScriptedPrompts{};
  EXPECT_TRUE(MemConfig.SaveChipDataBeforeClose());
  EXPECT_TRUE(MemConfig.ClearAllChipData());
  EXPECT_TRUE(prompts.texts().empty());
  EXPECT_TRUE(group.empty());
  EXPECT_EQ(ReadBytes(Path("gone/f.bin")).at(0x10), 0x5A);
  EXPECT_EQ(FreeFlashHandles(), kFlashMaxChips);

  // Or, answered Yes, the chip goes without its image.
  ASSERT_TRUE(addChip(MemConfig, 12, Fields("G", kCkNorFlash, "gone/g.bin", "0")));
  std::filesystem::remove_all(Path("gone"));
  prompts = ScriptedPrompts{{PromptAnswer::kYes}};
  EXPECT_TRUE(MemConfig.SaveChipDataBeforeClose());
  EXPECT_EQ(MemConfig.FlashGroupTable[12].Procs, nullptr);
  EXPECT_TRUE(MemConfig.ClearAllChipData());
  EXPECT_EQ(prompts.shown().size(), 1u);
  EXPECT_EQ(FreeFlashHandles(), kFlashMaxChips);
}

TEST_F(ChipCommandTest, ProjectHooksRunAroundEveryChange) {
  Image("a.bin", 0x4000);
  std::vector<std::string> calls;
  ChipCommandHooks hooks{[&] {
                           calls.push_back("before");
                           return true;
                         },
                         [&] { calls.push_back("after"); }};
  EXPECT_TRUE(addChip(MemConfig, 1, Fields("A", kCkROM, "a.bin", "0"), hooks));
  EXPECT_FALSE(addChip(MemConfig, 1, Fields("B", kCkROM, "a.bin", "0"), hooks));
  prompts.Answer(PromptAnswer::kCancel);
  EXPECT_FALSE(deleteChip(MemConfig, 1, 0, hooks)) << "no change, no hooks";
  EXPECT_EQ(calls, (std::vector<std::string>{"before", "after", "before", "after"}));
}

// A change in the dialog while the project runs, with the RAM image's
// directory gone: the memory manager's pages are written back before it
// stops, and the image that cannot take them is named once with the reason.
// Kept, the change does not happen and the manager runs on with the byte;
// let go, the change goes on, and the chip's later stores reach its file
// again once the directory is back.
TEST_F(ChipCommandTest, ARamImageThatCannotBeWrittenIsAskedAboutBeforeAChange) {
  Image("rom.bin", 0x4000);
  std::filesystem::create_directory(Path("gone"));
  WriteBytes(Path("gone/ram.bin"), std::vector<uint8_t>(0x4000, 0));
  ASSERT_TRUE(Load("[CSGROUP0]\nCHIPNAME0=R\nCHIPFILE0=gone/ram.bin\nCHIPKIND0=0\n"));
  MemInit(1, MakeMemoryCallbacks());
  MemifWriteByte(0x0010, 0x0000, 0x5A);
  std::filesystem::rename(Path("gone"), Path("away"));
  const std::string question = "Fail Writing!! " + MemConfig.PathOf("gone/ram.bin") +
                               " : No such file or directory\rClose without saving it?";
  const ChipCommandHooks hooks = MemoryManagerHooks();

  struct Case {
    const char* what;
    std::deque<PromptAnswer> answers;
    std::function<bool()> change;
  };
  const Case kept[] = {
      {"Add",
       {PromptAnswer::kNo},
       [&] { return addChip(MemConfig, 1, Fields("O", kCkROM, "rom.bin", "0"), hooks); }},
      {"Proparties",
       {PromptAnswer::kNo},
       [&] { return editChip(MemConfig, 0, 0, Fields("R2", kCkRAM, "rom.bin", "0"), hooks); }},
      {"Del",
       {PromptAnswer::kOk, PromptAnswer::kNo},
       [&] { return deleteChip(MemConfig, 0, 0, hooks); }},
  };
  for (const Case& c : kept) {
    prompts = ScriptedPrompts{c.answers};
    EXPECT_FALSE(c.change()) << c.what;
    ASSERT_FALSE(prompts.texts().empty()) << c.what;
    EXPECT_EQ(prompts.texts().back(), question) << c.what;
    EXPECT_EQ(prompts.unusedAnswers(), 0u) << c.what;
    EXPECT_EQ(Captions(0), std::vector<std::string>{"R"}) << c.what;
    EXPECT_EQ(MemConfig.Groups[0][0].FileName, "gone/ram.bin") << c.what;
    EXPECT_TRUE(MemConfig.Groups[1].empty()) << c.what;
    EXPECT_EQ(MemifReadByte(0x0010, 0x0000), 0x5A) << c.what << ": the manager runs on";
  }

  // Let go: the ROM is added; the RAM image is read afresh as the manager
  // starts again (it cannot be, and says so), and no box per page follows.
  prompts = ScriptedPrompts{{PromptAnswer::kYes}};
  EXPECT_TRUE(addChip(MemConfig, 1, Fields("O", kCkROM, "rom.bin", "0"), hooks));
  EXPECT_EQ(Captions(1), std::vector<std::string>{"O"});
  ASSERT_FALSE(prompts.texts().empty());
  EXPECT_EQ(prompts.texts().front(), question);
  for (size_t i = 1; i < prompts.texts().size(); ++i)
    EXPECT_EQ(prompts.texts()[i].rfind("Fail Writing!!", 0), std::string::npos)
        << prompts.texts()[i];
  EXPECT_EQ(ReadBytes(Path("away/ram.bin")), std::vector<uint8_t>(0x4000, 0));

  // The chip's next stores reach its file, at the next change.
  std::filesystem::rename(Path("away"), Path("gone"));
  MemifReset();
  MemifWriteByte(0x0011, 0x0000, 0xA5);
  prompts = ScriptedPrompts{{PromptAnswer::kOk}};
  EXPECT_TRUE(deleteChip(MemConfig, 1, 0, hooks));
  EXPECT_EQ(prompts.texts(), std::vector<std::string>{kDeleteChipQuestion});
  EXPECT_EQ(ReadBytes(Path("gone/ram.bin")).at(0x11), 0xA5);
}

TEST_F(ChipCommandTest, DialogChecksInOrder) {
  Image("rom.bin", 0x100);
  struct Case {
    const char* what;
    ChipDialogFields fields;
    ChipDialogCheck::Result result;
    const char* text;
  };
  auto with = [&](ChipDialogFields f, auto change) {
    change(f);
    return f;
  };
  const ChipDialogFields rom = Fields("R", kCkROM, "rom.bin", "0");
  const ChipDialogFields nor = Fields("N", kCkNorFlash, "new.bin", "0", "1A000");
  const Case cases[] = {
      {"empty caption", with(rom, [](auto& f) { f.Caption.clear(); }), ChipDialogCheck::kError,
       "Illegal Caption."},
      {"flash without a bus", with(nor, [](auto& f) { f.Bus = -1; }), ChipDialogCheck::kError,
       "No Set Data-Bus Size/Setting!"},
      {"flash, empty program area", with(nor, [](auto& f) { f.ProgramArea.clear(); }),
       ChipDialogCheck::kError, "No Set Program Area Size"},
      {"flash, program area 1G", with(nor, [](auto& f) { f.ProgramArea = "1G"; }),
       ChipDialogCheck::kError, "Illegal Parameter at Program Area Size"},
      {"flash, program area 1A000, missing file", nor, ChipDialogCheck::kOk, ""},
      {"bad load offset", with(rom, [](auto& f) { f.LoadOffset = "x1"; }), ChipDialogCheck::kError,
       "Illegal Load Offset."},
      {"memory I/O forces offset 0",
       with(rom, [](auto& f) { f.Kind = kCkMemIO, f.LoadOffset = "zz"; }), ChipDialogCheck::kOk,
       ""},
      {"missing ROM file", with(rom, [](auto& f) { f.FileName = "none.bin"; }),
       ChipDialogCheck::kError, "Illegal File."},
      {"existing ROM file", rom, ChipDialogCheck::kOk, ""},
  };
  for (const Case& c : cases) {
    ChipDialogFields f = c.fields;
    const ChipDialogCheck r = validateChipDialog(f, MemConfig);
    EXPECT_EQ(r.result, c.result) << c.what;
    EXPECT_STREQ(r.text, c.text) << c.what;
  }
  ChipDialogFields io = with(rom, [](auto& f) { f.Kind = kCkMemIO, f.LoadOffset = "12"; });
  validateChipDialog(io, MemConfig);
  EXPECT_EQ(io.LoadOffset, "0");
  EXPECT_EQ(io.ProgramArea, "0");

  // A missing RAM image: the size prompt cancelled ends the question (it is
  // not asked again), says the file was not made and keeps the dialog open;
  // a size entered makes it.
  ChipDialogFields ram = Fields("S", kCkRAM, "sram.bin", "0");
  prompts = ScriptedPrompts{};
  EXPECT_EQ(validateChipDialog(ram, MemConfig).result, ChipDialogCheck::kRefused);
  EXPECT_EQ(hex.asked, 1);
  EXPECT_EQ(prompts.texts().back(), "Fail Create File : " + MemConfig.PathOf("sram.bin"));
  EXPECT_FALSE(std::filesystem::exists(Path("sram.bin")));
  hex.answers = {0x2000};
  EXPECT_EQ(validateChipDialog(ram, MemConfig).result, ChipDialogCheck::kOk);
  EXPECT_EQ(std::filesystem::file_size(Path("sram.bin")), 0x2000u);
}

}  // namespace
}  // namespace configtest
