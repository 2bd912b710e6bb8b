// OMF-86 records, as tas86 writes them and bindr, link and oar read them:
// the record types, the framing (type, length, contents, checksum) and its
// check, the walk over a module's records, the index, name and communal
// length encodings, and the builder that splits a list of entries over
// records of bounded size.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace omf {

using Bytes = std::vector<uint8_t>;

// The record types. A type with its low bit set is the 32-bit form of the
// one below it (its offsets are 4 bytes).
enum RecordType : uint8_t {
  kTHEADR = 0x80,
  kLHEADR = 0x82,
  kCOMENT = 0x88,
  kMODEND = 0x8A,
  kMODEND32 = 0x8B,
  kEXTDEF = 0x8C,
  kTYPDEF = 0x8E,
  kPUBDEF = 0x90,
  kPUBDEF32 = 0x91,
  kLINNUM = 0x94,
  kLINNUM32 = 0x95,
  kLNAMES = 0x96,
  kSEGDEF = 0x98,
  kSEGDEF32 = 0x99,
  kGRPDEF = 0x9A,
  kFIXUPP = 0x9C,
  kFIXUPP32 = 0x9D,
  kLEDATA = 0xA0,
  kLEDATA32 = 0xA1,
  kLIDATA = 0xA2,
  kLIDATA32 = 0xA3,
  kCOMDEF = 0xB0,
  kCOMDEF32 = 0xB1,  // no such form is written; the librarian reads one as COMDEF
  kLEXTDEF = 0xB4,
  kLPUBDEF = 0xB6,
  kLPUBDEF32 = 0xB7,
  kLCOMDEF = 0xB8,
  kLibraryHeader = 0xF0,
  kLibraryEnd = 0xF1,
};

// The data type byte of a COMDEF entry: a far communal carries an element
// count and an element size, a near one its size alone.
constexpr uint8_t kCommunalFar = 0x61;
constexpr uint8_t kCommunalNear = 0x62;

// ---- Writing ----

// Every record buffer of the writer holds 120 content bytes.
constexpr size_t kRecordBuffer = 120;

// Raised when one entry cannot fit even an empty record; the assembler turns
// it into the fatal "... buffer overflow" abort.
struct OmfOverflow : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Appends type, length (content + checksum), content and checksum to out.
void FrameRecord(Bytes& out, uint8_t type, const Bytes& content);

void PutWord(Bytes& b, uint16_t w);
// Index: one byte below 128, else two bytes with the high bit set.
void PutIndex(Bytes& b, unsigned index);
size_t IndexSize(unsigned index);
// Name: length byte then the characters (callers keep names below 256).
void PutName(Bytes& b, std::string_view name);

// Builds a run of records of one type from entries: each record starts with
// the same header bytes and holds at most `capacity` content bytes; an entry
// that would leave fewer than `keepFree` of them free starts the next record.
// Every size limit of the object module is decided here.
class RecordBuilder {
 public:
  // What becomes of an entry that does not fit the current record.
  enum class Overflow : uint8_t {
    kNextRecord,  // it starts the next record; one too large even for that
                  // raises `overflowText` (or, without a text, gets a
                  // record of its own)
    kRefuse,      // the record is one of a kind: `overflowText` is raised
  };

  RecordBuilder(Bytes& out, uint8_t type, size_t keepFree, const char* overflowText,
                size_t capacity = kRecordBuffer, Overflow overflow = Overflow::kNextRecord)
      : out_(out),
        type_(type),
        keepFree_(keepFree),
        capacity_(capacity),
        overflow_(overflow),
        overflowText_(overflowText) {}
  ~RecordBuilder() = default;

  // Starts a new header: the pending record (if it has entries) is written.
  void SetHeader(const Bytes& header);
  // Would the entry fit the current record?
  bool Fits(size_t entrySize) const;
  // Is the current record full, so that not one more byte fits?
  bool Full() const { return !Fits(1); }
  void AddEntry(const Bytes& entry);
  void AddEntry(const uint8_t* data, size_t n);
  bool HasEntries() const { return content_.size() > header_.size(); }
  size_t Size() const { return content_.size(); }
  // Bytes of the current record after its header.
  size_t EntryBytes() const { return content_.empty() ? 0 : content_.size() - header_.size(); }
  // Writes the pending record if it has entries (or, with `evenEmpty`, its
  // header alone).
  void Flush(bool evenEmpty = false);
  // Drops the pending record unwritten.
  void Discard() { content_.clear(); }

 private:
  Bytes& out_;
  uint8_t type_;
  size_t keepFree_;
  size_t capacity_;
  Overflow overflow_;
  const char* overflowText_;
  Bytes header_;
  Bytes content_;
};

// ---- Reading ----

// Checks that the record at `at` of `data` is framed: its length is not 0
// and lies within `data`. Empty when it is, else what is wrong ("truncated
// record", "bad record length", "record longer than the file").
std::string CheckFraming(std::span<const uint8_t> data, size_t at);

// Checks the record at `at` of `data` as a linker reads it: its length is
// not 0 and lies within `data`, the first record of a module (`first`) is a
// module header, and a record whose checksum byte is not 0 ("not computed")
// sums to 0. Empty when it is good, else what is wrong ("truncated record",
// "bad record length", "record longer than the file", "not an object module
// (no THEADR)", "bad checksum").
std::string CheckRecord(std::span<const uint8_t> data, size_t at, bool first);

// "record at 0050h": where a record starts, as the readers' messages name it.
std::string RecordPlace(size_t offset);

// One record of a module.
struct Record {
  size_t at = 0;  // where it starts in the data walked
  uint8_t type = 0;
  std::span<const uint8_t> content;  // without the checksum
  size_t next = 0;                   // where the record after it starts
  bool IsModuleEnd() const { return type == kMODEND || type == kMODEND32; }
};

// The records of a module, one after the other from `start`, each checked
// with CheckRecord (with `framingOnly`, with CheckFraming: for a reader
// that judges headers and checksums elsewhere).
class RecordWalk {
 public:
  RecordWalk(std::span<const uint8_t> data, size_t start, bool framingOnly = false)
      : data_(data), at_(start), framingOnly_(framingOnly) {}
  // The next record; false at the end of the data or at a fault (then
  // Fault() says what, as "record at 0050h: bad checksum", the offset
  // counted from `base`).
  bool Next(Record& r, size_t base = 0);
  // Whether some record was read.
  bool Started() const { return started_; }
  const std::string& Fault() const { return fault_; }
  // Where the walk stands: after the last record read.
  size_t At() const { return at_; }

 private:
  std::span<const uint8_t> data_;
  size_t at_;
  bool framingOnly_;
  bool started_ = false;
  std::string fault_;
};

// A fault in the fields of the record being read.
struct BadRecord {
  std::string what;
};

// The contents of one record (checksum excluded), read front to back; a
// field that runs past the contents throws BadRecord.
class Cursor {
 public:
  explicit Cursor(std::span<const uint8_t> content) : c_(content) {}
  bool AtEnd() const { return pos_ >= c_.size(); }
  size_t Left() const { return c_.size() - pos_; }
  uint8_t Byte() {
    Need(1);
    return c_[pos_++];
  }
  uint16_t Word() {
    Need(2);
    const uint16_t w = static_cast<uint16_t>(c_[pos_] | c_[pos_ + 1] << 8);
    pos_ += 2;
    return w;
  }
  uint32_t Dword() {
    const uint32_t lo = Word();
    return lo | static_cast<uint32_t>(Word()) << 16;
  }
  // A 16-bit or 32-bit field, as the record type's low bit says.
  uint32_t Offset(bool wide) { return wide ? Dword() : Word(); }
  void Skip(size_t n) {
    Need(n);
    pos_ += n;
  }
  // An index: one byte below 80h, else two with the high bit of the first set.
  unsigned Index() {
    const uint8_t b = Byte();
    if (!(b & 0x80)) return b;
    return static_cast<unsigned>((b & 0x7F) << 8 | Byte());
  }
  std::string Name() {
    const uint8_t n = Byte();
    Need(n);
    std::string s(reinterpret_cast<const char*>(c_.data() + pos_), n);
    pos_ += n;
    return s;
  }
  // A communal length: a byte below 80h, or 81h, 84h, 88h and 2, 3 or 4 bytes.
  uint32_t CommunalLength() {
    const uint8_t b = Byte();
    if (b < 0x80) return b;
    const int n = b == 0x81 ? 2 : b == 0x84 ? 3 : b == 0x88 ? 4 : 0;
    if (!n) throw BadRecord{"bad communal length"};
    uint32_t v = 0;
    for (int i = 0; i < n; ++i) v |= static_cast<uint32_t>(Byte()) << (8 * i);
    return v;
  }
  std::span<const uint8_t> Rest() {
    auto r = c_.subspan(pos_);
    pos_ = c_.size();
    return r;
  }

 private:
  void Need(size_t n) const {
    if (c_.size() - pos_ < n) throw BadRecord{"record too short for its fields"};
  }
  std::span<const uint8_t> c_;
  size_t pos_ = 0;
};

}  // namespace omf
