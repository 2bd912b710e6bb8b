// Reader of OMF libraries: a header record giving the page size and where
// the dictionary lies, page-aligned copies of object modules, an end record,
// and a dictionary of 512-byte blocks of 37 hashed buckets each that maps
// every public name (and every module name, ending in '!') to the page of
// the module that defines it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace omflib {

inline constexpr uint8_t kLibraryHeader = 0xF0;
inline constexpr uint8_t kLibraryEnd = 0xF1;
inline constexpr size_t kDictionaryBlock = 512;
inline constexpr int kDictionaryBuckets = 37;
// Entries start at this offset of a block (after the buckets and the free
// pointer); the free pointer of an empty block is 38 / 2.
inline constexpr size_t kDictionaryEntries = 38;

// Where a name's search starts in the dictionary and how it steps.
struct DictionaryHash {
  unsigned block = 0, blockDelta = 1;
  unsigned bucket = 0, bucketDelta = 1;
};

// The standard library hash over the name with its length byte first, every
// byte or'ed with 20h, for a dictionary of `blocks` blocks.
DictionaryHash HashName(std::string_view name, unsigned blocks);

struct DictionaryEntry {
  std::string name;
  uint16_t page = 0;
};

class Library {
 public:
  // Checks the header and the dictionary's place; "" or what is wrong.
  // The bytes must outlive the library.
  std::string Open(std::span<const uint8_t> bytes);

  unsigned PageSize() const { return pageSize_; }
  unsigned Blocks() const { return blocks_; }
  // Every entry of every block (block order, then entry order).
  std::vector<DictionaryEntry> Index() const;
  // The page of the module that defines `name`, searched by the hash; the
  // names compare without regard to case, as the hash does.
  std::optional<uint16_t> Find(std::string_view name) const;
  // The bytes from a module's page to the end of the file (the module ends
  // with its MODEND); empty when the page lies outside the modules.
  std::span<const uint8_t> ModuleAt(uint16_t page) const;

 private:
  std::span<const uint8_t> Block(unsigned i) const;
  std::span<const uint8_t> bytes_;
  unsigned pageSize_ = 0;
  uint32_t dictOffset_ = 0;
  unsigned blocks_ = 0;
};

}  // namespace omflib
