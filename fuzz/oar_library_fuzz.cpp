// The library reader on arbitrary bytes: the index, the walk over the
// modules and the dictionary lookup must stay inside the data.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "omflib.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  oar::Bytes bytes(data, data + size);
  oar::Index index;
  std::string error;
  if (oar::ReadLibraryIndex(bytes, false, &index, &error)) {
    for (const oar::DictionaryEntry& e : index.entries) {
      std::size_t end = 0;
      std::vector<std::string> names;
      oar::ScanObjectModule(bytes, std::size_t{e.page} * index.pageSize, &end, &names);
      if (index.dictionaryOffset <= bytes.size()) {
        oar::Bytes dict(bytes.begin() + index.dictionaryOffset, bytes.end());
        oar::LookUp(dict, index.blocks, e.name);
      }
    }
    oar::FindEndRecord(bytes, index);
  }
  // The same bytes as an object file.
  std::size_t end = 0;
  std::vector<std::string> names;
  oar::ScanObjectModule(bytes, 0, &end, &names);
  return 0;
}
