/*
 * Defines CpuStatus for the test program; being global, it starts at zero.
 */
#include "cpu/cpu.h"

uint16_t CpuStatus;
