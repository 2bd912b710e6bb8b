// The device's key port as the emulator's key plug-in models it: a table
// from PC virtual-key codes to crossings of the key matrix (KI input line
// 1-8, KO output line 1-12, or 255 for a key wired to every output line),
// read from the key map file, and the decisions that turn PC key presses and
// releases into key-matrix messages.
//
// Key map file (private-profile format):
//   [KO_PIN1] ... [KO_PIN12]   KI1= ... KI8= : the virtual-key code (decimal)
//   [KO_ALL]                   KI1= ... KI8= : a key on every output line
#pragma once
#include <cstdint>
#include <optional>
#include <string>

namespace key {

constexpr int kVkEscape = 0x1B;
constexpr int kVkF9 = 0x78;
constexpr int kVkF11 = 0x7A;
constexpr int kVkF12 = 0x7B;
constexpr int kAllLines = 255;

struct KeyEntry {
  int ki = -1;  // 1-8, -1 unmapped
  int ko = -1;  // 1-12 or kAllLines, -1 unmapped
  bool mapped() const { return ki >= 0; }
};

// One key-matrix message: wParam and lParam.
struct KeyMessage {
  uint32_t wParam;
  int32_t lParam;
  bool operator==(const KeyMessage&) const = default;
};

class KeyCore {
 public:
  KeyCore() { ResetTable(); }

  void ResetTable();
  // Adds the file's keys to the table (without clearing it first); false
  // when the file cannot be opened.
  bool ReadKeyMap(const std::string& path);

  // A key press: nothing for a repeat; Escape is the stop request and F9 the
  // run request whatever the table says; a mapped key is a press.
  std::optional<KeyMessage> KeyDown(int vk, bool repeat) const;
  // A key release: nothing for Escape; a mapped key is a release.
  std::optional<KeyMessage> KeyUp(int vk) const;

  const KeyEntry& Entry(int vk) const { return table_[vk & 0xFF]; }

 private:
  KeyEntry table_[256];
};

// A key map value: at most 15 characters of decimal digits (what a 16-byte
// profile buffer holds); the key code is the value's low byte. Empty or not
// all digits: no key.
std::optional<int> ParseKeyCode(const std::string& value);

}  // namespace key
