// OMF-86 record layer: framing (type, length, checksum), the index and name
// encodings, and the one builder that splits a list of entries over records
// of bounded size.
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace tas86 {

using Bytes = std::vector<uint8_t>;

enum OmfType : uint8_t {
  kTHEADR = 0x80,
  kCOMENT = 0x88,
  kMODEND = 0x8A,
  kEXTDEF = 0x8C,
  kPUBDEF = 0x90,
  kLINNUM = 0x94,
  kLNAMES = 0x96,
  kSEGDEF = 0x98,
  kGRPDEF = 0x9A,
  kFIXUPP = 0x9C,
  kLEDATA = 0xA0,
};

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

}  // namespace tas86
