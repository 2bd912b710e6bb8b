// The plug-in's two exports.
#include "dasm_core.h"
#include "plugin_abi.h"

#include <cstring>

namespace {
const char kBanner[] = "Un-Assembler Function system Plug-In Ver.1.0";
}

PLG_API int32_t PLG_CALL Unasm1Line(char* dest, uint32_t ip, const uint8_t* code) {
  return dasm::DisassembleLine(dest, static_cast<uint16_t>(ip), code);
}

// Copies the terminator too, 45 bytes in all, so dest needs at least that much room; a null dest
// is ignored.
PLG_API void PLG_CALL unasmGetPluginName(char* dest) {
  if (dest) std::memcpy(dest, kBanner, sizeof kBanner);
}
