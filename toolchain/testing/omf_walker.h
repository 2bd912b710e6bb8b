// An OMF-86 reader written for the tests from the record layouts alone (it
// shares no code with the writer): it checks framing and checksums, decodes
// the records tas86 writes, and rebuilds each segment's bytes.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace omftest {

struct Record {
  uint8_t type = 0;
  std::vector<uint8_t> content;  // without the checksum
};

struct SegDef {
  uint8_t acbp = 0;
  uint32_t length = 0;
  std::string name, className;
};

struct Public {
  std::string name;
  int group = 0, segment = 0;
  uint16_t offset = 0;
};

struct Fixup {
  int segment = 0;      // of the LEDATA it follows
  uint16_t offset = 0;  // location within the segment
  bool segmentRelative = false;
  int location = 0;  // 0 low byte, 1 offset, 2 base, 3 pointer
  int frameMethod = 0, frameDatum = 0;
  int targetMethod = 0, targetDatum = 0;
};

struct LineEntry {
  int group = 0, segment = 0;
  uint16_t line = 0, offset = 0;
};

struct Comment {
  uint8_t attrib = 0, cls = 0;
  std::vector<uint8_t> data;  // after the class byte
};

struct Module {
  std::string error;  // empty when the whole module read cleanly
  std::vector<Record> records;
  std::string name;
  std::vector<std::string> lnames;  // 1-based in OMF; here index 0 = LNAMES 1
  std::vector<SegDef> segdefs;
  std::vector<std::pair<std::string, std::vector<int>>> groups;
  std::vector<Public> publics;
  std::vector<std::string> externs;
  std::map<int, std::map<uint16_t, uint8_t>> data;  // segment -> offset -> byte
  std::vector<Fixup> fixups;
  std::vector<LineEntry> lines;
  std::vector<Comment> comments;
  bool hasStart = false;
  int startFrameMethod = 0, startFrame = 0, startTarget = 0;
  uint16_t startOffset = 0;
  size_t maxContent = 0;  // the largest record content seen

  // The bytes of a segment from offset 0 to its highest byte, gaps as 0.
  std::vector<uint8_t> SegmentBytes(int segment) const;
};

// Reads the whole module; never throws. A framing, checksum, index or order
// fault lands in Module::error.
Module ReadModule(const std::vector<uint8_t>& bytes);

}  // namespace omftest
