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
// Serves as the fallback for a missing C_SYSRAM key and is also recognised when stored literally.
// Both cases load as kSysRamDefault, so the next save writes 1840.
constexpr const char* kSysRamUnset = "FFFF";
constexpr const char* kSysRamDefault = "1840";
constexpr size_t kBackgroundFileMax = 1023;
// Indexed by the number in the PORTINITLOGIC key: without stored keys, entry 2 starts at 4 and the
// others at 0.
constexpr uint8_t kPinResetDefaults[6] = {0, 0, 4, 0, 0, 0};

std::string PinKey(int i) {
  return "PORTINITLOGIC" + std::to_string(i);
}

// The integer and boolean settings, in the order the project stores them;
// the background file, the system RAM segment and the pin levels have
// rules of their own.
using S = HardwareSettings;
// One integer row: where it is stored, its fallback, and how to reach it. Function pointers are
// used because many of these values sit behind getters and setters; the table lambdas capture
// nothing, so they convert to plain pointers.
struct IntSetting {
  const char* section;
  const char* key;
  int32_t def;
  int32_t (*get)(const S&);
  void (*set)(S&, int32_t);
};
// The boolean counterpart needs no accessors: a member pointer names the field, so a setting
// listed this way must be a plain bool member of HardwareSettings.
struct BoolSetting {
  const char* section;
  const char* key;
  bool def;
  bool S::*field;
};
const IntSetting kTabletInts[] = {
    {kTablet, "TabLEFTSPACE", 39, [](const S& s) { return s.LeftSpace(); },
     [](S& s, int32_t v) { s.SetLeftSpace(v); }},
    {kTablet, "TabRIGHTSPACE", 16, [](const S& s) { return s.RightSpace(); },
     [](S& s, int32_t v) { s.SetRightSpace(v); }},
    {kTablet, "TabTOPSPACE", 60, [](const S& s) { return s.TopSpace(); },
     [](S& s, int32_t v) { s.SetTopSpace(v); }},
    {kTablet, "TabBOTTOMSPACE", 50, [](const S& s) { return s.BottomSpace(); },
     [](S& s, int32_t v) { s.SetBottomSpace(v); }},
};
const BoolSetting kUseTablet = {kTablet, "UseTablet", true, &S::UseTablet};
const IntSetting kBackOffsets[] = {
    {kTablet, "TabBackXofs", 0, [](const S& s) { return s.BackXofs; },
     [](S& s, int32_t v) { s.BackXofs = v; }},
    {kTablet, "TabBackYofs", 0, [](const S& s) { return s.BackYofs; },
     [](S& s, int32_t v) { s.BackYofs = v; }},
};
const BoolSetting kUseBack = {kTablet, "UseBackPict", true, &S::UseBack};
const IntSetting kDisplayInts[] = {
    {kTablet, "ProgWinWidth", 128, [](const S& s) { return s.WindowWidth(); },
     [](S& s, int32_t v) { s.SetWindowWidth(v); }},
    {kTablet, "ProgWinHeight", 128, [](const S& s) { return s.WindowHeight(); },
     [](S& s, int32_t v) { s.SetWindowHeight(v); }},
    {kTablet, "ProgWinMult", 1, [](const S& s) { return s.DispMult(); },
     [](S& s, int32_t v) { s.SetDispMult(v); }},
    {kTablet, "DispWidth", 128, [](const S& s) { return s.DispWidth(); },
     [](S& s, int32_t v) { s.SetDispWidth(v); }},
    {kTablet, "DispHeight", 128, [](const S& s) { return s.DispHeight(); },
     [](S& s, int32_t v) { s.SetDispHeight(v); }},
    {kTablet, "BmpXofs", 0, [](const S& s) { return s.BitmapXofs; },
     [](S& s, int32_t v) { s.BitmapXofs = v; }},
    {kTablet, "BmpYofs", 0, [](const S& s) { return s.BitmapYofs; },
     [](S& s, int32_t v) { s.BitmapYofs = v; }},
};
// Each row carries its own section, so one table can span LOGIC and GENERAL.
const BoolSetting kLogicBools[] = {
    {kLogic, "INT0", true, &S::Int0Negative},
    {kLogic, "INT1", true, &S::Int1Negative},
    {kLogic, "SW", true, &S::SwNegative},
    {kLogic, "BLD1", true, &S::Bld1Negative},
    {kLogic, "BLD2", true, &S::Bld2Negative},
    {kGeneral, "MEMORYREF", false, &S::MemRef},
    {kGeneral, "ESOVERRIDE", false, &S::ESOverride},
    {kGeneral, "DISBRKDLG", false, &S::DisableBrkDlg},
};
const BoolSetting kFlashIntEnableSetting = {kLogic, "FlashIntEnable", false, &S::ProgIntEn};
const IntSetting kFlashIntKind = {kLogic, "FlashIntKind", 0,
                                  [](const S& s) { return s.FlashIntKind(); },
                                  [](S& s, int32_t v) { s.SetFlashIntKind(v); }};

void Read(IniFile& ini, const IntSetting& r) {
  r.set(MachineSettings, ini.ReadInteger(r.section, r.key, r.def));
}
void Read(IniFile& ini, const BoolSetting& r) {
  // Parsed as MachineSettings.*(r.field), because member access binds tighter than the .*
  // operator.
  MachineSettings.*r.field = ini.ReadBool(r.section, r.key, r.def);
}
void Write(IniFile& ini, const IntSetting& r) {
  ini.WriteInteger(r.section, r.key, r.get(MachineSettings));
}
void Write(IniFile& ini, const BoolSetting& r) {
  ini.WriteBool(r.section, r.key, MachineSettings.*r.field);
}
// N is deduced from the array, so adding a row to a table needs no count changed. The row type
// picks the integer or boolean Read overload.
template <typename Row, size_t N>
void ReadAll(IniFile& ini, const Row (&rows)[N]) {
  for (const Row& r : rows) Read(ini, r);
}
template <typename Row, size_t N>
void WriteAll(IniFile& ini, const Row (&rows)[N]) {
  for (const Row& r : rows) Write(ini, r);
}

}  // namespace

void TMemConfig::SetIOConfigration(IniFile& ini) {
  for (int i = 0; i < 6; ++i)
    PinResetState[i] =
        static_cast<uint8_t>(ini.ReadInteger(kLogic, PinKey(i), kPinResetDefaults[i]));
}

void TMemConfig::LoadTabletConfig(IniFile& ini) {
  HardwareSettings& s = MachineSettings;
  ReadAll(ini, kTabletInts);
  Read(ini, kUseTablet);
  ReadAll(ini, kBackOffsets);
  Read(ini, kUseBack);
  const std::string background = ini.ReadString(kTablet, "BackgroundFile", "");
  // Cleared before the checks, so a name from an earlier project cannot survive when the picture
  // is off, unnamed or not found.
  BackgroundFile().clear();
  if (s.UseBack && !background.empty()) {
    std::error_code ec;
    // The error_code overload does not throw; a path that cannot be examined counts as not found.
    if (std::filesystem::exists(PathOf(background), ec)) {
      // The name is kept as stored, not as the resolved path, so a relative name stays relative
      // when saved. The existence check used the full text; the cut to 1023 bytes comes after it.
      BackgroundFile() = background.substr(0, kBackgroundFileMax);
    } else {
      Error(kBackgroundNotFound);
      // Turned off in the settings themselves, so a later save stores UseBackPict as false along
      // with an empty file name.
      s.UseBack = false;
    }
  }
  ReadAll(ini, kDisplayInts);
  ReadAll(ini, kLogicBools);
  s.SystemRamSeg = ini.ReadString(kGeneral, "C_SYSRAM", kSysRamUnset);
  // An exact text comparison: "ffff" would be kept as it is.
  if (s.SystemRamSeg == kSysRamUnset) s.SystemRamSeg = kSysRamDefault;
  Read(ini, kFlashIntEnableSetting);
  Read(ini, kFlashIntKind);
  SetIOConfigration(ini);
  // Has to follow the two flash interrupt reads above, since it builds FlashIntConfig from the
  // fields they fill.
  ApplyFlashIntSettings();
}

void ApplyFlashIntSettings() {
  const HardwareSettings& s = MachineSettings;
  // The flash-complete pulse: bit 31 on, bits 0-1 the channel.
  PortsChanged();
  // Enabled with kind 2 gives 0x80000002; disabled, the kind bits remain but bit 31 is clear. The
  // kind is combined without a mask, so it must already fit bits 0-1.
  FlashIntConfig = (s.ProgIntEn ? kFlashIntEnable : 0u) | static_cast<uint32_t>(s.FlashIntKind());
}

// Writes in the order LoadTabletConfig reads, from the same tables, so a row added to a table is
// both loaded and saved. A setting outside the tables needs a line in each method.
void TMemConfig::SaveTabletConfig(IniFile& ini) {
  WriteAll(ini, kTabletInts);
  Write(ini, kUseTablet);
  WriteAll(ini, kBackOffsets);
  Write(ini, kUseBack);
  ini.WriteString(kTablet, "BackgroundFile", BackgroundFile());
  WriteAll(ini, kDisplayInts);
  WriteAll(ini, kLogicBools);
  ini.WriteString(kGeneral, "C_SYSRAM", MachineSettings.SystemRamSeg);
  Write(ini, kFlashIntEnableSetting);
  Write(ini, kFlashIntKind);
  // The pin levels come from PinResetState, not MachineSettings, under the keys SetIOConfigration
  // reads.
  for (int i = 0; i < 6; ++i) ini.WriteInteger(kLogic, PinKey(i), PinResetState[i]);
}
