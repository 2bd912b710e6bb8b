// The device link: packets, acknowledgements, waits with their limits, the
// device's cancel bursts and the negotiation of the line speed, over the
// serial port component.
//
// Every wait polls the port, pumps window messages after each poll, and ends
// early once the connection is aborted. Limits are measured as tick-count
// differences over 28 bits (30 s unless said otherwise).
#pragma once
#include "appmgr/link/comm.h"
#include "appmgr/link/frame.h"

#include <algorithm>
#include <functional>
#include <span>
#include <vector>

namespace appmgr {

// What XmitPacketEx returns.
enum XmitResult { kXmitAck = 0, kXmitRefused = 1, kXmitFailed = 2 };

struct RecvInfo {
  uint8_t type = 0;
  uint8_t sequence = 0;
  uint16_t mark = 0;
  size_t length = 0;
};

// The device sends a packet again when the PC's ACK was lost on the line.
// Such a repeat has the sequence byte, type, mark and content of the packet
// accepted just before; it is acknowledged again and dropped. The last
// packet is kept for the whole connection: the repeat may come after the
// phase, the record or the transfer it ended.
class RepeatFilter {
 public:
  // True when the packet repeats the last one taken.
  bool IsRepeat(const RecvInfo& info, std::span<const uint8_t> data) const {
    return have_ && info.sequence == last_.sequence && info.type == last_.type &&
           info.mark == last_.mark &&
           std::equal(data.begin(), data.end(), bytes_.begin(), bytes_.end());
  }
  // True for a repeat; otherwise the packet becomes the last one taken.
  bool Repeated(const RecvInfo& info, std::span<const uint8_t> data) {
    if (IsRepeat(info, data)) return true;
    have_ = true;
    last_ = info;
    bytes_.assign(data.begin(), data.end());
    return false;
  }
  void Forget() { have_ = false; }

 private:
  bool have_ = false;
  RecvInfo last_;
  std::vector<uint8_t> bytes_;
};

class DeviceLink {
 public:
  DeviceLink(TCOMM& port, platform::Clock& clock);

  // Window messages (the program's event loop; in tests the simulated
  // device) run through this while the link waits.
  void SetPump(std::function<void()> pump) { pump_ = std::move(pump); }
  // How a transfer is cancelled when the port is found closed: the progress
  // dialog's Cancel button or the Abort command. The aborted flag is set
  // in any case.
  void SetCancelTransfer(std::function<void()> cancel) { cancel_ = std::move(cancel); }

  // Connection flags.
  bool aborted = false;
  bool timedOut = false;
  bool cancelledByDevice = false;
  void ClearFlags() { aborted = timedOut = cancelledByDevice = false; }
  // A new connection: the flags cleared, no packet of the device taken yet.
  void StartConnection();

  bool XmitBlock(const uint8_t* bytes, size_t count);
  bool XmitChar(uint8_t byte);
  // A frame as it goes on the wire, in pieces of at most 1024 bytes, each
  // written again (window messages pumped) until the port takes it or the
  // connection is aborted.
  void XmitFrame(const std::vector<uint8_t>& wire);
  // type, the connection's packet counter (its low byte goes out, then it
  // counts up), ESC ends the exchange, send up to four times, data, the mark
  // of a data packet, data length, the mark of a command packet.
  int XmitPacketEx(uint8_t type, uint32_t& counter, bool escEnds, bool retry, const uint8_t* data,
                   uint16_t mark, size_t length, uint16_t commandMark);
  // Receives one packet of type 1, 2 or 11 into `buffer` (at most
  // `capacity` data bytes; longer packets are refused like damaged ones).
  // A repeat of the packet taken just before is acknowledged again and
  // skipped.
  bool RecvPacketEx(bool longWait, uint8_t* buffer, size_t capacity, RecvInfo* info);

  bool WaitCodeEx(uint8_t code, int n);
  // Also acknowledges again a repeat of the device's last packet heard
  // while it waits.
  uint8_t WaitACKNAKEx();
  // Reads what has arrived without waiting, answering repeats of the
  // device's last packet (for the idle connection between operations).
  void AnswerRepeats();
  int WaitRecvCharDLE();
  bool WaitRecvBlockDLE(uint8_t* out, size_t count);
  int GetWordDLE();
  bool WaitENQ();

  void SendDummyData();
  void SendCancel();
  void SendACK();
  void SendNAK();

  // Switches both ends to the speed of `index` (7..11). True when the
  // device answered at the new speed; the connection is aborted when it
  // refuses the last try.
  bool NegotiateCommParam(uint32_t& counter, int index);

  // Lets `ms` pass, pumping window messages.
  void Delay(uint32_t ms);

  static constexpr uint32_t kWaitMs = 30000;
  static constexpr uint32_t kPollStepMs = 10;
  static constexpr int kCancelBurst = 6;
  static constexpr int kMaxSends = 4;
  static constexpr int kMaxReceiveTries = 4;
  static constexpr size_t kWritePiece = 1024;

  // One poll: the next byte, or -1 after waiting a step for one. `gap` is
  // set when that step passed without anything arriving.
  int Poll(bool* gap = nullptr);
  bool Expired(uint32_t start, uint32_t limit) const;
  void TimedOut();
  // Counts a polled byte into a run of CAN (`gap`: the poll heard nothing);
  // true, with the cancelled-by-device and aborted flags set, once six came
  // in a row.
  bool CanInBurst(int c, bool gap, int& cans);
  // The port went away under us (closed by a write give-up or a hang-up).
  bool PortGone();

 private:
  void Pump() {
    if (pump_) pump_();
  }
  // The next byte that has arrived, or -1 when none has or the port
  // failed; never waits.
  int ReadArrived();
  // A byte heard outside a receive: when it completes a repeat of the last
  // packet taken, the repeat is acknowledged again.
  void Heard(uint8_t b);

  TCOMM& port_;
  platform::Clock& clock_;
  std::function<void()> pump_;
  std::function<void()> cancel_;
  std::vector<uint8_t> scratch_;
  RepeatFilter repeats_;
  FrameDecoder heard_;
};

}  // namespace appmgr
