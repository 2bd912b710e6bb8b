#include "linker.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <set>

#include "bindr_texts.h"
#include "common/intelhex.h"

namespace outside {

namespace {

constexpr uint32_t kSegmentLimit = 0x10000;
constexpr uint32_t kMemoryLimit = 0x100000;

uint32_t AlignBytes(uint8_t align) {
  switch (align) {
    case kAlignWord: return 2;
    case kAlignPara: return 16;
    case kAlignPage: return 256;
    case kAlignDword: return 4;
    default: return 1;
  }
}

uint32_t AlignUp(uint32_t v, uint32_t a) {
  return (v + a - 1) / a * a;
}

bool EndsWith(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

bool IsDebugName(const std::string& name) {
  return name.rfind("@@", 0) == 0;
}

std::string Format(const char* fmt, unsigned a, unsigned b) {
  char buf[32];
  std::snprintf(buf, sizeof buf, fmt, a, b);
  return buf;
}

std::string BaseName(const std::string& path) {
  const size_t p = path.find_last_of("/\\");
  return p == std::string::npos ? path : path.substr(p + 1);
}

// Reads a decimal number, optionally negative, that makes up all of `text`.
bool ParseDecimal(const std::string& text, long& out) {
  if (text.empty()) return false;
  size_t i = text[0] == '-' ? 1 : 0;
  if (i == text.size()) return false;
  long v = 0;
  for (; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    v = v * 10 + (text[i] - '0');
    if (v > 0x7FFFFFFF) return false;
  }
  out = text[0] == '-' ? -v : v;
  return true;
}

}  // namespace

Linker::Linker(LinkOptions options) : options_(options) {}
Linker::~Linker() = default;

void Linker::Error(const Module* m, const std::string& problem, const std::string& name) {
  std::string e = m ? m->display + ": " : "";
  e += problem;
  if (!name.empty()) e += ": " + name;
  errors_.push_back(e);
}

bool Linker::AddObject(const std::string& file, std::vector<uint8_t> bytes) {
  // An object file may hold several modules one after the other.
  size_t pos = 0;
  do {
    std::span<const uint8_t> rest(bytes.data() + pos, bytes.size() - pos);
    if (!LoadModule(file, rest, pos, false)) return false;
    pos += modules_.back()->obj.bytes;
    while (pos < bytes.size() && bytes[pos] == 0) ++pos;  // padding
  } while (pos < bytes.size());
  return true;
}

bool Linker::AddLibrary(const std::string& file, std::vector<uint8_t> bytes) {
  auto l = std::make_unique<Lib>();
  l->file = file;
  l->bytes = std::move(bytes);
  std::string e;
  if (!oar::ReadLibraryIndex(l->bytes, false, &l->index, &e)) {
    errors_.push_back(file + text::kBadLibrary + e);
    return false;
  }
  const auto dict = l->bytes.begin() + l->index.dictionaryOffset;
  l->dictionary.assign(dict,
                       dict + static_cast<std::ptrdiff_t>(l->index.blocks * oar::kDictionaryBlock));
  libraries_.push_back(std::move(l));
  return true;
}

bool Linker::LoadModule(const std::string& file, std::span<const uint8_t> bytes, size_t base,
                        bool fromLibrary) {
  auto m = std::make_unique<Module>();
  m->file = file;
  const std::string e = ReadObjModule(bytes, m->obj, base);
  if (!e.empty()) {
    errors_.push_back(file + (fromLibrary ? text::kBadLibrary : ": bad record: ") + e);
    return false;
  }
  m->display = file + "(" + m->obj.name + ")";
  modules_.push_back(std::move(m));
  Register(*modules_.back());
  return true;
}

void Linker::Register(Module& m) {
  for (const ObjGroup& g : m.obj.groups) {
    Group* found = nullptr;
    for (auto& have : groups_)
      if (have->name == g.name) found = have.get();
    if (!found) {
      groups_.push_back(std::make_unique<Group>());
      found = groups_.back().get();
      found->name = g.name;
    }
    m.grps.push_back(found);
  }
  for (const ObjSegment& s : m.obj.segments) {
    Segment* seg = nullptr;
    if (s.combine != kCombinePrivate) {
      for (auto& have : segments_)
        if (have->combine != kCombinePrivate && have->name == s.name &&
            have->className == s.className)
          seg = have.get();
    }
    if (!seg) {
      segments_.push_back(std::make_unique<Segment>());
      seg = segments_.back().get();
      seg->name = s.name;
      seg->className = s.className;
      seg->combine = s.combine;
      seg->order = segments_.size();
    }
    if (AlignBytes(s.align) > AlignBytes(seg->align)) seg->align = s.align;
    uint32_t at = 0;
    if (s.combine == kCombineCommon) {
      seg->length = std::max(seg->length, s.length);
    } else {
      at = AlignUp(seg->length, AlignBytes(s.align));
      seg->length = at + s.length;
    }
    if (seg->length > kSegmentLimit) Error(&m, text::kSegmentOver64K, seg->name);
    seg->parts.push_back({&m, static_cast<int>(m.segs.size()) + 1, at});
    seg->hasData |= s.hasData;
    m.segs.push_back(seg);
    m.partOffset.push_back(at);
  }
  for (size_t gi = 0; gi < m.obj.groups.size(); ++gi) {
    for (int si : m.obj.groups[gi].segments) {
      Segment* seg = m.segs[si - 1];
      if (seg->group && seg->group != m.grps[gi])
        Error(&m, "segment in two groups", seg->name);
      else
        seg->group = m.grps[gi];
    }
  }
  for (size_t i = 0; i < m.obj.publics.size(); ++i) {
    const ObjPublic& p = m.obj.publics[i];
    if (p.local) {
      m.locals.emplace(p.name, i);
      continue;
    }
    auto [it, added] = publics_.try_emplace(p.name);
    if (!added) {
      if (!IsDebugName(p.name)) {
        const std::string other = it->second.module ? it->second.module->display : "communal";
        Error(&m, "duplicate public", p.name + " (also in " + other + ")");
      }
      continue;
    }
    it->second.module = &m;
    it->second.pub = p;
  }
}

void Linker::SearchLibraries() {
  // Each library is searched until it has nothing more to give before the
  // next one is; the round repeats while any library gave a module (a later
  // library's module may want a name of an earlier library).
  bool progress = true;
  while (progress) {
    progress = false;
    for (size_t li = 0; li < libraries_.size(); ++li) {
      Lib* l = libraries_[li].get();
      bool gave = true;
      while (gave) {
        gave = false;
        std::set<std::string> wanted;
        for (const auto& m : modules_)
          for (const ObjExternal& x : m->obj.externals)
            if (!x.local && !publics_.count(x.name)) wanted.insert(x.name);
        for (const std::string& name : wanted) {
          if (publics_.count(name)) continue;  // a module loaded just now has it
          const int page = oar::LookUp(l->dictionary, l->index.blocks, name);
          if (page < 0 || l->loaded.count(static_cast<uint16_t>(page))) continue;
          l->loaded.insert(static_cast<uint16_t>(page));
          // A module runs from its page up to its MODEND, before the dictionary.
          const size_t at = static_cast<size_t>(page) * l->index.pageSize;
          if (page == 0 || at >= l->index.dictionaryOffset) {
            errors_.push_back(l->file + ": bad library: dictionary names a page outside the file");
            continue;
          }
          const std::span<const uint8_t> bytes(l->bytes.data() + at,
                                               l->index.dictionaryOffset - at);
          if (LoadModule(l->file, bytes, at, true)) progress = gave = true;
        }
      }
    }
  }
}

void Linker::AddCommunals() {
  Segment* common = nullptr;
  for (const auto& m : modules_) {
    for (const ObjExternal& x : m->obj.externals) {
      if (!x.communal) continue;
      // A public of that name, or the same communal placed for an earlier
      // module, takes it.
      if (publics_.count(x.name)) continue;
      if (!common) {
        Group* dgroup = nullptr;
        for (auto& g : groups_)
          if (g->name == "DGROUP") dgroup = g.get();
        if (!dgroup) {
          groups_.push_back(std::make_unique<Group>());
          dgroup = groups_.back().get();
          dgroup->name = "DGROUP";
        }
        segments_.push_back(std::make_unique<Segment>());
        common = segments_.back().get();
        common->name = "c_common";
        common->className = "BSS";
        common->combine = kCombinePublic;
        common->align = kAlignWord;
        common->group = dgroup;
        common->order = segments_.size();
      }
      // The largest size any module gives the variable.
      uint32_t size = 0;
      for (const auto& m2 : modules_)
        for (const ObjExternal& y : m2->obj.externals)
          if (y.communal && y.name == x.name) size = std::max(size, y.communal);
      Public p;
      p.segment = common;
      p.segOffset = AlignUp(common->length, size > 1 ? 2 : 1);
      p.pub.name = x.name;
      common->length = p.segOffset + size;
      if (common->length > kSegmentLimit) Error(m.get(), text::kSegmentOver64K, common->name);
      publics_.emplace(x.name, p);
    }
  }
}

bool Linker::Layout() {
  // Code first, then other segments outside DGROUP, then DGROUP's data,
  // counters, uninitialised data and stack, so that one group holds DS and
  // SS; a class keeps the order its segments were first seen in (the
  // start-up module's first, whose header opens the image).
  auto rank = [](const Segment& s) {
    const bool dgroup = s.group && s.group->name == "DGROUP";
    const std::string& c = s.className;
    if (EndsWith(c, "CODE")) return 0;
    if (!dgroup) return c == "BSS" ? 6 : c == "STACK" ? 7 : 1;
    return c == "COUNT" ? 3 : c == "BSS" ? 4 : c == "STACK" ? 5 : 2;
  };
  // From here on the segments are kept in address order.
  std::stable_sort(segments_.begin(), segments_.end(),
                   [&](const auto& a, const auto& b) { return rank(*a) < rank(*b); });
  uint32_t pos = 0;
  const uint32_t origin = static_cast<uint32_t>(options_.loadSegment) << 4;
  for (auto& s : segments_) {
    pos = AlignUp(pos, AlignBytes(s->align));
    s->base = origin + pos;
    pos += s->length;
  }
  if (origin + pos > kMemoryLimit) {
    errors_.push_back("image does not fit below 1 MB at this load segment");
    return false;
  }
  for (auto& g : groups_) {
    uint32_t low = UINT32_MAX, high = 0;
    for (auto& s : segments_) {
      if (s->group != g.get()) continue;
      low = std::min(low, s->base);
      high = std::max(high, s->base + s->length);
    }
    if (low == UINT32_MAX) continue;
    g->frame = low >> 4;
    g->placed = true;
    if (high - (g->frame << 4) > kSegmentLimit) Error(nullptr, "group over 64 KB", g->name);
  }
  for (auto& s : segments_) {
    s->data.assign(s->length, 0);
    for (const Segment::Part& p : s->parts) {
      const ObjSegment& os = p.module->obj.segments[p.segment - 1];
      if (!os.hasData) continue;
      std::copy(os.data.begin(), os.data.end(), s->data.begin() + p.offset);
    }
  }
  return errors_.empty();
}

uint32_t Linker::LinearOfPublic(const Public& p) const {
  if (!p.module) return p.segment->base + p.segOffset;
  if (p.pub.segment == 0) return (static_cast<uint32_t>(p.pub.frame) << 4) + p.pub.offset;
  return p.module->segs[p.pub.segment - 1]->base + p.module->partOffset[p.pub.segment - 1] +
         p.pub.offset;
}

uint32_t Linker::FrameOfPublic(const Public& p) const {
  if (!p.module) return p.segment->group->frame;
  if (p.pub.group) return p.module->grps[p.pub.group - 1]->frame;
  if (p.pub.segment == 0) return p.pub.frame;
  const Segment* s = p.module->segs[p.pub.segment - 1];
  return s->group ? s->group->frame : s->Frame();
}

Linker::Location Linker::SegmentLocation(const Module& m, int seg) const {
  const Segment* s = m.segs[seg - 1];
  return {s->base + m.partOffset[seg - 1], s->Frame(), s->name};
}

Linker::Location Linker::GroupLocation(const Module& m, int grp) const {
  const Group* g = m.grps[grp - 1];
  return {g->frame << 4, g->frame, g->name};
}

bool Linker::ResolveExternal(const Module& m, unsigned index, Location& out) {
  const ObjExternal& x = m.obj.externals[index - 1];
  const Public* p = nullptr;
  Public local;
  if (x.local) {
    auto it = m.locals.find(x.name);
    if (it != m.locals.end()) {
      local.module = &m;
      local.pub = m.obj.publics[it->second];
      p = &local;
    }
  } else {
    auto it = publics_.find(x.name);
    if (it != publics_.end()) p = &it->second;
  }
  if (!p) return false;
  out = {LinearOfPublic(*p), FrameOfPublic(*p), x.name};
  return true;
}

bool Linker::ResolveOrReport(const Module& m, unsigned index, Location& out, Unresolved& reported) {
  if (ResolveExternal(m, index, out)) return true;
  const std::string& name = m.obj.externals[index - 1].name;
  if (reported.insert({&m, name}).second) Error(&m, "unresolved external", name);
  return false;
}

bool Linker::FixupTarget(const Module& m, const ObjFixup& f, Location& target,
                         Unresolved& reported) {
  switch (f.targetMethod) {
    case kFixSegment: target = SegmentLocation(m, static_cast<int>(f.targetDatum)); break;
    case kFixGroup: target = GroupLocation(m, static_cast<int>(f.targetDatum)); break;
    case kFixExternal:
      if (!ResolveOrReport(m, f.targetDatum, target, reported)) return false;
      break;
    default:
      target = {f.targetDatum << 4, f.targetDatum, Format("frame %04X", f.targetDatum, 0)};
      break;
  }
  target.linear += static_cast<uint32_t>(f.displacement);
  return true;
}

bool Linker::FixupFrame(const Module& m, const ObjFixup& f, const Segment& seg,
                        const Location& target, uint32_t& frame, Unresolved& reported) {
  switch (f.frameMethod) {
    case kFixSegment: frame = SegmentLocation(m, static_cast<int>(f.frameDatum)).frame; break;
    case kFixGroup: frame = GroupLocation(m, static_cast<int>(f.frameDatum)).frame; break;
    case kFixExternal: {
      Location x;
      if (!ResolveOrReport(m, f.frameDatum, x, reported)) return false;
      frame = x.frame;
      break;
    }
    case kFixFrameNumber: frame = f.frameDatum; break;
    case kFixLocation: frame = seg.Frame(); break;
    default: frame = target.frame; break;
  }
  return true;
}

void Linker::PatchLocation(const Module& m, const ObjFixup& f, Segment& seg, uint32_t at,
                           const Location& target, uint32_t frame) {
  uint8_t* p = seg.data.data() + at;
  const uint32_t frameBase = frame << 4;
  const int64_t targetOffset = static_cast<int64_t>(target.linear) - frameBase;
  auto outOfRange = [&] {
    char buf[96];
    std::snprintf(buf, sizeof buf, " (fixup at %s:%04X)", seg.name.c_str(),
                  static_cast<unsigned>(at));
    Error(&m, "fixup out of range", target.name + buf);
  };
  if (targetOffset < 0 || targetOffset > 0xFFFF) {
    if (f.location != kLocBase) {
      outOfRange();
      return;
    }
  }
  auto word = [&](const uint8_t* q) { return static_cast<uint16_t>(q[0] | q[1] << 8); };
  auto put = [&](uint8_t* q, uint32_t v) {
    q[0] = static_cast<uint8_t>(v);
    q[1] = static_cast<uint8_t>(v >> 8);
  };
  const int64_t locOffset = static_cast<int64_t>(seg.base + at) - frameBase;
  if (f.selfRelative && (locOffset < 0 || locOffset > 0xFFFF)) {
    outOfRange();
    return;
  }
  switch (f.location) {
    case kLocLowByte:
      if (f.selfRelative) {
        const int64_t v = targetOffset - (locOffset + 1) + static_cast<int8_t>(p[0]);
        if (v < -128 || v > 127) {
          outOfRange();
          return;
        }
        p[0] = static_cast<uint8_t>(v);
      } else {
        p[0] = static_cast<uint8_t>(targetOffset + p[0]);
      }
      break;
    case kLocHighByte: p[0] = static_cast<uint8_t>((targetOffset + (p[0] << 8)) >> 8); break;
    case kLocOffset:
    case kLocLoaderOffset:
      if (f.selfRelative)
        put(p, static_cast<uint32_t>(targetOffset - (locOffset + 2) + word(p)));
      else
        put(p, static_cast<uint32_t>(targetOffset + word(p)));
      break;
    case kLocBase:
      if (f.selfRelative) {
        outOfRange();
        return;
      }
      put(p, frame + word(p));
      break;
    case kLocPointer:
      if (f.selfRelative) {
        outOfRange();
        return;
      }
      put(p, static_cast<uint32_t>(targetOffset + word(p)));
      put(p + 2, frame + word(p + 2));
      break;
  }
}

void Linker::ApplyFixup(const Module& m, const ObjFixup& f, Unresolved& reported) {
  Segment* seg = m.segs[f.segment - 1];
  const uint32_t at = m.partOffset[f.segment - 1] + f.offset;
  Location target;
  if (!FixupTarget(m, f, target, reported)) return;
  uint32_t frame = 0;
  if (!FixupFrame(m, f, *seg, target, frame, reported)) return;
  PatchLocation(m, f, *seg, at, target, frame);
}

bool Linker::ApplyFixups() {
  Unresolved reported;
  for (const auto& mp : modules_) {
    for (const ObjFixup& f : mp->obj.fixups) ApplyFixup(*mp, f, reported);
  }
  // Externals no fixup uses must still be defined by someone.
  for (const auto& mp : modules_) {
    for (size_t i = 0; i < mp->obj.externals.size(); ++i) {
      Location unused;
      ResolveOrReport(*mp, static_cast<unsigned>(i + 1), unused, reported);
    }
  }
  return errors_.empty();
}

bool Linker::Link(LinkOutput& out) {
  if (!errors_.empty()) return false;
  if (modules_.empty()) {
    errors_.push_back("no object module to link");
    return false;
  }
  SearchLibraries();
  AddCommunals();
  if (!errors_.empty()) return false;
  if (!Layout()) return false;
  if (!ApplyFixups()) return false;

  // The image runs from the load segment to the last byte of a segment that
  // holds data: uninitialised data and the stack at the end are not written.
  const uint32_t origin = static_cast<uint32_t>(options_.loadSegment) << 4;
  uint32_t end = origin;
  for (const auto& s : segments_)
    if (s->hasData && s->length) end = std::max(end, s->base + s->length);
  out.image.assign(end - origin, 0);
  for (const auto& s : segments_) {
    if (!s->hasData) continue;
    std::copy(s->data.begin(), s->data.end(), out.image.begin() + (s->base - origin));
  }
  out.hex = HexText(out.image);
  out.map = MapText();
  out.lin = LinText();
  out.dbg.clear();
  for (const auto& m : modules_)
    for (const ObjDebug& d : m->obj.debug)
      if (d.kind == '.') out.dbg.append(d.data.begin(), d.data.end());
  return true;
}

std::string Linker::HexText(const std::vector<uint8_t>& image) const {
  using common::HexRecord;
  std::string out;
  uint32_t pos = 0;
  int64_t window = -1;  // the 64 KB the last segment record opened
  while (pos < image.size()) {
    const uint32_t rel = pos;
    if (static_cast<int64_t>(rel >> 16) != window) {
      window = rel >> 16;
      const uint16_t seg = static_cast<uint16_t>(options_.loadSegment + (rel >> 16) * 0x1000);
      out += common::FormatHexRecord(common::MakeSegmentRecord(seg));
      out += common::kHexLineEnd;
    }
    const uint32_t inWindow = rel & 0xFFFF;
    const uint32_t n =
        std::min<uint32_t>({static_cast<uint32_t>(common::kHexDataPerRecord),
                            static_cast<uint32_t>(image.size() - pos), 0x10000 - inWindow});
    HexRecord r{common::kHexData,
                static_cast<uint16_t>(inWindow),
                {image.begin() + pos, image.begin() + pos + n}};
    out += common::FormatHexRecord(r);
    out += common::kHexLineEnd;
    pos += n;
  }
  out += common::kHexEndRecord;
  out += common::kHexLineEnd;
  return out;
}

std::string Linker::MapText() const {
  const char* nl = "\r\n";
  std::string out;
  out += nl;
  out += " Start  Stop   Length Name                   Class";
  out += nl;
  char buf[640];
  for (const auto& s : segments_) {
    const uint32_t stop = s->length ? s->base + s->length - 1 : s->base;
    std::snprintf(buf, sizeof buf, " %05XH %05XH %05XH %-22s %s", s->base, stop, s->length,
                  s->name.c_str(), s->className.c_str());
    out += buf;
    out += nl;
  }
  out += nl;
  out += " Origin   Group";
  out += nl;
  for (const auto& g : groups_) {
    if (!g->placed) continue;
    std::snprintf(buf, sizeof buf, " %04X:0   %s", g->frame, g->name.c_str());
    out += buf;
    out += nl;
  }
  out += nl;

  // Publics by value; at one address the plain names before the debug names.
  struct Entry {
    uint32_t linear;
    bool debug;
    uint16_t seg, off;
    std::string name;
  };
  std::vector<Entry> entries;
  for (const auto& [name, p] : publics_) {
    const uint32_t lin = LinearOfPublic(p);
    const uint32_t frame = FrameOfPublic(p);
    entries.push_back({lin, IsDebugName(name), static_cast<uint16_t>(frame),
                       static_cast<uint16_t>(lin - (frame << 4)), name});
  }
  for (const auto& m : modules_) {
    for (const ObjDebug& d : m->obj.debug) {
      if (d.kind != ';' && d.kind != ':') continue;
      const std::string text(d.data.begin(), d.data.end());
      const size_t eq = text.rfind('=');
      long value = 0;
      if (eq == std::string::npos || !ParseDecimal(text.substr(eq + 1), value)) continue;
      const std::string name = text.substr(0, eq);
      if (d.kind == ':') {
        // An automatic: its "address" is its offset from BP.
        entries.push_back(
            {static_cast<uint32_t>(value) & 0xFFFF, true, 0, static_cast<uint16_t>(value), name});
        continue;
      }
      // The segment is the name's last '@' field.
      const std::string segName = name.substr(name.rfind('@') + 1);
      for (size_t i = 0; i < m->obj.segments.size(); ++i) {
        if (m->obj.segments[i].name != segName) continue;
        const Segment* s = m->segs[i];
        const uint32_t lin = s->base + m->partOffset[i] + static_cast<uint32_t>(value);
        const uint32_t frame = s->group ? s->group->frame : s->Frame();
        entries.push_back({lin, true, static_cast<uint16_t>(frame),
                           static_cast<uint16_t>(lin - (frame << 4)), name});
        break;
      }
    }
  }
  std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
    if (a.linear != b.linear) return a.linear < b.linear;
    return !a.debug && b.debug;
  });
  out += "  Address         Publics by Value";
  out += nl;
  out += nl;
  for (const Entry& e : entries) {
    std::snprintf(buf, sizeof buf, " %04X:%04X       ", e.seg, e.off);
    out += buf;
    out += e.name;
    out += nl;
  }

  for (const auto& m : modules_) {
    const Segment* lastSegment = nullptr;  // the records of one segment in a row make one block
    for (const LineRecord& r : LineRecords(*m)) {
      if (!r.mapped) continue;
      if (r.segment != lastSegment) {
        out += nl;
        out += "Line numbers for " + BaseName(m->file) + "(" + m->obj.name + ") segment " +
               r.segment->name;
        out += nl;
        out += nl;
        lastSegment = r.segment;
      }
      std::snprintf(buf, sizeof buf, "%6u %04X:%04X", r.line, r.frame, r.offset);
      out += buf;
      out += nl;
    }
  }
  return out;
}

// The line-number entries of a module, paired with the nesting levels of its
// line markers (both in marker order). Only code gets line records: a marker
// before a data item names no instruction. A marker with no code of its own
// (the next entry of the segment stands at the same address) and one whose
// line goes on where the last one left off (a block's end, read at the outer
// level) are level records only; the map shows neither, so that each line
// the map gives starts the code of that line.
std::vector<Linker::LineRecord> Linker::LineRecords(const Module& m) const {
  // The nesting levels of the line markers, in marker order, and the file
  // each marker belongs to; a marker that names a file carries the name
  // before its level.
  std::vector<uint8_t> levels;
  std::vector<size_t> files;
  size_t file = 0;
  for (const ObjDebug& d : m.obj.debug) {
    if (d.kind != '#') continue;
    size_t i = 0;
    while (i < d.data.size()) {
      if (d.data[i] == 0xFF) {
        if (d.data.size() - i < 3) break;
        const size_t n = d.data[i + 1] | d.data[i + 2] << 8;
        i += 3;
        if (d.data.size() - i < n) break;
        i += n;
        ++file;
        continue;
      }
      levels.push_back(d.data[i++]);
      files.push_back(file);
    }
  }
  std::vector<LineRecord> records;
  std::vector<size_t> fileOf;
  size_t k = 0;
  for (const ObjLines& l : m.obj.lines) {
    const Segment* s = m.segs[l.segment - 1];
    const uint32_t frame =
        l.group ? m.grps[l.group - 1]->frame : (s->group ? s->group->frame : s->Frame());
    const uint32_t start = s->base + m.partOffset[l.segment - 1] - (frame << 4);
    const bool code = EndsWith(s->className, "CODE");
    for (const auto& [line, off] : l.entries) {
      const int level = k < levels.size() ? levels[k] : -1;
      const size_t f = k < files.size() ? files[k] : 0;
      ++k;
      if (!code) continue;
      records.push_back(
          {s, frame, static_cast<uint16_t>((start + off) & 0xFFFF), line, level, true});
      fileOf.push_back(f);
    }
  }
  for (size_t i = 0; i < records.size(); ++i) {
    LineRecord& r = records[i];
    for (size_t j = i + 1; j < records.size(); ++j) {
      if (records[j].segment != r.segment) continue;
      if (records[j].offset == r.offset) r.mapped = false;
      break;
    }
    if (!r.mapped) continue;
    for (size_t j = i; j-- > 0;) {
      if (records[j].segment != r.segment || !records[j].mapped) continue;
      if (records[j].line == r.line && fileOf[j] == fileOf[i]) r.mapped = false;
      break;
    }
  }
  return records;
}

namespace {

// One entry of the line file: frame:offset, the source line, its nesting level.
void AppendLinEntry(std::string& out, uint32_t frame, uint32_t offset, unsigned line, int level) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04X:%04X %u %d\r\n", frame, offset, line, level);
  out += buf;
}

}  // namespace

std::string Linker::LinText() const {
  std::string out;
  // The debugger reads an entry whose level is below the one before it as
  // the closing code of the inner block, still at the inner level. So where
  // the level falls, one more entry with the lower level goes on the last
  // byte before the outer line: the inner block's code keeps its level and
  // the outer line reads with its own from its first address on. Markers at
  // one address count as one entry with the last marker's level; when one of
  // them falls below the level before (a block ends where the next one
  // begins), the fall entry goes before them, so that the blocks stay apart.
  // Modules follow each other in a segment, so the level runs on across
  // them. (A one-byte line before the fall leaves no byte for the entry.)
  std::map<const Segment*, std::pair<uint32_t, unsigned>> last;  // offset, level
  for (const auto& m : modules_) {
    const std::vector<LineRecord> records = LineRecords(*m);
    for (size_t i = 0; i < records.size();) {
      const LineRecord& first = records[i];
      if (first.level < 0) break;  // no levels in this module
      // The records of this segment at this address.
      size_t end = i + 1;
      while (end < records.size() && records[end].segment == first.segment &&
             records[end].offset == first.offset)
        ++end;
      const LineRecord& r = records[end - 1];
      unsigned lowest = static_cast<unsigned>(r.level);
      for (size_t j = i; j < end; ++j)
        lowest = std::min(lowest, static_cast<unsigned>(records[j].level));
      const uint32_t at = r.offset;
      const auto before = last.find(r.segment);
      if (before != last.end() && lowest < before->second.second && before->second.first + 1 < at) {
        AppendLinEntry(out, r.frame, at - 1, r.line, static_cast<int>(lowest));
      }
      last[r.segment] = {at, static_cast<unsigned>(r.level)};
      AppendLinEntry(out, r.frame, at, r.line, r.level);
      i = end;
    }
  }
  return out;
}

}  // namespace outside
