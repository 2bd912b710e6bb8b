// The PC side of a device data file (.ADT): a 256-byte header, then
// length-prefixed records whose bytes are scrambled with a fixed key.
//
//   header  0  22  "TAVRO ADDIN DATAFILE" 1A 00
//          22   4  length of the whole file
//          26   4  record count
//          30  16  name, device characters, NUL-terminated when shorter
//          46 210  zero
//   record  0   4  bit 31: the record's flag; bits 0-30: data length L
//           4   L  data, each byte XORed with key[i % 20], i counted from
//                  the record's first data byte
//
// The stream works on a descriptor with positioned reads and writes, so a
// backup can write into the temporary of a ReplacementFile.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace appmgr {

inline constexpr size_t kDataHeaderSize = 256;
inline constexpr size_t kDataMagicSize = 22;
inline constexpr size_t kDataSizeField = 22;
inline constexpr size_t kDataCountField = 26;
inline constexpr size_t kDataNameField = 30;
inline constexpr size_t kDataNameSize = 16;
inline constexpr uint32_t kDataRecordFlag = 0x80000000u;
// The 22 bytes every .ADT file starts with.
extern const std::array<uint8_t, kDataMagicSize> kDataMagic;
// The scrambling key: 20 bytes of text, the same for reading and writing.
inline constexpr char kDataKey[] = "NotebookMateDataKey!";
inline constexpr size_t kDataKeySize = sizeof kDataKey - 1;
static_assert(kDataKeySize == 20);

// The format errors of opening ("Illegal DataID", "Illegal Data Size").
class EAddinDataStream : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// XORs `bytes` with the key, restarting at key byte 0.
void ScrambleRecord(uint8_t* bytes, size_t count);

class TAddinDataStream {
 public:
  struct Create {};
  // Opens an existing file read only. Throws EAddinDataStream on a bad
  // header, std::system_error when the file cannot be opened.
  explicit TAddinDataStream(const std::string& path);
  // Creates (truncates) a file and writes an empty header at once.
  TAddinDataStream(const std::string& path, Create);
  // The same over a descriptor the caller owns: read an existing file, or
  // write a new one into an empty file.
  TAddinDataStream(int fd, bool create);
  TAddinDataStream(const TAddinDataStream&) = delete;
  TAddinDataStream& operator=(const TAddinDataStream&) = delete;
  // A writing stream writes its header again (see Finish).
  ~TAddinDataStream();

  // Device characters, at most 16.
  std::string Name() const;
  void SetName(const std::string& name);
  uint32_t RecordCount() const { return count_; }
  // The header's size field.
  uint32_t SizeField() const;
  const std::array<uint8_t, kDataHeaderSize>& Header() const { return header_; }

  // The next record into `buffer` of `length` bytes (length out: the bytes
  // stored, 0 without a buffer). A record shorter than the buffer clears it
  // first; a longer one fills it and the rest is skipped. The record's
  // number counted from 1, or -1 at the end or when the record does not
  // fit the file (the position then stays at its start).
  int ReadRecord(uint8_t* buffer, size_t& length, bool& flag);
  // The next record whole, when its length is at most `maxLength`: the
  // record's number; -1 as above; 0 when it is longer (nothing moves).
  int ReadWholeRecord(std::vector<uint8_t>& data, bool& flag, size_t maxLength);
  // Appends a record once every record was read or written; the new
  // record count, or -1.
  int WriteRecord(const uint8_t* data, bool flag, size_t length);
  // A writing stream: the header again at offset 0 with the record count,
  // the file's length and the name. False when a write failed (now or
  // before). Done once; the destructor calls it.
  bool Finish();

 private:
  void ReadHeader();
  bool WriteAt(uint64_t at, const uint8_t* data, size_t count);
  bool ReadAt(uint64_t at, uint8_t* data, size_t count) const;
  // The record word at the position and whether its data fit the file.
  bool RecordWord(uint32_t& word) const;

  int fd_ = -1;
  bool ownFd_ = false;
  bool writing_ = false;
  bool finished_ = false;
  bool writeFailed_ = false;
  std::array<uint8_t, kDataHeaderSize> header_{};
  uint32_t count_ = 0;
  uint32_t done_ = 0;  // records read or written so far
  uint64_t position_ = kDataHeaderSize;
  uint64_t fileLength_ = 0;
};

// A data file read whole: what the upload sends.
struct DataRecord {
  bool flag = false;
  std::vector<uint8_t> bytes;
};
struct DataFileContents {
  std::string name;  // device characters
  std::vector<DataRecord> records;
};

// The largest record the link carries: its length is a 16-bit word.
inline constexpr size_t kMaxDataRecord = 0xFFFF;

// Reads every record of an .ADT file. False with `why` set: the stream's
// own message, a record that cannot be read, or one longer than
// kMaxDataRecord (`tooLong` set then).
bool ReadDataFile(const std::string& path, DataFileContents& out, std::string& why,
                  bool* tooLong = nullptr);
// The same over a descriptor (the fuzz target's memory file).
bool ReadDataFileFd(int fd, DataFileContents& out, std::string& why, bool* tooLong = nullptr);

}  // namespace appmgr
