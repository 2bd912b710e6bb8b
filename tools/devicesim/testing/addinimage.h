// Add-in images for the simulated device's flash and for what is sent to
// it: a header with the fields given over a pseudo-random body with blank
// paragraphs, as the linker leaves an image, and the same image as it
// stands on the device once installed.
#pragma once
#include "common/addin.h"

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace devicesim {

// An add-in file: the header fields given, a body of `size` bytes in all
// with some blank paragraphs, and optionally a menu icon at its end.
struct AddinSpec {
  uint32_t size = 0x3000;
  uint8_t mainMode = 5;
  uint8_t subMode = 1;
  uint8_t installKind = common::kInstallUser;
  std::string name = "PROG";
  uint32_t seed = 1;
  bool icon = false;
};

inline std::vector<uint8_t> MakeAddin(const AddinSpec& s) {
  // A size under 256 still gets a whole header (a device record may claim 0).
  std::vector<uint8_t> f(std::max<size_t>(s.size, common::kAddinHeaderSize));
  std::mt19937 random(s.seed);
  for (size_t i = 0; i < f.size(); ++i) f[i] = static_cast<uint8_t>(random());
  // Blank stretches, as a linked image has them: whole paragraphs of FF.
  for (size_t at = 0x400; at + 0x300 < f.size(); at += 0x1700)
    std::fill_n(f.begin() + static_cast<long>(at), 0x300, 0xFF);
  common::AddinHeader h;
  std::copy(common::kAddinMagic.begin(), common::kAddinMagic.end(), h.Bytes().begin() + 2);
  h.SetType(common::kAddinProgram);
  h.SetInstallKind(s.installKind);
  h.SetSubMode(s.subMode);
  h.SetMainMode(s.mainMode);
  h.SetName(s.name);
  h.SetImageSize(s.size);
  h.SetIconOffset(-1);
  h.SetListIconOffset(-1);
  if (s.icon) {
    // A 16 x 4 icon in the last 12 bytes.
    const size_t at = f.size() - 12;
    const uint8_t icon[12] = {16, 0, 4, 0, 0xF0, 0x0F, 0x81, 0x18, 0xAA, 0x55, 0xFF, 0x01};
    std::copy(icon, icon + 12, f.begin() + static_cast<long>(at));
    h.SetIconOffset(static_cast<int32_t>(at));
  }
  std::copy(h.Bytes().begin(), h.Bytes().end(), f.begin());
  return f;
}

// A device-side image of the add-in as the manager installs it.
inline std::vector<uint8_t> AsInstalled(std::vector<uint8_t> f) {
  common::AddinHeader h(f);
  h.SetBodyCrc(common::ComputeAddinBodyCrc(f));
  std::copy(h.Bytes().begin(), h.Bytes().end(), f.begin());
  f[0] = f[1] = 0xFF;
  return f;
}

}  // namespace devicesim
