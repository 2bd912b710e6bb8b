// The text and box kind of the message shown when a run command stops.
#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include "platform/base/prompts.h"

// Stop codes of the run loops: the processor's statuses (2-6, cpu.h) and the
// loop's own.
enum LoopStopCode : uint16_t {
  scBreakPoint = 12,
  scMemoryWriteBreak = 14,
  scMemoryReadBreak = 15,
  scRunHere = 16,
};

// The program breakpoint the debugger lists at the stop address.
struct BreakRowInfo {
  bool logical = false;  // a logical (segment:offset) breakpoint rather than a physical one
  std::string comment;
};

struct StopContext {
  uint16_t code = 0;
  bool abortRequested = false;
  uint16_t cs = 0, ip = 0;
  uint32_t physical = 0;                 // MemifPhysicalAddress(CS, IP)
  std::optional<BreakRowInfo> breakRow;  // code 12: the breakpoint list's row, if any
  uint32_t entryPhysical = 0;            // codes 14, 15: the matched entry's physical address
  std::optional<std::string> operand;    // codes 14, 15: the operand preview, if any
};

struct StopMessage {
  std::string text;  // with "\r" and "\n" as the system writes them
  PromptKind kind;
};
StopMessage ComposeStopMessage(const StopContext& context);
