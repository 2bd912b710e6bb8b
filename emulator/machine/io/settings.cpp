/*
 * Packs the six line-logic choices into one polarity byte; the defaults, all negative, give 0x77.
 */
#include "settings.h"

HardwareSettings MachineSettings;

uint8_t HardwareSettings::LinePolarity() const {
  uint8_t p = 0;
  if (Int0Negative) p |= 0x20;
  if (Int1Negative) p |= 0x10;
  if (SwNegative) p |= 0x04;
  if (Bld1Negative) p |= 0x01;
  if (Bld2Negative) p |= 0x02;
  if (Bld3Negative) p |= 0x40;
  return p;
}
