/*
 * Builds an OMF-86 object module in memory for one assembler pass. BeginPass clears the output and
 * writes the definition records; Emit then gathers code bytes and fixups, LineNumber and the debug
 * methods gather their own records, and Finish writes what is left and closes the module. They
 * share one output buffer, so the order of flushes decides the order of records: pending data goes
 * out before the line numbers or comments that follow it. Emit reads the segment's offset but
 * leaves advancing it to the caller.
 */
#include "objwriter.h"
#include "messages.h"

namespace tas86 {

namespace {

unsigned GroupIndexOf(const Segment* s) {
  return s && s->group ? s->group->index : 0;
}

// A debug COMENT: attributes, class, subtype.
Bytes ComentHeader(char subtype) {
  return {0x00, 0xFF, static_cast<uint8_t>(subtype)};
}

}  // namespace

void ObjWriter::BeginPass(const ModuleTables& t) {
  out_.clear();
  dataSeg_ = nullptr;
  data_.Discard();
  fixups_.Discard();
  lineSeg_ = nullptr;
  lines_.SetHeader({});
  dots_.Discard();
  dots_.SetHeader(ComentHeader('.'));
  lineMap_.Discard();
  lineMap_.SetHeader(ComentHeader('#'));
  anyDebug_ = false;

  Bytes c;
  PutName(c, t.moduleName);
  FrameRecord(out_, kTHEADR, c);

  {
    // A name too long for the record buffer (up to the 255 characters of
    // its length byte) gets a record of its own.
    RecordBuilder lnames(out_, kLNAMES, 1, nullptr);
    for (const std::string& n : t.names->Names()) {
      Bytes e;
      PutName(e, n);
      lnames.AddEntry(e);
    }
    lnames.Flush();
  }

  // OMF numbers segments by the order of their SEGDEFs, so this order has to agree with
  // Segment::index; groups and externals follow the same rule.
  for (const auto& s : *t.segments) {
    c.clear();
    c.push_back(s->acbp);
    PutWord(c, static_cast<uint16_t>(s->size));
    PutIndex(c, s->nameIndex);
    PutIndex(c, s->classIndex ? s->classIndex : 1);
    PutIndex(c, 1);
    FrameRecord(out_, kSEGDEF, c);
  }

  for (const auto& g : *t.groups) {
    // A group is one record: a member that does not fit is an overflow.
    RecordBuilder grp(out_, kGRPDEF, 1, msg::kObjBufferOverflow, kRecordBuffer,
                      RecordBuilder::Overflow::kRefuse);
    c.clear();
    PutIndex(c, g->nameIndex);
    grp.SetHeader(c);
    for (const auto& s : *t.segments) {
      if (s->group != g.get()) continue;
      Bytes e{0xFF};
      PutIndex(e, s->index);
      grp.AddEntry(e);
    }
    grp.Flush(true);
  }

  {
    RecordBuilder pub(out_, kPUBDEF, 1, nullptr);
    const Segment* current = nullptr;
    t.symbols->ForEach([&](const Symbol& s) {
      if (s.state != SymState::kPublicLabel || !s.seg) return;
      // A header names one segment, so each change of segment needs a new one. Symbols come in
      // table order, and a segment may therefore get several headers.
      if (s.seg != current) {
        Bytes h;
        PutIndex(h, GroupIndexOf(s.seg));
        PutIndex(h, s.seg->index);
        pub.SetHeader(h);
        current = s.seg;
      }
      Bytes e;
      PutName(e, s.name);
      PutWord(e, static_cast<uint16_t>(s.value));
      e.push_back(0);
      pub.AddEntry(e);
    });
    pub.Flush();
  }

  {
    RecordBuilder ext(out_, kEXTDEF, 1, nullptr);
    for (const auto& x : *t.externals) {
      Bytes e;
      PutName(e, x->sym->name);
      e.push_back(0);
      ext.AddEntry(e);
    }
    ext.Flush();
  }
}

Bytes ObjWriter::FixupBytes(const FixupRequest& f, size_t dataOffset) const {
  Bytes b;
  // Bit 6 is set for segment-relative and clear for self-relative, bits 2 and 3 hold the location,
  // and the low two bits the top of the 10-bit data offset. A segment-relative kLocOffset at 0x123
  // gives C5 23.
  uint8_t locat = 0x80 | (f.selfRelative ? 0 : 0x40) | static_cast<uint8_t>(f.location << 2) |
                  static_cast<uint8_t>((dataOffset >> 8) & 3);
  b.push_back(locat);
  b.push_back(static_cast<uint8_t>(dataOffset & 0xFF));
  // Fix data: F=0, T=0, P=1 (the displacement stays in the data bytes).
  const FixupTarget& t = f.target;
  if (t.ext) {
    // F5 takes the frame from the target, so only the target index follows; the other cases write
    // a frame index and a target index.
    b.push_back(0x50 | 0x04 | 0x02);  // F5, T6
    PutIndex(b, t.ext->index);
  } else if (t.grp) {
    b.push_back(0x10 | 0x04 | 0x01);  // F1, T5
    PutIndex(b, t.grp->index);
    PutIndex(b, t.grp->index);
  } else if (t.seg && t.seg->group) {
    // Framed by the group, so the linker computes the offset from the group's base and not the
    // segment's.
    b.push_back(0x10 | 0x04);  // F1, T4
    PutIndex(b, t.seg->group->index);
    PutIndex(b, t.seg->index);
  } else {
    b.push_back(0x00 | 0x04);  // F0, T4
    PutIndex(b, t.seg ? t.seg->index : 0);
    PutIndex(b, t.seg ? t.seg->index : 0);
  }
  return b;
}

void ObjWriter::FlushData() {
  if (dataSeg_ && data_.HasEntries()) {
    data_.Flush();
    fixups_.Flush();
  }
  dataSeg_ = nullptr;
  data_.Discard();
  fixups_.Discard();
}

void ObjWriter::CloseData() {
  FlushData();
}

void ObjWriter::Emit(Segment* seg, const uint8_t* data, size_t n, const FixupRequest* fix,
                     size_t fixAt) {
  if (dataSeg_ != seg || !data_.Fits(n)) FlushData();
  // The fixup must land in the FIXUPP of the LEDATA that holds its bytes.
  if (fix && !fixups_.Fits(FixupBytes(*fix, data_.EntryBytes() + fixAt).size())) FlushData();
  // The header fixes the start of the record at the segment's current offset. Later bytes are
  // taken to follow without a gap, so CloseData must be called before the offset jumps.
  if (!dataSeg_) {
    dataSeg_ = seg;
    Bytes header;
    PutIndex(header, seg->index);
    PutWord(header, static_cast<uint16_t>(seg->offset));
    data_.SetHeader(header);
  }
  // Computed after the flushes above, which empty the record: the fixup's offset counts from the
  // start of the LEDATA that holds it.
  const size_t at = data_.EntryBytes() + fixAt;
  data_.AddEntry(data, n);
  if (fix) fixups_.AddEntry(FixupBytes(*fix, at));
}

void ObjWriter::FlushLines() {
  // The pending LEDATA goes out before the LINNUM that follows it.
  if (lines_.HasEntries()) FlushData();
  lines_.Flush();
  lineSeg_ = nullptr;
}

void ObjWriter::LineNumber(Segment* seg, uint16_t line, uint16_t offset) {
  if (lineSeg_ != seg) {
    FlushLines();
    Bytes header;
    PutIndex(header, GroupIndexOf(seg));
    PutIndex(header, seg->index);
    lines_.SetHeader(header);
    lineSeg_ = seg;
  }
  Bytes pair;
  PutWord(pair, line);
  PutWord(pair, offset);
  // The full LINNUM is about to be written, so the data it refers to has to go first.
  if (!lines_.Fits(pair.size())) FlushData();
  lines_.AddEntry(pair);
}

void ObjWriter::WriteComent(char subtype, const Bytes& data) {
  FlushData();
  Bytes c = ComentHeader(subtype);
  c.reserve(c.size() + data.size());
  c.insert(c.end(), data.begin(), data.end());
  FrameRecord(out_, kCOMENT, c);
  if (subtype != '!') anyDebug_ = true;
}

void ObjWriter::FlushDebugComent(RecordBuilder& coment) {
  if (!coment.HasEntries()) return;
  FlushData();
  coment.Flush();
  anyDebug_ = true;
}

void ObjWriter::FlushDebugDots() {
  FlushDebugComent(dots_);
}

void ObjWriter::FlushDebugMap() {
  FlushDebugComent(lineMap_);
}

void ObjWriter::DebugByte(uint8_t b) {
  if (!debug_) return;
  dots_.AddEntry(&b, 1);
  if (dots_.Full()) FlushDebugDots();
}

void ObjWriter::DebugLineMap(const std::string* file, uint8_t level) {
  if (!debug_) return;
  // A file entry is FF, the name's length as a word, the name and the level: seven bytes for a.c.
  // Without a file the level stands alone.
  Bytes e;
  if (file) {
    e.push_back(0xFF);
    PutWord(e, static_cast<uint16_t>(file->size()));
    e.insert(e.end(), file->begin(), file->end());
  }
  e.push_back(level);
  if (!lineMap_.Fits(e.size())) FlushDebugMap();
  lineMap_.AddEntry(e);
}

void ObjWriter::DebugText(char subtype, const std::string& text) {
  if (!debug_) return;
  WriteComent(subtype, Bytes(text.begin(), text.end()));
}

void ObjWriter::Finish(const StartAddress& start) {
  FlushData();
  FlushLines();
  if (debug_) {
    FlushDebugDots();
    FlushDebugMap();
    Bytes bang;
    // Read only after both debug flushes, since either of them may be what sets the flag.
    bang.push_back(anyDebug_ ? 1 : 0);
    for (char ch : std::string_view(msg::kDebugSignature)) bang.push_back(static_cast<uint8_t>(ch));
    WriteComent('!', bang);
  }
  Bytes c;
  if (start.present && start.seg) {
    // C1 marks a main module with a relocatable start address. The next byte selects a group frame
    // (10) or a segment frame (00), and its clear P bit means that a displacement follows the two
    // indices.
    c.push_back(0xC1);
    if (start.seg->group) {
      c.push_back(0x10);
      PutIndex(c, start.seg->group->index);
    } else {
      c.push_back(0x00);
      PutIndex(c, start.seg->index);
    }
    PutIndex(c, start.seg->index);
    PutWord(c, start.offset);
  } else {
    c.push_back(0x00);
  }
  FrameRecord(out_, kMODEND, c);
}

}  // namespace tas86
