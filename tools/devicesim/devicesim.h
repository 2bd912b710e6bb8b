// A simulated device: the device's side of the link protocol, with a checker
// of every wire rule the manager must keep and knobs that inject faults.
//
// Step() reads what has arrived on the line, answers, and sends; the same
// code serves the in-process loopback tests (stepped from the link's pump)
// and the pseudo-terminal program. The device holds its system information
// now; add-in banks, data files and flash come with the commands that use
// them.
#pragma once
#include "appmgr/link/frame.h"
#include "tools/devicesim/osside.h"
#include "tools/devicesim/simline.h"

#include <deque>
#include <string>
#include <vector>

namespace devicesim {

enum class Answer { kAck, kNak, kSilent, kOther };

struct Knobs {
  // The answer to a speed change request, and what happens after an ACK.
  Answer speedAnswer = Answer::kAck;
  uint8_t otherAnswer = 0x41;  // the byte sent for Answer::Other
  bool switchSpeed = true;     // false: stays at the old rate after the ACK
  bool enqAfterSwitch = true;  // false: silent at the new rate
  bool enqOnConnect = true;
  // NAK the n-th good packet from the PC (0-based) `nakTimes` times.
  int nakPacket = -1;
  int nakTimes = 1;
  // Send the n-th device packet (0-based) with a damaged CRC `corruptTimes` times.
  int corruptPacket = -1;
  int corruptTimes = 1;
  // Lose the byte with this index (over all bytes received / sent).
  long dropInByte = -1;
  long dropOutByte = -1;
  // Hang up after sending this many bytes (0-based index of the first byte
  // not sent), e.g. in the middle of a packet.
  long hangUpAtOutByte = -1;
  // Send six CAN instead of answering the n-th good PC packet.
  int cancelAtPacket = -1;
  // Answer nothing from the n-th good PC packet on (the device hangs).
  int silentFromPacket = -1;
  // Hang up instead of answering the n-th good PC packet.
  int hangUpAtPacket = -1;
  // Refuse the n-th add-in install command (0-based) with ESC.
  int refuseInstall = -1;
  // false: packets are checked on the wire and acknowledged, but not
  // carried out (tests of the link alone send data with no command).
  bool actOnPackets = true;
  // NAK each good PC packet with an index in [nakFrom, nakTo] once.
  int nakFrom = -1;
  int nakTo = -1;
  // Take the n-th good PC packet as damaged (a bad CRC from the PC, NAKed
  // and counted as a bad frame) `badCrcTimes` times.
  int badCrcFromPc = -1;
  int badCrcTimes = 1;
  // Lose the device's ACK of the n-th good PC packet (the packet is
  // carried out; the PC hears nothing).
  int loseAckToPc = -1;
  // Lose the PC's first ACK of the n-th device packet (0-based): the
  // device sends it again.
  int loseAckFromPc = -1;
  // In a backup: hang up, or send six CAN, once record n (0-based) was
  // acknowledged.
  int hangUpAfterRecord = -1;
  int cancelAfterRecord = -1;
};

// A data file of the device.
struct DataRecord {
  bool flag = false;
  std::vector<uint8_t> bytes;
  bool operator==(const DataRecord&) const = default;
};
struct DataFile {
  uint16_t number = 0;
  std::string name;  // device characters, at most 16
  std::vector<DataRecord> records;
  size_t Bytes() const;
};

struct SystemInfo {
  uint8_t bankCount = 8;
  std::string machineCode = "R739";
  uint32_t baseAddress = 0x80000;
};

enum class Phase {
  kIdle,         // waiting for the ten DLE of a connection, at 9600 bit/s
  kSession,      // connected: packets
  kSpeedSwitch,  // speed change acknowledged, waiting for DLE at the new rate
  kGone,         // hung up
};

class DeviceSim {
 public:
  explicit DeviceSim(SimLine& line);

  void Step(uint32_t nowMs);

  // A device set to take a new system: the boot ROM and loader of the OS
  // update answer instead of the link.
  bool osMode = false;
  OsSide& Os() { return os_; }

  Knobs knobs;
  SystemInfo system;
  // Extra inventory records sent after the system information (type 11;
  // mark = record kind), for tests of the receiving side; the early ones
  // come before it.
  std::vector<appmgr::LinkPacketData> extraRecords;
  std::vector<appmgr::LinkPacketData> earlyRecords;
  // The data files, and the room for their records in bytes: an upload
  // that does not fit is refused (ESC) or NAKed where the room runs out.
  std::vector<DataFile> dataFiles;
  size_t dataCapacity = size_t{4} << 20;

  // The add-in area: bank count x 64 KB of flash, erased to 0xFF. Sized to
  // the system information's bank count when first used.
  std::vector<uint8_t>& Flash();
  // The flash as it stands (empty before first use).
  const std::vector<uint8_t>& FlashBytes() const { return flash_; }
  // Puts an add-in image into the flash from `bank` on (a pre-loaded device).
  void LoadAddin(uint8_t bank, const std::vector<uint8_t>& image);

  // What the device saw.
  Phase phase() const { return phase_; }
  uint32_t speed() const { return speed_; }
  // One line per kind of rule the PC broke: the first case in words, how
  // often it happened and the first few offsets in the received bytes.
  std::vector<std::string> violations() const;
  const std::vector<appmgr::LinkPacketData>& received() const { return received_; }
  int connections() const { return connections_; }
  int badFrames() const { return badFrames_; }  // CRC errors, broken or oversized frames
  int naksSent() const { return naksSent_; }
  int keepAlives() const { return keepAlives_; }
  int cancels() const { return cancels_; }  // CAN bursts from the PC
  int wrongSpeedBytes() const { return wrongSpeedBytes_; }
  int devicePacketsAcked() const { return devicePacketsAcked_; }
  int devicePackets() const { return devicePacketIndex_; }  // sent so far, resends not counted
  int devicePacketsFailed() const { return devicePacketsFailed_; }  // given up after four NAKs
  long bytesIn() const { return bytesIn_; }
  long bytesOut() const { return bytesOut_; }
  uint64_t payloadIn() const { return payloadIn_; }
  int installs() const { return installs_; }  // add-in install commands taken
  int deletes() const { return deletes_; }    // delete commands taken
  int dataUploads() const { return dataUploads_; }
  int dataDeletes() const { return dataDeletes_; }
  int backups() const { return backups_; }  // data files sent whole, final answer given

  static constexpr uint32_t kConnectSpeed = 9600;

 private:
  void Byte(uint8_t b);
  void Outside(uint8_t b);
  void Packet(const appmgr::LinkPacketData& p);
  bool CheckPacket(const appmgr::LinkPacketData& p);
  void CheckNumbering(const appmgr::LinkPacketData& p);
  void SpeedPacket(const appmgr::LinkPacketData& p);
  uint8_t Perform(const appmgr::LinkPacketData& p);
  void Nak();  // NAK to the PC's packet, which it sends again
  // The fault knobs on the PC's packets: true when the knob took the place
  // of the protocol's answer.
  bool FaultNaks(int index);
  bool FaultEndsPacket(int index);
  bool FaultAnswersSpeed(const appmgr::LinkPacketData& p);
  bool FaultLosesAck(int index, uint8_t answer) const;
  void DleBurst();
  void CheckDleBurstEnd();
  void WrongSpeed(uint32_t peer);
  void ToIdle();
  void Reply(uint8_t b);
  void Send(const uint8_t* data, size_t count);
  void SendByte(uint8_t b) { Send(&b, 1); }
  void SendEnqs();
  void QueueInventory();
  void SendNext();
  void DeviceAnswer(uint8_t b);
  // `at` is the offset the fault is reported at: -1 for the byte being handled.
  void Violation(const char* kind, std::string what, long at = -1);
  // The device's side of the packets that change it; each returns the
  // answer byte.
  uint8_t Command(const appmgr::LinkPacketData& p);
  uint8_t BankOffset(const appmgr::LinkPacketData& p);
  uint8_t BankData(const appmgr::LinkPacketData& p);
  void Program(size_t at, const uint8_t* data, size_t length);
  void AddinRecords();
  // Data files (datafiles.cpp): commands 2, 3 and 4, the record packets
  // of an upload, the phase-2 records, and the end of a sent record.
  uint8_t DataCommand(const appmgr::LinkPacketData& p);
  uint8_t RecordHead(const appmgr::LinkPacketData& p);
  uint8_t RecordData(const appmgr::LinkPacketData& p);
  void EndUpload();
  void DataFileRecords();
  void QueueBackup(const DataFile& f);
  void SentAcked(int record, bool last);

  SimLine& line_;
  OsSide os_{line_};
  appmgr::FrameDecoder decoder_;
  Phase phase_ = Phase::kIdle;
  uint32_t speed_ = kConnectSpeed;
  uint32_t now_ = 0;
  int dleRun_ = 0;
  int canRun_ = 0;
  bool wrongSpeedRun_ = false;

  // The PC's numbering.
  bool haveSequence_ = false;
  uint8_t lastSequence_ = 0;
  bool lastWasNak_ = false;
  int goodPackets_ = 0;
  int naksLeftForPacket_ = -1;

  // The device's own packets.
  struct Outgoing {
    uint8_t type;
    uint16_t mark;
    std::vector<uint8_t> data;
    // A backup's packets: the record this one completes, and whether it
    // is the end marker, after which the final answer follows.
    int endsRecord = -1;
    bool last = false;
  };
  std::deque<Outgoing> outbox_;
  uint32_t deviceCounter_ = 0;
  bool awaitingAnswer_ = false;
  uint8_t sendingSequence_ = 0;
  int sends_ = 0;
  int devicePacketIndex_ = 0;
  int corruptLeft_ = -1;
  uint32_t sentAt_ = 0;

  // A broken rule, gathered by kind: garbage on the line repeats the same
  // few faults thousands of times, and one line each says it all.
  struct RuleBroken {
    const char* kind;
    std::string first;
    int count = 0;
    std::vector<long> offsets;
  };
  static constexpr size_t kOffsetsShown = 5;
  std::vector<RuleBroken> broken_;

  // The add-in area and the command being carried out.
  std::vector<uint8_t> flash_;
  enum class Doing {
    kNothing,
    kDeleting,
    kInstalling,
    kDeletingData,
    kUploading,
    kBackingUp
  } doing_ = Doing::kNothing;
  bool changedInBracket_ = false;
  // The data file being uploaded and its open record.
  DataFile upload_;
  bool recordOpen_ = false;
  size_t recordLength_ = 0;
  size_t recordGot_ = 0;
  bool emptySent_ = false;
  int dataUploads_ = 0;
  int dataDeletes_ = 0;
  int backups_ = 0;
  int answerLostOf_ = -1;
  std::vector<uint8_t> installBanks_;
  int writeBank_ = -1;
  bool expectHeader_ = false;
  bool inBracket_ = false;
  int installs_ = 0;
  int installCommands_ = 0;
  int deletes_ = 0;

  long offset_ = 0;      // of the received byte being handled
  long frameStart_ = 0;  // of the STX of the frame being read
  std::vector<appmgr::LinkPacketData> received_;
  int connections_ = 0;
  int badFrames_ = 0;
  int naksSent_ = 0;
  int keepAlives_ = 0;
  int cancels_ = 0;
  int wrongSpeedBytes_ = 0;
  int devicePacketsAcked_ = 0;
  int devicePacketsFailed_ = 0;
  long bytesIn_ = 0;
  long bytesOut_ = 0;
  uint64_t payloadIn_ = 0;
};

}  // namespace devicesim
