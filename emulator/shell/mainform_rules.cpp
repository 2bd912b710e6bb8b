/*
 * Decides on plain values alone: a negative lParam is settled first as a request, anything else as
 * a key event, and the close query tests a running command before it looks at project name and
 * windows.
 */
#include "mainform_rules.h"

KeyMatrixAction DecideKeyMatrixMessage(bool isRunning, uint32_t wParam, intptr_t lParam) {
  KeyMatrixAction a;
  if (lParam < 0) {
    if (wParam == 0 && isRunning) a.kind = KeyMatrixAction::Abort;
    if (wParam == 1 && !isRunning) a.kind = KeyMatrixAction::StartRun;
    return a;
  }
  if (!isRunning) return a;
  // 0x0305 gives KO 5 and KI 3; bits above the low 16 are ignored.
  const int ko = static_cast<int>(wParam & 0xFF);
  const int ki = static_cast<int>((wParam & 0xFF00) >> 8);
  if (ki < 1 || ki > 8 || !((ko >= 1 && ko <= 12) || ko == 255)) return a;
  a.kind = KeyMatrixAction::SetKey;
  a.ki = ki;
  a.ko = ko;
  a.pressed = lParam > 0 ? 1 : 0;
  return a;
}

CloseOutcome DecideCloseQuery(bool isRunning, bool hasProjectWindows,
                              const std::string& projectFileName) {
  if (isRunning) return {CloseDecision::AbortFirst, false};
  if (projectFileName.empty())
    return {hasProjectWindows ? CloseDecision::ShutDownThenClose : CloseDecision::Close, false};
  if (hasProjectWindows) return {CloseDecision::Refuse, false};
  return {CloseDecision::Close, true};
}
