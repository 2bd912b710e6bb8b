/*
 * Fills a 256-entry table from a key map file and looks key presses and releases up in it.
 * ReadKeyMap passes the file's values through ParseKeyCode and builds on the entries already
 * there, so a clean start needs ResetTable first. KeyDown and KeyUp only read the table and return
 * a message, or nothing, for the caller to post.
 */
#include "key_core.h"

#include "platform/base/inifile.h"

#include <filesystem>
#include <fstream>

namespace key {

void KeyCore::ResetTable() {
  for (KeyEntry& e : table_) e = KeyEntry{};
}

std::optional<int> ParseKeyCode(const std::string& raw) {
  const std::string value = raw.substr(0, 15);
  if (value.empty()) return std::nullopt;
  unsigned low = 0;  // only the low byte counts: keep the number modulo 256
  for (char c : value) {
    if (c < '0' || c > '9') return std::nullopt;
    // Masking after each digit gives the same low byte as masking at the end, and low cannot
    // overflow: 321 goes 3, 32, 65.
    low = (low * 10 + static_cast<unsigned>(c - '0')) & 0xFF;
  }
  return static_cast<int>(low);
}

bool KeyCore::ReadKeyMap(const std::string& path) {
  // A directory opens for reading on this system, but it is no key map.
  std::error_code ec;
  if (std::filesystem::is_directory(path, ec) || !std::ifstream(path, std::ios::binary))
    return false;
  const IniFile ini(path);
  for (int ko = 1; ko <= 12; ++ko) {
    const std::string section = "KO_PIN" + std::to_string(ko);
    for (int ki = 1; ki <= 8; ++ki) {
      if (const auto code = ParseKeyCode(ini.ReadString(section, "KI" + std::to_string(ki), "")))
        table_[*code] = KeyEntry{ki, ko};
    }
  }
  // KO_ALL comes last because its sweep must see the matrix keys already stored, including those
  // of earlier files.
  for (int ki = 1; ki <= 8; ++ki) {
    const auto code = ParseKeyCode(ini.ReadString("KO_ALL", "KI" + std::to_string(ki), ""));
    if (!code) continue;
    table_[*code] = KeyEntry{ki, kAllLines};
    // The all-lines key replaces the matrix keys of its input line.
    for (int vk = 0; vk < 256; ++vk)
      if (vk != *code && table_[vk].ki == ki && table_[vk].ko != kAllLines) table_[vk] = KeyEntry{};
  }
  return true;
}

std::optional<KeyMessage> KeyCore::KeyDown(int vk, bool repeat) const {
  if (repeat) return std::nullopt;
  if (vk == kVkEscape) return KeyMessage{0, -1};
  if (vk == kVkF9) return KeyMessage{1, -1};
  const KeyEntry& e = Entry(vk);
  if (!e.mapped()) return std::nullopt;
  return KeyMessage{static_cast<uint32_t>((e.ki << 8) | e.ko), 1};
}

std::optional<KeyMessage> KeyCore::KeyUp(int vk) const {
  if (vk == kVkEscape) return std::nullopt;
  const KeyEntry& e = Entry(vk);
  // F9 gets no special case here: its release is sent only if the table maps it.
  if (!e.mapped()) return std::nullopt;
  return KeyMessage{static_cast<uint32_t>((e.ki << 8) | e.ko), 0};
}

}  // namespace key
