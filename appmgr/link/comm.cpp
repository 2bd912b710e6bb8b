/*
 * Drives one serial port for a caller that dispatches its own messages. Open takes a device from
 * the opener, applies the stored line properties and starts a receive thread, which reads no data:
 * it waits for line events and queues them as messages. DispatchMessages hands these to the
 * callbacks on the thread that calls it, while ReadData and WriteData work on the device directly.
 * Close, also reached when the line hangs up or a write takes too long, joins the thread before it
 * destroys the device they share.
 */
#include "appmgr/link/comm.h"

#include "appmgr/texts.h"
#include "platform/serial/posixserial.h"

#include <algorithm>
#include <system_error>

namespace appmgr {

using platform::LineSettings;
using platform::OpenStatus;
using platform::TickDiff28;

namespace {

constexpr uint32_t kEventMask = platform::kEvRxChar | platform::kEvCts | platform::kEvDsr |
                                platform::kEvRlsd | platform::kEvErr | platform::kEvRing;  // 0x1B9
// WriteData posts the whole error word once one of these bits is set; the receive thread and
// PostLineErrors post on any bit.
constexpr uint32_t kReportedErrors =
    platform::kErrBreak | platform::kErrFrame | platform::kErrOverrun | platform::kErrParity;
// Polling step while a write waits for the driver.
constexpr uint32_t kWriteStepMs = 10;

}  // namespace

bool TCOMM::IsListedSpeed(int speed) {
  static const int kSpeeds[] = {110,   300,   600,   1200,  2400,   4800,   9600,  14400,
                                19200, 38400, 56000, 57600, 115200, 128000, 256000};
  return std::find(std::begin(kSpeeds), std::end(kSpeeds), speed) != std::end(kSpeeds);
}

TCOMM::TCOMM(DeviceOpener opener, platform::Clock& clock)
    : opener_(std::move(opener)), clock_(clock) {
  SetDefaultDCB();
}

TCOMM::~TCOMM() {
  Close();
}

// A port outside 1 to 9, or a change while the device is open, is ignored without an error.
void TCOMM::SetPort(int port) {
  if (port >= 1 && port <= 9 && !device_) port_ = port;
}

// An unlisted speed changes nothing. A listed one stays in speed_ even when an open port refuses
// it, so the next Open tries it again.
void TCOMM::SetPortSpeed(int speed) {
  if (!IsListedSpeed(speed)) return;
  speed_ = speed;
  LineSettings s = dcb_;
  s.speed = static_cast<uint32_t>(speed);
  ApplyDCB(s);
}

void TCOMM::SetWordSize(int bits) {
  if (bits < 4 || bits > 8) return;
  wordSize_ = bits;
  LineSettings s = dcb_;
  s.wordSize = bits;
  ApplyDCB(s);
}

void TCOMM::SetParityType(TCommParityType parity) {
  parity_ = parity;
  LineSettings s = dcb_;
  s.parity = parity == Parity_Odd    ? platform::Parity::kOdd
             : parity == Parity_Even ? platform::Parity::kEven
                                     : platform::Parity::kNone;
  ApplyDCB(s);
}

void TCOMM::SetStopBits(TCommStopBits stopBits) {
  stopBits_ = stopBits;
  LineSettings s = dcb_;
  s.stopBits = stopBits == StopBits_2     ? platform::StopBits::kTwo
               : stopBits == StopBits_1p5 ? platform::StopBits::kOneAndHalf
                                          : platform::StopBits::kOne;
  ApplyDCB(s);
}

void TCOMM::SetFlowControl(TCommFlowSet flow) {
  flow_ = flow;
  LineSettings s = dcb_;
  s.ctsOutFlow = (flow & FlowBit(TX_Hard)) != 0;
  s.rtsInFlow = (flow & FlowBit(RX_Hard)) != 0;
  s.xonOut = (flow & FlowBit(TX_XFLOW)) != 0;
  s.xonIn = (flow & FlowBit(RX_XFLOW)) != 0;
  s.xonChar = 0x11;
  s.xoffChar = 0x13;
  // The XON and XOFF limits (512 and 1536 bytes) are the driver's own on
  // Linux and cannot be set.
  ApplyDCB(s);
}

// The copy of the line settings follows the properties; the port takes them
// when open, and a port that refuses them keeps what it had.
void TCOMM::ApplyDCB(const LineSettings& wanted) {
  // With no device the settings are only remembered, which lets the constructor and the setters
  // run before Open.
  if (!device_) {
    dcb_ = wanted;
    return;
  }
  if (device_->Apply(wanted)) dcb_ = wanted;
}

void TCOMM::SetDefaultDCB() {
  LineSettings s;
  s.speed = 9600;
  s.wordSize = 8;
  s.parity = platform::Parity::kNone;
  s.stopBits = platform::StopBits::kOne;
  s.ctsOutFlow = true;
  s.rtsInFlow = false;
  s.xonOut = s.xonIn = false;
  s.xonChar = 0x11;
  s.xoffChar = 0x13;
  ApplyDCB(s);
}

// Throws ECommsError on failure and then leaves device_ empty, so Open can be tried again. The
// device stays in a local pointer until it has opened, because a set device_ is what the other
// methods take as an open port.
void TCOMM::Open() {
  if (device_) throw ECommsError(text::kHandleInUse);
  std::unique_ptr<platform::SerialDevice> device = opener_ ? opener_(port_) : nullptr;
  if (!device) throw ECommsError(text::kCannotOpenPort);
  switch (device->Open()) {
    case OpenStatus::kOk: break;
    case OpenStatus::kCannotOpen: throw ECommsError(text::kCannotOpenPort);
    case OpenStatus::kNotACommPort: throw ECommsError(text::kNotACommHandle);
    case OpenStatus::kCannotPrepare: throw ECommsError(text::kCannotPrepareBuffers);
  }
  // The queues are the driver's (no sizes to set). Reads never block and
  // writes wait in WriteData, so there are no driver time-outs either.
  device_ = std::move(device);
  closing_ = false;
  lineLost_ = false;
  // Start from what the port really has, so that the copy stays true if it refuses the settings
  // that follow. Each property is applied by itself: one refusal does not hold back the rest.
  dcb_ = device_->Current();
  SetDefaultDCB();
  SetParityType(parity_);
  SetWordSize(wordSize_);
  SetPortSpeed(speed_);
  SetStopBits(stopBits_);
  SetFlowControl(flow_);
  device_->PurgeInput();
  device_->PurgeOutput();
  device_->SetDtr(true);
  // Must be cleared before the thread starts, or its loop would end at once after an earlier
  // Close.
  terminate_ = false;
  try {
    thread_ = std::thread(&TCOMM::ReceiveThread, this);
  } catch (const std::system_error&) {
    device_->Close();
    device_.reset();
    throw ECommsError(text::kCannotCreateRecvThread);
  }
}

// Does nothing on a closed port, so the destructor and the failure paths may call it freely. It
// must not run on the receive thread, which cannot join itself.
void TCOMM::Close() {
  if (!device_) return;
  // Done while the device can still take settings. It also sets flow_ to 0, the value a later Open
  // applies unless SetFlowControl is called in between.
  SetFlowControl(0);
  closing_ = true;
  terminate_ = true;
  // Ends the thread's wait early, so that the join need not sit out its 200 ms.
  device_->WakeWaiters();
  device_->PurgeInput();
  // The thread uses device_ without a lock or a null check, so it has to be gone before the reset
  // below.
  if (thread_.joinable()) thread_.join();
  device_->PurgeInput();
  device_->PurgeOutput();
  device_->Close();
  device_.reset();
}

// lineLost_ tells a line that failed from an ordinary Close; it stays set until the next
// successful Open.
void TCOMM::LoseLine() {
  lineLost_ = true;
  Close();
}

void TCOMM::PurgeRead() {
  if (device_ && thread_.joinable()) device_->PurgeInput();
}

void TCOMM::PurgeWrite() {
  if (!device_) return;
  closing_ = false;
  device_->PurgeOutput();
}

// Only raises the lines named in the mask; a missing bit leaves its line as it is, and
// ClearSignals lowers.
void TCOMM::SetSignals(uint32_t mask) {
  if (!device_) return;
  if (mask & kSignalDtr) device_->SetDtr(true);
  if (mask & kSignalRts) device_->SetRts(true);
}

void TCOMM::ClearSignals(uint32_t mask) {
  if (!device_) return;
  if (mask & kSignalDtr) device_->SetDtr(false);
  if (mask & kSignalRts) device_->SetRts(false);
}

TCommSignalSet TCOMM::GetLineStatus() {
  if (!device_) return 0;
  // The platform's line bits are the same values as TCommSignalSet.
  return device_->ModemLines();
}

// Gives the byte as 0 to 255, or -1 both when nothing could be read and when the port is closed. A
// failed read on a hung-up line closes the port.
int TCOMM::ReadChar() {
  if (!device_ || !thread_.joinable()) return -1;
  uint8_t b;
  long n = device_->Read(&b, 1);
  if (n == 1) return b;
  if (n < 0 && device_->HungUp()) LoseLine();
  return -1;
}

void TCOMM::PostLineErrors() {
  uint32_t errors = device_->TakeErrors();
  if (errors) Post(kWmCommStatuserror, errors);
}

// Returns the number of bytes read, 0 when none wait and -1 when the port is closed or the line
// was lost; another read failure throws.
int TCOMM::ReadData(uint8_t* buffer, int count) {
  if (!device_ || !thread_.joinable()) return -1;
  PostLineErrors();
  // With 40 bytes queued and a count of 100 it asks for 40, with 300 queued for 100. A negative
  // count becomes 0.
  size_t want = std::min(static_cast<size_t>(std::max(count, 0)), device_->InputQueued());
  if (want == 0) return 0;
  long n = device_->Read(buffer, want);
  if (n >= 0) return static_cast<int>(n);
  if (device_->HungUp()) {
    LoseLine();
    return -1;
  }
  device_->TakeErrors();
  throw ECommsError(text::kReceiveError);
}

// Counts a port already closed as success. It refuses a negative count, or a block larger than the
// free room, before a byte is sent; later failures close the port.
bool TCOMM::WriteData(const uint8_t* buffer, int count) {
  const uint32_t start = clock_.TickCount();
  if (closing_ || !device_) return true;
  if (count < 0) return false;
  auto room = [&] {
    size_t queued = device_->OutputQueued();
    return queued >= static_cast<size_t>(kCommBufSize) ? 0
                                                       : kCommBufSize - static_cast<int>(queued);
  };
  if (count > room()) return false;
  // Measured from the start of the call, so a driver that takes a few bytes at a time does not
  // extend the limit.
  auto givenUp = [&] { return TickDiff28(start, clock_.TickCount()) > kWriteGiveUpMs; };
  int pos = 0;
  while (pos < count && device_ && !closing_) {
    uint32_t errors = device_->TakeErrors();
    if (errors & kReportedErrors) Post(kWmCommStatuserror, errors);
    int chunk = std::min(kCommBufSize, count - pos);
    if (chunk > room()) {
      Pump();
      // The port may have been closed during Pump, so device_ is checked again here and in the
      // loop condition.
      if (device_) device_->WaitWritable(kWriteStepMs);
      continue;
    }
    if (givenUp()) {
      Close();
      return false;
    }
    // The driver may take the chunk in parts; the rest is pending.
    int done = 0;
    // If the driver takes 60 of 100 bytes, the next turn offers the 40 from offset 60. A result of
    // 0 is no error: it waits and tries again until the time is up.
    while (done < chunk) {
      long n = device_->Write(buffer + pos + done, static_cast<size_t>(chunk - done));
      if (n < 0) {
        // A line that fails a write (hung up, unplugged) takes no
        // more: closing it lets the link see the port found closed.
        Post(kWmCommStatuserror, 0xFFFFFFFFu);
        LoseLine();
        return false;
      }
      done += static_cast<int>(n);
      if (done < chunk) {
        if (givenUp()) {
          Close();
          return false;
        }
        device_->WaitWritable(kWriteStepMs);
        if (!device_) break;
      }
    }
    pos += done;
  }
  // False when the port was closed while the write was under way.
  return !closing_;
}

// A write that ended with the port closed counts as sent, so false is left for a block refused at
// the start: a negative count or too little room.
bool TCOMM::SendData(const uint8_t* buffer, int count) {
  if (WriteData(buffer, count)) return true;
  return closing_ || !device_;
}

bool TCOMM::SendChar(uint8_t c) {
  return SendData(&c, 1);
}

// False means either that the time ran out or that the port is closed; a hang-up closes it here.
bool TCOMM::WaitReceived(uint32_t ms) {
  if (!device_) return false;
  if (device_->WaitReadable(ms)) return true;
  if (device_->HungUp()) LoseLine();
  return false;
}

void TCOMM::Post(uint32_t msg, uint32_t lParam) {
  // One message of each kind waits at most; later ones add their bits, so
  // a busy line cannot flood the queue while nobody dispatches.
  std::lock_guard<std::mutex> lock(messagesMutex_);
  for (Message& m : messages_)
    if (m.msg == msg) {
      // Error bits 0x2 and then 0x8 reach the handler as one message with 0xA.
      m.lParam |= lParam;
      return;
    }
  messages_.push_back({msg, lParam});
}

void TCOMM::ReceiveThread() {
  while (!terminate_) {
    // The 200 ms limit makes the loop look at terminate_ even when the line is silent.
    uint32_t events = device_->WaitEvent(kEventMask, 200);
    if (terminate_) break;
    if (events & platform::kEvErr) {
      uint32_t errors = device_->TakeErrors();
      if (errors) Post(kWmCommStatuserror, errors);
    }
    uint32_t lines =
        events & (platform::kEvCts | platform::kEvDsr | platform::kEvRlsd | platform::kEvRing);
    if (lines) Post(kWmCommLinechange, lines);
    if (events & platform::kEvRxChar) Post(kWmCommReceived, 0);
  }
}

void TCOMM::DispatchMessages() {
  std::deque<Message> pending;
  {
    // The queue is swapped out and the lock released before any handler runs, since a handler that
    // leads to Post would otherwise block on the same mutex. What is posted meanwhile waits for
    // the next call.
    std::lock_guard<std::mutex> lock(messagesMutex_);
    pending.swap(messages_);
  }
  for (const Message& m : pending) {
    switch (m.msg) {
      case kWmCommReceived:
        if (OnReceived) OnReceived(this, 0);
        break;
      case kWmCommStatuserror:
        if (OnStatusError) OnStatusError(this, m.lParam);
        break;
      case kWmCommLinechange:
        // An earlier handler in this batch may have closed the port. The handler gets the lines
        // that changed and their state now, not at the time of the event.
        if (device_ && OnLineChange) {
          uint32_t kind = 0;
          if (m.lParam & platform::kEvCts) kind |= kSigCts;
          if (m.lParam & platform::kEvDsr) kind |= kSigDsr;
          if (m.lParam & platform::kEvRlsd) kind |= kSigRlsd;
          if (m.lParam & platform::kEvRing) kind |= kSigRing;
          OnLineChange(this, kind, GetLineStatus());
        }
        break;
    }
  }
}

// Ports count from 1 and device names from 0, so port 3 opens /dev/ttyS2. A given path is used for
// every port number.
TCOMM::DeviceOpener PosixDeviceOpener(std::string devicePath) {
  return [devicePath](int port) -> std::unique_ptr<platform::SerialDevice> {
    std::string path = devicePath.empty() ? "/dev/ttyS" + std::to_string(port - 1) : devicePath;
    return std::make_unique<platform::PosixSerialDevice>(path);
  };
}

}  // namespace appmgr
