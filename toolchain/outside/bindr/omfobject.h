// Reader of OMF-86 object modules, as tas86 and other assemblers write them:
// the records a linker needs (names, segments, groups, publics, externals,
// data, fixups, line numbers and the debug comments) decoded into one
// module, every length, count and index checked before it is used.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace outside {

// Segment alignment (the A field of ACBP) and combination (the C field).
enum OmfAlign : uint8_t {
  kAlignAbsolute = 0,
  kAlignByte = 1,
  kAlignWord = 2,
  kAlignPara = 3,
  kAlignPage = 4,
  kAlignDword = 5,
};
enum OmfCombine : uint8_t {
  kCombinePrivate = 0,
  kCombinePublic = 2,
  kCombinePublic4 = 4,
  kCombineStack = 5,
  kCombineCommon = 6,
  kCombinePublic7 = 7,
};

struct ObjSegment {
  std::string name, className;
  uint8_t align = kAlignByte;
  uint8_t combine = kCombinePrivate;
  uint32_t length = 0;
  std::vector<uint8_t> data;  // `length` bytes, zero where no data record wrote
  bool hasData = false;       // some LEDATA or LIDATA wrote into it
};

struct ObjGroup {
  std::string name;
  std::vector<int> segments;  // 1-based segment indices of this module
};

struct ObjPublic {
  std::string name;
  int group = 0;    // 1-based, 0 none
  int segment = 0;  // 1-based, 0: absolute at frame
  uint16_t frame = 0;
  uint16_t offset = 0;
  bool local = false;  // LPUBDEF: seen by this module only
};

struct ObjExternal {
  std::string name;
  bool local = false;     // LEXTDEF: resolved by this module's LPUBDEF
  uint32_t communal = 0;  // COMDEF: size in bytes of a communal variable
  bool farCommunal = false;
};

// Where a fixup's frame or target comes from (the F and T methods).
enum FixMethod : uint8_t {
  kFixSegment = 0,
  kFixGroup = 1,
  kFixExternal = 2,
  kFixFrameNumber = 3,
  kFixLocation = 4,  // frame only: the frame of the data record's segment
  kFixTarget = 5,    // frame only: the frame of the target
};

enum FixLocation : uint8_t {
  kLocLowByte = 0,
  kLocOffset = 1,
  kLocBase = 2,
  kLocPointer = 3,
  kLocHighByte = 4,
  kLocLoaderOffset = 5,
};

struct ObjFixup {
  int segment = 0;      // 1-based, the segment of the data record it follows
  uint32_t offset = 0;  // where in that segment the location starts
  uint8_t location = kLocOffset;
  bool selfRelative = false;
  uint8_t frameMethod = kFixTarget;
  uint32_t frameDatum = 0;
  uint8_t targetMethod = kFixSegment;
  uint32_t targetDatum = 0;
  int32_t displacement = 0;
};

struct ObjLines {
  int group = 0, segment = 0;
  std::vector<std::pair<uint16_t, uint16_t>> entries;  // line, offset
};

// One debug comment of tas86 -g ('.', '#', ';', ':'), in record order.
struct ObjDebug {
  char kind = 0;
  std::vector<uint8_t> data;
};

struct ObjModule {
  std::string name;  // THEADR
  std::vector<std::string> lnames;
  std::vector<ObjSegment> segments;
  std::vector<ObjGroup> groups;
  std::vector<ObjPublic> publics;
  std::vector<ObjExternal> externals;
  std::vector<ObjFixup> fixups;
  std::vector<ObjLines> lines;
  std::vector<ObjDebug> debug;
  size_t bytes = 0;  // the module's length in the file, MODEND included
};

// Reads one module from the start of `bytes` up to and including its MODEND.
// Returns "" and fills `out`, or says what is wrong (with the record's offset
// in the file, counted from `base`).
std::string ReadObjModule(std::span<const uint8_t> bytes, ObjModule& out, size_t base = 0);

}  // namespace outside
