// OMF object libraries: page-aligned copies of object modules, an end
// record and a hashed dictionary of the public names, as the OMF linkers
// search them. Everything works on bytes in memory, and every length and
// count read from a file is checked against the bytes that are there.
#pragma once
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "omfrecords.h"

namespace oar {

using Bytes = std::vector<uint8_t>;

constexpr uint8_t kLibraryHeader = omf::kLibraryHeader;
constexpr uint8_t kLibraryEnd = omf::kLibraryEnd;
constexpr std::size_t kDictionaryBlock = 512;
constexpr unsigned kBuckets = 37;
// Byte 37 of a block: the free-space pointer (offset / 2); 255 when full.
constexpr unsigned kFreePointer = 37;
constexpr uint8_t kBlockFull = 255;
// The first entry of a block lies at offset 38, pointer 19.
constexpr uint8_t kFirstEntry = 19;
constexpr unsigned kMinPageSize = 16, kMaxPageSize = 32768;
constexpr unsigned kMaxPage = 0xFFFF;

// Where the dictionary looks for a name.
struct DictionaryHash {
  unsigned block = 0, blockDelta = 0, bucket = 0, bucketDelta = 0;
};
DictionaryHash HashName(std::string_view name, unsigned blocks);

// The dictionary's block count for `names` names of `totalLength`
// characters: a prime from the table; 0 when more than 127 blocks are
// needed ("Too many entries").
unsigned DictionaryBlockCount(std::size_t names, std::size_t totalLength);

struct DictionaryEntry {
  std::string name;
  uint16_t page = 0;
};

// Module names end in '!' ("crt0!" for the member file crt0.obj).
bool IsModuleName(const std::string& name);
// The module name of a member file: its base name, extension replaced by '!'.
std::string ModuleNameOf(const std::string& file);
// The file name a module is extracted to: '!' replaced by ".obj".
std::string MemberFileOf(const std::string& moduleName);

struct Index {
  unsigned pageSize = 0;
  uint32_t dictionaryOffset = 0;
  unsigned blocks = 0;
  // By page, the module name first, then by name without case.
  std::vector<DictionaryEntry> entries;
};

// Reads a library's header and dictionary. False (with "Not a library
// file" in `error`) for anything that is not a whole, well-formed library
// index. `modulesOnly` keeps just the module names.
bool ReadLibraryIndex(const Bytes& file, bool modulesOnly, Index* index, std::string* error);

// Walks one object module's records from `start`: type, u16 length,
// contents with the checksum. Stops after MODEND (either form) or at the end
// of the data; `*end` is where the module stops. Collects the names of the
// PUBDEF and COMDEF records when `names` is given. False when a record or a
// name runs past its bounds. `*ended` (when given) tells whether the walk
// stopped at a MODEND record, as a whole module does.
bool ScanObjectModule(const Bytes& data, std::size_t start, std::size_t* end,
                      std::vector<std::string>* names, bool* ended = nullptr);

// Checks the records of a module from `start` to `end` (as ScanObjectModule
// found them) with omf::CheckRecord. Empty when they are good, else what is
// wrong, with the record's offset in `data` ("record at 0050h: bad checksum").
std::string CheckObjectRecords(const Bytes& data, std::size_t start, std::size_t end);

// What writing a dictionary reports.
struct DictionaryReport {
  std::vector<std::string> redefined;  // names left out as repeats
  bool tooManyEntries = false;         // no block count fits
  bool noRoom = false;                 // every block was tried
};

// Builds the dictionary blocks for the entries (sorted and repeats left
// out here). Empty with the report saying why on failure.
Bytes BuildDictionary(std::vector<DictionaryEntry> entries, DictionaryReport* report,
                      unsigned* blocks);

// Looks a name up the way a linker does: its module page, or -1.
int LookUp(const Bytes& dictionary, unsigned blocks, std::string_view name);

// A library being written: header, modules on page boundaries, then the end
// record and the dictionary.
class LibraryWriter {
 public:
  explicit LibraryWriter(unsigned pageSize);
  // Continues an existing library whose modules end at `modulesEnd` (its
  // end record is overwritten).
  LibraryWriter(const Bytes& existing, std::size_t modulesEnd, unsigned pageSize,
                std::vector<DictionaryEntry> entries);

  // The page the next module will start at; more than kMaxPage when the
  // library is full ("Library too big").
  std::size_t NextPage() const { return bytes_.size() / pageSize_; }
  // Adds a module's bytes under its module name with its public names.
  void AddModule(const uint8_t* data, std::size_t size, const std::string& moduleName,
                 const std::vector<std::string>& publics);
  bool HasModule(const std::string& moduleName) const;
  // End record and dictionary; false with the report saying why.
  bool Finish(DictionaryReport* report);
  const Bytes& Data() const { return bytes_; }

 private:
  unsigned pageSize_;
  Bytes bytes_;
  std::vector<DictionaryEntry> entries_;
};

// Case-insensitive comparison of names, as the dictionary orders them.
int CompareNoCase(std::string_view a, std::string_view b);

}  // namespace oar

namespace oar {
// The end record of a library: searched backwards in steps of 16 bytes
// through the 512 bytes before the dictionary. npos when it is not there.
std::size_t FindEndRecord(const Bytes& file, const Index& index);
}  // namespace oar
