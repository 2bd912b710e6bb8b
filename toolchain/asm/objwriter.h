// Writes one OMF-86 object module per pass: the header records from the state
// of the pass before, LEDATA with its FIXUPP, LINNUM, the -g debug comments
// and MODEND.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "messages.h"
#include "omf.h"
#include "symbols.h"

namespace tas86 {

// Where a fixup points. A label or segment of this module, a group, or an
// external symbol.
struct FixupTarget {
  Segment* seg = nullptr;
  Group* grp = nullptr;
  External* ext = nullptr;
};

enum FixupLocation : uint8_t { kLocLowByte = 0, kLocOffset = 1, kLocBase = 2, kLocPointer = 3 };

struct FixupRequest {
  FixupLocation location = kLocOffset;
  bool selfRelative = false;
  FixupTarget target;
};

struct ModuleTables {
  std::string moduleName;
  const NameList* names = nullptr;
  const std::vector<std::unique_ptr<Segment>>* segments = nullptr;
  const std::vector<std::unique_ptr<Group>>* groups = nullptr;
  const std::vector<std::unique_ptr<External>>* externals = nullptr;
  const SymbolTable* symbols = nullptr;
};

// MODEND's start address.
struct StartAddress {
  bool present = false;
  Segment* seg = nullptr;
  uint16_t offset = 0;
};

class ObjWriter {
 public:
  static constexpr size_t kDebugBuffer = 1024;

  explicit ObjWriter(bool debugRecords) : debug_(debugRecords) {}

  // Empties the buffers and writes THEADR, LNAMES, SEGDEF, GRPDEF, PUBDEF and
  // EXTDEF.
  void BeginPass(const ModuleTables& tables);
  // Emits n bytes at seg's current offset, optionally with one fixup whose
  // location starts at byte `fixAt` of these bytes.
  void Emit(Segment* seg, const uint8_t* data, size_t n, const FixupRequest* fix = nullptr,
            size_t fixAt = 0);
  // Ends the current LEDATA (reserved space follows).
  void CloseData();
  void LineNumber(Segment* seg, uint16_t line, uint16_t offset);
  // -g records.
  void DebugByte(uint8_t b);
  void DebugLineMap(const std::string* file, uint8_t level);
  void DebugText(char subtype, const std::string& text);
  // Pending LEDATA+FIXUPP, LINNUM, '.', '#', '!', then MODEND.
  void Finish(const StartAddress& start);

  const Bytes& Output() const { return out_; }

 private:
  void FlushData();
  void FlushLines();
  void FlushDebugComent(RecordBuilder& coment);
  void FlushDebugDots();
  void FlushDebugMap();
  void WriteComent(char subtype, const Bytes& data);
  Bytes FixupBytes(const FixupRequest& f, size_t dataOffset) const;

  bool debug_;
  Bytes out_;
  // LEDATA: segment index and offset, then the data bytes; its FIXUPP.
  Segment* dataSeg_ = nullptr;
  RecordBuilder data_{out_, kLEDATA, 0, msg::kObjBufferOverflow};
  RecordBuilder fixups_{out_, kFIXUPP, 0, msg::kFixupBufferOverflow};
  // LINNUM: pairs of line and offset, split by the record builder.
  Segment* lineSeg_ = nullptr;
  RecordBuilder lines_{out_, kLINNUM, 0, msg::kLinnumBufferOverflow};
  // -g: the debug bytes and the line map, each in COMENTs of the debug
  // buffer's size; a line-map entry larger than that gets a record of its own.
  RecordBuilder dots_{out_, kCOMENT, 0, nullptr, kDebugBuffer};
  RecordBuilder lineMap_{out_, kCOMENT, 1, nullptr, kDebugBuffer};
  bool anyDebug_ = false;
};

}  // namespace tas86
