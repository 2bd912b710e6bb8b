#include "appmgr/os/trans.h"

#include "common/crc16.h"

#include <algorithm>
#include <cstring>

namespace appmgr {

std::vector<uint8_t> MakeStandInLoader(size_t bodyLength) {
  std::vector<uint8_t> f(128 + bodyLength, 0);
  auto put16 = [&](size_t at, uint32_t v) {
    f[at] = static_cast<uint8_t>(v);
    f[at + 1] = static_cast<uint8_t>(v >> 8);
  };
  auto put32 = [&](size_t at, uint32_t v) {
    put16(at, v);
    put16(at + 2, v >> 16);
  };
  f[0] = 0xCA;
  f[1] = 0x40;
  f[2] = 0x01;           // flags: bit 0, a loadable program
  put32(4, 0x3FF80000);  // attribute bits 19-29 set, 30-31 clear
  std::memcpy(&f[8], "TRANS   LDR", 11);
  put32(20, static_cast<uint32_t>(f.size()));
  const uint8_t made[7] = {0x20, 0x26, 0x12, 0x16, 0x08, 0x00, 0x00};  // BCD
  std::copy(made, made + 7, f.begin() + 24);
  std::memcpy(&f[32], "    ", 4);  // model code: any
  f[36] = f[37] = 1;
  const char title[] = "OS update loader (stand-in)";
  std::memcpy(&f[64], title, sizeof title - 1);
  // The body: a program that halts where it is started, then every byte
  // value in turn.
  const uint8_t halt[4] = {0xFA, 0xF4, 0xEB, 0xFD};  // CLI; HLT; JMP back to HLT
  for (size_t i = 0; i < bodyLength; ++i)
    f[128 + i] = i < sizeof halt ? halt[i] : static_cast<uint8_t>(i * 7 + (i >> 8));
  uint32_t sum = 0;
  for (size_t i = 128; i < f.size(); ++i) sum += f[i];
  put16(126, sum);
  uint16_t crc = common::Crc16Update(0xFFFF, f.data(), 38);
  crc = common::Crc16Update(crc, f.data() + 40, f.size() - 40);
  put16(38, crc);
  return f;
}

}  // namespace appmgr
