/*
 * Looks a register name up in the processor's live register file.
 */
#include "machine/register_names.h"

#include "core/inputhex_core.h"
#include "cpu/cpu.h"

// Stops the build if the two types drift apart, since CpuRegisters is passed to RegisterValueIn
// below.
static_assert(std::is_same_v<CpuRegisterFile, RegisterWords>);

bool RegisterValueByName(std::string_view name, int32_t& value) {
  return RegisterValueIn(CpuRegisters, name, value);
}
