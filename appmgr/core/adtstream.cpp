/*
 * Reads and writes one data file through a descriptor: a header kept in memory, then records at a
 * position that moves only forward. Opening for reading checks the magic and the stored length
 * against the real file, and a record's length is checked against the bytes left before its data
 * is touched. Writing puts down a provisional header, appends records, then rewrites the header
 * with the totals. The free functions at the end read a whole file through such a stream and turn
 * its exceptions into a message.
 */
#include "appmgr/core/adtstream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>

namespace appmgr {

const std::array<uint8_t, kDataMagicSize> kDataMagic = {'T', 'A', 'V', 'R', 'O',  ' ', 'A', 'D',
                                                        'D', 'I', 'N', ' ', 'D',  'A', 'T', 'A',
                                                        'F', 'I', 'L', 'E', 0x1A, 0x00};

namespace {

uint32_t Le32(const uint8_t* p) {
  // The top byte is widened before its shift because a byte promotes to int, which 0x80 << 24
  // would overflow. Bytes 2C 01 00 00 give 300.
  return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
}
void Put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

int OpenOrThrow(const std::string& path, int flags) {
  int fd = ::open(path.c_str(), flags | O_CLOEXEC, 0666);
  if (fd < 0) throw std::system_error(errno, std::generic_category(), path);
  return fd;
}

}  // namespace

// XOR undoes itself, so the same call scrambles and restores. A record has to be passed from its
// first byte, since a later piece would meet the wrong key bytes.
void ScrambleRecord(uint8_t* bytes, size_t count) {
  for (size_t i = 0; i < count; ++i) bytes[i] ^= static_cast<uint8_t>(kDataKey[i % kDataKeySize]);
}

TAddinDataStream::TAddinDataStream(const std::string& path)
    : fd_(OpenOrThrow(path, O_RDONLY)), ownFd_(true) {
  try {
    // The destructor does not run for a constructor that throws, so the descriptor has to be
    // closed here.
    ReadHeader();
  } catch (...) {
    ::close(fd_);
    throw;
  }
}

TAddinDataStream::TAddinDataStream(const std::string& path, Create)
    : fd_(OpenOrThrow(path, O_RDWR | O_CREAT | O_TRUNC)), ownFd_(true), writing_(true) {
  std::copy(kDataMagic.begin(), kDataMagic.end(), header_.begin());
  // Size and count are still zero, so a reader refuses the file until Finish has filled them in.
  WriteAt(0, header_.data(), header_.size());
}

// ownFd_ stays false, which leaves the descriptor open for the caller after the stream is gone.
TAddinDataStream::TAddinDataStream(int fd, bool create) : fd_(fd), writing_(create) {
  if (create) {
    std::copy(kDataMagic.begin(), kDataMagic.end(), header_.begin());
    WriteAt(0, header_.data(), header_.size());
  } else {
    ReadHeader();
  }
}

TAddinDataStream::~TAddinDataStream() {
  // Finish still needs the descriptor, so it comes before the close. Its result is lost here; a
  // caller that must know about failed writes calls it first.
  Finish();
  if (ownFd_ && fd_ >= 0) ::close(fd_);
}

void TAddinDataStream::ReadHeader() {
  struct stat st {};
  if (::fstat(fd_, &st) != 0) throw std::system_error(errno, std::generic_category(), "fstat");
  fileLength_ = static_cast<uint64_t>(st.st_size);
  // A file shorter than its header cannot carry the magic either.
  if (!ReadAt(0, header_.data(), header_.size()) ||
      !std::equal(kDataMagic.begin(), kDataMagic.end(), header_.begin()))
    throw EAddinDataStream("Illegal DataID");
  if (SizeField() != fileLength_) throw EAddinDataStream("Illegal Data Size");
  // The count is taken as it stands; one that is too high shows up later as a -1 from the record
  // reads.
  count_ = Le32(header_.data() + kDataCountField);
}

bool TAddinDataStream::ReadAt(uint64_t at, uint8_t* data, size_t count) const {
  size_t got = 0;
  while (got < count) {
    ssize_t n = ::pread(fd_, data + got, count - got, static_cast<off_t>(at + got));
    if (n < 0 && errno == EINTR) continue;
    // Zero means the file ended before `count` bytes came; the buffer may then be partly filled.
    if (n <= 0) return false;
    got += static_cast<size_t>(n);
  }
  return true;
}

bool TAddinDataStream::WriteAt(uint64_t at, const uint8_t* data, size_t count) {
  size_t put = 0;
  while (put < count) {
    ssize_t n = ::pwrite(fd_, data + put, count - put, static_cast<off_t>(at + put));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // The failure is remembered, so Finish reports it even when its own write succeeds.
      writeFailed_ = true;
      return false;
    }
    put += static_cast<size_t>(n);
  }
  return true;
}

std::string TAddinDataStream::Name() const {
  const char* p = reinterpret_cast<const char*>(header_.data() + kDataNameField);
  // A name of all 16 bytes has no NUL, so the search stops at the field's end.
  return std::string(p, strnlen(p, kDataNameSize));
}

// Changes only the header in memory: a name set after Finish does not reach the file.
void TAddinDataStream::SetName(const std::string& name) {
  uint8_t* field = header_.data() + kDataNameField;
  std::fill_n(field, kDataNameSize, 0);
  std::copy_n(name.begin(), std::min(name.size(), kDataNameSize), field);
}

uint32_t TAddinDataStream::SizeField() const {
  return Le32(header_.data() + kDataSizeField);
}

// The first test also keeps the subtraction below from wrapping. In a file of 270 bytes at
// position 256, 10 bytes follow the word: a length of 10 passes, 11 fails.
bool TAddinDataStream::RecordWord(uint32_t& word) const {
  uint8_t b[4];
  if (position_ + 4 > fileLength_ || !ReadAt(position_, b, 4)) return false;
  word = Le32(b);
  // A seek past the end succeeds on this system: the length is checked
  // against what the file holds instead.
  return (word & ~kDataRecordFlag) <= fileLength_ - position_ - 4;
}

int TAddinDataStream::ReadRecord(uint8_t* buffer, size_t& length, bool& flag) {
  const size_t capacity = length;
  length = 0;
  uint32_t word = 0;
  if (done_ >= count_ || writing_ || !RecordWord(word)) return -1;
  flag = (word & kDataRecordFlag) != 0;
  const size_t size = word & ~kDataRecordFlag;
  if (buffer) {
    if (size < capacity) std::fill_n(buffer, capacity, 0);
    const size_t n = std::min(size, capacity);
    if (!ReadAt(position_ + 4, buffer, n)) return -1;
    ScrambleRecord(buffer, n);
    length = n;
  }
  // Steps over the stored length, not the bytes copied: a 100-byte record read into 40 bytes still
  // moves the position by 104.
  position_ += 4 + size;
  return static_cast<int>(++done_);
}

int TAddinDataStream::ReadWholeRecord(std::vector<uint8_t>& data, bool& flag, size_t maxLength) {
  uint32_t word = 0;
  if (done_ >= count_ || writing_ || !RecordWord(word)) return -1;
  // This only peeks at the word; ReadRecord parses it again and does the moving. The size is
  // already bounded by the file's length when the vector grows.
  const size_t size = word & ~kDataRecordFlag;
  if (size > maxLength) return 0;
  data.resize(size);
  size_t length = size;
  return ReadRecord(data.data(), length, flag);
}

int TAddinDataStream::WriteRecord(const uint8_t* data, bool flag, size_t length) {
  if (!writing_ || finished_ || done_ != count_ || length > ~kDataRecordFlag) return -1;
  // Word and data go out in one buffer, and scrambling works on this copy, so the caller's bytes
  // stay unchanged. A flagged record of 3 bytes gets the word 0x80000003.
  std::vector<uint8_t> bytes(4 + length);
  Put32(bytes.data(), static_cast<uint32_t>(length) | (flag ? kDataRecordFlag : 0));
  if (length) std::memcpy(bytes.data() + 4, data, length);
  ScrambleRecord(bytes.data() + 4, length);
  if (!WriteAt(position_, bytes.data(), bytes.size())) return -1;
  position_ += bytes.size();
  ++done_;
  return static_cast<int>(++count_);
}

bool TAddinDataStream::Finish() {
  if (!writing_ || finished_) return !writeFailed_;
  // Set before the write, so the destructor does not repeat it even after a failure.
  finished_ = true;
  // Records lie end to end, so the position is the file's length: records of 10 and 0 bytes give
  // 256 + 14 + 4 = 274.
  Put32(header_.data() + kDataSizeField, static_cast<uint32_t>(position_));
  Put32(header_.data() + kDataCountField, count_);
  // The name is NUL-terminated when shorter than its field (SetName
  // cleared it).
  WriteAt(0, header_.data(), header_.size());
  return !writeFailed_;
}

bool ReadDataFileFd(int fd, DataFileContents& out, std::string& why, bool* tooLong) {
  // A later failure can leave the name and the earlier records in `out`; only a true return means
  // it is complete.
  out = {};
  if (tooLong) *tooLong = false;
  try {
    TAddinDataStream s(fd, false);
    out.name = s.Name();
    // Every record must be there: the count comes from the file and is
    // not trusted to size anything.
    for (uint32_t i = 0; i < s.RecordCount(); ++i) {
      DataRecord r;
      const int n = s.ReadWholeRecord(r.bytes, r.flag, kMaxDataRecord);
      if (n == 0) {
        if (tooLong) *tooLong = true;
        why = "record " + std::to_string(i + 1) + " is larger than 65535 bytes";
        return false;
      }
      if (n < 0) {
        why = "record " + std::to_string(i + 1) + " cannot be read";
        return false;
      }
      out.records.push_back(std::move(r));
    }
  } catch (const std::exception& e) {
    why = e.what();
    return false;
  }
  return true;
}

bool ReadDataFile(const std::string& path, DataFileContents& out, std::string& why, bool* tooLong) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    why = std::strerror(errno);
    out = {};
    return false;
  }
  const bool ok = ReadDataFileFd(fd, out, why, tooLong);
  ::close(fd);
  return ok;
}

}  // namespace appmgr
