/*
 * Connects to the device over the serial line, reads its inventory into lists, and on apply sends
 * what the user's edits changed. AddinLink fills a device list and an equal working list;
 * AddProgram and DeleteProgramLines touch just the working list and used_, with nothing sent.
 * SyncroClose compares the two lists, deletes and installs accordingly, then disconnects and
 * clears them whatever the outcome. link_.aborted is the common stop flag: waits may let the
 * user's Abort in, so the steps test it again after talking to the device.
 */
#include "appmgr/core/manager.h"

#include "appmgr/texts.h"
#include "common/chrconv.h"
#include "platform/serial/clock.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

namespace appmgr {
namespace {

std::vector<uint8_t> Le32Bytes(uint32_t v) {
  return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
          static_cast<uint8_t>(v >> 24)};
}

// Reads a whole file of at most `limit` bytes; false when it cannot be read
// or is larger.
bool ReadFileBounded(const std::string& path, size_t limit, std::vector<uint8_t>& out) {
  // The contents count only when the result is true: after a short read `out` keeps its full size
  // with zeros at the end.
  out.clear();
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st {};
  // The size is checked before the buffer grows to it. Only a regular file passes, since the size
  // of a pipe or device says nothing about what a read will give.
  bool ok =
      ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && static_cast<uint64_t>(st.st_size) <= limit;
  if (ok) {
    out.resize(static_cast<size_t>(st.st_size));
    size_t got = 0;
    while (got < out.size()) {
      ssize_t n = ::read(fd, out.data() + got, out.size() - got);
      // End of file or an error stops the loop; a file that shrank after fstat then fails the
      // length test below.
      if (n <= 0) break;
      got += static_cast<size_t>(n);
    }
    ok = got == out.size();
  }
  ::close(fd);
  return ok;
}

}  // namespace

AddinManager::AddinManager(TCOMM& comm, DeviceLink& link, platform::Clock& clock, ManagerUi& ui)
    : comm_(comm), link_(link), clock_(clock), ui_(ui) {}

bool AddinManager::CtsPresent() {
  return comm_.Handle() != 0 && (comm_.GetLineStatus() & kSigCts) != 0;
}

// Does nothing without an open handle, so both Abort and the operation it interrupted may call it.
void AddinManager::ClosePort() {
  if (comm_.Handle() == 0) return;
  comm_.ClearSignals(kSignalDtr);
  comm_.Close();
}

// skipped_ and installed_ are left alone: the outcome is shown after SyncroClose has already
// cleared the lists.
void AddinManager::ClearLists() {
  inventory_.Clear();
  deviceAddins_.clear();
  workingAddins_.clear();
  deviceData_.clear();
  workingData_.clear();
  used_.reset();
  ui_.ListsChanged();
}

// Puts the display and connected_ back to the unconnected state. Nothing is sent and the port is
// not closed here; callers do that themselves.
void AddinManager::InitTransmitter() {
  ui_.Status(1, "");
  ui_.Status(2, "");
  ui_.Progress(-1);
  connected_ = false;
  ui_.SetButtons(ManagerUi::Buttons::kNormal);
}

std::string AddinManager::NameOf(const AddinEntry& e) const {
  return common::DeviceToUtf8(e.header.Name());
}

std::vector<size_t> AddinManager::ShownAddins() const {
  std::vector<size_t> shown;
  for (size_t i = 0; i < workingAddins_.size(); ++i)
    if (workingAddins_[i].IsUserAddin() || !workingAddins_[i].onDevice) shown.push_back(i);
  return shown;
}

// Gives -1 for a hidden entry. TransferAddinFiles asks only about entries not on the device, and
// those are always shown.
int AddinManager::ShownLineOf(size_t index) const {
  const std::vector<size_t> shown = ShownAddins();
  auto it = std::find(shown.begin(), shown.end(), index);
  return it == shown.end() ? -1 : static_cast<int>(it - shown.begin());
}

int AddinManager::ShowImportResult(int r) {
  if (r == kResultNoPort) ui_.Error(text::kComPortCannotBeOpened);
  if (r == kResultFailed) ui_.Error(text::kImportAborted);
  return r;
}

int AddinManager::ShowUpdateResult(int r) {
  return ShowApplyResult(r, true);
}

int AddinManager::ShowInstallResult(int r) {
  return ShowApplyResult(r, installed_ > 0);
}

// With kResultOk but nothing updated, the warnings about skipped add-ins are all the user sees.
int AddinManager::ShowApplyResult(int r, bool updated) {
  // A refused add-in is no success: named before the final word.
  for (const std::string& name : skipped_) ui_.Warning(text::kSkipIllegal + name);
  if (r != kResultOk)
    ui_.Error(text::kConnectionTerminated);
  else if (updated)
    ui_.Information(text::kUpdateComplete);
  return r;
}

// Opens the port at 9600, waits for CTS, negotiates the speed, then asks for the inventory and
// reads it. Each step runs only if the one before succeeded, and any failure after the port opened
// shares the cleanup at the end.
int AddinManager::AddinLink() {
  link_.StartConnection();
  comm_.SetPortSpeed(static_cast<int>(kConnectSpeed));
  comm_.SetFlowControl(FlowBit(TX_XFLOW) | FlowBit(RX_XFLOW));
  try {
    comm_.Open();
  } catch (const ECommsError&) {
    // No list or button has changed yet, so there is nothing to undo.
    return kResultNoPort;
  }
  comm_.SetSignals(kSignalDtr);
  comm_.ClearSignals(kSignalRts);
  ui_.SetButtons(ManagerUi::Buttons::kConnecting);
  ui_.Status(1, text::kWaitingForConnection);

  bool ok = true;
  const uint32_t start = clock_.TickCount();
  while (ok && !CtsPresent()) {
    // The delay below can let Abort run, which sets the flag and closes the port, so both are
    // looked at on each pass.
    if (link_.aborted || comm_.Handle() == 0) {
      ok = false;
    } else if (platform::TickDiff28(start, clock_.TickCount()) > kCtsWaitMs) {
      // As the user would: the progress dialog's Cancel.
      ui_.PressCancel();
      Abort();
      ok = false;
    } else {
      link_.Delay(DeviceLink::kPollStepMs);
    }
  }
  if (ok) {
    ui_.Status(1, text::kImportingData);
    // Each connection starts its packet counter anew, before the negotiation first uses it.
    counter_ = 0;
    link_.SendDummyData();
    ok = link_.WaitENQ() && link_.NegotiateCommParam(counter_, speedIndex);
  }
  for (uint8_t type : {kPtSync, kPtSync, kPtInventory})
    ok = ok && link_.XmitPacketEx(type, counter_, false, true, nullptr, 0, 0, 0) == kXmitAck;
  ok = ok && GetAllInformations() && !link_.aborted;
  if (ok) {
    // Set only once the whole inventory is in. Until then KeepAlive and SyncroClose do nothing,
    // and an Abort takes its shorter path without the warning.
    connected_ = true;
    keepAliveBusy_ = false;
    ui_.Status(1, text::kLinking);
    ui_.SetButtons(ManagerUi::Buttons::kConnected);
    return kResultOk;
  }
  ClosePort();
  ui_.SetButtons(ManagerUi::Buttons::kNormal);
  ClearLists();
  ui_.Status(1, "");
  InitTransmitter();
  return kResultFailed;
}

// Reads records until an empty one ends the phase. The length is tested before the type, so an
// empty packet of any type counts as the end.
bool AddinManager::ReceivePhase(bool phase2) {
  std::vector<uint8_t> buffer(kMaxPacketData);
  for (;;) {
    RecvInfo info;
    if (!link_.RecvPacketEx(phase2, buffer.data(), buffer.size(), &info)) {
      // Only the empty record ends a phase: a list cut short by a failed
      // receive would leave a device add-in's banks counted free.
      link_.aborted = true;
      return false;
    }
    if (link_.aborted) return false;
    const std::span<const uint8_t> data(buffer.data(), info.length);
    if (info.length == 0) return true;
    if (info.type != kPtRecord) continue;
    if (!phase2) {
      if (inventory_.TakePhase1(info.mark, data) && info.mark == kRecordAddin) ui_.ListsChanged();
      // Updated even for a dropped record, because an add-in left off the list can still have its
      // banks counted. 4 banks give 4 * 100 / 16 = 25; more than 16 stay at 100.
      ui_.Progress(static_cast<int>(std::min<size_t>(100, inventory_.BanksCounted() * 100 / 16)));
    } else if (inventory_.TakePhase2(info.mark, data)) {
      ui_.ListsChanged();
      ui_.Progress(
          static_cast<int>(std::min<size_t>(100, inventory_.DataFiles().size() * 100 / 15)));
    }
  }
}

bool AddinManager::GetAllInformations() {
  ClearLists();
  bool ok = ReceivePhase(false);
  // Both lists start equal, so an apply without edits deletes and installs nothing. They are
  // filled even after a failed phase; AddinLink clears them then.
  deviceAddins_ = workingAddins_ = inventory_.Addins();
  used_ = inventory_.UsedBanks();
  // The system information comes with phase 1, so this can be judged only now, before data files
  // are asked for.
  if (ok && !link_.aborted && !inventory_.Supported()) {
    ui_.Error(text::kMachineNotSupported);
    Abort();
    return false;
  }
  if (ok && !link_.aborted) ok = ReceivePhase(true);
  deviceData_ = workingData_ = inventory_.DataFiles();
  ui_.ListsChanged();
  return ok && !link_.aborted;
}

// The guard stops a second Abort that arrives while the delays or the dialogs of the first are
// running.
void AddinManager::Abort() {
  if (inAbort_) return;
  inAbort_ = true;
  ui_.Status(2, "");
  const bool wasConnected = connected_;
  if (connected_) {
    // Cleared before the delays, so that a keep-alive tick during them returns at once.
    connected_ = false;
    if (CtsPresent()) {
      for (int burst = 0; burst < 2; ++burst) {
        link_.SendCancel();
        link_.Delay(kCanGapMs);
      }
    }
    ui_.SetButtons(ManagerUi::Buttons::kNormal);
    ui_.Progress(0);
    InitTransmitter();
    ClearLists();
  } else if (!link_.aborted && CtsPresent()) {
    // Reached while connecting or applying, as connected_ is false in both. The lists stay as they
    // are here: the apply loops still hold references into them, and SyncroClose clears them
    // afterwards.
    link_.SendCancel();
    link_.Delay(kCanGapMs);
  }
  link_.aborted = true;
  ClosePort();
  if (wasConnected) ui_.Warning(text::kCommunicationTerminated);
  inAbort_ = false;
}

// The busy flag keeps out a second tick and also makes SyncroClose refuse, so two exchanges never
// share the line.
void AddinManager::KeepAlive() {
  if (!connected_ || link_.aborted || keepAliveBusy_ || comm_.Handle() == 0) return;
  keepAliveBusy_ = true;
  if (CtsPresent()) {
    // The device's last packet may have come again (our ACK of it was
    // lost) while nothing was listening: it waits for that ACK.
    link_.AnswerRepeats();
    link_.XmitChar(kEnq);
  } else {
    // With CTS gone no cancel is sent. The cleanup matches that of Abort, but the user is told the
    // connection was lost.
    link_.aborted = true;
    ClosePort();
    connected_ = false;
    ui_.SetButtons(ManagerUi::Buttons::kNormal);
    ui_.Progress(0);
    InitTransmitter();
    ClearLists();
    ui_.Error(text::kConnectionLost);
  }
  keepAliveBusy_ = false;
}

// Returns 0, neither kResultOk nor kResultFailed, when there is no connection or a keep-alive is
// under way.
int AddinManager::SyncroClose() {
  if (!connected_ || keepAliveBusy_) return 0;
  // From here keep-alive ticks stay off the line, and an Abort leaves the lists in place for the
  // steps below.
  connected_ = false;
  skipped_.clear();
  installed_ = 0;
  ui_.SetButtons(ManagerUi::Buttons::kConnecting);
  // A data file that cannot be read now ends the apply before anything
  // on the device changed.
  if (!ReadDataUploads())
    link_.aborted = true;
  else if (link_.XmitPacketEx(kPtBegin, counter_, false, true, nullptr, 0, 0, 0) != kXmitAck)
    Abort();
  if (!link_.aborted) {
    // Deleting must come before installing. If the user removed the add-in in bank 5 and a new one
    // was placed there, the other order would erase the new one just written.
    DeletePrograms();
    if (!link_.aborted) TransferAddinFiles();
    if (!link_.aborted) DeleteDatas();
    if (!link_.aborted) TransferDataFiles();
    if (!link_.aborted &&
        link_.XmitPacketEx(kPtEnd, counter_, false, true, nullptr, 0, 0, 0) != kXmitAck)
      Abort();
    ui_.Status(1, "");
  }
  const bool aborted = link_.aborted;
  ClosePort();
  ui_.Progress(0);
  InitTransmitter();
  ClearLists();
  return aborted ? kResultFailed : kResultOk;
}

// Deletes each device add-in whose exact bank set no on-device working entry has. A new entry
// placed in the same banks does not count as keeping the old one.
void AddinManager::DeletePrograms() {
  const uint8_t bankCount = inventory_.System().bankCount;
  for (const AddinEntry& d : deviceAddins_) {
    if (link_.aborted) return;
    bool kept = false;
    for (const AddinEntry& w : workingAddins_) kept |= w.onDevice && w.banks == d.banks;
    const size_t k = d.banks.count();
    if (kept || k == 0 || k > 5) continue;
    // One byte per device bank: the add-in's bank numbers first, the rest 0xFF. Two banks on a
    // device with 8 give two numbers and six 0xFF.
    std::vector<uint8_t> list(bankCount, 0xFF);
    const std::vector<uint8_t> numbers = d.BankNumbers();
    std::copy(numbers.begin(), numbers.end(), list.begin());
    ui_.Status(1, text::kDeletingProgram + NameOf(d));
    ui_.ShowAnimation(ManagerUi::Animation::kDelete);
    int r = link_.XmitPacketEx(kPtCommand, counter_, true, true, list.data(), 0, list.size(), 1);
    // An accepted command is closed by an empty one. A refusal matches neither branch: that add-in
    // is left and the loop goes on.
    if (r == kXmitAck) {
      if (link_.XmitPacketEx(kPtCommand, counter_, false, true, nullptr, 0, 0, 0) != kXmitAck)
        Abort();
    } else if (r == kXmitFailed) {
      Abort();
    }
  }
  ui_.ShowAnimation(ManagerUi::Animation::kNone);
}

void AddinManager::TransferAddinFiles() {
  for (size_t i = 0; i < workingAddins_.size() && !link_.aborted; ++i) {
    const AddinEntry& e = workingAddins_[i];
    const size_t k = e.banks.count();
    if (e.onDevice || k < 1 || k > kMaxInstallBanks) continue;
    const int line = ShownLineOf(i);
    ui_.SelectProgramLine(line, true);
    ui_.Progress(0);
    ui_.Status(1, text::kDeletingSector);
    // The command holds the bank numbers, an 0xFF that ends them, and the header, so the device
    // can refuse the add-in before any of its body is sent.
    std::vector<uint8_t> command = e.BankNumbers();
    command.push_back(0xFF);
    command.insert(command.end(), e.header.Bytes().begin(), e.header.Bytes().end());
    int r =
        link_.XmitPacketEx(kPtCommand, counter_, true, true, command.data(), 0, command.size(), 1);
    if (r == kXmitFailed) {
      Abort();
      return;
    }
    if (r == kXmitRefused) {
      ui_.Status(1, text::kSkipIllegal + NameOf(e));
      // Kept for ShowApplyResult to name at the end; the remaining add-ins are still sent.
      skipped_.push_back(NameOf(e));
      ui_.SelectProgramLine(line, false);
      ui_.Beep();
      continue;
    }
    ui_.Status(1, text::kWritingProgram + NameOf(e));
    ui_.ShowAnimation(ManagerUi::Animation::kCopy);
    // Counted over all banks of the add-in, with `done` carried from bank to bank, so the bar does
    // not start again at each one.
    const uint32_t total = static_cast<uint32_t>(k * kParagraphsPerBank);
    uint32_t done = 0;
    size_t bodyPos = 0;
    bool first = true;
    for (uint8_t bank : e.BankNumbers()) {
      // A false result needs no Abort here, as XmitSectorEx has already called it.
      if (!XmitSectorEx(bank, first ? e.header.Bytes().data() : nullptr, e.body, bodyPos, done,
                        total))
        return;
      // The first bank also holds the header, so it takes that much less of the body.
      bodyPos += first ? kBankSize - common::kAddinHeaderSize : kBankSize;
      first = false;
    }
    if (link_.XmitPacketEx(kPtCommand, counter_, false, true, nullptr, 0, 0, 0) != kXmitAck) {
      Abort();
      return;
    }
    // Counted only after the closing command is acknowledged, so a transfer broken off midway does
    // not count as installed.
    ++installed_;
    ui_.ShowAnimation(ManagerUi::Animation::kNone);
    ui_.SelectProgramLine(line, false);
  }
}

// Sends the bank's address, the header if there is one, then the body in runs that leave out
// paragraphs of nothing but 0xFF. Leaving them out needs a bank that already reads 0xFF there,
// which is why the command naming the banks goes first.
bool AddinManager::XmitSectorEx(uint8_t bank, const uint8_t* header,
                                const std::vector<uint8_t>& body, size_t bodyPos, uint32_t& done,
                                uint32_t total) {
  const std::vector<uint8_t> where = Le32Bytes(uint32_t{bank} * kBankSize);
  if (link_.XmitPacketEx(kPtBlockhead, counter_, false, true, where.data(), 0, where.size(), 0) !=
      kXmitAck) {
    Abort();
    return false;
  }
  // Packets repeated until acknowledged give up, through Abort, after the
  // same 30 s the link waits for any answer.
  auto sendUntilAcked = [&](const uint8_t* data, uint16_t mark, size_t length) {
    // The time runs anew for each packet, not for the whole bank.
    const uint32_t start = clock_.TickCount();
    while (!link_.aborted) {
      if (link_.XmitPacketEx(kPtData, counter_, false, true, data, mark, length, 0) == kXmitAck)
        return true;
      if (platform::TickDiff28(start, clock_.TickCount()) > DeviceLink::kWaitMs) break;
    }
    Abort();
    return false;
  };
  size_t para = 0;
  size_t offsetOfBody = 0;  // the bank offset of body[bodyPos]
  if (header) {
    if (!sendUntilAcked(header, 0, common::kAddinHeaderSize)) return false;
    // The body starts right behind the header, so the header size must be a whole number of
    // paragraphs.
    para = common::kAddinHeaderSize / kParagraph;
    offsetOfBody = common::kAddinHeaderSize;
    done += static_cast<uint32_t>(para);
  }
  auto byteAt = [&](size_t bankOffset) -> uint8_t {
    // Turns a bank offset into a body index. Past the end of the body it reads as 0xFF, so the
    // unused rest of the last bank is blank and is not sent.
    size_t i = bodyPos + bankOffset - offsetOfBody;
    return i < body.size() ? body[i] : 0xFF;
  };
  auto blank = [&](size_t p) {
    for (size_t b = 0; b < kParagraph; ++b)
      if (byteAt(p * kParagraph + b) != 0xFF) return false;
    return true;
  };
  std::vector<uint8_t> run;
  while (para < kParagraphsPerBank) {
    if (blank(para)) {
      ++para;
      ++done;
      continue;
    }
    // Paragraph `first` is known not to be blank, so a run has at least one. With 40 to 42 filled
    // and 43 blank, 48 bytes go out with mark 40 * 16 = 640.
    const size_t first = para;
    while (para < kParagraphsPerBank && para - first < kMaxRunParagraphs && !blank(para)) ++para;
    run.clear();
    for (size_t o = first * kParagraph; o < para * kParagraph; ++o) run.push_back(byteAt(o));
    if (!sendUntilAcked(run.data(), static_cast<uint16_t>(first * kParagraph), run.size()))
      return false;
    done += static_cast<uint32_t>(para - first);
    // The 64-bit product cannot overflow, and the lower bound of 1 prevents a division by zero.
    ui_.Progress(static_cast<int>(uint64_t{done} * 100 / std::max<uint32_t>(total, 1)));
  }
  return true;
}

// False means only that no room was found; true does not say that an add-in was added.
bool AddinManager::AddProgram(const std::string& path) {
  std::vector<uint8_t> file;
  if (!ReadFileBounded(path, kMaxIntakeFile, file)) {
    ui_.Error(text::kIllegalProgram);
    return true;
  }
  Intake in = PrepareAddin(file, workingAddins_, deviceAddins_, used_, inventory_.System());
  switch (in.status) {
    case Intake::kTooFewBanks:
      // Adding nothing without a word would look like success.
      ui_.Information(text::kNoSpace);
      return true;
    case Intake::kIllegal: ui_.Error(text::kIllegalProgram); return true;
    case Intake::kNoSpace: ui_.Error(text::kNoSpace); return false;
    case Intake::kReady: break;
  }
  if (!ui_.Properties(in.entry, path)) return true;
  // Claimed only after the dialog is accepted, so Cancel leaves nothing to undo. The next file
  // added then cannot be given the same banks.
  used_ |= in.entry.banks;
  workingAddins_.push_back(std::move(in.entry));
  ui_.ListsChanged();
  return true;
}

void AddinManager::DeleteProgramLines(const std::vector<int>& lines) {
  const std::vector<size_t> shown = ShownAddins();
  std::vector<size_t> doomed;
  for (int l : lines)
    if (l >= 0 && static_cast<size_t>(l) < shown.size()) doomed.push_back(shown[l]);
  // Highest index first, so an erase does not shift those still to come: for 1 and 4, 4 goes
  // first. A line given twice must count once, or the second erase would hit a neighbour.
  std::sort(doomed.rbegin(), doomed.rend());
  doomed.erase(std::unique(doomed.begin(), doomed.end()), doomed.end());
  for (size_t i : doomed) {
    // The banks are free for a new add-in at once, though the device itself is changed only by
    // SyncroClose.
    used_ &= ~workingAddins_[i].banks;
    workingAddins_.erase(workingAddins_.begin() + static_cast<std::ptrdiff_t>(i));
  }
  // Banks of device records that were never listed stay taken.
  BankSet listed;
  // Example: a dropped device record named bank 7 and no listed add-in has it. If a removed entry
  // also covered bank 7, this marks it used again.
  for (const AddinEntry& d : deviceAddins_) listed |= d.banks;
  used_ |= inventory_.UsedBanks() & ~listed;
  ui_.ListsChanged();
}

}  // namespace appmgr
