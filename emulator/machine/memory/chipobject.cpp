/*
 * Names chip kinds, and zeroes a new entry's procedure record before setting its handle to -1.
 */
#include "chipobject.h"

#include <cstring>

const char* ChipKindName(uint8_t kind) {
  static const char* const kNames[] = {"RAM", "ROM", "NOR-FLASH", "NAND-FLASH", "EEPROM", "MEMIO"};
  return kind < 6 ? kNames[kind] : "";
}

TChipObject::TChipObject() {
  std::memset(&Procs, 0, sizeof Procs);
  Procs.Handle = -1;
}
