#include "key_core.h"
#include "vk_map.h"

#include "scratch_dir.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <Qt>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;
using key::KeyCore;
using key::KeyMessage;

std::string WriteMap(const std::string& name, const std::string& text) {
  return plgtest::WriteScratchFile("keycore", name, text);
}

TEST(KeyCore, ParseKeyCodeValues) {
  struct Case {
    const char* value;
    int code;  // -1: no key
  };
  const Case cases[] = {
      {"65", 0x41},
      {"321", 0x41},
      {"0", 0},
      {"255", 255},
      {"256", 0},
      {"", -1},
      {"6A", -1},
      {"-5", -1},
      {"+5", -1},
      {"1 2", -1},
      // 15 digits are read, modulo 256, without overflow
      {"999999999999999", 999999999999999LL % 256},
      // only the first 15 characters are seen: the 16th does not count
      {"0000000000000651", 65},
      {"00000000000006x", -1},
      {"000000000000006x", 6},
  };
  for (const Case& k : cases) {
    const auto got = key::ParseKeyCode(k.value);
    if (k.code < 0)
      EXPECT_FALSE(got.has_value()) << k.value;
    else
      EXPECT_EQ(got.value_or(-1), k.code) << k.value;
  }
}

TEST(KeyCore, KeyMapFile) {
  KeyCore core;
  EXPECT_FALSE(core.ReadKeyMap("/nonexistent/keys.ini"));
  // A directory opens for reading here but holds no key map (a project
  // whose key map entry is empty names its directory).
  EXPECT_FALSE(core.ReadKeyMap(fs::path(WriteMap("probe", "")).parent_path().string()));
  const std::string path =
      WriteMap("keys.ini",
               "[KO_PIN1]\r\nKI1=65\r\nKI2=66\r\n"
               "[KO_PIN12]\r\nKI3=321\r\n"  // 321 & 0xFF = 'A': overrides KO_PIN1
               "[ko_pin2]\r\nki2=67\r\nKI4=\r\nKI5=6A\r\nKI6=70 ; F1\r\n"
               "[KO_PIN3]\r\nKI2=68\r\nKI2=69\r\n"  // first occurrence wins
               "[KO_PIN13]\r\nKI1=90\r\n"           // no such output line
               "[KO_PIN4]\r\nKI9=91\r\n"            // no such input line
               "[KO_ALL]\r\nKI2=13\r\n");
  ASSERT_TRUE(core.ReadKeyMap(path));
  struct Case {
    int vk, ki, ko;
  };
  const Case cases[] = {
      {0x41, 3, 12},                 // the later section wins for the same code
      {0x42, -1, -1},                // KI2 key: replaced by the all-lines key
      {0x43, -1, -1},                // KI2
      {0x44, -1, -1},                // KI2
      {0x45, -1, -1},                // never read
      {13, 2, 255},   {70, -1, -1},  // inline text is part of the value
      {90, -1, -1},   {91, -1, -1},
  };
  for (const Case& k : cases) {
    EXPECT_EQ(core.Entry(k.vk).ki, k.ki) << k.vk;
    EXPECT_EQ(core.Entry(k.vk).ko, k.ko) << k.vk;
  }
  // A second file adds to the table.
  ASSERT_TRUE(core.ReadKeyMap(WriteMap("more.ini", "[KO_PIN5]\nKI7=120\nKI8=27\n")));
  EXPECT_EQ(core.Entry(0x41).ko, 12);
  EXPECT_EQ(core.Entry(120).ki, 7);
  core.ResetTable();
  EXPECT_FALSE(core.Entry(0x41).mapped());
}

TEST(KeyCore, Messages) {
  KeyCore core;
  ASSERT_TRUE(core.ReadKeyMap(WriteMap("m.ini",
                                       "[KO_PIN12]\nKI3=65\n[KO_PIN5]\nKI7=120\nKI8=27\n"
                                       "[KO_ALL]\nKI1=122\n")));
  using M = std::optional<KeyMessage>;
  struct Case {
    int vk;
    bool down, repeat;
    M want;
  };
  const Case cases[] = {
      {0x41, true, false, KeyMessage{0x030C, 1}},
      {0x41, true, true, std::nullopt},  // repeats post nothing
      {0x41, false, false, KeyMessage{0x030C, 0}},
      {122, true, false, KeyMessage{0x01FF, 1}},  // F11 on every output line
      {122, false, false, KeyMessage{0x01FF, 0}},
      {27, true, false, KeyMessage{0, -1}},  // Escape: stop, though mapped
      {27, true, true, std::nullopt},
      {27, false, false, std::nullopt},            // and its release posts nothing
      {120, true, false, KeyMessage{1, -1}},       // F9: run
      {120, false, false, KeyMessage{0x0705, 0}},  // its release, when mapped
      {0x42, true, false, std::nullopt},
      {0x42, false, false, std::nullopt},
      {0x141, true, false, KeyMessage{0x030C, 1}},  // codes count modulo 256
  };
  for (const Case& k : cases) {
    const M got = k.down ? core.KeyDown(k.vk, k.repeat) : core.KeyUp(k.vk);
    EXPECT_EQ(got, k.want) << k.vk << (k.down ? " down" : " up") << (k.repeat ? " repeat" : "");
  }
  KeyCore empty;
  EXPECT_EQ(empty.KeyUp(120), std::nullopt);
}

// The virtual-key codes of the published key code table.
TEST(VkMap, QtKeysToVirtualKeys) {
  struct Case {
    int key;
    bool keypad;
    int vk;
  };
  const Case cases[] = {
      {Qt::Key_A, false, 0x41},
      {Qt::Key_Z, false, 0x5A},
      {Qt::Key_0, false, 0x30},
      {Qt::Key_9, false, 0x39},
      {Qt::Key_Exclam, false, 0x31},
      {Qt::Key_ParenRight, false, 0x30},
      {Qt::Key_At, false, 0x32},
      {Qt::Key_0, true, 0x60},
      {Qt::Key_9, true, 0x69},
      {Qt::Key_Asterisk, true, 0x6A},
      {Qt::Key_Plus, true, 0x6B},
      {Qt::Key_Minus, true, 0x6D},
      {Qt::Key_Period, true, 0x6E},
      {Qt::Key_Slash, true, 0x6F},
      {Qt::Key_Enter, true, 0x0D},
      {Qt::Key_F1, false, 0x70},
      {Qt::Key_F9, false, 0x78},
      {Qt::Key_F11, false, 0x7A},
      {Qt::Key_F12, false, 0x7B},
      {Qt::Key_Left, false, 0x25},
      {Qt::Key_Up, false, 0x26},
      {Qt::Key_Right, false, 0x27},
      {Qt::Key_Down, false, 0x28},
      {Qt::Key_Shift, false, 0x10},
      {Qt::Key_Control, false, 0x11},
      {Qt::Key_Alt, false, 0x12},
      {Qt::Key_Escape, false, 0x1B},
      {Qt::Key_Return, false, 0x0D},
      {Qt::Key_Space, false, 0x20},
      {Qt::Key_Tab, false, 0x09},
      {Qt::Key_Backspace, false, 0x08},
      {Qt::Key_Delete, false, 0x2E},
      {Qt::Key_Insert, false, 0x2D},
      {Qt::Key_Home, false, 0x24},
      {Qt::Key_End, false, 0x23},
      {Qt::Key_PageUp, false, 0x21},
      {Qt::Key_PageDown, false, 0x22},
      {Qt::Key_Semicolon, false, 0xBA},
      {Qt::Key_Colon, false, 0xBA},
      {Qt::Key_Equal, false, 0xBB},
      {Qt::Key_Plus, false, 0xBB},
      {Qt::Key_Comma, false, 0xBC},
      {Qt::Key_Minus, false, 0xBD},
      {Qt::Key_Period, false, 0xBE},
      {Qt::Key_Slash, false, 0xBF},
      {Qt::Key_QuoteLeft, false, 0xC0},
      {Qt::Key_BracketLeft, false, 0xDB},
      {Qt::Key_Backslash, false, 0xDC},
      {Qt::Key_BracketRight, false, 0xDD},
      {Qt::Key_Apostrophe, false, 0xDE},
      {Qt::Key_QuoteDbl, false, 0xDE},
      {Qt::Key_NumLock, false, 0x90},
      {Qt::Key_unknown, false, 0},
      {Qt::Key_VolumeUp, false, 0},
  };
  for (const Case& k : cases) EXPECT_EQ(key::QtKeyToVk(k.key, k.keypad), k.vk) << std::hex << k.key;
}

}  // namespace
