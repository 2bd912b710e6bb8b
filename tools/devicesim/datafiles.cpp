// The simulated device's data files: delete (command 2), upload (command 3,
// then per record a type 1 of length and flag word and type-2 chunks at
// their offsets), backup (command 4: the device sends per record a type 1
// of flag word and length and type-2 chunks, then FFFF FFFF, then its
// final answer), and the phase-2 inventory records.
#include "tools/devicesim/devicesim.h"
#include "tools/devicesim/texts.h"

#include <algorithm>
#include <numeric>

namespace devicesim {

using namespace appmgr;

namespace {

// The width of a name on the line: a command must carry exactly this many bytes, and the inventory
// fills a shorter name up with zeros.
constexpr size_t kNameField = 16;

std::string NameOf(const LinkPacketData& p) {
  std::string n(p.data.begin(), p.data.end());
  // Without a zero byte find gives npos and substr keeps the whole field, so a name of the full 16
  // characters needs no terminator.
  return n.substr(0, n.find('\0'));
}

void Put16(std::vector<uint8_t>& out, uint16_t v) {
  out.push_back(static_cast<uint8_t>(v));
  out.push_back(static_cast<uint8_t>(v >> 8));
}
// Low half first, so 0x12345678 goes out as 78 56 34 12.
void Put32(std::vector<uint8_t>& out, uint32_t v) {
  Put16(out, static_cast<uint16_t>(v));
  Put16(out, static_cast<uint16_t>(v >> 16));
}

// The flag words of a backup: 0 for a flagged record, 1 for another, so
// that an unflagged record of 65535 bytes is not taken for the end marker.
constexpr uint16_t kFlaggedWord = 0;
constexpr uint16_t kUnflaggedWord = 1;
// The device sends records in chunks of this many bytes.
constexpr size_t kChunk = kMaxDataRun;

}  // namespace

// Counts record contents only; names and record headers take no room from dataCapacity.
size_t DataFile::Bytes() const {
  return std::accumulate(records.begin(), records.end(), size_t{0},
                         [](size_t n, const DataRecord& r) { return n + r.bytes.size(); });
}

// Command passes only marks 2 to 4 here, so the default case is the backup. It has already set
// doing_ to kNothing, so a refusal (NAK for a bad name field, ESC for a missing file or a full
// area) leaves no command open.
uint8_t DeviceSim::DataCommand(const LinkPacketData& p) {
  if (p.data.size() != kNameField) {
    Violation("name field", "command " + std::to_string(p.mark) + " with " +
                                std::to_string(p.data.size()) + " bytes, not a 16-byte name");
    return kNak;
  }
  const std::string name = NameOf(p);
  auto file = std::find_if(dataFiles.begin(), dataFiles.end(),
                           [&](const DataFile& f) { return f.name == name; });
  switch (p.mark) {
    case 2:
      if (!inBracket_) Violation("bracket", "a data file deleted outside the 8 ... 9 bracket");
      if (file == dataFiles.end()) return kEsc;
      changedInBracket_ = true;
      dataFiles.erase(file);
      ++dataDeletes_;
      doing_ = Doing::kDeletingData;
      return kAck;
    case 3: {
      if (!inBracket_) Violation("bracket", "a data file sent outside the 8 ... 9 bracket");
      size_t used = 0;
      for (const DataFile& f : dataFiles) used += f.Bytes();
      // The upload's size is not known yet, so only an area already full is refused here;
      // RecordData checks the room again for each chunk.
      if (used >= dataCapacity) return kEsc;
      changedInBracket_ = true;
      upload_ = {};
      upload_.name = name;
      for (const DataFile& f : dataFiles)
        upload_.number = std::max<uint16_t>(upload_.number, static_cast<uint16_t>(f.number + 1));
      recordOpen_ = false;
      doing_ = Doing::kUploading;
      return kAck;
    }
    default:
      if (file == dataFiles.end()) return kEsc;
      doing_ = Doing::kBackingUp;
      // This only fills the outbox. Packet sends the ACK for the command first and then starts the
      // queue with SendNext.
      QueueBackup(*file);
      return kAck;
  }
}

// Order and flag faults are recorded but still answered with ACK, so the upload goes on. The bytes
// 2C 01 FF FF open a flagged record of 300 bytes.
uint8_t DeviceSim::RecordHead(const LinkPacketData& p) {
  if (recordOpen_)
    Violation(rule::kRecordOrder, "a record header before the last record was whole");
  const uint16_t length = static_cast<uint16_t>(p.data[0] | p.data[1] << 8);
  const uint16_t flag = static_cast<uint16_t>(p.data[2] | p.data[3] << 8);
  if (flag != 0 && flag != 0xFFFF)
    Violation("flag word", "a record's flag word " + std::to_string(flag) + ", not 0 or FFFF");
  upload_.records.push_back({flag == 0xFFFF, {}});
  upload_.records.back().bytes.reserve(length);
  // A record of length 0 is opened as well, and stays open until its one empty chunk arrives.
  recordOpen_ = true;
  recordLength_ = length;
  recordGot_ = 0;
  emptySent_ = false;
  return kAck;
}

uint8_t DeviceSim::RecordData(const LinkPacketData& p) {
  if (!recordOpen_) {
    Violation(rule::kRecordOrder, "record data without its record header");
    return kAck;
  }
  // The mark must equal the bytes already taken: a record of 1500 bytes can come as 1024 at 0 and
  // 476 at 1024. An empty chunk fits only a record of length 0.
  if (p.mark != recordGot_ || recordGot_ + p.data.size() > recordLength_ ||
      (p.data.empty() && (recordLength_ != 0 || emptySent_)))
    Violation("record data", "record data of " + std::to_string(p.data.size()) + " bytes at " +
                                 std::to_string(p.mark) + ", " + std::to_string(recordGot_) +
                                 " of " + std::to_string(recordLength_) + " bytes came before");
  // The old file of the same name is left out because EndUpload will drop it. With a capacity of
  // 1000, 300 bytes in other files and 600 in the old one, the new file may grow to 700.
  size_t used = upload_.Bytes();
  for (const DataFile& f : dataFiles)
    if (f.name != upload_.name) used += f.Bytes();
  // The room runs out part-way: this chunk is refused.
  if (used + p.data.size() > dataCapacity) return kNak;
  std::vector<uint8_t>& bytes = upload_.records.back().bytes;
  bytes.insert(bytes.end(), p.data.begin(), p.data.end());
  recordGot_ += p.data.size();
  emptySent_ |= p.data.empty();
  if (recordGot_ >= recordLength_) recordOpen_ = false;
  return kAck;
}

// Runs on the end packet. Until then the upload is kept apart in upload_, so one that is cancelled
// part-way leaves the old file of that name in place.
void DeviceSim::EndUpload() {
  if (recordOpen_) Violation(rule::kRecordOrder, "a data file ended inside a record");
  recordOpen_ = false;
  // A file of the same name is replaced.
  std::erase_if(dataFiles, [&](const DataFile& f) { return f.name == upload_.name; });
  dataFiles.push_back(std::move(upload_));
  upload_ = {};
  ++dataUploads_;
}

// Copies the whole file into the outbox at once; SendNext and DeviceAnswer then send it packet by
// packet, each waiting for its ACK.
void DeviceSim::QueueBackup(const DataFile& f) {
  for (size_t r = 0; r < f.records.size(); ++r) {
    const DataRecord& rec = f.records[r];
    Outgoing head{kPtBlockhead, kMarkBlockhead, {}};
    Put16(head.data, rec.flag ? kFlaggedWord : kUnflaggedWord);
    Put16(head.data, static_cast<uint16_t>(rec.bytes.size()));
    outbox_.push_back(std::move(head));
    size_t at = 0;
    // The body runs at least once, so an empty record still sends one empty chunk at offset 0, as
    // the upload also expects.
    do {
      const size_t n = std::min(kChunk, rec.bytes.size() - at);
      Outgoing d{kPtData, static_cast<uint16_t>(at),
                 std::vector<uint8_t>(rec.bytes.begin() + static_cast<long>(at),
                                      rec.bytes.begin() + static_cast<long>(at + n))};
      at += n;
      // Only the last chunk carries the record's index, so SentAcked hears of a record once all of
      // it has been acknowledged.
      if (at >= rec.bytes.size()) d.endsRecord = static_cast<int>(r);
      outbox_.push_back(std::move(d));
    } while (at < rec.bytes.size());
  }
  Outgoing end{kPtBlockhead, kMarkBlockhead, {0xFF, 0xFF, 0xFF, 0xFF}};
  end.last = true;
  outbox_.push_back(std::move(end));
}

// DeviceAnswer calls this after taking the acknowledged packet off the outbox, and stops sending
// if the phase is then kGone or kIdle. Records count from 0, so a knob of 1 acts after the second
// record; the test for record >= 0 keeps a negative knob from matching a packet that ends no
// record.
void DeviceSim::SentAcked(int record, bool last) {
  if (record >= 0 && record == knobs.hangUpAfterRecord) {
    line_.HangUp();
    phase_ = Phase::kGone;
    return;
  }
  if (record >= 0 && record == knobs.cancelAfterRecord) {
    const uint8_t can[6] = {kCan, kCan, kCan, kCan, kCan, kCan};
    Send(can, sizeof can);
    ToIdle();
    return;
  }
  if (last) {
    ++backups_;
    SendByte(kAck);  // the final answer
  }
}

void DeviceSim::DataFileRecords() {
  // Counts and sizes go in two halves each; the PC adds them.
  for (const DataFile& f : dataFiles) {
    // Mark 1 tells these records from the add-in records, which carry 0. Each holds 30 bytes:
    // number 2, name 16, record count 4, size 8.
    Outgoing r{kPtRecord, 1, {}};
    Put16(r.data, f.number);
    for (size_t i = 0; i < kNameField; ++i)
      r.data.push_back(i < f.name.size() ? static_cast<uint8_t>(f.name[i]) : 0);
    const uint32_t count = static_cast<uint32_t>(f.records.size());
    Put16(r.data, static_cast<uint16_t>(count / 2));
    // Taking the second half by subtraction keeps the sum exact for odd values: 7 goes as 3 and 4.
    Put16(r.data, static_cast<uint16_t>(count - count / 2));
    const uint32_t size = static_cast<uint32_t>(f.Bytes());
    Put32(r.data, size / 2);
    Put32(r.data, size - size / 2);
    outbox_.push_back(std::move(r));
  }
}

}  // namespace devicesim
