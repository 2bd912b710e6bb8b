// The run commands' view for tests on the real machine: nothing to paint, a
// run that misses its stop ends after 200 pumps, panel 2 (the operand
// preview) kept, the source window active when asked for.
#pragma once
#include <string>

#include "run_control.h"
#include "shared_state.h"

struct QuietRunView : RunView {
  int pumps = 0;
  bool sourceActive = false;
  std::string panel2;
  void Pump() override {
    if (++pumps > 200) AbortRequested = 1;
  }
  void AnimateFrame() override {}
  void DisableButtons() override {}
  void EnableButtons() override {}
  void SetPanelText(int panel, const std::string& text) override {
    if (panel == 2) panel2 = text;
  }
  void RememberFocus() override {}
  void RestoreFocus() override {}
  void UpdateChangedValue() override {}
  void OptimizeViews() override {}
  void RefreshAllWindows() override {}
  void RepaintAllWindows() override {}
  bool SourceWindowActive() override { return sourceActive; }
  void ButtonRelease() override {}
  bool DisableBrkDlg() override { return false; }
  void AfterReset() override {}
};
