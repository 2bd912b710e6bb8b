/*
 * Recognises disassembly lines that hold only a prefix, for ScanStepOver's loop.
 */
#include "core/runloop.h"

bool IsPrefixLine(std::string_view text) {
  return text.starts_with("REP") || text.starts_with("LOCK") ||
         (text.size() >= 3 && text.substr(1, 2) == "S:");
}
