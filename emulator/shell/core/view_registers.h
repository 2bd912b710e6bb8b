// The register numbers of RegisterWords, as the views index them.
#pragma once
#include <cstdint>

// Register numbers in processor order, as RegisterWords holds them.
enum RegisterWord : unsigned {
  kRegAX = 0,
  kRegCX,
  kRegDX,
  kRegBX,
  kRegSP,
  kRegBP,
  kRegSI,
  kRegDI,
  kRegES,
  kRegCS,
  kRegSS,
  kRegDS,
  kRegIP,
  kRegFLAGS,
};
