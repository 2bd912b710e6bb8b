/*
 * Splits an object module into records, then decodes their contents into a Module while checking
 * them. Broken framing, such as a bad length or checksum, returns at once. Later checks only set
 * `error` and go on, so the last problem found is the one reported. Decoding depends on record
 * order: segments look up names read before them, and groups, publics, data and fixups refer to
 * segments already collected.
 */
#include "omf_walker.h"

#include <algorithm>
#include <sstream>

namespace omftest {

namespace {

// Reads one record's content, which must outlive the cursor. A read past the end yields 0 and sets
// `bad` instead of failing, so callers decode straight through and the flag is tested once after
// the switch.
struct Cursor {
  const std::vector<uint8_t>& b;
  size_t pos = 0;
  bool bad = false;
  bool More() const { return pos < b.size(); }
  uint8_t U8() {
    if (pos >= b.size()) {
      bad = true;
      return 0;
    }
    return b[pos++];
  }
  uint16_t U16() {
    // The low byte is read in a statement of its own because C++ does not fix the order of two
    // calls within one expression.
    uint16_t lo = U8();
    return static_cast<uint16_t>(lo | (U8() << 8));
  }
  // An index takes one byte up to 0x7F. With the top bit set it takes two, high part first: 81 02
  // gives 0x102, or 258.
  int Index() {
    int first = U8();
    if (first & 0x80) return ((first & 0x7F) << 8) | U8();
    return first;
  }
  std::string Name() {
    size_t n = U8();
    // On an overrun the length byte stays consumed, so loops that read names until the content
    // ends still finish.
    if (pos + n > b.size()) {
      bad = true;
      return {};
    }
    std::string s(b.begin() + static_cast<long>(pos), b.begin() + static_cast<long>(pos + n));
    pos += n;
    return s;
  }
};

std::string Hex(int v) {
  std::ostringstream o;
  o << std::hex << v;
  return o.str();
}

}  // namespace

std::vector<uint8_t> Module::SegmentBytes(int segment) const {
  std::vector<uint8_t> out;
  auto it = data.find(segment);
  if (it == data.end() || it->second.empty()) return out;
  // The size comes from the highest offset written, and gaps read as 0: bytes at offsets 0 and 3
  // give a vector of four.
  out.resize(static_cast<size_t>(it->second.rbegin()->first) + 1, 0);
  for (auto [off, v] : it->second) out[off] = v;
  return out;
}

Module ReadModule(const std::vector<uint8_t>& bytes) {
  Module m;
  size_t pos = 0;
  while (pos < bytes.size()) {
    if (pos + 3 > bytes.size()) {
      m.error = "truncated record header";
      return m;
    }
    const uint8_t type = bytes[pos];
    const size_t len = bytes[pos + 1] | (bytes[pos + 2] << 8);
    // The length counts the checksum byte, so 0 is impossible and the content is one byte shorter
    // than `len`.
    if (len == 0 || pos + 3 + len > bytes.size()) {
      m.error = "record length past the end";
      return m;
    }
    uint8_t sum = 0;
    // All bytes of a record, header and checksum included, must add up to 0 modulo 256: 8A 02 00
    // 00 74 sums to 0x100.
    for (size_t i = pos; i < pos + 3 + len; ++i) sum = static_cast<uint8_t>(sum + bytes[i]);
    if (sum != 0) {
      m.error = "bad checksum in record " + Hex(type);
      return m;
    }
    Record r;
    r.type = type;
    r.content.assign(bytes.begin() + static_cast<long>(pos + 3),
                     bytes.begin() + static_cast<long>(pos + 3 + len - 1));
    if (r.content.size() > m.maxContent) m.maxContent = r.content.size();
    m.records.push_back(r);
    pos += 3 + len;
    // Stopping here lets the check below notice any bytes that follow. A record of type 8B also
    // ends the loop but is then reported, as the last one must be 8A.
    if (type == 0x8A || type == 0x8B) break;
  }
  if (pos != bytes.size()) m.error = "bytes after MODEND";
  if (m.records.empty() || m.records.front().type != 0x80) m.error = "no THEADR first";
  if (m.records.empty() || m.records.back().type != 0x8A) m.error = "no MODEND last";

  // Records come in the order THEADR, LNAMES, SEGDEF, GRPDEF, PUBDEF, EXTDEF,
  // then data, line numbers and comments, then MODEND.
  auto rank = [](uint8_t t) {
    switch (t) {
      case 0x80: return 0;
      case 0x96: return 1;
      case 0x98: return 2;
      case 0x9A: return 3;
      case 0x90: return 4;
      case 0x8C: return 5;
      case 0x8A: return 7;
      default: return 6;
    }
  };
  // Equal ranks may repeat. Unknown types share rank 6 with data and line numbers, and are refused
  // later by the decoding switch.
  int highest = 0;
  for (const Record& r : m.records) {
    if (r.type == 0x88) continue;  // comments may come anywhere
    if (rank(r.type) < highest) m.error = "records out of order";
    highest = std::max(highest, rank(r.type));
  }

  // These outlive a single record because a FIXUPP gives its offsets relative to the LEDATA before
  // it.
  int lastDataSeg = 0;
  uint16_t lastDataOffset = 0;
  size_t lastDataLen = 0;
  size_t prevType = 0;
  for (const Record& r : m.records) {
    Cursor c{r.content};
    switch (r.type) {
      case 0x80: m.name = c.Name(); break;
      case 0x96:
        while (c.More()) m.lnames.push_back(c.Name());
        break;
      case 0x98: {
        SegDef s;
        s.acbp = c.U8();
        s.length = c.U16();
        // Indexes count from 1, hence the `- 1` in the lookups. The third one is checked but not
        // kept.
        const int ni = c.Index(), ci = c.Index(), oi = c.Index();
        if (ni < 1 || ni > static_cast<int>(m.lnames.size()) || ci < 1 ||
            ci > static_cast<int>(m.lnames.size()) || oi < 1 ||
            oi > static_cast<int>(m.lnames.size())) {
          m.error = "SEGDEF name index out of range";
          break;
        }
        s.name = m.lnames[ni - 1];
        s.className = m.lnames[ci - 1];
        m.segdefs.push_back(s);
        break;
      }
      case 0x9A: {
        const int ni = c.Index();
        if (ni < 1 || ni > static_cast<int>(m.lnames.size())) {
          m.error = "GRPDEF name index out of range";
          break;
        }
        std::vector<int> segs;
        while (c.More()) {
          if (c.U8() != 0xFF) m.error = "GRPDEF component not FF";
          const int si = c.Index();
          if (si < 1 || si > static_cast<int>(m.segdefs.size())) m.error = "GRPDEF segment index";
          segs.push_back(si);
        }
        m.groups.emplace_back(m.lnames[ni - 1], segs);
        break;
      }
      case 0x90: {
        // Group index 0 is accepted and means no group, whereas a segment is required.
        const int g = c.Index(), s = c.Index();
        if (g > static_cast<int>(m.groups.size()) || s < 1 ||
            s > static_cast<int>(m.segdefs.size()))
          m.error = "PUBDEF base index";
        while (c.More()) {
          Public p;
          p.group = g;
          p.segment = s;
          p.name = c.Name();
          p.offset = c.U16();
          // The type index is read only to move the cursor to the next name.
          c.Index();
          m.publics.push_back(p);
        }
        break;
      }
      case 0x8C:
        while (c.More()) {
          m.externs.push_back(c.Name());
          c.Index();
        }
        break;
      case 0xA0: {
        lastDataSeg = c.Index();
        lastDataOffset = c.U16();
        if (lastDataSeg < 1 || lastDataSeg > static_cast<int>(m.segdefs.size()))
          m.error = "LEDATA segment index";
        lastDataLen = 0;
        while (c.More()) {
          const uint16_t at = static_cast<uint16_t>(lastDataOffset + lastDataLen);
          // The map covers the segment across the whole module, so an overlap between two LEDATA
          // records is caught as well as one within a record.
          if (m.data[lastDataSeg].count(at)) m.error = "LEDATA bytes written twice";
          m.data[lastDataSeg][at] = c.U8();
          ++lastDataLen;
        }
        break;
      }
      case 0x9C:
        // Even a comment record in between, or a second FIXUPP in a row, breaks this rule, since
        // prevType is set by every record.
        if (prevType != 0xA0) m.error = "FIXUPP not right after LEDATA";
        while (c.More()) {
          const uint8_t locat = c.U8();
          if (!(locat & 0x80)) {
            m.error = "THREAD subrecord";
            break;
          }
          Fixup f;
          f.segment = lastDataSeg;
          f.segmentRelative = (locat & 0x40) != 0;
          // The first byte holds the location in bits 2 to 5 and the top two bits of a 10-bit
          // offset; C4 05 means segment-relative, location 1, offset 5.
          f.location = (locat >> 2) & 0x0F;
          const size_t dataOff = ((locat & 3) << 8) | c.U8();
          // Location 0 patches one byte and location 3 four; the others count as two. The whole
          // patched field must lie inside the preceding LEDATA.
          const size_t width = f.location == 0 ? 1 : f.location == 3 ? 4 : 2;
          if (dataOff + width > lastDataLen) m.error = "fixup outside its LEDATA";
          f.offset = static_cast<uint16_t>(lastDataOffset + dataOff);
          const uint8_t fix = c.U8();
          if (fix & 0x88) m.error = "thread fixup data";
          f.frameMethod = (fix >> 4) & 7;
          // Bit 2 belongs to the target method and also says that no displacement follows. With 56
          // the frame method is 5, which has no datum, and the target method is 6, an external
          // without displacement.
          f.targetMethod = (fix & 3) | ((fix & 4) ? 4 : 0);
          if (f.frameMethod < 4) f.frameDatum = c.Index();
          f.targetDatum = c.Index();
          if (!(fix & 4)) c.U16();  // target displacement
          const auto inRange = [&](int method, int datum) {
            // Methods 4 to 6 refer to the same tables as 0 to 2, so the low two bits choose the
            // table.
            switch (method & 3) {
              case 0: return datum >= 1 && datum <= static_cast<int>(m.segdefs.size());
              case 1: return datum >= 1 && datum <= static_cast<int>(m.groups.size());
              case 2: return datum >= 1 && datum <= static_cast<int>(m.externs.size());
              default: return true;
            }
          };
          if (f.frameMethod < 3 && !inRange(f.frameMethod, f.frameDatum))
            m.error = "fixup frame index";
          if (!inRange(f.targetMethod, f.targetDatum)) m.error = "fixup target index";
          m.fixups.push_back(f);
        }
        break;
      case 0x94: {
        const int g = c.Index(), s = c.Index();
        if (s < 1 || s > static_cast<int>(m.segdefs.size())) m.error = "LINNUM segment index";
        if ((r.content.size() - c.pos) % 4) m.error = "LINNUM pairs";
        while (c.More()) {
          LineEntry e;
          e.group = g;
          e.segment = s;
          e.line = c.U16();
          e.offset = c.U16();
          m.lines.push_back(e);
        }
        break;
      }
      case 0x88: {
        Comment k;
        k.attrib = c.U8();
        k.cls = c.U8();
        // The data is taken from the content directly, without moving the cursor, which is why
        // comments are exempt from the trailing-bytes check. The minimum keeps the start within a
        // content shorter than two bytes.
        k.data.assign(r.content.begin() + static_cast<long>(std::min<size_t>(2, r.content.size())),
                      r.content.end());
        m.comments.push_back(k);
        break;
      }
      case 0x8A: {
        const uint8_t type = c.U8();
        // The start address is present only when this bit is set; otherwise the type byte must be
        // the whole content.
        if (type & 0x40) {
          m.hasStart = true;
          const uint8_t end = c.U8();
          m.startFrameMethod = (end >> 4) & 7;
          m.startFrame = c.Index();
          m.startTarget = c.Index();
          m.startOffset = c.U16();
        }
        break;
      }
      default: m.error = "unexpected record " + Hex(r.type);
    }
    if (c.bad) m.error = "record content too short: " + Hex(r.type);
    if (c.pos != r.content.size() && r.type != 0x88) m.error = "trailing bytes in " + Hex(r.type);
    prevType = r.type;
  }
  return m;
}

}  // namespace omftest
