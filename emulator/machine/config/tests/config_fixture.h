// Shared fixture of the configuration's tests: a scratch project directory,
// scripted boxes, a scripted folder browser and number input, and the real
// flash model, port model and memory manager reset around each test.
#pragma once
#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "fake_plugins.h"
#include "io/io.h"
#include "io/settings.h"
#include "memconfig.h"
#include "memory/flash29.h"
#include "memory/memmgr.h"
#include "testing/scratch_dir.h"

namespace configtest {

class ScriptedChooser : public DirectoryChooser {
 public:
  std::deque<std::optional<std::string>> answers;
  int asked = 0;
  std::optional<std::string> BrowseForDirectory(const std::string&, const std::string&) override {
    ++asked;
    if (answers.empty()) return std::nullopt;
    auto a = answers.front();
    answers.pop_front();
    return a;
  }
};

class ScriptedHex : public HexInput {
 public:
  std::deque<std::optional<uint32_t>> answers;
  int asked = 0;
  // With the script used up the input is cancelled; a caller that asks on
  // and on after that is stopped with a number and a failure.
  std::optional<uint32_t> GetInputHex(const std::string&, const std::string&,
                                      const std::string&) override {
    if (++asked > 20) {
      ADD_FAILURE() << "the size question was asked again and again";
      return 0x10;
    }
    if (answers.empty()) return std::nullopt;
    auto a = answers.front();
    answers.pop_front();
    return a;
  }
};

inline void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}
inline std::vector<uint8_t> ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}
inline std::string ReadText(const std::string& path) {
  const auto b = ReadBytes(path);
  return {b.begin(), b.end()};
}
inline void WriteText(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

class ConfigTest : public ::testing::Test {
 protected:
  machinetest::ScratchDir dir{"memconfig"};
  std::string current;
  ScriptedPrompts prompts;
  ScriptedChooser chooser;
  ScriptedHex hex;

  // The directory question also changes the process's directory.
  std::filesystem::path workingDir = std::filesystem::current_path();

  void SetUp() override {
    ASSERT_FALSE(dir.path().empty());
    FlashInitAll();
    ResetIoState();
    MachineSettings = HardwareSettings{};
    fakeplug::Reset();
    current = dir.path().string() + "/";
    MemConfig.ClearAllChipData();
    MemConfig.prompts = &prompts;
    MemConfig.chooser = &chooser;
    MemConfig.hexInput = &hex;
    MemConfig.currentDir = &current;
    MemConfig.BackgroundFile().clear();
  }
  void TearDown() override {
    MemShutdown();
    MemConfig.ClearAllChipData();
    MemConfig.prompts = nullptr;
    MemConfig.chooser = nullptr;
    MemConfig.hexInput = nullptr;
    MemConfig.currentDir = nullptr;
    FlashInitAll();
    std::filesystem::current_path(workingDir);
  }
  std::string Path(const std::string& name) const { return dir / name; }
  // Writes a project file and loads its chip sections.
  bool Load(const std::string& text) {
    WriteText(Path("p.ini"), text);
    IniFile ini(Path("p.ini"));
    return MemConfig.LoadConfigFile(&ini);
  }
  // The free flash handles: the model has four.
  static int FreeFlashHandles() {
    std::vector<int32_t> opened;
    for (int i = 0; i < kFlashMaxChips; ++i) {
      int32_t h = FlashOpen(FlashPart(0).ShortName, 16, nullptr, nullptr, nullptr);
      if (h < 0) break;
      opened.push_back(h);
    }
    for (int32_t h : opened) FlashClose(h);
    return static_cast<int>(opened.size());
  }
  static std::vector<std::string> Captions(int group) {
    std::vector<std::string> out;
    for (const TChipObject& e : MemConfig.Groups[group]) out.push_back(e.Caption);
    return out;
  }
};

}  // namespace configtest
