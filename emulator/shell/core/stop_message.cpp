/*
 * Composes the text and box kind shown when a run command stops, from the facts collected in a
 * StopContext. An abort request is decided first; otherwise the stop code picks the wording. The
 * texts share the CS:IP part, and some add a physical address, a breakpoint comment or an operand.
 */
#include "core/stop_message.h"

#include <cstdio>

#include "emulator/texts.h"

namespace {

// Formats with one conversion leave b at its default; printf ignores surplus arguments.
std::string Format(const char* format, unsigned a, unsigned b = 0) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, format, a, b);
  return buffer;
}

}  // namespace

StopMessage ComposeStopMessage(const StopContext& c) {
  const std::string at = Format(" at %.4x:%.4x", c.cs, c.ip);
  const std::string phys = Format(" ($%.8x)", c.physical);
  // Tested before the code, since RunStretch returns 0 on an abort and that would end in the
  // default text.
  if (c.abortRequested) return {"User Abort" + at + phys, PromptKind::kInformation};
  switch (c.code) {
    case 2: return {"Illegal Operand Error" + at, PromptKind::kWarning};
    case 3: return {"Co-Processor Error" + at, PromptKind::kWarning};
    case 4: return {"Zero Divide Error" + at, PromptKind::kWarning};
    case 5: return {"Bound Error" + at, PromptKind::kWarning};
    case 6: return {"Illegal I/O Access Error" + at, PromptKind::kWarning};
    case scBreakPoint: {
      // Without a row the physical wording is used, and no comment is added.
      std::string text = c.breakRow && c.breakRow->logical
                             ? "BreakPoint(L) Abort" + at
                             : corvium::text::kBreakPointAbort + at + phys;
      if (c.breakRow && !c.breakRow->comment.empty()) text += "\n(" + c.breakRow->comment + ")";
      return {text, PromptKind::kWarning};
    }
    case scMemoryWriteBreak:
    case scMemoryReadBreak: {
      std::string text = std::string("Memory ") +
                         (c.code == scMemoryWriteBreak ? "Write " : "Read ") +
                         corvium::text::kBreakPointAbort + at + "\rRequest Address $" +
                         Format("%.8x", c.entryPhysical);
      if (c.operand) text += "(" + *c.operand + ")";
      return {text, PromptKind::kWarning};
    }
    case scRunHere: return {"Run HERE Success.\rBreak" + at, PromptKind::kWarning};
    default:
      // The processor and the loops produce none other; say so rather than
      // show an empty box.
      return {"Stopped (code " + std::to_string(c.code) + ")" + at, PromptKind::kWarning};
  }
}
