// The linking of OMF-86 object modules into one image at a load segment:
// modules taken whole or searched out of libraries by their dictionaries,
// public segments combined by name and class, groups, fixups, and the texts
// the debugger reads beside the image (map, structure and nest-level files).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "omflib.h"
#include "omfobject.h"

namespace outside {

struct LinkOptions {
  uint16_t loadSegment = 0x2000;
};

struct LinkOutput {
  std::vector<uint8_t> image;  // from the load segment's first byte on
  std::string hex;             // the image as Intel HEX
  std::string map;             // the map file
  std::string dbg;             // the '.' debug bytes of all modules joined
  std::string lin;             // "SSSS:OOOO line level" per line marker
};

class Linker {
 public:
  explicit Linker(LinkOptions options = {});
  ~Linker();

  // An object file: every module in it is linked. False (and an error) when
  // it is not a sound object file.
  bool AddObject(const std::string& file, std::vector<uint8_t> bytes);
  // A library: its modules are linked when they define a name still wanted.
  // Libraries are searched in the order they were added.
  bool AddLibrary(const std::string& file, std::vector<uint8_t> bytes);
  // Searches the libraries, lays out the segments, applies the fixups and
  // writes the outputs. False when anything was wrong; Errors() says what.
  bool Link(LinkOutput& out);

  // "file(module): problem: name" texts.
  const std::vector<std::string>& Errors() const { return errors_; }

 private:
  struct Module;
  struct Group {
    std::string name;
    uint32_t frame = 0;
    bool placed = false;
  };

  struct Segment {
    struct Part {
      const Module* module;
      int segment;  // 1-based in the module
      uint32_t offset;
    };
    std::string name, className;
    uint8_t combine = kCombinePrivate;
    uint8_t align = kAlignByte;  // the strictest of its parts
    uint32_t length = 0;
    uint32_t base = 0;  // linear address
    Group* group = nullptr;
    size_t order = 0;
    bool hasData = false;
    std::vector<Part> parts;
    std::vector<uint8_t> data;
    uint32_t Frame() const { return base >> 4; }
  };

  struct Module {
    std::string display;  // "file" or "library(module)"
    std::string file;
    ObjModule obj;
    std::vector<Segment*> segs;
    std::vector<uint32_t> partOffset;
    std::vector<Group*> grps;
    std::map<std::string, size_t> locals;  // LPUBDEF names
  };

  // A public name: a module's PUBDEF entry, or a communal variable placed by
  // the linker (module null).
  struct Public {
    const Module* module = nullptr;
    ObjPublic pub;
    Segment* segment = nullptr;  // communal only
    uint32_t segOffset = 0;
  };

  struct Lib {
    std::string file;
    std::vector<uint8_t> bytes;
    oar::Index index;  // header and dictionary, read by the archiver's reader
    oar::Bytes dictionary;
    std::set<uint16_t> loaded;
  };

  // A resolved fixup frame or target: a linear address, its frame and a name
  // for messages.
  struct Location {
    uint32_t linear = 0;
    uint32_t frame = 0;
    std::string name;
  };

  bool LoadModule(const std::string& file, std::span<const uint8_t> bytes, size_t base,
                  bool fromLibrary);
  void Register(Module& m);
  void SearchLibraries();
  void AddCommunals();
  bool Layout();
  bool ApplyFixups();
  // The externals already reported unresolved, by module and name.
  using Unresolved = std::set<std::pair<const Module*, std::string>>;
  void ApplyFixup(const Module& m, const ObjFixup& f, Unresolved& reported);
  // The fixup's target and frame; false when an external of theirs is not
  // defined.
  bool FixupTarget(const Module& m, const ObjFixup& f, Location& target, Unresolved& reported);
  bool FixupFrame(const Module& m, const ObjFixup& f, const Segment& seg, const Location& target,
                  uint32_t& frame, Unresolved& reported);
  // Writes the fixed-up value at `at` of `seg`, or reports it out of range.
  void PatchLocation(const Module& m, const ObjFixup& f, Segment& seg, uint32_t at,
                     const Location& target, uint32_t frame);
  bool ResolveExternal(const Module& m, unsigned index, Location& out);
  // ResolveExternal, an external it cannot resolve reported once per module.
  bool ResolveOrReport(const Module& m, unsigned index, Location& out, Unresolved& reported);
  Location SegmentLocation(const Module& m, int seg) const;
  Location GroupLocation(const Module& m, int grp) const;
  void Error(const Module* m, const std::string& problem, const std::string& name = "");
  uint32_t FrameOfPublic(const Public& p) const;
  uint32_t LinearOfPublic(const Public& p) const;
  // One line-number entry of a module as the map and the nest-level file
  // see it (code segments only).
  struct LineRecord {
    const Segment* segment;
    uint32_t frame;
    uint16_t offset;
    uint16_t line;
    int level;    // -1: the module carries no levels
    bool mapped;  // it starts a new stretch of its line's code
  };
  std::vector<LineRecord> LineRecords(const Module& m) const;
  std::string MapText() const;
  std::string LinText() const;
  std::string HexText(const std::vector<uint8_t>& image) const;

  LinkOptions options_;
  std::vector<std::unique_ptr<Module>> modules_;
  std::vector<std::unique_ptr<Segment>> segments_;
  std::vector<std::unique_ptr<Group>> groups_;
  std::map<std::string, Public> publics_;
  std::vector<std::unique_ptr<Lib>> libraries_;
  std::vector<std::string> errors_;
};

}  // namespace outside
