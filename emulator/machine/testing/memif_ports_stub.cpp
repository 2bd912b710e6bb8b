// No memory manager on the port bus: it claims no port.
#include "memif.h"

bool MemifPortWrite(uint16_t, uint8_t) {
  return false;
}
bool MemifPortRead(uint16_t, uint8_t*) {
  return false;
}
