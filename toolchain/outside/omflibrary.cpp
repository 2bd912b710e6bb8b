/*
 * Looks up public names in an OMF library held in memory and hands out the bytes of the module
 * that defines them. Open checks the header and keeps a view of the bytes; the other methods rely
 * on its checks, so they are for use only after it has returned an empty string. A lookup hashes
 * the name to a block and bucket, probes from there to a page number, and that page leads to the
 * module's bytes.
 */
#include "omflibrary.h"

#include <cctype>

namespace omflib {

namespace {

uint16_t Rol2(uint16_t v) {
  return static_cast<uint16_t>(v << 2 | v >> 14);
}
uint16_t Ror2(uint16_t v) {
  return static_cast<uint16_t>(v >> 2 | v << 14);
}

bool SameName(std::string_view a, std::span<const uint8_t> b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(b[i])) return false;
  return true;
}

}  // namespace

// The forward pass takes the length byte and all characters but the last, the backward pass the
// last character down to the first. For "AB" in 5 blocks, block becomes 22h, then 88h ^ 61h = E9h,
// so the search starts in block 233 % 5 = 3.
DictionaryHash HashName(std::string_view name, unsigned blocks) {
  const size_t n = name.size() > 255 ? 255 : name.size();
  // Byte i of the name with its length byte in front.
  auto at = [&](size_t i) -> uint16_t {
    const uint8_t b = i == 0 ? static_cast<uint8_t>(n) : static_cast<uint8_t>(name[i - 1]);
    return static_cast<uint16_t>(b | 0x20);
  };
  uint16_t block = 0, bucketDelta = 0, bucket = 0, blockDelta = 0;
  for (size_t i = 0; i < n; ++i) {
    const uint16_t c = at(i);
    const uint16_t d = at(n - i);
    block = Rol2(block) ^ c;
    bucketDelta = Ror2(bucketDelta) ^ c;
    bucket = Ror2(bucket) ^ d;
    blockDelta = Rol2(blockDelta) ^ d;
  }
  DictionaryHash h;
  if (blocks == 0) return h;
  h.block = block % blocks;
  h.blockDelta = blockDelta % blocks;
  if (h.blockDelta == 0) h.blockDelta = 1;
  h.bucket = bucket % kDictionaryBuckets;
  h.bucketDelta = bucketDelta % kDictionaryBuckets;
  // A step of 0 would probe the same bucket for ever; as 37 is prime, any other step reaches all
  // buckets.
  if (h.bucketDelta == 0) h.bucketDelta = 1;
  return h;
}

std::string Library::Open(std::span<const uint8_t> bytes) {
  bytes_ = bytes;
  if (bytes.size() < 10 || bytes[0] != kLibraryHeader) return "not a library file";
  // The page size is the whole header record: its length field plus the type byte and the two
  // length bytes, so a length of 13 means pages of 16.
  pageSize_ = (bytes[1] | bytes[2] << 8) + 3u;
  if (pageSize_ < 16 || pageSize_ > 32768 || (pageSize_ & (pageSize_ - 1)))
    return "not a library file (bad page size)";
  dictOffset_ = static_cast<uint32_t>(bytes[3] | bytes[4] << 8 | bytes[5] << 16) |
                static_cast<uint32_t>(bytes[6]) << 24;
  blocks_ = bytes[7] | bytes[8] << 8;
  if (blocks_ == 0) return "bad library: empty dictionary";
  // The offset is compared with the size first, so the subtraction can't wrap. Block depends on
  // this check and makes none itself.
  if (dictOffset_ < pageSize_ || dictOffset_ > bytes.size() ||
      (bytes.size() - dictOffset_) / kDictionaryBlock < blocks_)
    return "bad library: dictionary outside the file";
  return {};
}

std::span<const uint8_t> Library::Block(unsigned i) const {
  return bytes_.subspan(dictOffset_ + static_cast<size_t>(i) * kDictionaryBlock, kDictionaryBlock);
}

std::vector<DictionaryEntry> Library::Index() const {
  std::vector<DictionaryEntry> out;
  for (unsigned b = 0; b < blocks_; ++b) {
    auto blk = Block(b);
    for (size_t pos = kDictionaryEntries; pos < kDictionaryBlock;) {
      const size_t n = blk[pos];
      if (n == 0 || pos + 1 + n + 2 > kDictionaryBlock) break;
      DictionaryEntry e;
      e.name.assign(reinterpret_cast<const char*>(blk.data() + pos + 1), n);
      e.page = static_cast<uint16_t>(blk[pos + 1 + n] | blk[pos + 2 + n] << 8);
      out.push_back(std::move(e));
      pos += 1 + n + 2;
      // Entries start at even offsets because a bucket stores half the offset: a 4-letter name at
      // 38 takes 7 bytes, and the next entry is at 46.
      pos += pos & 1;
    }
  }
  return out;
}

std::optional<uint16_t> Library::Find(std::string_view name) const {
  if (blocks_ == 0) return std::nullopt;
  const DictionaryHash h = HashName(name, blocks_);
  unsigned block = h.block;
  // The count bounds the search even when no block ends it.
  for (unsigned tried = 0; tried < blocks_; ++tried) {
    auto blk = Block(block);
    unsigned bucket = h.bucket;
    bool sawEmpty = false;
    for (int i = 0; i < kDictionaryBuckets; ++i) {
      const size_t at = static_cast<size_t>(blk[bucket]) * 2;
      if (at == 0) {  // an empty bucket ends the search in this block
        sawEmpty = true;
        break;
      }
      if (at >= kDictionaryEntries && at < kDictionaryBlock) {
        const size_t n = blk[at];
        // The length is checked against the block's end before the name and its page are read.
        if (at + 1 + n + 2 <= kDictionaryBlock && SameName(name, blk.subspan(at + 1, n)))
          return static_cast<uint16_t>(blk[at + 1 + n] | blk[at + 2 + n] << 8);
      }
      bucket = (bucket + h.bucketDelta) % kDictionaryBuckets;
    }
    // Only a block that had no room sends a name on to the next one.
    if (sawEmpty && blk[kDictionaryBuckets] != 0xFF) return std::nullopt;
    block = (block + h.blockDelta) % blocks_;
  }
  return std::nullopt;
}

std::span<const uint8_t> Library::ModuleAt(uint16_t page) const {
  const size_t at = static_cast<size_t>(page) * pageSize_;
  // Page 0 is the header itself, and the modules end where the dictionary starts.
  if (page == 0 || at >= dictOffset_) return {};
  return bytes_.subspan(at, dictOffset_ - at);
}

}  // namespace omflib
