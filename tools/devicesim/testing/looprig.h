// The manager's port and link against the simulated device on an in-process
// loopback pair, in virtual time: every wait of the link (and of a write
// waiting for room) steps the device at the fake clock's time. For the link
// tests and the manager's tests alike.
#pragma once
#include "appmgr/link/link.h"
#include "platform/serial/clock.h"
#include "platform/serial/loopback.h"
#include "tools/devicesim/devicesim.h"

#include <functional>

namespace devicesim {

struct LoopbackRig {
  platform::FakeClock clock{5000};
  platform::LoopbackPair pair{clock};
  LoopbackSimLine line{pair, 1};
  DeviceSim sim{line};
  appmgr::TCOMM comm{[this](int) { return pair.MakeEnd(0); }, clock};
  appmgr::DeviceLink link{comm, clock};

  LoopbackRig() {
    SetPump([this] { sim.Step(clock.TickCount()); });
  }
  // What the link and the port run while they wait (a test's own device
  // stepping, a hold, a cancel at some point).
  void SetPump(const std::function<void()>& pump) {
    link.SetPump(pump);
    comm.SetPump(pump);
  }
  // Opens the PC's end as the manager does for a connection.
  void OpenAsManager() {
    comm.SetPortSpeed(9600);
    comm.SetFlowControl(appmgr::FlowBit(appmgr::TX_XFLOW) | appmgr::FlowBit(appmgr::RX_XFLOW));
    comm.Open();
    comm.SetSignals(appmgr::kSignalDtr);
    comm.ClearSignals(appmgr::kSignalRts);
  }
};

}  // namespace devicesim
