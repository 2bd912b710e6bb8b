#include "retitle.h"

#include "common/addin.h"
#include "common/chrconv.h"
#include "imagetools/shared/toolfiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace retitle {
namespace {

constexpr const char* kBanner1 = "Addin program configration utility";
constexpr const char* kBanner2 = "for NotebookMate";
constexpr const char* kUsage = "usage : retitle [targetfile] [\"PROGRAM NAME\"]";
constexpr const char* kIllegalParameters = "illegal parameter setting.";
constexpr const char* kIllegalName = "ERROR: selected name is illegal.";
constexpr const char* kNotFound = "ERROR: targetfile is not found :";
constexpr const char* kNotAddin = "ERROR: selected file is not addin file.";
constexpr const char* kNotWritable = "ERROR: selected file is not available to rewriting.";
constexpr const char* kCannotRead = "ERROR: cannot read file header.";
constexpr const char* kCannotWrite = "ERROR: cannot write program name.";
constexpr const char* kOk = "OK: rewriting header successful!";

// An add-in is an image in the processor's 1 MB address space: no add-in
// file is larger, and anything larger (a device, endless input) is refused
// before it fills the memory.
constexpr imagetools::ReadLimits kAddinReadLimits{size_t{1} << 20, 0};

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

}  // namespace

int RunRetitle(const std::vector<std::string>& args, std::ostream& out) {
  out << kBanner1 << '\n' << kBanner2 << '\n' << '\n';
  // A lone "--help" asks for the usage text, as with the kit's other tools.
  if (args.empty() || (args.size() == 1 && args[0] == "--help")) {
    out << kUsage << '\n';
    return 1;
  }
  if (args.size() != 2) {
    out << kIllegalParameters << '\n';
    return 1;
  }
  const std::string& path = args[0];
  // The command line is UTF-8: each character goes to code page 1252 and
  // then to the device; what the device cannot show is dropped.
  const std::string name = common::Utf8ToDeviceDropping(args[1]);
  if (name.empty()) {
    out << kIllegalName << '\n';
    return 1;
  }
  std::string file;
  imagetools::ReadOutcome read = imagetools::ReadBoundedFile(path, kAddinReadLimits, file);
  if (read.status == imagetools::ReadOutcome::kCannotOpen) {
    out << kNotFound << path << '\n';
    return 1;
  }
  if (read.status != imagetools::ReadOutcome::kOk) {
    out << kNotAddin << '\n' << "retitle: " << read.Describe(path, kAddinReadLimits) << '\n';
    return 1;
  }
  if (!common::IsAddinFile({reinterpret_cast<const uint8_t*>(file.data()), file.size()})) {
    out << kNotAddin << '\n';
    return 1;
  }
  Fd fd(::open(path.c_str(), O_RDWR | O_CLOEXEC));
  if (fd.get() < 0) {
    out << kNotWritable << '\n';
    return 1;
  }
  // Read the file again through the handle that will be written, so the
  // check and the rewrite see the same bytes.
  std::string current;
  if (imagetools::ReadBoundedFd(fd.get(), kAddinReadLimits, current).status !=
          imagetools::ReadOutcome::kOk ||
      current.size() < common::kAddinHeaderSize) {
    out << kCannotRead << '\n';
    return 1;
  }
  common::AddinHeader header(
      {reinterpret_cast<const uint8_t*>(current.data()), common::kAddinHeaderSize});
  header.SetName(name);
  current.replace(0, common::kAddinHeaderSize, reinterpret_cast<const char*>(header.Bytes().data()),
                  common::kAddinHeaderSize);
  // The whole file goes through a temporary and one rename, so a failed
  // write never leaves a half-written header.
  std::string why;
  if (!imagetools::ReplaceFile(path, current, why)) {
    out << kCannotWrite << '\n';
    return 1;
  }
  out << kOk << '\n';
  return 0;
}

}  // namespace retitle
