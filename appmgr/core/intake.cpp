/*
 * Recognises files by their content and turns an add-in file into an entry ready for the working
 * list. PrepareAddin leads: it checks the device, the header against the working list, the size
 * and the icons, then looks for a free run of banks, and only after that changes the header and
 * builds the body. It merely reads the lists and the used banks, so the caller has to record a new
 * entry and its banks before preparing the next file.
 */
#include "appmgr/core/intake.h"

#include "appmgr/core/adtstream.h"
#include "common/addin.h"

#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstring>

namespace appmgr {
namespace {

uint32_t Le32(std::span<const uint8_t> d, size_t at) {
  return d[at] | d[at + 1] << 8 | d[at + 2] << 16 | static_cast<uint32_t>(d[at + 3]) << 24;
}

// An icon at `offset` of the file: -1 none; anything else must lie wholly
// inside the file.
bool IconAt(std::span<const uint8_t> file, int32_t offset, common::AddinIcon& icon) {
  // Cleared first, so a refused icon leaves nothing behind. An icon that parses but is empty
  // counts as none.
  icon = {};
  if (offset == -1) return true;
  if (offset < 0 || static_cast<size_t>(offset) >= file.size()) return false;
  common::AddinIcon read;
  if (!common::ParseAddinIcon(file.subspan(static_cast<size_t>(offset)), read)) return false;
  if (!read.Empty()) icon = std::move(read);
  return true;
}

}  // namespace

FileType DetectFileType(std::span<const uint8_t> file) {
  if (file.size() < common::kAddinHeaderSize) return FileType::kUnknown;
  if (common::IsAddinFile(file)) return FileType::kAddin;
  // The stored length must match as well, so a truncated data file is unknown.
  if (std::equal(kDataMagic.begin(), kDataMagic.end(), file.begin()) &&
      Le32(file, kDataSizeField) == file.size())
    return FileType::kData;
  return FileType::kUnknown;
}

FileType DetectFileTypeOf(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return FileType::kUnknown;
  struct stat st {};
  std::vector<uint8_t> bytes;
  // Anything but a regular file within the size limit leaves `bytes` empty, which is then reported
  // as unknown.
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
      static_cast<uint64_t>(st.st_size) <= kMaxIntakeFile) {
    bytes.resize(static_cast<size_t>(st.st_size));
    size_t got = 0;
    while (got < bytes.size()) {
      ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
      if (n <= 0) break;
      got += static_cast<size_t>(n);
    }
    // Drops the unread tail when reading stopped early, so the type is judged on real bytes only.
    bytes.resize(got);
  }
  ::close(fd);
  return DetectFileType(bytes);
}

bool HasManagerExtension(const std::string& path) {
  size_t dot = path.rfind('.');
  size_t slash = path.rfind('/');
  // A dot before the last slash belongs to a directory: "/a.b/file" has no extension.
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return false;
  const char* ext = path.c_str() + dot;
  return ::strcasecmp(ext, ".ADI") == 0 || ::strcasecmp(ext, ".BIN") == 0 ||
         ::strcasecmp(ext, ".ADT") == 0;
}

bool CheckAddin(const common::AddinHeader& h, const std::vector<AddinEntry>& working) {
  if (!h.HasMagic() || h.MainMode() == 0) return false;
  // Main mode 8 is not compared with the list, as its user add-ins get a sub mode of their own in
  // PrepareAddin.
  if (h.MainMode() == 8) return true;
  for (const AddinEntry& e : working) {
    const common::AddinHeader& o = e.header;
    if (o.MainMode() != h.MainMode()) continue;
    if (o.InstallKind() == common::kInstallPre) return false;
    if (o.InstallKind() == common::kInstallUser && o.SubMode() == h.SubMode()) return false;
  }
  return true;
}

// The lowest sub mode from 1 up that no user add-in of main mode 8 holds in either list: with 1, 2
// and 4 taken it is 3. Zero means all 255 are taken.
uint8_t FreeSubMode(const std::vector<AddinEntry>& working, const std::vector<AddinEntry>& device) {
  std::bitset<256> taken;
  for (const auto* list : {&working, &device})
    for (const AddinEntry& e : *list)
      if (e.header.InstallKind() == common::kInstallUser && e.header.MainMode() == 8)
        taken.set(e.header.SubMode());
  for (int s = 1; s <= 255; ++s)
    if (!taken.test(static_cast<size_t>(s))) return static_cast<uint8_t>(s);
  return 0;
}

int PlaceBanks(uint32_t k, const BankSet& used, uint8_t bankCount) {
  if (k == 0 || k > bankCount) return -1;
  // Runs of three or more banks start at even banks only. With bank 0 used and k = 3, the start at
  // 0 fails and banks 2 to 4 are tried next.
  const uint32_t step = k >= 3 ? 2 : 1;
  for (uint32_t j = 0; j + k <= bankCount; j += step) {
    bool free = true;
    for (uint32_t b = j; b < j + k && free; ++b) free = !used.test(b);
    if (free) return static_cast<int>(j);
  }
  return -1;
}

Intake PrepareAddin(std::span<const uint8_t> file, const std::vector<AddinEntry>& working,
                    const std::vector<AddinEntry>& device, const BankSet& used,
                    const SystemInfo& system) {
  Intake r;
  if (system.bankCount < kMinDeviceBanks) {
    r.status = Intake::kTooFewBanks;
    return r;
  }
  const uint8_t freeSub = FreeSubMode(working, device);
  if (file.size() < common::kAddinHeaderSize) return r;
  AddinEntry& e = r.entry;
  e.header = common::AddinHeader(file);
  if (!CheckAddin(e.header, working)) return r;
  // The link writes no more than four banks of one add-in; a larger one
  // would be accepted here and then silently never sent.
  const uint32_t k = BanksNeeded(e.header.ImageSize());
  if (k > kMaxInstallBanks) return r;
  if (!IconAt(file, e.header.IconOffset(), e.menuIcon) ||
      !IconAt(file, e.header.ListIconOffset(), e.listIcon))
    return r;
  const int j = PlaceBanks(k, used, system.bankCount);
  if (j < 0) {
    r.status = Intake::kNoSpace;
    return r;
  }
  if (e.header.InstallKind() == common::kInstallUser && e.header.MainMode() == 8)
    e.header.SetSubMode(freeSub);
  e.header.SetBodyCrc(common::ComputeAddinBodyCrc(file));
  e.header.Bytes()[0] = e.header.Bytes()[1] = 0xFF;
  e.onDevice = false;
  // The run's first bank sets the address: j = 2 lies 0x20000 above the base.
  e.bankAddress = system.baseAddress + static_cast<uint32_t>(j) * kBankSize;
  for (uint32_t b = 0; b < k; ++b) e.banks.set(static_cast<size_t>(j) + b);
  // The size still counts the header, so the buffer has room for the bytes copied below; 0x12000
  // rounds up to 0x20000.
  const size_t padded = (file.size() + kBankSize - 1) / kBankSize * kBankSize;
  e.body.assign(padded, 0xFF);
  std::copy(file.begin() + common::kAddinHeaderSize, file.end(), e.body.begin());
  r.status = Intake::kReady;
  return r;
}

}  // namespace appmgr
