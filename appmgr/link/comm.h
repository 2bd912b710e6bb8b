// The applications manager's serial port component.
//
// It opens a numbered port (or any device path), keeps its line settings,
// raises and lowers DTR and RTS, reads what has arrived without blocking,
// writes blocks within a 2048-byte transmit room and a 15 s give-up, and runs
// a receive thread that only turns line events into messages. The manager
// itself polls; the messages are delivered to the On... handlers when the
// owner calls DispatchMessages (the program does so from its event loop).
//
// Opening and reading failures throw ECommsError with the component's own
// (Japanese) texts.
#pragma once
#include "platform/serial/clock.h"
#include "platform/serial/serialdevice.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>

namespace appmgr {

class ECommsError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

enum TCommParityType { Parity_None, Parity_Odd, Parity_Even };
enum TCommStopBits { StopBits_1, StopBits_1p5, StopBits_2 };
enum TCommFlowType { RX_Hard, TX_Hard, RX_XFLOW, TX_XFLOW };

// A set of TCommFlowType, one bit each.
using TCommFlowSet = uint8_t;
constexpr TCommFlowSet FlowBit(TCommFlowType t) {
  return static_cast<TCommFlowSet>(1u << t);
}

// Modem lines: CTS 4, DSR 8, RLSD (carrier) 16, RING 32.
using TCommSignalSet = uint32_t;
enum : TCommSignalSet { kSigCts = 4, kSigDsr = 8, kSigRlsd = 16, kSigRing = 32 };

// SetSignals / ClearSignals mask bits.
enum : uint32_t { kSignalDtr = 1, kSignalRts = 2 };

// Messages the receive thread posts.
enum : uint32_t { kWmCommReceived = 0x502, kWmCommStatuserror = 0x503, kWmCommLinechange = 0x504 };

class TCOMM;
using TCommRecvEvent = std::function<void(TCOMM* sender, uint16_t bufSize)>;
using TCommErrEvent = std::function<void(TCOMM* sender, uint32_t errorState)>;
using TCommLineChangeEvent =
    std::function<void(TCOMM* sender, uint32_t eventKind, TCommSignalSet nowSignal)>;

class TCOMM {
 public:
  // Makes the device for a port number when the port is opened.
  using DeviceOpener = std::function<std::unique_ptr<platform::SerialDevice>(int port)>;

  TCOMM(DeviceOpener opener, platform::Clock& clock);
  ~TCOMM();
  TCOMM(const TCOMM&) = delete;
  TCOMM& operator=(const TCOMM&) = delete;

  // Properties. Writes that break a rule are ignored.
  int Port() const { return port_; }
  void SetPort(int port);  // 1..9, only while closed
  int PortSpeed() const { return speed_; }
  void SetPortSpeed(int speed);  // one of the listed rates; applied at once when open
  int WordSize() const { return wordSize_; }
  void SetWordSize(int bits);  // 4..8
  TCommParityType ParityType() const { return parity_; }
  void SetParityType(TCommParityType parity);
  TCommStopBits StopBits() const { return stopBits_; }
  void SetStopBits(TCommStopBits stopBits);
  TCommFlowSet FlowControl() const { return flow_; }
  void SetFlowControl(TCommFlowSet flow);
  TCommRecvEvent OnReceived;
  TCommErrEvent OnStatusError;
  TCommLineChangeEvent OnLineChange;
  uint32_t Handle() const { return device_ ? 1u : 0u; }  // 0 when closed
  int CommBufSize() const { return kCommBufSize; }

  void Open();
  void Close();
  void SetDefaultDCB();
  void PurgeRead();
  void PurgeWrite();
  void SetSignals(uint32_t mask);
  void ClearSignals(uint32_t mask);
  TCommSignalSet GetLineStatus();
  int ReadChar();
  int ReadData(uint8_t* buffer, int count);
  bool WriteData(const uint8_t* buffer, int count);
  bool SendData(const uint8_t* buffer, int count);
  bool SendChar(uint8_t c);

  // Window messages are pumped through this while a write waits for room.
  void SetPump(std::function<void()> pump) { pump_ = std::move(pump); }
  // Waits up to `ms` for received bytes instead of polling an empty queue;
  // false on time-out or when the port is (or just got) closed.
  bool WaitReceived(uint32_t ms);
  // Delivers the messages the receive thread posted to the On... handlers.
  void DispatchMessages();
  // True after the port was closed because the far end went away.
  bool LineLost() const { return lineLost_; }
  // The line settings now in force (for tests and diagnostics).
  platform::LineSettings CurrentDCB() const { return dcb_; }

  static constexpr int kCommBufSize = 2048;
  static constexpr uint32_t kWriteGiveUpMs = 15000;
  // The speeds PortSpeed accepts.
  static bool IsListedSpeed(int speed);

 private:
  struct Message {
    uint32_t msg;
    uint32_t lParam;
  };
  void ApplyDCB(const platform::LineSettings& wanted);
  platform::LineSettings WithProperties(platform::LineSettings s) const;
  void Post(uint32_t msg, uint32_t lParam);
  void ReceiveThread();
  void PostLineErrors();
  void LoseLine();
  void Pump() {
    if (pump_) pump_();
  }

  DeviceOpener opener_;
  platform::Clock& clock_;
  std::function<void()> pump_;
  int port_ = 1;
  int speed_ = 9600;
  int wordSize_ = 8;
  TCommParityType parity_ = Parity_None;
  TCommStopBits stopBits_ = StopBits_1;
  TCommFlowSet flow_ = FlowBit(RX_Hard) | FlowBit(TX_Hard);
  platform::LineSettings dcb_;

  std::unique_ptr<platform::SerialDevice> device_;
  std::thread thread_;
  std::atomic<bool> terminate_{false};
  bool closing_ = false;
  bool lineLost_ = false;

  std::mutex messagesMutex_;
  std::deque<Message> messages_;
};

// Opens `devicePath` when it is not empty, else the COM port's usual Linux
// name (COM1 = /dev/ttyS0 ...).
TCOMM::DeviceOpener PosixDeviceOpener(std::string devicePath = "");

}  // namespace appmgr
