/*
 * Reads, builds and searches OMF libraries held as byte vectors. On the way in, ReadLibraryIndex
 * decodes the header and dictionary into an Index, and ScanObjectModule finds where a module ends
 * and which names it publishes. On the way out, LibraryWriter collects modules and their names
 * page by page, and Finish hands the names to BuildDictionary and patches the result into the
 * header. BuildDictionary and LookUp must walk the same HashName probe sequence and agree on when
 * a block counts as full, or stored names become unreachable.
 */
#include "omflib.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

namespace oar {
namespace {

// Block counts come from this table because a prime count lets any step from 1 to count - 1 reach
// every block before returning to the first. The leading 1 serves small libraries, where the probe
// ends after its single block.
constexpr unsigned kPrimes[] = {1,  2,  3,  5,  7,   11,  13,  17,  19,  23, 29,
                                31, 37, 41, 43, 47,  53,  59,  61,  67,  71, 73,
                                79, 83, 89, 97, 101, 103, 107, 109, 113, 127};

uint16_t RotateLeft2(uint16_t v) {
  return static_cast<uint16_t>((v << 2) | (v >> 14));
}
uint16_t RotateRight2(uint16_t v) {
  return static_cast<uint16_t>((v >> 2) | (v << 14));
}

// Little-endian, with no bounds check: the caller must know that at + 1 lies inside b.
unsigned Word(const Bytes& b, std::size_t at) {
  return b[at] | (b[at + 1] << 8);
}

void PutWord(Bytes& b, std::size_t at, unsigned v) {
  b[at] = static_cast<uint8_t>(v);
  b[at + 1] = static_cast<uint8_t>(v >> 8);
}

bool PowerOfTwoPage(unsigned size) {
  return size >= kMinPageSize && size <= kMaxPageSize && (size & (size - 1)) == 0;
}

// The public names of a PUBDEF or COMDEF record; false when a field runs
// past the record.
bool CollectPublics(const omf::Record& r, std::vector<std::string>* names) {
  omf::Cursor c(r.content);
  try {
    if (r.type == omf::kPUBDEF || r.type == omf::kPUBDEF32) {
      c.Index();                      // group
      if (c.Index() == 0) c.Skip(2);  // no segment: the frame
      while (!c.AtEnd()) {
        std::string name = c.Name();
        c.Skip(r.type == omf::kPUBDEF32 ? 4 : 2);
        c.Index();  // type
        // A name is added only once the fields after it have been read, so a cut entry adds
        // nothing, though names before it stay in the list when the result is false.
        names->push_back(name);
      }
    } else {
      while (!c.AtEnd()) {
        std::string name = c.Name();
        c.Index();                                              // type
        if (c.Byte() == omf::kCommunalFar) c.CommunalLength();  // the element count
        c.CommunalLength();
        names->push_back(name);
      }
    }
  } catch (const omf::BadRecord&) {
    return false;
  }
  return true;
}

}  // namespace

// When one name is a prefix of the other, the shorter sorts first. Bytes go through unsigned char
// because tolower is undefined for negative values.
int CompareNoCase(std::string_view a, std::string_view b) {
  std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    int ca = std::tolower(static_cast<unsigned char>(a[i]));
    int cb = std::tolower(static_cast<unsigned char>(b[i]));
    if (ca != cb) return ca < cb ? -1 : 1;
  }
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

// Hashes the name as if its length byte stood in front: c runs forward from that byte, d backward
// from the last character. For "A" in 2 blocks, c is 0x21 and d is 0x61, giving block 1, block
// step 1, bucket 97 % 37 = 23 and bucket step 33. blocks must not be 0.
DictionaryHash HashName(std::string_view name, unsigned blocks) {
  std::size_t length = name.size();
  auto at = [&](std::size_t i) -> uint16_t {
    uint8_t c = i == 0 ? static_cast<uint8_t>(length) : static_cast<uint8_t>(name[i - 1]);
    // Setting bit 0x20 folds letter case, and also merges some other characters; that only makes
    // names share a chain, since LookUp compares the real bytes.
    return c | 0x20;
  };
  uint16_t block = 0, blockDelta = 0, bucket = 0, bucketDelta = 0;
  for (std::size_t i = 0; i < length; ++i) {
    uint16_t c = at(i), d = at(length - i);
    block = RotateLeft2(block) ^ c;
    bucketDelta = RotateRight2(bucketDelta) ^ c;
    bucket = RotateRight2(bucket) ^ d;
    blockDelta = RotateLeft2(blockDelta) ^ d;
  }
  DictionaryHash h;
  h.block = block % blocks;
  h.blockDelta = blockDelta % blocks;
  // A step of 0 would probe the same place forever, so it becomes 1.
  if (h.blockDelta == 0) h.blockDelta = 1;
  h.bucket = bucket % kBuckets;
  h.bucketDelta = bucketDelta % kBuckets;
  if (h.bucketDelta == 0) h.bucketDelta = 1;
  return h;
}

unsigned DictionaryBlockCount(std::size_t n, std::size_t s) {
  if (n == 0) return 1;
  // Estimates entries per block from the 474 bytes after the buckets and free pointer, charging
  // each name 4 extra bytes: length, page word and possible padding. The next line also keeps the
  // average below 37 names a block. For 37 names of 222 characters the space estimate gives 1, but
  // the bucket limit gives 2.
  std::size_t c = n / (474 / ((s + 4 * n) / n + 1)) + 1;
  c = std::max(c, n / kBuckets + 1);
  for (unsigned p : kPrimes)
    if (p >= c) return p;
  return 0;
}

bool IsModuleName(const std::string& name) {
  return !name.empty() && name.back() == '!';
}

// Only the last extension goes, so "dir/a.b.obj" becomes "a.b!"; a name without a dot is kept
// whole, as substr takes npos to mean the rest.
std::string ModuleNameOf(const std::string& file) {
  std::size_t slash = file.rfind('/');
  std::string base = slash == std::string::npos ? file : file.substr(slash + 1);
  std::size_t dot = base.rfind('.');
  return base.substr(0, dot) + "!";
}

std::string MemberFileOf(const std::string& moduleName) {
  return IsModuleName(moduleName) ? moduleName.substr(0, moduleName.size() - 1) + ".obj"
                                  : moduleName;
}

// The error text is set first so that each early return carries it, and cleared only on success.
// After a false result the index may be partly filled and must not be used.
bool ReadLibraryIndex(const Bytes& file, bool modulesOnly, Index* index, std::string* error) {
  *error = "Not a library file";
  if (file.size() < 10 || file[0] != kLibraryHeader) return false;
  unsigned pageSize = Word(file, 1) + 3;
  if (!PowerOfTwoPage(pageSize) || file.size() < pageSize) return false;
  uint32_t offset = file[3] | (file[4] << 8) | (file[5] << 16) | (uint32_t{file[6]} << 24);
  unsigned blocks = Word(file, 7);
  // Dividing the remaining bytes avoids any overflow from multiplying blocks. With the dictionary
  // at 512 in a file of 1023 bytes, 511 / 512 is 0, so even one block is refused.
  if (blocks == 0 || offset > file.size() || (file.size() - offset) / kDictionaryBlock < blocks)
    return false;
  index->pageSize = pageSize;
  index->dictionaryOffset = offset;
  index->blocks = blocks;
  index->entries.clear();
  for (unsigned b = 0; b < blocks; ++b) {
    std::size_t base = offset + std::size_t{b} * kDictionaryBlock;
    // Reads the entries in storage order, ignoring the buckets: they are packed from offset 38,
    // and a zero length byte or the block's end stops the scan.
    std::size_t at = base + 2 * kFirstEntry;
    while (at < base + kDictionaryBlock && file[at] != 0) {
      std::size_t n = file[at];
      if (at + 1 + n + 2 > base + kDictionaryBlock) return false;
      std::string name(reinterpret_cast<const char*>(&file[at + 1]), n);
      uint16_t page = static_cast<uint16_t>(Word(file, at + 1 + n));
      if (!modulesOnly || IsModuleName(name)) index->entries.push_back({name, page});
      at += 1 + n + 2;
      at += at & 1;
    }
  }
  std::stable_sort(index->entries.begin(), index->entries.end(),
                   [](const DictionaryEntry& a, const DictionaryEntry& b) {
                     if (a.page != b.page) return a.page < b.page;
                     bool ma = IsModuleName(a.name), mb = IsModuleName(b.name);
                     if (ma != mb) return ma;
                     return CompareNoCase(a.name, b.name) < 0;
                   });
  error->clear();
  return true;
}

bool ScanObjectModule(const Bytes& data, std::size_t start, std::size_t* end,
                      std::vector<std::string>* names, bool* ended) {
  if (ended) *ended = false;
  omf::RecordWalk walk(data, start, true);
  omf::Record r;
  while (walk.Next(r)) {
    const bool publics = r.type == omf::kPUBDEF || r.type == omf::kPUBDEF32 ||
                         r.type == omf::kCOMDEF || r.type == omf::kCOMDEF32;
    if (names && publics && !CollectPublics(r, names)) return false;
    // Stopping here keeps the walk out of the zero padding and the modules that follow in a
    // library.
    if (r.IsModuleEnd()) {
      if (ended) *ended = true;
      break;
    }
  }
  // On any failure *end is left untouched, so callers must test the result before using it.
  if (!walk.Fault().empty()) return false;
  *end = walk.At();
  return true;
}

std::string CheckObjectRecords(const Bytes& data, std::size_t start, std::size_t end) {
  // The span is cut at the module's end so the walk can't run into the next module, yet still
  // begins at data's first byte, which keeps reported offsets relative to the whole file.
  if (end > data.size()) end = data.size();
  omf::RecordWalk walk(std::span<const uint8_t>(data.data(), end), start);
  omf::Record r;
  // The empty body is intended: advancing the walk does the checking, and the fault is read
  // afterwards.
  while (walk.Next(r)) {
  }
  return walk.Fault();
}

Bytes BuildDictionary(std::vector<DictionaryEntry> entries, DictionaryReport* report,
                      unsigned* blocksOut) {
  // Brings spellings that differ only in case together, lowest page first, so the earliest module
  // keeps a repeated name: with "z_" on pages 3 and 6, page 3 stays.
  std::stable_sort(entries.begin(), entries.end(),
                   [](const DictionaryEntry& a, const DictionaryEntry& b) {
                     int c = CompareNoCase(a.name, b.name);
                     return c != 0 ? c < 0 : a.page < b.page;
                   });
  // Repeats are exact: the linkers match names with case, so "FOO" and
  // "foo" are two names (the hash folds case, so they share their chain).
  std::vector<DictionaryEntry> kept;
  std::size_t total = 0;
  for (const DictionaryEntry& e : entries) {
    bool repeat = false;
    // Looks back over the whole run of case-equal names, not just the last one, because exact
    // repeats may be separated, as in "FOO", "foo", "FOO".
    for (std::size_t k = kept.size(); k-- > 0 && CompareNoCase(kept[k].name, e.name) == 0;)
      if (kept[k].name == e.name) repeat = true;
    if (repeat) {
      report->redefined.push_back(e.name);
      continue;
    }
    kept.push_back(e);
    total += e.name.size();
  }
  unsigned blocks = DictionaryBlockCount(kept.size(), total);
  if (blocks == 0) {
    report->tooManyEntries = true;
    return {};
  }
  Bytes dict(std::size_t{blocks} * kDictionaryBlock, 0);
  for (unsigned b = 0; b < blocks; ++b) dict[b * kDictionaryBlock + kFreePointer] = kFirstEntry;
  for (const DictionaryEntry& e : kept) {
    DictionaryHash h = HashName(e.name, blocks);
    unsigned block = h.block;
    bool placed = false;
    do {
      uint8_t* blk = &dict[std::size_t{block} * kDictionaryBlock];
      unsigned bucket = h.bucket;
      // 37 is prime, so 37 tries with any step visit each bucket once. Blocks already marked full
      // are passed over.
      for (unsigned tries = 0; tries < kBuckets && blk[kFreePointer] != kBlockFull; ++tries) {
        // Zero can mean an empty bucket because entries start at offset 38, so a stored pointer is
        // at least 19.
        if (blk[bucket] == 0) {
          std::size_t free = std::size_t{blk[kFreePointer]} * 2;
          // An entry takes its length byte, the name and two page bytes; this bound puts the last
          // of them at offset 511 at most.
          if (free + e.name.size() < 510) {
            blk[bucket] = blk[kFreePointer];
            blk[free] = static_cast<uint8_t>(e.name.size());
            std::copy(e.name.begin(), e.name.end(), blk + free + 1);
            blk[free + 1 + e.name.size()] = static_cast<uint8_t>(e.page);
            blk[free + 2 + e.name.size()] = static_cast<uint8_t>(e.page >> 8);
            std::size_t next = free + 3 + e.name.size();
            next += next & 1;
            // Entries start on even offsets so that half the offset fits a byte. "a_" at 38 ends
            // at 43, rounds to 44 and leaves pointer 22. A next offset of 510 or 512 leaves no
            // usable space, and 512 / 2 would not fit the byte.
            blk[kFreePointer] = next >= 509 ? kBlockFull : static_cast<uint8_t>(next / 2);
            placed = true;
          } else {
            // The mark is needed even though some bytes remain: the name moves on to another
            // block, and LookUp gives up at an empty bucket unless its block is marked full.
            blk[kFreePointer] = kBlockFull;
          }
          break;
        }
        bucket = (bucket + h.bucketDelta) % kBuckets;
      }
      if (placed) break;
      block = (block + h.blockDelta) % blocks;
    } while (block != h.block);
    if (!placed) {
      report->noRoom = true;
      return {};
    }
  }
  *blocksOut = blocks;
  return dict;
}

// Follows the probe order of BuildDictionary and compares with case. Pages are 0 to 65535, so -1
// can't be mistaken for one.
int LookUp(const Bytes& dict, unsigned blocks, std::string_view name) {
  if (blocks == 0 || dict.size() < std::size_t{blocks} * kDictionaryBlock) return -1;
  DictionaryHash h = HashName(name, blocks);
  unsigned block = h.block;
  do {
    const uint8_t* blk = &dict[std::size_t{block} * kDictionaryBlock];
    unsigned bucket = h.bucket;
    for (unsigned tries = 0; tries < kBuckets; ++tries) {
      std::size_t at = std::size_t{blk[bucket]} * 2;
      if (at == 0) {
        // An empty bucket ends the search unless the block is full.
        if (blk[kFreePointer] != kBlockFull) return -1;
        break;
      }
      // The bucket pointer and length come from the dictionary bytes, so the entry must be shown
      // to end inside the block before its name and page are read.
      if (at + 3 + blk[at] <= kDictionaryBlock &&
          std::string_view(reinterpret_cast<const char*>(blk + at + 1), blk[at]) == name)
        return blk[at + 1 + blk[at]] | (blk[at + 2 + blk[at]] << 8);
      bucket = (bucket + h.bucketDelta) % kBuckets;
    }
    block = (block + h.blockDelta) % blocks;
  } while (block != h.block);
  return -1;
}

// Going backwards passes over the end record's zero padding first. That record and its padding
// span at most 512 bytes when Finish wrote them, so the window reaches its start; the page size
// test keeps the header page out.
std::size_t FindEndRecord(const Bytes& file, const Index& index) {
  std::size_t stop = std::min<std::size_t>(index.dictionaryOffset, file.size());
  std::size_t from = stop >= kDictionaryBlock ? stop - kDictionaryBlock : 0;
  for (std::size_t at = stop; at >= from + 16;) {
    at -= 16;
    if (file[at] == kLibraryEnd && at >= index.pageSize) return at;
  }
  return std::string::npos;
}

// The header record fills the whole first page, so its length field is the page size less the 3
// bytes of type and length: 13 for 16. The dictionary offset and block count stay zero until
// Finish.
LibraryWriter::LibraryWriter(unsigned pageSize) : pageSize_(pageSize), bytes_(pageSize, 0) {
  bytes_[0] = kLibraryHeader;
  PutWord(bytes_, 1, pageSize - 3);
}

// modulesEnd must lie within existing and on a page boundary, and pageSize must match the copied
// header. The entries must include the public names of the modules kept, since the new dictionary
// is built from this list alone.
LibraryWriter::LibraryWriter(const Bytes& existing, std::size_t modulesEnd, unsigned pageSize,
                             std::vector<DictionaryEntry> entries)
    : pageSize_(pageSize),
      bytes_(existing.begin(), existing.begin() + static_cast<long>(modulesEnd)),
      entries_(std::move(entries)) {}

void LibraryWriter::AddModule(const uint8_t* data, std::size_t size, const std::string& moduleName,
                              const std::vector<std::string>& publics) {
  // The cast drops high bits, so the caller must first check that NextPage() is at most kMaxPage.
  // Taking the page before the insert makes it the module's start.
  uint16_t page = static_cast<uint16_t>(NextPage());
  entries_.push_back({moduleName, page});
  for (const std::string& p : publics) entries_.push_back({p, page});
  bytes_.insert(bytes_.end(), data, data + size);
  // Zero-fills to the next page boundary, which NextPage relies on: with 16-byte pages, 41 bytes
  // grow to 48.
  bytes_.resize((bytes_.size() + pageSize_ - 1) / pageSize_ * pageSize_, 0);
}

bool LibraryWriter::HasModule(const std::string& moduleName) const {
  for (const DictionaryEntry& e : entries_)
    if (IsModuleName(e.name) && CompareNoCase(e.name, moduleName) == 0) return true;
  return false;
}

// Call it once, after the last AddModule. The end record is appended before the dictionary is
// built, so after a false result Data() holds an incomplete library and must not be written out.
bool LibraryWriter::Finish(DictionaryReport* report) {
  // The end record pads to the next multiple of 512, where the
  // dictionary starts.
  std::size_t at = bytes_.size();
  // With modules ending at 16, 19 bytes are used after the record's 3-byte head, so 493 of padding
  // bring the dictionary to 512. The outer remainder turns a full 512 into 0.
  std::size_t length = (kDictionaryBlock - (at + 3) % kDictionaryBlock) % kDictionaryBlock;
  bytes_.push_back(kLibraryEnd);
  bytes_.push_back(static_cast<uint8_t>(length));
  bytes_.push_back(static_cast<uint8_t>(length >> 8));
  bytes_.resize(bytes_.size() + length, 0);
  unsigned blocks = 0;
  Bytes dict = BuildDictionary(entries_, report, &blocks);
  if (dict.empty()) return false;
  std::size_t offset = bytes_.size();
  bytes_.insert(bytes_.end(), dict.begin(), dict.end());
  // The offset and block count are known only now, so the header fields at 3 to 8 are filled in
  // last, replacing old values when an existing library is continued.
  bytes_[3] = static_cast<uint8_t>(offset);
  bytes_[4] = static_cast<uint8_t>(offset >> 8);
  bytes_[5] = static_cast<uint8_t>(offset >> 16);
  bytes_[6] = static_cast<uint8_t>(offset >> 24);
  PutWord(bytes_, 7, blocks);
  return true;
}

}  // namespace oar
