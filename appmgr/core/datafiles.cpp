// The manager's data files: taking .ADT files into the working list,
// deleting and uploading them when the changes are applied, and backing a
// device data file up into an .ADT file.
#include "appmgr/core/manager.h"
#include "appmgr/texts.h"
#include "common/chrconv.h"
#include "platform/base/runfiles.h"

#include <algorithm>
#include <cstdio>

namespace appmgr {
namespace {

// Commands of type-7 packets for data files.
enum : uint16_t { kCommandDeleteData = 2, kCommandUploadData = 3, kCommandBackupData = 4 };

// The most data files the working list takes from the PC.
constexpr size_t kMaxWorkingDataFiles = 15;

// The device's record headers of a backup: flag word and length both
// 0xFFFF end the transfer.
constexpr uint16_t kEndOfRecords = 0xFFFF;

// The 16-byte name field of commands 2, 3 and 4: the name, NUL-filled.
std::vector<uint8_t> NameField(const std::string& name) {
  std::vector<uint8_t> f(kDataNameSize, 0);
  std::copy_n(name.begin(), std::min(name.size(), kDataNameSize), f.begin());
  return f;
}

uint16_t Le16(const uint8_t* p) {
  return static_cast<uint16_t>(p[0] | p[1] << 8);
}

std::string Utf8(const std::string& device) {
  return common::DeviceToUtf8(device);
}

}  // namespace

bool AddinManager::AddData(const std::string& path) {
  if (workingData_.size() >= kMaxWorkingDataFiles) {
    ui_.Error(text::kMaxDataFiles);
    return false;
  }
  DataFileContents contents;
  std::string why;
  bool tooLong = false;
  int64_t fileSize = 0;
  uint32_t count = 0;
  try {
    TAddinDataStream s(path);
    fileSize = s.SizeField();
    count = s.RecordCount();
  } catch (const std::exception&) {
    ui_.Warning(text::kDataCorrupted);
    return true;
  }
  // Every record is read now: one that cannot be is found before the
  // file joins the list.
  ui_.Progress(0);
  if (!ReadDataFile(path, contents, why, &tooLong)) {
    ui_.Warning(tooLong ? text::kRecordTooLarge : text::kDataCorrupted);
    ui_.Progress(-1);
    return true;
  }
  ui_.Progress(100);
  auto same = std::find_if(workingData_.begin(), workingData_.end(),
                           [&](const DataFileEntry& e) { return e.name == contents.name; });
  if (same != workingData_.end()) {
    if (!ui_.Confirm(text::kSameDataName)) {
      ui_.Warning(text::kOverwriteCanceled);
      return true;
    }
    workingData_.erase(same);
  }
  DataFileEntry e;
  e.name = contents.name;
  e.recordCount = count;
  // The data bytes alone, when the header's size allows it.
  const int64_t data = fileSize - static_cast<int64_t>(kDataHeaderSize + 4 * uint64_t{count});
  e.size = data >= 0 ? data : fileSize;
  e.sourcePath = path;
  workingData_.push_back(std::move(e));
  ui_.ListsChanged();
  return true;
}

void AddinManager::DeleteDataLines(const std::vector<int>& lines) {
  std::vector<int> doomed;
  for (int l : lines)
    if (l >= 0 && static_cast<size_t>(l) < workingData_.size()) doomed.push_back(l);
  std::sort(doomed.rbegin(), doomed.rend());
  doomed.erase(std::unique(doomed.begin(), doomed.end()), doomed.end());
  for (int i : doomed) workingData_.erase(workingData_.begin() + i);
  ui_.ListsChanged();
}

bool AddinManager::ReadDataUploads() {
  uploads_.clear();
  for (size_t i = 0; i < workingData_.size(); ++i) {
    const DataFileEntry& e = workingData_[i];
    if (e.onDevice) continue;
    DataFileContents c;
    std::string why;
    // Read whole now: once the device's old file is deleted, a source that
    // has gone or changed would cost the user that file.
    if (!ReadDataFile(e.sourcePath, c, why)) {
      ui_.Error(text::kFileCannotBeOpened + e.sourcePath);
      uploads_.clear();
      return false;
    }
    c.name = e.name;
    uploads_.emplace_back(i, std::move(c));
  }
  return true;
}

void AddinManager::DeleteDatas() {
  for (const DataFileEntry& d : deviceData_) {
    if (link_.aborted) return;
    const bool kept = std::any_of(workingData_.begin(), workingData_.end(), [&](const auto& w) {
      return w.onDevice && w.name == d.name && w.number == d.number;
    });
    if (kept) continue;
    const std::vector<uint8_t> name = NameField(d.name);
    ui_.Status(1, text::kDeletingDataFile + Utf8(d.name));
    ui_.ShowAnimation(ManagerUi::Animation::kDelete);
    int r = link_.XmitPacketEx(kPtCommand, counter_, true, true, name.data(), 0, name.size(),
                               kCommandDeleteData);
    if (r == kXmitAck) {
      if (link_.XmitPacketEx(kPtCommand, counter_, false, true, nullptr, 0, 0, 0) != kXmitAck)
        Abort();
    } else if (r == kXmitFailed) {
      Abort();
    }
    ui_.Status(1, "");
  }
  ui_.ShowAnimation(ManagerUi::Animation::kNone);
}

void AddinManager::TransferDataFiles() {
  for (const auto& [index, contents] : uploads_) {
    if (link_.aborted) return;
    const std::vector<uint8_t> name = NameField(contents.name);
    if (link_.XmitPacketEx(kPtCommand, counter_, true, true, name.data(), 0, name.size(),
                           kCommandUploadData) != kXmitAck) {
      Abort();
      ui_.Error(text::kCannotUpload + Utf8(contents.name));
      return;
    }
    ui_.Status(1, text::kTransferingDataFile + Utf8(contents.name));
    ui_.ShowAnimation(ManagerUi::Animation::kCopy);
    ui_.Progress(0);
    const size_t total = std::max<size_t>(contents.records.size(), 1);
    size_t sent = 0;
    for (const DataRecord& r : contents.records) {
      const uint16_t length = static_cast<uint16_t>(r.bytes.size());
      // Length, then the flag word: 0xFFFF for a flagged record.
      const uint8_t head[4] = {static_cast<uint8_t>(length), static_cast<uint8_t>(length >> 8),
                               r.flag ? uint8_t{0xFF} : uint8_t{0},
                               r.flag ? uint8_t{0xFF} : uint8_t{0}};
      bool ok = link_.XmitPacketEx(kPtBlockhead, counter_, false, true, head, 0, 4, 0) == kXmitAck;
      // An empty record goes as one data packet without data.
      size_t at = 0;
      do {
        const size_t n = std::min(kMaxDataRun, r.bytes.size() - at);
        ok = ok && link_.XmitPacketEx(kPtData, counter_, false, true, r.bytes.data() + at,
                                      static_cast<uint16_t>(at), n, 0) == kXmitAck;
        at += n;
      } while (ok && at < r.bytes.size());
      if (!ok) {
        Abort();
        return;
      }
      ++sent;
      ui_.Progress(static_cast<int>(sent * 100 / total));
      char line2[64];
      std::snprintf(line2, sizeof line2, text::kSentRecords, static_cast<int>(sent));
      ui_.Status(2, line2);
    }
    ui_.Progress(100);
    if (link_.XmitPacketEx(kPtCommand, counter_, false, true, nullptr, 0, 0, 0) != kXmitAck) {
      Abort();
      return;
    }
    ++installed_;
    ui_.Status(2, "");
  }
  ui_.ShowAnimation(ManagerUi::Animation::kNone);
}

bool AddinManager::CanBackUp(int line) const {
  return connected_ && line >= 0 && static_cast<size_t>(line) < workingData_.size() &&
         workingData_[static_cast<size_t>(line)].onDevice;
}

int AddinManager::BackupCommand(int line, const std::string& path,
                                const std::function<int(const std::function<int()>&)>& inDialog) {
  if (!CanBackUp(line) || keepAliveBusy_) return 0;
  // The keep-alive stays quiet while the file comes.
  keepAliveBusy_ = true;
  int r = kResultFailed;
  if (link_.XmitPacketEx(kPtBegin, counter_, false, true, nullptr, 0, 0, 0) != kXmitAck) {
    Abort();
  } else {
    r = inDialog([&] { return RecvDataPackets(path, line); });
    if (!link_.aborted &&
        link_.XmitPacketEx(kPtBegin, counter_, false, true, nullptr, 0, 0, 0) != kXmitAck)
      Abort();
  }
  keepAliveBusy_ = false;
  if (link_.aborted) return kResultFailed;
  if (r == kResultOk) ui_.Information(text::kBackupComplete);
  return r;
}

int AddinManager::RecvDataPackets(const std::string& path, int line) {
  if (line < 0 || static_cast<size_t>(line) >= workingData_.size()) return kResultFailed;
  const DataFileEntry entry = workingData_[static_cast<size_t>(line)];
  // The old file stays until the new one is complete: the records go into
  // a temporary beside it, renamed over it at the end.
  OutputFile out("appmgr", path);
  if (!out.Open()) {
    ui_.Error(text::kFileCannotBeCreated + path);
    return kResultFailed;
  }
  TAddinDataStream stream(out.Fd(), true);
  stream.SetName(entry.name);
  const std::vector<uint8_t> name = NameField(entry.name);
  if (link_.XmitPacketEx(kPtCommand, counter_, true, true, name.data(), 0, name.size(),
                         kCommandBackupData) != kXmitAck) {
    if (link_.aborted)
      Abort();
    else
      ui_.Error(text::kDeviceFileCannotBeOpened + Utf8(entry.name));
    return kResultFailed;
  }
  ui_.Status(1, text::kReceivingDataFile + Utf8(entry.name));
  ui_.ShowAnimation(ManagerUi::Animation::kCopy);
  ui_.Progress(0);
  std::vector<uint8_t> buffer(kMaxPacketData);
  std::vector<uint8_t> record(kMaxDataRecord);
  bool inRecord = false, ended = false, broken = false;
  uint16_t flagWord = 0, length = 0;
  uint32_t records = 0;
  const uint32_t expected = std::max<uint32_t>(entry.recordCount, 1);
  while (!ended && !broken) {
    RecvInfo info;
    if (!link_.RecvPacketEx(false, buffer.data(), buffer.size(), &info) || link_.aborted) {
      broken = true;
      break;
    }
    const std::span<const uint8_t> data(buffer.data(), info.length);
    if (info.type == kPtBlockhead) {
      // Flag word, then length; a new record only after the last one is
      // complete.
      if (info.length != 4 || inRecord) {
        broken = true;
        break;
      }
      flagWord = Le16(data.data());
      length = Le16(data.data() + 2);
      if (flagWord == kEndOfRecords && length == kEndOfRecords) {
        ended = true;
        ui_.Progress(100);
      } else {
        inRecord = true;
        ui_.Progress(static_cast<int>(std::min<uint32_t>(100, records * 100 / expected)));
      }
    } else if (info.type == kPtData) {
      // Data with no record started end the transfer, without its end
      // marker: nothing is kept then. Data past the record's length never
      // reach the buffer.
      if (!inRecord || size_t{info.mark} + info.length > length) {
        broken = true;
        break;
      }
      std::copy(data.begin(), data.end(), record.begin() + info.mark);
      if (info.mark + info.length == length) {
        if (stream.WriteRecord(record.data(), flagWord == 0, length) < 0) {
          broken = true;
          break;
        }
        ++records;
        inRecord = false;
      }
    } else {
      broken = true;
    }
  }
  ui_.ShowAnimation(ManagerUi::Animation::kNone);
  const bool written = stream.Finish();
  if (broken || link_.aborted) {
    // The link is out of step with the device: the connection ends.
    Abort();
    return kResultFailed;
  }
  const uint8_t answer = link_.WaitACKNAKEx();
  if (link_.aborted || answer != kAck) {
    Abort();
    return kResultFailed;
  }
  if (!written || !out.Commit()) {
    ui_.Error(text::kFileCannotBeCreated + path);
    link_.XmitPacketEx(kPtCommand, counter_, false, true, nullptr, 0, 0, 0);
    return kResultFailed;
  }
  if (link_.XmitPacketEx(kPtCommand, counter_, false, true, nullptr, 0, 0, 0) != kXmitAck) {
    Abort();
    return kResultFailed;
  }
  return kResultOk;
}

}  // namespace appmgr
