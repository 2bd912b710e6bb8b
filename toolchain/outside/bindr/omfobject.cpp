#include "omfobject.h"

#include <cstdio>

#include "omflib.h"

namespace outside {

namespace {

// A fault in the record being read; ReadObjModule turns it into its result.
struct BadRecord {
  std::string what;
};

std::string Hex(unsigned v, int digits) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%0*Xh", digits, v);
  return buf;
}

// The content of one record (checksum excluded), read front to back.
class Cursor {
 public:
  Cursor(std::span<const uint8_t> content) : c_(content) {}
  bool AtEnd() const { return pos_ >= c_.size(); }
  size_t Left() const { return c_.size() - pos_; }
  uint8_t Byte() {
    Need(1);
    return c_[pos_++];
  }
  uint16_t Word() {
    Need(2);
    const uint16_t w = static_cast<uint16_t>(c_[pos_] | c_[pos_ + 1] << 8);
    pos_ += 2;
    return w;
  }
  uint32_t Dword() {
    const uint32_t lo = Word();
    return lo | static_cast<uint32_t>(Word()) << 16;
  }
  // A 16-bit or 32-bit field, as the record type's low bit says.
  uint32_t Offset(bool wide) { return wide ? Dword() : Word(); }
  unsigned Index() {
    const uint8_t b = Byte();
    if (!(b & 0x80)) return b;
    return static_cast<unsigned>((b & 0x7F) << 8 | Byte());
  }
  std::string Name() {
    const uint8_t n = Byte();
    Need(n);
    std::string s(reinterpret_cast<const char*>(c_.data() + pos_), n);
    pos_ += n;
    return s;
  }
  std::span<const uint8_t> Rest() {
    auto r = c_.subspan(pos_);
    pos_ = c_.size();
    return r;
  }
  // A communal length: a byte below 80h, or 81h, 84h, 88h and 2, 3 or 4 bytes.
  uint32_t ComLength() {
    const uint8_t b = Byte();
    if (b < 0x80) return b;
    int n = b == 0x81 ? 2 : b == 0x84 ? 3 : b == 0x88 ? 4 : 0;
    if (!n) throw BadRecord{"bad communal length"};
    uint32_t v = 0;
    for (int i = 0; i < n; ++i) v |= static_cast<uint32_t>(Byte()) << (8 * i);
    return v;
  }

 private:
  void Need(size_t n) const {
    if (c_.size() - pos_ < n) throw BadRecord{"record too short for its fields"};
  }
  std::span<const uint8_t> c_;
  size_t pos_ = 0;
};

// Expands one LIDATA block into `out`; nesting is bounded so that a hostile
// record cannot recurse without end or blow up beyond the segment.
void ExpandIterated(Cursor& c, bool wide, int depth, std::vector<uint8_t>& out, size_t limit) {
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
    if (out.size() + one.size() > limit) throw BadRecord{"iterated data beyond its segment"};
    out.insert(out.end(), one.begin(), one.end());
    if (one.empty()) break;
  }
}

class ModuleReader {
 public:
  explicit ModuleReader(ObjModule& m) : m_(m) {}

  void Record(uint8_t type, std::span<const uint8_t> content) {
    Cursor c(content);
    const bool wide = type & 1;
    switch (type) {
      case kOmfTHEADR:
      case kOmfLHEADR: m_.name = c.Name(); break;
      case kOmfCOMENT: Coment(c); break;
      case kOmfLNAMES:
        while (!c.AtEnd()) m_.lnames.push_back(c.Name());
        break;
      case kOmfSEGDEF:
      case kOmfSEGDEF32: Segdef(c, wide); break;
      case kOmfGRPDEF: Grpdef(c); break;
      case kOmfPUBDEF:
      case kOmfPUBDEF32:
      case kOmfLPUBDEF:
      case kOmfLPUBDEF32: Pubdef(c, wide, type >= kOmfLPUBDEF); break;
      case kOmfEXTDEF:
      case kOmfLEXTDEF:
        while (!c.AtEnd()) {
          ObjExternal e;
          e.name = c.Name();
          e.local = type == kOmfLEXTDEF;
          c.Index();  // type index
          m_.externals.push_back(e);
        }
        break;
      case kOmfCOMDEF:
      case kOmfLCOMDEF: Comdef(c); break;
      case kOmfLEDATA:
      case kOmfLEDATA32: Ledata(c, wide); break;
      case kOmfLIDATA:
      case kOmfLIDATA32: Lidata(c, wide); break;
      case kOmfFIXUPP:
      case kOmfFIXUPP32: Fixupp(c, wide); break;
      case kOmfLINNUM:
      case kOmfLINNUM32: Linnum(c, wide); break;
      case kOmfMODEND:
      case kOmfMODEND32: break;
      case 0x8E:  // TYPDEF: nothing a linker of this kind uses
        break;
      default: throw BadRecord{"unknown record type " + Hex(type, 2)};
    }
  }

 private:
  std::string LName(unsigned i) const {
    if (i == 0 || i > m_.lnames.size()) throw BadRecord{"name index out of range"};
    return m_.lnames[i - 1];
  }
  int SegIndex(unsigned i, bool zeroOk) const {
    if ((i == 0 && !zeroOk) || i > m_.segments.size())
      throw BadRecord{"segment index out of range"};
    return static_cast<int>(i);
  }
  int GrpIndex(unsigned i) const {
    if (i > m_.groups.size()) throw BadRecord{"group index out of range"};
    return static_cast<int>(i);
  }

  void Coment(Cursor& c) {
    c.Byte();  // attributes
    const uint8_t cls = c.Byte();
    if (cls != 0xFF || c.AtEnd()) return;
    const char kind = static_cast<char>(c.Byte());
    if (kind != '.' && kind != '#' && kind != ';' && kind != ':') return;
    auto rest = c.Rest();
    m_.debug.push_back({kind, {rest.begin(), rest.end()}});
  }

  void Segdef(Cursor& c, bool wide) {
    ObjSegment s;
    const uint8_t acbp = c.Byte();
    s.align = acbp >> 5;
    s.combine = (acbp >> 2) & 7;
    if (s.align == kAlignAbsolute) throw BadRecord{"absolute segment not supported"};
    if (s.align > kAlignDword) throw BadRecord{"bad segment alignment"};
    s.length = c.Offset(wide);
    if (acbp & 2) {
      if (wide || s.length != 0) throw BadRecord{"bad segment length"};
      s.length = 0x10000;
    }
    if (s.length > 0x10000) throw BadRecord{"segment over 64 KB"};
    s.name = LName(c.Index());
    s.className = LName(c.Index());
    c.Index();  // overlay name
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
      if (kind == 0x61) {
        const uint32_t count = c.ComLength();
        const uint32_t size = c.ComLength();
        if (count && size > 0x100000 / count) throw BadRecord{"communal variable too large"};
        e.communal = count * size;
        e.farCommunal = true;
      } else if (kind == 0x62) {
        e.communal = c.ComLength();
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
    if (off > s.length || bytes.size() > s.length - off)
      throw BadRecord{"data beyond the end of segment " + s.name};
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
    if (off > s.length) throw BadRecord{"data beyond the end of segment " + s.name};
    std::vector<uint8_t> out;
    while (!c.AtEnd()) ExpandIterated(c, wide, 0, out, s.length - off);
    std::copy(out.begin(), out.end(), s.data.begin() + off);
    if (!out.empty()) s.hasData = true;
    dataSeg_ = seg;
    iterated_ = true;
  }

  struct Thread {
    bool set = false;
    uint8_t method = 0;
    uint32_t datum = 0;
  };

  uint32_t Datum(Cursor& c, uint8_t method, bool frame) {
    switch (method) {
      case kFixSegment: return static_cast<uint32_t>(SegIndex(c.Index(), false));
      case kFixGroup: {
        const unsigned g = c.Index();
        if (g == 0) throw BadRecord{"group index out of range"};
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
        const uint8_t method = frame ? (b >> 2) & 7 : (b >> 2) & 3;
        if (frame && method > kFixTarget) throw BadRecord{"bad fixup frame method"};
        Thread& t = (frame ? frameThreads_ : targetThreads_)[b & 3];
        t.datum = Datum(c, method, frame);
        t.method = method;
        t.set = true;
        continue;
      }
      ObjFixup f;
      f.selfRelative = !(b & 0x40);
      f.location = (b >> 2) & 0x0F;
      if (f.location > kLocLoaderOffset) throw BadRecord{"unsupported fixup location"};
      const uint32_t at = static_cast<uint32_t>((b & 3) << 8 | c.Byte());
      const uint8_t fixdat = c.Byte();
      if (fixdat & 0x80) {
        const Thread& t = frameThreads_[(fixdat >> 4) & 3];
        if (!t.set) throw BadRecord{"fixup names an unset thread"};
        f.frameMethod = t.method;
        f.frameDatum = t.datum;
      } else {
        f.frameMethod = (fixdat >> 4) & 7;
        if (f.frameMethod > kFixTarget) throw BadRecord{"bad fixup frame method"};
        f.frameDatum = Datum(c, f.frameMethod, true);
      }
      if (fixdat & 0x08) {
        const Thread& t = targetThreads_[fixdat & 3];
        if (!t.set) throw BadRecord{"fixup names an unset thread"};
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
      if (at + size > dataLength_) throw BadRecord{"fixup beyond its data record"};
      f.segment = dataSeg_;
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
  int dataSeg_ = 0;
  uint32_t dataOffset_ = 0, dataLength_ = 0;
  bool iterated_ = false;
  Thread frameThreads_[4], targetThreads_[4];
};

}  // namespace

std::string ReadObjModule(std::span<const uint8_t> bytes, ObjModule& out, size_t base) {
  out = ObjModule{};
  ModuleReader reader(out);
  size_t pos = 0;
  bool first = true;
  while (pos < bytes.size()) {
    const std::string where = "record at " + Hex(static_cast<unsigned>(base + pos), 4);
    // The librarian judges the members it keeps by the same check.
    const std::string fault = oar::CheckRecord(bytes, pos, first);
    if (!fault.empty()) return where + ": " + fault;
    first = false;
    const uint8_t type = bytes[pos];
    const size_t length = bytes[pos + 1] | bytes[pos + 2] << 8;
    const auto whole = bytes.subspan(pos, 3 + length);
    try {
      reader.Record(type, whole.subspan(3, length - 1));
    } catch (const BadRecord& e) {
      return where + " (" + Hex(type, 2) + "): " + e.what;
    }
    pos += 3 + length;
    if (type == kOmfMODEND || type == kOmfMODEND32) {
      out.bytes = pos;
      return {};
    }
  }
  return first ? "empty object file" : "no MODEND record (truncated module)";
}

}  // namespace outside
