#include "core/mainform_rules.h"

#include <array>

namespace {

using R = EnableRule;
// Idle and running are what the run commands swap; open, CheckParameters and
// the map file what the project commands change. Where one command sits in a
// menu and on a button, it has one state where they agree. The Save button
// has a row of its own: the menu item saves whenever the File menu is up
// (also the name New Project chose, before any setting is made), the button
// only an open project or one that could start. Close keeps the stricter
// rule of its two places.
constexpr std::array<ControlRule, 40> kRules{{
    // menus
    {"FileMenu", R::kIdle},
    {"EditMenu", R::kOpen},
    {"RunMenu", R::kOpen},
    {"BreakMenu", R::kOpenIdle},
    {"IOMenu", R::kOpenIdle},  // the ports exist only with a project's machine
    {"ProjectMenu", R::kIdle},
    {"SourceMenu", R::kOpenIdle},
    {"AddinMenu", R::kOpenIdle},
    // File
    {"NewProject1", R::kIdle},   // button New
    {"FileOpenItem", R::kIdle},  // button Open
    {"SaveProject1", R::kIdle},
    {"FileCloseItem", R::kOpenIdle},  // button Close
    {"Import1", R::kOpen},
    {"Export1", R::kOpen},
    {"FileExitItem", R::kIdle},  // button Exit
    // Edit
    {"CopyItem", R::kOpen},
    {"PasteItem", R::kOpen},
    // Run
    {"Run1", R::kOpenIdle},  // button Run
    {"Animate1", R::kOpenIdle},
    {"Step1", R::kOpenIdle},
    {"Trace1", R::kOpenIdle},
    {"Here1", R::kOpenIdle},
    {"Abort1", R::kRunning},  // button Abort
    {"Reset1", R::kOpenIdle},
    // I/O
    {"Map1", R::kNever},
    // Source
    {"LoadSymbolFile1", R::kOpenIdle},  // button Open Symbol
    {"Reload1", R::kOpenIdleSymbols},   // button Reload Symbol
    // Window
    {"WindowCascadeItem", R::kOpen},
    {"WindowTileItem", R::kOpen},
    {"WindowArrangeItem", R::kOpen},
    {"WindowMinimizeItem", R::kOpen},
    {"OpenAllWindows1", R::kNotOpenStartable},
    // interrupt buttons
    {"NMIBtn", R::kOpen},
    {"INT0Btn", R::kOpen},
    {"INT1Btn", R::kOpen},
    {"BLD1Btn", R::kOpen},
    {"BLD2Btn", R::kOpen},
    {"BLD3Btn", R::kOpen},
    {"SWBtn", R::kOpen},
    // tool bar buttons with a rule of their own
    {"SaveBtn", R::kIdleOpenOrStartable},
}};

}  // namespace

bool RuleHolds(EnableRule rule, const MenuState& s) {
  switch (rule) {
    case R::kAlways: return true;
    case R::kNever: return false;
    case R::kIdle: return s.idle;
    case R::kRunning: return !s.idle;
    case R::kOpen: return s.open;
    case R::kOpenIdle: return s.open && s.idle;
    case R::kOpenIdleSymbols: return s.open && s.idle && s.symbolsLoaded;
    case R::kIdleOpenOrStartable: return s.idle && (s.open || s.canStart);
    case R::kNotOpenStartable: return !s.open && s.canStart;
  }
  return false;
}

std::span<const ControlRule> ControlRules() {
  return kRules;
}

EnableRule RuleOf(std::string_view control) {
  for (const ControlRule& r : kRules)
    if (r.control == control) return r.rule;
  return R::kAlways;
}

KeyMatrixAction DecideKeyMatrixMessage(bool isRunning, uint32_t wParam, intptr_t lParam) {
  KeyMatrixAction a;
  if (lParam < 0) {
    if (wParam == 0 && isRunning) a.kind = KeyMatrixAction::kAbort;
    if (wParam == 1 && !isRunning) a.kind = KeyMatrixAction::kStartRun;
    return a;
  }
  if (!isRunning) return a;
  const int ko = static_cast<int>(wParam & 0xFF);
  const int ki = static_cast<int>((wParam & 0xFF00) >> 8);
  if (ki < 1 || ki > 8 || !((ko >= 1 && ko <= 12) || ko == 255)) return a;
  a.kind = KeyMatrixAction::kSetKey;
  a.ki = ki;
  a.ko = ko;
  a.pressed = lParam > 0 ? 1 : 0;
  return a;
}

CloseOutcome DecideCloseQuery(bool isRunning, bool hasProjectWindows,
                              const std::string& projectFileName) {
  if (isRunning) return {CloseDecision::kAbortFirst, false};
  if (projectFileName.empty())
    return {hasProjectWindows ? CloseDecision::kShutDownThenClose : CloseDecision::kClose, false};
  if (hasProjectWindows) return {CloseDecision::kRefuse, false};
  return {CloseDecision::kClose, true};
}
