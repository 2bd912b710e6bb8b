/*
 * Defines the shared run flags and settings, and maps window tags to key prefixes.
 */
#include "core/shared_state.h"

uint8_t AbortRequested = 0;
uint8_t IsRunning = 0;
ProjectSettingsRecord ProjectSettings;

void ResetProjectSettings(ProjectSettingsRecord& s) {
  s = ProjectSettingsRecord{};
}

const char* WindowKeyPrefix(int tag) {
  // Entries must keep WindowTag order, since the tag is the index.
  static const char* const kPrefixes[kWindowTagCount] = {
      "MAINFORM", "UNASM", "DUMP", "REGS", "STACK", "BREAK", "EMSBANK", "SYMBOL", "SOURCE", "WATCH",
  };
  return tag >= 0 && tag < kWindowTagCount ? kPrefixes[tag] : nullptr;
}
