#include "machine/machine_startup.h"

#include "config/memcallbacks.h"
#include "config/memconfig.h"
#include "core/inputhex_core.h"
#include "core/shared_state.h"
#include "io/io.h"

namespace {

class AskerHexInput : public HexInput {
 public:
  explicit AskerHexInput(AddressAsker& asker) : asker_(asker) {}
  std::optional<uint32_t> GetInputHex(const std::string& caption, const std::string& label,
                                      const std::string& errorText) override {
    uint32_t value = 0;
    if (!asker_.GetInputHex({caption, label, ""}, value, false, errorText)) return std::nullopt;
    return value;
  }

 private:
  AddressAsker& asker_;
};

}  // namespace

std::unique_ptr<HexInput> MakeAskerHexInput(AddressAsker& asker) {
  return std::make_unique<AskerHexInput>(asker);
}

void InstallMachineConfig(Prompts* prompts, DirectoryChooser* chooser, HexInput* hexInput) {
  MemConfig.prompts = prompts;
  MemConfig.chooser = chooser;
  MemConfig.hexInput = hexInput;
  MemConfig.currentDir = &ProjectSettings.CurrentDir;
  MemConfig.backgroundFile = &ProjectSettings.BackgroundFile;
  SetMemoryFatalPrompts(prompts);
}

bool StartProjectMachine(IniFile& project, PlgWindow ownerWindow) {
  // A chip kept open because its image could not be written stays.
  if (!MemConfig.ClearAllChipData()) return false;
  if (!MemConfig.LoadConfigFile(&project)) return false;
  MemConfig.LoadTabletConfig(project);
  UpdateTabletSize();
  InitViewMemPlugin(ProjectSettings.DispConfig, {ProjectSettings.ProjectName, ownerWindow});
  return true;
}

void StopProjectMachine() {
  DestroyViewMemPlugin();
  MemConfig.ClearAllChipData();
}

bool StopMemoryForReset() {
  // The flash images first, while nothing has stopped: a chip the user
  // keeps leaves the machine as it was. A flash chip keeps its data through
  // the reset.
  if (!MemConfig.FlushChipData()) return false;
  return MemConfig.StopMemoryManager(true);
}
