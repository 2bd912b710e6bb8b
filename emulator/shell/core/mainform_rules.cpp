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
    {"FileMenu", R::Idle},
    {"EditMenu", R::Open},
    {"RunMenu", R::Open},
    {"BreakMenu", R::OpenIdle},
    {"IOMenu", R::OpenIdle},  // the ports exist only with a project's machine
    {"ProjectMenu", R::Idle},
    {"SourceMenu", R::OpenIdle},
    {"AddinMenu", R::OpenIdle},
    // File
    {"NewProject1", R::Idle},   // button New
    {"FileOpenItem", R::Idle},  // button Open
    {"SaveProject1", R::Idle},
    {"FileCloseItem", R::OpenIdle},  // button Close
    {"Import1", R::Open},
    {"Export1", R::Open},
    {"FileExitItem", R::Idle},  // button Exit
    // Edit
    {"CopyItem", R::Open},
    {"PasteItem", R::Open},
    // Run
    {"Run1", R::OpenIdle},  // button Run
    {"Animate1", R::OpenIdle},
    {"Step1", R::OpenIdle},
    {"Trace1", R::OpenIdle},
    {"Here1", R::OpenIdle},
    {"Abort1", R::Running},  // button Abort
    {"Reset1", R::OpenIdle},
    // I/O
    {"Map1", R::Never},
    // Source
    {"LoadSymbolFile1", R::OpenIdle},  // button Open Symbol
    {"Reload1", R::OpenIdleSymbols},   // button Reload Symbol
    // Window
    {"WindowCascadeItem", R::Open},
    {"WindowTileItem", R::Open},
    {"WindowArrangeItem", R::Open},
    {"WindowMinimizeItem", R::Open},
    {"OpenAllWindows1", R::NotOpenStartable},
    // interrupt buttons
    {"NMIBtn", R::Open},
    {"INT0Btn", R::Open},
    {"INT1Btn", R::Open},
    {"BLD1Btn", R::Open},
    {"BLD2Btn", R::Open},
    {"BLD3Btn", R::Open},
    {"SWBtn", R::Open},
    // tool bar buttons with a rule of their own
    {"SaveBtn", R::IdleOpenOrStartable},
}};

}  // namespace

bool RuleHolds(EnableRule rule, const MenuState& s) {
  switch (rule) {
    case R::Always: return true;
    case R::Never: return false;
    case R::Idle: return s.idle;
    case R::Running: return !s.idle;
    case R::Open: return s.open;
    case R::OpenIdle: return s.open && s.idle;
    case R::OpenIdleSymbols: return s.open && s.idle && s.symbolsLoaded;
    case R::IdleOpenOrStartable: return s.idle && (s.open || s.canStart);
    case R::NotOpenStartable: return !s.open && s.canStart;
  }
  return false;
}

std::span<const ControlRule> ControlRules() {
  return kRules;
}

EnableRule RuleOf(std::string_view control) {
  for (const ControlRule& r : kRules)
    if (r.control == control) return r.rule;
  return R::Always;
}

KeyMatrixAction DecideKeyMatrixMessage(bool isRunning, uint32_t wParam, intptr_t lParam) {
  KeyMatrixAction a;
  if (lParam < 0) {
    if (wParam == 0 && isRunning) a.kind = KeyMatrixAction::Abort;
    if (wParam == 1 && !isRunning) a.kind = KeyMatrixAction::StartRun;
    return a;
  }
  if (!isRunning) return a;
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
