// The record layer judged on hand-made bytes: the framing and checksum
// faults each reader reports, the walk's places and its end, and the field
// encodings read back as the published layout gives them.
#include "omfrecords.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace omf {
namespace {

// A THEADR naming "m" and a MODEND, both with their checksums.
Bytes Module() {
  // THEADR takes 6 bytes (type, two length bytes, count byte, 'm', checksum) and MODEND takes 5,
  // so the module is 11 bytes long. The place tests below rely on these sizes.
  Bytes b;
  Bytes name;
  PutName(name, "m");
  FrameRecord(b, kTHEADR, name);
  FrameRecord(b, kMODEND, {0x00});
  return b;
}

// The checksum cases turn on the byte sum modulo 256: 96h + 02h + 68h is 100h, so that record
// passes its checksum and fails only for its type, while 80h + 02h + 01h leaves 83h and is
// refused.
TEST(RecordWalk, FramingFaultsNamedWithTheirPlace) {
  struct Case {
    const char* what;
    Bytes bytes;
    bool framingOnly;
    std::string fault;  // "" when every record is read
  } cases[] = {
      {"a whole module", Module(), false, ""},
      {"a checksum of 0 is not computed", {0x80, 0x02, 0x00, 0x00, 0x00}, false, ""},
      {"two bytes", {0x80, 0x02}, false, "record at 0000h: truncated record"},
      {"length 0", {0x80, 0x00, 0x00}, false, "record at 0000h: bad record length"},
      {"longer than the file",
       {0x80, 0x09, 0x00, 0x00},
       false,
       "record at 0000h: record longer than the file"},
      {"no module header",
       {0x96, 0x02, 0x00, 0x00, 0x68},
       false,
       "record at 0000h: not an object module (no THEADR)"},
      {"LHEADR heads a module", {0x82, 0x02, 0x00, 0x00, 0x7C}, false, ""},
      {"bad checksum", {0x80, 0x02, 0x00, 0x00, 0x01}, false, "record at 0000h: bad checksum"},
      {"framing only: any header and checksum", {0x96, 0x02, 0x00, 0x00, 0x01}, true, ""},
      {"framing only: still the length",
       {0x96, 0x05, 0x00, 0x00},
       true,
       "record at 0000h: record longer than the file"},
  };
  for (const Case& c : cases) {
    RecordWalk walk(c.bytes, 0, c.framingOnly);
    Record r;
    // Next returns false both at the end and at a fault, so the loop needs no body and Fault tells
    // the two apart afterwards.
    while (walk.Next(r)) {
    }
    EXPECT_EQ(walk.Fault(), c.fault) << c.what;
    // The end position is checked only for walks without a fault; it proves that no trailing bytes
    // were left unread.
    if (c.fault.empty()) {
      EXPECT_EQ(walk.At(), c.bytes.size()) << c.what;
    }
  }
}

TEST(RecordWalk, RecordsInOrderAndTheFaultsPlaceFromTheBase) {
  Bytes b = Module();
  // MODEND is the last 5 bytes, so it starts at 11 - 5 = 6.
  const size_t second = b.size() - 5;
  b.push_back(0x96);  // a record cut short after MODEND
  RecordWalk walk(b, 0);
  Record r;
  // The base of 100h shifts only the place given in a fault message; r.at and r.next stay relative
  // to the buffer.
  ASSERT_TRUE(walk.Next(r, 0x100));
  EXPECT_EQ(r.type, kTHEADR);
  EXPECT_EQ(r.at, 0u);
  // The content keeps the name's count byte but leaves out the record header and the checksum.
  EXPECT_EQ(std::string(r.content.begin(), r.content.end()), std::string("\x01m"));
  EXPECT_FALSE(r.IsModuleEnd());
  ASSERT_TRUE(walk.Next(r, 0x100));
  EXPECT_EQ(r.at, second);
  EXPECT_TRUE(r.IsModuleEnd());
  EXPECT_EQ(r.next, second + 5);
  EXPECT_FALSE(walk.Next(r, 0x100));
  // The stray byte sits at offset 11, so the message gives 100h + 0Bh = 010Bh.
  EXPECT_EQ(walk.Fault(), "record at 010Bh: truncated record");
  EXPECT_TRUE(walk.Started());
}

TEST(Cursor, FieldEncodings) {
  const Bytes b = {0x05, 0x81, 0x23,                           // indices 5 and 123h
                   0x7F, 0x81, 0x34, 0x12,                     // communal lengths 7Fh, 1234h
                   0x84, 0x56, 0x34, 0x12,                     // 123456h
                   0x88, 0x78, 0x56, 0x34, 0x12,               // 12345678h
                   0x02, 'a',  'b',  0x01, 0x02, 0x03, 0x04};  // a name, a dword
  // All reads share one position, so their order must match the order of the bytes above.
  Cursor c(b);
  EXPECT_EQ(c.Index(), 5u);
  // A set high bit marks a two-byte index with the high part first: (81h & 7Fh) << 8 | 23h = 123h.
  EXPECT_EQ(c.Index(), 0x123u);
  EXPECT_EQ(c.CommunalLength(), 0x7Fu);
  // Here 81h is only a marker, and the two bytes after it hold the value with the low byte first.
  EXPECT_EQ(c.CommunalLength(), 0x1234u);
  EXPECT_EQ(c.CommunalLength(), 0x123456u);
  EXPECT_EQ(c.CommunalLength(), 0x12345678u);
  EXPECT_EQ(c.Name(), "ab");
  EXPECT_EQ(c.Offset(true), 0x04030201u);
  EXPECT_TRUE(c.AtEnd());
}

// The unknown communal form has two bytes after its marker, so it must fail for the form and not
// for being short.
TEST(Cursor, FieldsPastTheContentsRefused) {
  struct Case {
    const char* what;
    Bytes bytes;
    std::function<void(Cursor&)> read;
    std::string fault;
  } cases[] = {
      {"an index cut after its first byte",
       {0x80},
       [](Cursor& c) { c.Index(); },
       "record too short for its fields"},
      {"a name longer than the record",
       {0x03, 'a'},
       [](Cursor& c) { c.Name(); },
       "record too short for its fields"},
      {"a communal length of an unknown form",
       {0x82, 0x00, 0x00},
       [](Cursor& c) { c.CommunalLength(); },
       "bad communal length"},
      {"a communal length cut short",
       {0x84, 0x00},
       [](Cursor& c) { c.CommunalLength(); },
       "record too short for its fields"},
      {"a skip past the end",
       {0x01},
       [](Cursor& c) { c.Skip(2); },
       "record too short for its fields"},
  };
  for (const Case& c : cases) {
    Cursor cur(c.bytes);
    // Stays empty when nothing is thrown, so a read that wrongly succeeds fails the comparison
    // below.
    std::string fault;
    try {
      c.read(cur);
    } catch (const BadRecord& e) {
      fault = e.what;
    }
    EXPECT_EQ(fault, c.fault) << c.what;
  }
}

}  // namespace
}  // namespace omf
