// A memory with nothing to shut down or reset (a flat array).
#include "memif.h"

bool MemifShutdown() {
  return true;
}
void MemifReset() {}
