// Any bytes as a project file: the chip sections and the settings sections
// are loaded, saved and loaded again. Names in the text are kept inside a
// scratch directory (separators become '_'), since the flash model creates
// and writes the image files it is given. A load either succeeds with its
// entries or leaves none; a saved configuration loads back to the same
// entries.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "config/memconfig.h"
#include "io/io.h"
#include "io/settings.h"
#include "memory/flash29.h"
#include "scratch_dir.h"

namespace {

const std::string& Dir() {
  static const std::string dir = ScratchDir("config_fuzz") + "/";
  return dir;
}

void Check(bool ok) {
  if (!ok) abort();
}

size_t Entries() {
  size_t n = 0;
  for (const auto& g : MemConfig.Groups) n += g.size();
  return n;
}

// Every box takes its default button.
class DefaultPrompts : public Prompts {
 public:
  PromptAnswer Show(PromptKind, const std::string&, const std::string&,
                    PromptButtons buttons) override {
    return buttons == PromptButtons::kYesNo ? PromptAnswer::kNo : ButtonsOf(buttons).front();
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static DefaultPrompts prompts;
  static std::string current;
  current = Dir();
  MemConfig.prompts = &prompts;
  MemConfig.currentDir = &current;
  std::string text(reinterpret_cast<const char*>(data), size);
  for (char& c : text)
    if (c == '/' || c == '\\') c = '_';
  const std::string path = Dir() + "p.ini";
  std::ofstream(path, std::ios::binary) << text;

  IniFile ini(path);
  const bool loaded = MemConfig.LoadConfigFile(&ini);
  if (!loaded) Check(Entries() == 0);
  MemConfig.LoadTabletConfig(ini);
  Check(MachineSettings.DispMult() >= 1 && MachineSettings.DispMult() <= 4);
  if (loaded) {
    const size_t n = Entries();
    // Beside the image files, where no name of the text can reach.
    std::error_code made;
    std::filesystem::create_directory(Dir() + "out", made);
    IniFile out(Dir() + "out/saved.ini");
    Check(MemConfig.SaveConfigFile(&out));
    MemConfig.ClearAllChipData();
    IniFile back(Dir() + "out/saved.ini");
    if (MemConfig.LoadConfigFile(&back)) Check(Entries() == n);
  }
  MemConfig.ClearAllChipData();
  FlashInitAll();
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(Dir(), ec))
    std::filesystem::remove_all(e.path(), ec);
  return 0;
}
