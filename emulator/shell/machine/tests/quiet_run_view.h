// The run commands' view for tests on the real machine: nothing to paint, a
// run that misses its stop ends after 200 pumps, panel 2 (the operand
// preview) kept, the source window active when asked for.
#pragma once
#include <string>

#include "core/run_control.h"
#include "core/shared_state.h"

struct QuietRunView : WindowlessRunView {
  bool sourceActive = false;
  std::string panel2;
  void Pump() override {
    if (++pumps > 200) AbortRequested = 1;
  }
  void SetPanelText(int panel, const std::string& text) override {
    if (panel == 2) panel2 = text;
  }
  bool SourceWindowActive() override { return sourceActive; }
};
