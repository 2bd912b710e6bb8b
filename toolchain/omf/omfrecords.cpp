/*
 * Encodes OMF records into byte vectors and checks and walks them when read back. On the writing
 * side, RecordBuilder gathers entries behind a header in content_ and hands each filled record to
 * FrameRecord, so the last one reaches the output only through a final Flush or SetHeader. On the
 * reading side, RecordWalk::Next validates a record before exposing its contents as a view into
 * the caller's data.
 */
#include "omfrecords.h"

#include <cstdio>

namespace omf {

void FrameRecord(Bytes& out, uint8_t type, const Bytes& content) {
  const size_t start = out.size();
  const size_t length = content.size() + 1;
  out.push_back(type);
  out.push_back(static_cast<uint8_t>(length & 0xFF));
  out.push_back(static_cast<uint8_t>(length >> 8));
  out.insert(out.end(), content.begin(), content.end());
  uint8_t sum = 0;
  for (size_t i = start; i < out.size(); ++i) sum = static_cast<uint8_t>(sum + out[i]);
  // Negating the sum makes the whole record add up to 0 modulo 256: 96h 02h 00h 00h sums to 98h,
  // so 68h is appended.
  out.push_back(static_cast<uint8_t>(-sum));
}

void PutWord(Bytes& b, uint16_t w) {
  b.push_back(static_cast<uint8_t>(w & 0xFF));
  b.push_back(static_cast<uint8_t>(w >> 8));
}

void PutIndex(Bytes& b, unsigned index) {
  if (index < 128) {
    b.push_back(static_cast<uint8_t>(index));
  } else {
    // The high byte goes first, unlike PutWord: 300 (012Ch) becomes 81h 2Ch. Bits above 7FFFh are
    // dropped.
    b.push_back(static_cast<uint8_t>(((index >> 8) & 0x7F) | 0x80));
    b.push_back(static_cast<uint8_t>(index & 0xFF));
  }
}

size_t IndexSize(unsigned index) {
  return index < 128 ? 1 : 2;
}

void PutName(Bytes& b, std::string_view name) {
  b.push_back(static_cast<uint8_t>(name.size()));
  b.insert(b.end(), name.begin(), name.end());
}

void RecordBuilder::SetHeader(const Bytes& header) {
  // Must run before header_ changes, because HasEntries compares the pending content with the old
  // header's size.
  Flush();
  header_ = header;
  content_ = header;
}

bool RecordBuilder::Fits(size_t entrySize) const {
  // After a Flush content_ is empty, yet the next entry will bring the header back, so its size is
  // counted already.
  const size_t used = content_.empty() ? header_.size() : content_.size();
  return used + entrySize + keepFree_ <= capacity_;
}

void RecordBuilder::AddEntry(const Bytes& entry) {
  AddEntry(entry.data(), entry.size());
}

void RecordBuilder::AddEntry(const uint8_t* data, size_t n) {
  if (content_.empty()) content_ = header_;
  if (!Fits(n)) {
    if (overflow_ == Overflow::kRefuse) throw OmfOverflow(overflowText_);
    Flush();
    content_ = header_;
    // Without a text, the oversized entry is still appended below, and the record exceeds
    // capacity_.
    if (!Fits(n) && overflowText_) throw OmfOverflow(overflowText_);
  }
  content_.insert(content_.end(), data, data + n);
}

void RecordBuilder::Flush(bool evenEmpty) {
  // With evenEmpty, a header is written alone only while content_ still holds it, not after an
  // earlier Flush or Discard.
  if (HasEntries() || (evenEmpty && !content_.empty())) FrameRecord(out_, type_, content_);
  content_.clear();
}

std::string CheckFraming(std::span<const uint8_t> data, size_t at) {
  // Testing at first keeps the unsigned subtraction from wrapping.
  if (at > data.size() || data.size() - at < 3) return "truncated record";
  const size_t length = data[at + 1] | data[at + 2] << 8;
  if (length == 0) return "bad record length";
  if (data.size() - at - 3 < length) return "record longer than the file";
  return {};
}

std::string CheckRecord(std::span<const uint8_t> data, size_t at, bool first) {
  std::string fault = CheckFraming(data, at);
  if (!fault.empty()) return fault;
  const uint8_t type = data[at];
  const size_t length = data[at + 1] | data[at + 2] << 8;
  if (first && type != kTHEADR && type != kLHEADR) return "not an object module (no THEADR)";
  if (data[at + 2 + length] != 0) {  // a zero checksum byte means "not computed"
    uint8_t sum = 0;
    for (size_t i = at; i < at + 3 + length; ++i) sum = static_cast<uint8_t>(sum + data[i]);
    if (sum != 0) return "bad checksum";
  }
  return {};
}

std::string RecordPlace(size_t offset) {
  char where[40];
  std::snprintf(where, sizeof where, "record at %04zXh", offset);
  return where;
}

bool RecordWalk::Next(Record& r, size_t base) {
  // A fault is sticky: later calls keep returning false.
  if (!fault_.empty() || at_ >= data_.size()) return false;
  const std::string fault =
      framingOnly_ ? CheckFraming(data_, at_) : CheckRecord(data_, at_, !started_);
  if (!fault.empty()) {
    fault_ = RecordPlace(base + at_) + ": " + fault;
    return false;
  }
  started_ = true;
  const size_t length = data_[at_ + 1] | data_[at_ + 2] << 8;
  r.at = at_;
  r.type = data_[at_];
  // The length counts the checksum, so a length of 1 gives empty contents; the framing check has
  // already ruled out 0.
  r.content = data_.subspan(at_ + 3, length - 1);
  r.next = at_ + 3 + length;
  at_ = r.next;
  return true;
}

}  // namespace omf
