// The settings sections of the project file: TABLET_DISP, LOGIC and four
// GENERAL keys, into MachineSettings, PinResetState and FlashIntConfig.
#include <filesystem>

#include "io/io.h"
#include "io/settings.h"
#include "memconfig.h"

namespace {

constexpr const char* kTablet = "TABLET_DISP";
constexpr const char* kLogic = "LOGIC";
constexpr const char* kGeneral = "GENERAL";
constexpr const char* kBackgroundNotFound = "Background Bitmap File Not Found!!";
constexpr const char* kSysRamUnset = "FFFF";
constexpr const char* kSysRamDefault = "1840";
constexpr size_t kBackgroundFileMax = 1023;
constexpr uint8_t kPinResetDefaults[6] = {0, 0, 4, 0, 0, 0};

std::string PinKey(int i) {
  return "PORTINITLOGIC" + std::to_string(i);
}

}  // namespace

void TMemConfig::SetIOConfigration(IniFile& ini) {
  for (int i = 0; i < 6; ++i)
    PinResetState[i] =
        static_cast<uint8_t>(ini.ReadInteger(kLogic, PinKey(i), kPinResetDefaults[i]));
}

void TMemConfig::LoadTabletConfig(IniFile& ini) {
  HardwareSettings& s = MachineSettings;
  s.SetLeftSpace(ini.ReadInteger(kTablet, "TabLEFTSPACE", 39));
  s.SetRightSpace(ini.ReadInteger(kTablet, "TabRIGHTSPACE", 16));
  s.SetTopSpace(ini.ReadInteger(kTablet, "TabTOPSPACE", 60));
  s.SetBottomSpace(ini.ReadInteger(kTablet, "TabBOTTOMSPACE", 50));
  s.UseTablet = ini.ReadBool(kTablet, "UseTablet", true);
  s.BackXofs = ini.ReadInteger(kTablet, "TabBackXofs", 0);
  s.BackYofs = ini.ReadInteger(kTablet, "TabBackYofs", 0);
  s.UseBack = ini.ReadBool(kTablet, "UseBackPict", true);
  const std::string background = ini.ReadString(kTablet, "BackgroundFile", "");
  BackgroundFile().clear();
  if (s.UseBack && !background.empty()) {
    std::error_code ec;
    if (std::filesystem::exists(PathOf(background), ec)) {
      BackgroundFile() = background.substr(0, kBackgroundFileMax);
    } else {
      Error(kBackgroundNotFound);
      s.UseBack = false;
    }
  }
  s.SetWindowWidth(ini.ReadInteger(kTablet, "ProgWinWidth", 128));
  s.SetWindowHeight(ini.ReadInteger(kTablet, "ProgWinHeight", 128));
  s.SetDispMult(ini.ReadInteger(kTablet, "ProgWinMult", 1));
  s.SetDispWidth(ini.ReadInteger(kTablet, "DispWidth", 128));
  s.SetDispHeight(ini.ReadInteger(kTablet, "DispHeight", 128));
  s.BitmapXofs = ini.ReadInteger(kTablet, "BmpXofs", 0);
  s.BitmapYofs = ini.ReadInteger(kTablet, "BmpYofs", 0);
  s.Int0Negative = ini.ReadBool(kLogic, "INT0", true);
  s.Int1Negative = ini.ReadBool(kLogic, "INT1", true);
  s.SwNegative = ini.ReadBool(kLogic, "SW", true);
  s.Bld1Negative = ini.ReadBool(kLogic, "BLD1", true);
  s.Bld2Negative = ini.ReadBool(kLogic, "BLD2", true);
  s.MemRef = ini.ReadBool(kGeneral, "MEMORYREF", false);
  s.ESOverride = ini.ReadBool(kGeneral, "ESOVERRIDE", false);
  s.SystemRamSeg = ini.ReadString(kGeneral, "C_SYSRAM", kSysRamUnset);
  if (s.SystemRamSeg == kSysRamUnset) s.SystemRamSeg = kSysRamDefault;
  s.ProgIntEn = ini.ReadBool(kLogic, "FlashIntEnable", false);
  s.SetFlashIntKind(ini.ReadInteger(kLogic, "FlashIntKind", 0));
  s.DisableBrkDlg = ini.ReadBool(kGeneral, "DISBRKDLG", false);
  SetIOConfigration(ini);
  // The flash-complete pulse: bit 31 on, bits 0-1 the channel.
  PortsChanged();
  FlashIntConfig = (s.ProgIntEn ? kFlashIntEnable : 0u) | static_cast<uint32_t>(s.FlashIntKind());
}

void TMemConfig::SaveTabletConfig(IniFile& ini) {
  const HardwareSettings& s = MachineSettings;
  ini.WriteInteger(kTablet, "TabLEFTSPACE", s.LeftSpace());
  ini.WriteInteger(kTablet, "TabRIGHTSPACE", s.RightSpace());
  ini.WriteInteger(kTablet, "TabTOPSPACE", s.TopSpace());
  ini.WriteInteger(kTablet, "TabBOTTOMSPACE", s.BottomSpace());
  ini.WriteBool(kTablet, "UseTablet", s.UseTablet);
  ini.WriteInteger(kTablet, "TabBackXofs", s.BackXofs);
  ini.WriteInteger(kTablet, "TabBackYofs", s.BackYofs);
  ini.WriteBool(kTablet, "UseBackPict", s.UseBack);
  ini.WriteString(kTablet, "BackgroundFile", BackgroundFile());
  ini.WriteInteger(kTablet, "ProgWinWidth", s.WindowWidth());
  ini.WriteInteger(kTablet, "ProgWinHeight", s.WindowHeight());
  ini.WriteInteger(kTablet, "ProgWinMult", s.DispMult());
  ini.WriteInteger(kTablet, "DispWidth", s.DispWidth());
  ini.WriteInteger(kTablet, "DispHeight", s.DispHeight());
  ini.WriteInteger(kTablet, "BmpXofs", s.BitmapXofs);
  ini.WriteInteger(kTablet, "BmpYofs", s.BitmapYofs);
  ini.WriteBool(kLogic, "INT0", s.Int0Negative);
  ini.WriteBool(kLogic, "INT1", s.Int1Negative);
  ini.WriteBool(kLogic, "SW", s.SwNegative);
  ini.WriteBool(kLogic, "BLD1", s.Bld1Negative);
  ini.WriteBool(kLogic, "BLD2", s.Bld2Negative);
  ini.WriteBool(kGeneral, "MEMORYREF", s.MemRef);
  ini.WriteBool(kGeneral, "ESOVERRIDE", s.ESOverride);
  ini.WriteBool(kGeneral, "DISBRKDLG", s.DisableBrkDlg);
  ini.WriteString(kGeneral, "C_SYSRAM", s.SystemRamSeg);
  ini.WriteBool(kLogic, "FlashIntEnable", s.ProgIntEn);
  ini.WriteInteger(kLogic, "FlashIntKind", s.FlashIntKind());
  for (int i = 0; i < 6; ++i) ini.WriteInteger(kLogic, PinKey(i), PinResetState[i]);
}
