// The manager's core against the simulated device over an in-process
// loopback pair, in virtual time: the link's waits step the device and
// advance the fake clock. A user interface that records what it was told.
#pragma once
#include "appmgr/core/manager.h"
#include "platform/serial/clock.h"
#include "platform/serial/loopback.h"
#include "tools/devicesim/devicesim.h"
#include "tools/devicesim/testing/addinimage.h"
#include "tools/devicesim/testing/looprig.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace managertest {

struct RecordingUi : appmgr::ManagerUi {
  std::vector<std::string> errors, warnings, infos, status1, status2, confirms;
  int beeps = 0;
  bool answerSet = true;
  bool confirmAnswer = true;
  int propertiesShown = 0;
  std::function<void()> onProgress;
  Buttons buttons = Buttons::kNormal;
  void Error(const std::string& t) override { errors.push_back(t); }
  void Warning(const std::string& t) override { warnings.push_back(t); }
  void Information(const std::string& t) override { infos.push_back(t); }
  bool Confirm(const std::string& t) override {
    confirms.push_back(t);
    return confirmAnswer;
  }
  void Status(int line, const std::string& t) override {
    if (!t.empty()) (line == 1 ? status1 : status2).push_back(t);
  }
  void Progress(int) override {
    if (onProgress) onProgress();
  }
  void SelectProgramLine(int, bool) override {}
  void Beep() override { ++beeps; }
  void SetButtons(Buttons mode) override { buttons = mode; }
  bool Properties(appmgr::AddinEntry&, const std::string&) override {
    ++propertiesShown;
    return answerSet;
  }
};

// The manager and the simulated device on a loopback pair in virtual
// time, for tests that need a fresh pair per case.
struct Bench : devicesim::LoopbackRig {
  RecordingUi ui;
  appmgr::AddinManager mgr{comm, link, clock, ui};
  // A device that stops for `holdMs` once `holdWhen` holds: its bytes wait
  // on the line, as a slow device's would.
  std::function<bool()> holdWhen;
  uint32_t holdMs = 0;
  Bench() {
    auto pump = [this] {
      const uint32_t now = clock.TickCount();
      if (holdWhen && holdWhen()) {
        holdWhen = nullptr;
        holdEnd_ = now + holdMs;
        holding_ = true;
      }
      if (holding_ && static_cast<int32_t>(holdEnd_ - now) > 0) return;
      holding_ = false;
      sim.Step(now);
    };
    SetPump(pump);
    link.SetCancelTransfer([this] { mgr.Abort(); });
  }
  // Lets the device see that the PC closed its port, as time between two
  // connections would.
  void Settle() { sim.Step(clock.TickCount()); }

 private:
  bool holding_ = false;
  uint32_t holdEnd_ = 0;
};

// The add-in images the device's own tests use too.
using devicesim::AddinSpec;
using devicesim::AsInstalled;
using devicesim::MakeAddin;

}  // namespace managertest
