/*
 * Reads one object module from a byte span into an ObjModule. ReadObjModule walks the records and
 * hands each to a ModuleReader, which fills the module's lists and checks indexes, offsets and
 * sizes as it goes. Indexes stay 1-based and may only name entries already read, so names must
 * precede segments, and segments must precede the groups, publics and data that use them. A data
 * record also leaves its position behind for the fixups that follow it. A broken rule throws
 * BadRecord, which ReadObjModule turns into an error text with the record's place and type.
 */
#include "omfobject.h"

#include <cstdio>

#include "bindr_texts.h"
#include "omfrecords.h"

namespace outside {

namespace {

using omf::BadRecord;
using omf::Cursor;

std::string Hex(unsigned v, int digits) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%0*Xh", digits, v);
  return buf;
}

// Expands one LIDATA block into `out`; nesting is bounded so that a hostile
// record cannot recurse without end or blow up beyond the segment.
void ExpandIterated(Cursor& c, bool wide, int depth, std::vector<uint8_t>& out, size_t limit) {
  // A block is a repeat count, a block count, then either nested blocks or, when the block count
  // is 0, a length byte and that many bytes. Repeat 3, blocks 0, length 2 and bytes AA BB append
  // AA BB three times, 6 bytes.
  if (depth > 16) throw BadRecord{"iterated data nested too deep"};
  const uint32_t repeat = c.Offset(wide);
  const uint16_t blocks = c.Word();
  std::vector<uint8_t> one;
  if (blocks == 0) {
    const uint8_t n = c.Byte();
    for (int i = 0; i < n; ++i) one.push_back(c.Byte());
  } else {
    for (unsigned b = 0; b < blocks; ++b) ExpandIterated(c, wide, depth + 1, one, limit);
  }
  for (uint32_t r = 0; r < repeat; ++r) {
    // Checked before each copy, at each nesting level, so the buffers cannot grow past the limit,
    // whatever the repeat counts multiply to.
    if (out.size() + one.size() > limit) throw BadRecord{"iterated data beyond its segment"};
    out.insert(out.end(), one.begin(), one.end());
    // An empty block adds nothing, so the size check would never stop a huge repeat count.
    if (one.empty()) break;
  }
}

class ModuleReader {
 public:
  explicit ModuleReader(ObjModule& m) : m_(m) {}

  void Record(uint8_t type, std::span<const uint8_t> content) {
    Cursor c(content);
    // The odd type numbers are the 32-bit forms, whose offsets and lengths are wider.
    const bool wide = type & 1;
    switch (type) {
      case omf::kTHEADR:
      case omf::kLHEADR: m_.name = c.Name(); break;
      case omf::kCOMENT: Coment(c); break;
      case omf::kLNAMES:
        while (!c.AtEnd()) m_.lnames.push_back(c.Name());
        break;
      case omf::kSEGDEF:
      case omf::kSEGDEF32: Segdef(c, wide); break;
      case omf::kGRPDEF: Grpdef(c); break;
      case omf::kPUBDEF:
      case omf::kPUBDEF32:
      case omf::kLPUBDEF:
      case omf::kLPUBDEF32: Pubdef(c, wide, type >= omf::kLPUBDEF); break;
      case omf::kEXTDEF:
      case omf::kLEXTDEF:
        while (!c.AtEnd()) {
          // External, local external and communal names go into one list in record order, because
          // fixups number them together. Skipping an entry would shift each later index.
          ObjExternal e;
          e.name = c.Name();
          e.local = type == omf::kLEXTDEF;
          c.Index();  // type index
          m_.externals.push_back(e);
        }
        break;
      case omf::kCOMDEF:
      case omf::kLCOMDEF: Comdef(c); break;
      case omf::kLEDATA:
      case omf::kLEDATA32: Ledata(c, wide); break;
      case omf::kLIDATA:
      case omf::kLIDATA32: Lidata(c, wide); break;
      case omf::kFIXUPP:
      case omf::kFIXUPP32: Fixupp(c, wide); break;
      case omf::kLINNUM:
      case omf::kLINNUM32: Linnum(c, wide); break;
      // The content is not read, so a start address in it is not kept. ReadObjModule acts on the
      // end of the module itself.
      case omf::kMODEND:
      case omf::kMODEND32: break;
      case omf::kTYPDEF:  // nothing a linker of this kind uses
        break;
      default: throw BadRecord{"unknown record type " + Hex(type, 2)};
    }
  }

 private:
  std::string LName(unsigned i) const {
    if (i == 0 || i > m_.lnames.size()) throw BadRecord{"name index out of range"};
    return m_.lnames[i - 1];
  }
  // The result is still 1-based, so callers subtract 1 before indexing. Zero passes only where the
  // record allows "no segment", as in Pubdef.
  int SegIndex(unsigned i, bool zeroOk) const {
    if ((i == 0 && !zeroOk) || i > m_.segments.size())
      throw BadRecord{"segment index out of range"};
    return static_cast<int>(i);
  }
  // Zero passes and means "no group"; Datum refuses it itself, since a fixup by group needs a real
  // one.
  int GrpIndex(unsigned i) const {
    if (i > m_.groups.size()) throw BadRecord{text::kGroupIndexOutOfRange};
    return static_cast<int>(i);
  }

  void Coment(Cursor& c) {
    c.Byte();  // attributes
    const uint8_t cls = c.Byte();
    // Only class FFh comments of the four kinds below are kept, as raw bytes without the kind
    // character; others are skipped without an error.
    if (cls != 0xFF || c.AtEnd()) return;
    const char kind = static_cast<char>(c.Byte());
    if (kind != '.' && kind != '#' && kind != ';' && kind != ':') return;
    auto rest = c.Rest();
    m_.debug.push_back({kind, {rest.begin(), rest.end()}});
  }

  void Segdef(Cursor& c, bool wide) {
    ObjSegment s;
    // Alignment is in bits 7-5, combination in bits 4-2, and bit 1 marks a full 64 KB segment. 48h
    // gives alignment 2 and combination 2.
    const uint8_t acbp = c.Byte();
    s.align = acbp >> 5;
    s.combine = (acbp >> 2) & 7;
    if (s.align == kAlignAbsolute) throw BadRecord{"absolute segment not supported"};
    if (s.align > kAlignDword) throw BadRecord{"bad segment alignment"};
    s.length = c.Offset(wide);
    // A 16-bit length field cannot hold 10000h, so a full segment is written as length 0 with this
    // bit set.
    if (acbp & 2) {
      if (wide || s.length != 0) throw BadRecord{"bad segment length"};
      s.length = 0x10000;
    }
    if (s.length > 0x10000) throw BadRecord{text::kSegmentOver64K};
    s.name = LName(c.Index());
    s.className = LName(c.Index());
    c.Index();  // overlay name
    // Bytes that no data record fills stay zero. The length was limited above, so this allocates
    // 64 KB at most.
    s.data.assign(s.length, 0);
    m_.segments.push_back(std::move(s));
  }

  void Grpdef(Cursor& c) {
    ObjGroup g;
    g.name = LName(c.Index());
    while (!c.AtEnd()) {
      if (c.Byte() != 0xFF) throw BadRecord{"unsupported group member"};
      g.segments.push_back(SegIndex(c.Index(), false));
    }
    m_.groups.push_back(std::move(g));
  }

  void Pubdef(Cursor& c, bool wide, bool local) {
    const int grp = GrpIndex(c.Index());
    const int seg = SegIndex(c.Index(), true);
    uint16_t frame = 0;
    // The frame word is present only when the segment index is 0; reading it otherwise would eat
    // the start of the first name.
    if (seg == 0) frame = c.Word();
    while (!c.AtEnd()) {
      ObjPublic p;
      p.name = c.Name();
      const uint32_t off = c.Offset(wide);
      if (off > 0xFFFF) throw BadRecord{"public offset over 64 KB"};
      p.offset = static_cast<uint16_t>(off);
      c.Index();  // type
      p.group = grp;
      p.segment = seg;
      p.frame = frame;
      p.local = local;
      m_.publics.push_back(std::move(p));
    }
  }

  void Comdef(Cursor& c) {
    while (!c.AtEnd()) {
      ObjExternal e;
      e.name = c.Name();
      c.Index();  // type
      const uint8_t kind = c.Byte();
      if (kind == omf::kCommunalFar) {
        const uint32_t count = c.CommunalLength();
        const uint32_t size = c.CommunalLength();
        // Dividing first keeps the product from wrapping: 10000h elements of 10000h bytes would
        // multiply to 0 in 32 bits. A zero count gets past here but is refused as a zero size
        // below.
        if (count && size > 0x100000 / count) throw BadRecord{"communal variable too large"};
        e.communal = count * size;
        e.farCommunal = true;
      } else if (kind == omf::kCommunalNear) {
        e.communal = c.CommunalLength();
      } else {
        throw BadRecord{"bad communal type"};
      }
      if (e.communal == 0 || e.communal > 0x10000) throw BadRecord{"bad communal size"};
      m_.externals.push_back(std::move(e));
    }
  }

  void Ledata(Cursor& c, bool wide) {
    const int seg = SegIndex(c.Index(), false);
    const uint32_t off = c.Offset(wide);
    auto bytes = c.Rest();
    ObjSegment& s = m_.segments[seg - 1];
    // The offset is tested first so that the subtraction cannot wrap. In a segment of 10h bytes, 3
    // bytes at 0Eh are refused because only 2 fit.
    if (off > s.length || bytes.size() > s.length - off)
      throw BadRecord{text::kDataBeyondSegment + s.name};
    std::copy(bytes.begin(), bytes.end(), s.data.begin() + off);
    if (!bytes.empty()) s.hasData = true;
    dataSeg_ = seg;
    dataOffset_ = off;
    dataLength_ = static_cast<uint32_t>(bytes.size());
    iterated_ = false;
  }

  void Lidata(Cursor& c, bool wide) {
    const int seg = SegIndex(c.Index(), false);
    const uint32_t off = c.Offset(wide);
    ObjSegment& s = m_.segments[seg - 1];
    if (off > s.length) throw BadRecord{text::kDataBeyondSegment + s.name};
    // Blocks are expanded in full before the copy, so a bad record leaves the segment's data as it
    // was.
    std::vector<uint8_t> out;
    while (!c.AtEnd()) ExpandIterated(c, wide, 0, out, s.length - off);
    std::copy(out.begin(), out.end(), s.data.begin() + off);
    if (!out.empty()) s.hasData = true;
    dataSeg_ = seg;
    // The offset and length of the last plain record are left stale here; Fixupp refuses iterated
    // data before using them.
    iterated_ = true;
  }

  // A remembered method and datum that later fixups can name by number instead of repeating them.
  struct Thread {
    bool set = false;
    uint8_t method = 0;
    uint32_t datum = 0;
  };

  // Reads just the bytes the method calls for. The result is a 1-based index or a frame number, so
  // it means nothing without its method; frame methods with no datum give 0.
  uint32_t Datum(Cursor& c, uint8_t method, bool frame) {
    switch (method) {
      case kFixSegment: return static_cast<uint32_t>(SegIndex(c.Index(), false));
      case kFixGroup: {
        const unsigned g = c.Index();
        if (g == 0) throw BadRecord{text::kGroupIndexOutOfRange};
        return static_cast<uint32_t>(GrpIndex(g));
      }
      case kFixExternal: {
        const unsigned x = c.Index();
        if (x == 0 || x > m_.externals.size()) throw BadRecord{"external index out of range"};
        return x;
      }
      case kFixFrameNumber: return c.Word();
      default:
        if (!frame) throw BadRecord{"bad fixup target method"};
        return 0;
    }
  }

  void Fixupp(Cursor& c, bool wide) {
    while (!c.AtEnd()) {
      const uint8_t b = c.Byte();
      if (!(b & 0x80)) {
        // THREAD: D bit 6 (frame), method bits 4-2, thread number bits 1-0.
        const bool frame = b & 0x40;
        // 45h sets frame thread 1 to method 1. Target methods have two bits only.
        const uint8_t method = frame ? (b >> 2) & 7 : (b >> 2) & 3;
        if (frame && method > kFixTarget) throw BadRecord{text::kBadFixupFrameMethod};
        Thread& t = (frame ? frameThreads_ : targetThreads_)[b & 3];
        t.datum = Datum(c, method, frame);
        t.method = method;
        t.set = true;
        continue;
      }
      ObjFixup f;
      // The location type is in bits 5-2, and the low two bits head a 10-bit offset. Bytes C5h 10h
      // give location 1 at offset 110h, not self-relative.
      f.selfRelative = !(b & 0x40);
      f.location = (b >> 2) & 0x0F;
      if (f.location > kLocLoaderOffset) throw BadRecord{"unsupported fixup location"};
      const uint32_t at = static_cast<uint32_t>((b & 3) << 8 | c.Byte());
      // Bit 7 takes the frame from a thread, bit 3 the target, and bit 2 means no displacement
      // follows. 54h gives frame method 5 and target method 0, both explicit. The frame datum,
      // target datum and displacement must be read in this order.
      const uint8_t fixdat = c.Byte();
      if (fixdat & 0x80) {
        const Thread& t = frameThreads_[(fixdat >> 4) & 3];
        if (!t.set) throw BadRecord{text::kUnsetFixupThread};
        f.frameMethod = t.method;
        f.frameDatum = t.datum;
      } else {
        f.frameMethod = (fixdat >> 4) & 7;
        if (f.frameMethod > kFixTarget) throw BadRecord{text::kBadFixupFrameMethod};
        f.frameDatum = Datum(c, f.frameMethod, true);
      }
      if (fixdat & 0x08) {
        const Thread& t = targetThreads_[fixdat & 3];
        if (!t.set) throw BadRecord{text::kUnsetFixupThread};
        f.targetMethod = t.method;
        f.targetDatum = t.datum;
      } else {
        f.targetMethod = fixdat & 3;
        f.targetDatum = Datum(c, f.targetMethod, false);
      }
      if (!(fixdat & 0x04)) f.displacement = static_cast<int32_t>(c.Offset(wide));
      if (dataSeg_ == 0) throw BadRecord{"fixup without a data record"};
      if (iterated_) throw BadRecord{"fixup in iterated data not supported"};
      const uint32_t size = f.location == kLocLowByte || f.location == kLocHighByte ? 1
                            : f.location == kLocPointer                             ? 4
                                                                                    : 2;
      // The whole patched field must lie in the last data record: 2 bytes at offset 3 of a 4-byte
      // record are refused.
      if (at + size > dataLength_) throw BadRecord{"fixup beyond its data record"};
      f.segment = dataSeg_;
      // The offset is turned from record-relative to segment-relative, as the next data record
      // replaces dataOffset_.
      f.offset = dataOffset_ + at;
      m_.fixups.push_back(f);
    }
  }

  void Linnum(Cursor& c, bool wide) {
    ObjLines l;
    l.group = GrpIndex(c.Index());
    l.segment = SegIndex(c.Index(), false);
    while (!c.AtEnd()) {
      const uint16_t line = c.Word();
      const uint32_t off = c.Offset(wide);
      if (off > 0xFFFF) throw BadRecord{"line offset over 64 KB"};
      l.entries.emplace_back(line, static_cast<uint16_t>(off));
    }
    m_.lines.push_back(std::move(l));
  }

  ObjModule& m_;
  // Describes the latest data record; 0 means none has been read yet.
  int dataSeg_ = 0;
  uint32_t dataOffset_ = 0, dataLength_ = 0;
  bool iterated_ = false;
  // Threads last across FIXUPP records until set again, and start unset for each module because
  // each gets a new reader.
  Thread frameThreads_[4], targetThreads_[4];
};

}  // namespace

// Returns an empty string on success. After an error, `out` holds whatever was read before it and
// should not be used. `base` shifts the place named in messages.
std::string ReadObjModule(std::span<const uint8_t> bytes, ObjModule& out, size_t base) {
  out = ObjModule{};
  ModuleReader reader(out);
  // The librarian judges the members it keeps by the same walk.
  omf::RecordWalk walk(bytes, 0);
  omf::Record r;
  while (walk.Next(r, base)) {
    try {
      reader.Record(r.type, r.content);
    } catch (const BadRecord& e) {
      return omf::RecordPlace(base + r.at) + " (" + Hex(r.type, 2) + "): " + e.what;
    }
    if (r.IsModuleEnd()) {
      // Tells the caller where this module stops, as reading ends at MODEND even if more bytes
      // follow.
      out.bytes = r.next;
      return {};
    }
  }
  // Reached only when the walk ends without a MODEND; a fault found by the walk itself takes
  // precedence.
  if (!walk.Fault().empty()) return walk.Fault();
  return walk.Started() ? "no MODEND record (truncated module)" : "empty object file";
}

}  // namespace outside
