// CRC-16/CCITT-FALSE: polynomial 0x1021, initial value 0xFFFF, no reflection,
// no final XOR. The device link and the add-in file checks use it.
#pragma once
#include <cstddef>
#include <cstdint>

namespace common {

// Continues a CRC over `len` more bytes; start with crc = 0xFFFF.
uint16_t Crc16Update(uint16_t crc, const uint8_t* data, size_t len);

inline uint16_t Crc16(const uint8_t* data, size_t len) {
  return Crc16Update(0xFFFF, data, len);
}

}  // namespace common
