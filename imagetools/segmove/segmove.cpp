/*
 * Shifts the segment records of an Intel HEX text and writes the result to another file or over
 * the same one. RunSegmove checks the arguments, reads the whole input, lets MoveSegments build
 * the complete new text in memory, and only then opens the output. A bad argument or record
 * therefore ends the run before the output is touched.
 */
#include "segmove.h"

#include "common/intelhex.h"
#include "imagetools/shared/toolfiles.h"
#include "platform/base/runfiles.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>

namespace segmove {
namespace {

constexpr const char* kUsage1 = "SEGSHIFT InputHexFile OutputHexFile BaseSegment";
constexpr const char* kUsage2 = "EX.>SEGMOVE TEST.HE_ TEST.HEX 3000";
constexpr const char* kBaseError = "BaseSegmentError!";
constexpr const char* kCannotOpenInput = "Can't open InputHexFile";
constexpr const char* kCannotOpenOutput = "Can't open OutputHexFile";
constexpr const char* kIllegalEnd = "IllegalEnd";
constexpr const char* kComplete = "Complete";
// In Intel HEX: two data bytes, address 0000, record type 02.
constexpr std::string_view kSegmentPrefix = ":02000002";

// Reads up to four hex digits without prefix or sign: "3000" gives 0x3000, "12G" and "12345" give
// nothing. The length limit keeps the value within 16 bits; an empty text gives 0.
std::optional<uint16_t> ParseBase(std::string_view s) {
  if (s.size() > 4) return std::nullopt;
  uint16_t v = 0;
  for (char c : s) {
    int d = common::HexDigitValue(c);
    if (d < 0) return std::nullopt;
    v = static_cast<uint16_t>(v << 4 | d);
  }
  return v;
}

}  // namespace

std::string MoveSegments(std::string_view input, uint16_t base, std::string& output, int& badLine) {
  badLine = 0;
  output.assign(input);
  // Unset until the first segment record fixes the shift for the whole file.
  std::optional<uint16_t> delta;
  bool anyRecord = false;
  for (const common::TextLine& l : common::SplitLines(input)) {
    std::string_view line = l.In(input);
    if (line.empty() || line[0] != ':') continue;  // not a record: copied as it is
    common::HexRecord rec;
    std::string fault = common::ParseHexRecord(line, rec);
    if (!fault.empty()) {
      badLine = l.number;
      return fault;
    }
    // Set for records of every type, so a file with data but no segment record is copied
    // successfully.
    anyRecord = true;
    // The record's own text decides, as it always has: ":02000002".
    if (line.substr(0, kSegmentPrefix.size()) != kSegmentPrefix) continue;
    // The prefix promises two data bytes and the record has parsed, so both are present.
    uint16_t segment = static_cast<uint16_t>(rec.data[0] << 8 | rec.data[1]);
    // Arithmetic is modulo 0x10000. Segments 1000 and 0800 moved to base 0 give a delta of 1000,
    // so the second becomes F800.
    if (!delta) delta = static_cast<uint16_t>(segment - base);
    std::string moved =
        common::FormatHexRecord(common::MakeSegmentRecord(static_cast<uint16_t>(segment - *delta)));
    // Offsets are those of `input`; they fit `output` only because a segment record is 15
    // characters before and after.
    output.replace(l.offset, l.length, moved);
  }
  // An empty file (or one of text lines only) is no HEX image: copying it
  // would report success for nothing.
  if (!anyRecord) {
    output.clear();
    return "the file holds no HEX records";
  }
  return {};
}

int RunSegmove(const std::vector<std::string>& args, std::ostream& out) {
  if (args.size() != 3) {
    out << kUsage1 << '\n' << kUsage2 << '\n';
    return kFailure;
  }
  std::optional<uint16_t> base = ParseBase(args[2]);
  if (!base) {
    out << kBaseError << '\n';
    return kFailure;
  }
  std::string input;
  imagetools::ReadOutcome read =
      imagetools::ReadBoundedFile(args[0], imagetools::kHexReadLimits, input);
  if (read.status != imagetools::ReadOutcome::kOk) {
    out << kCannotOpenInput << '\n';
    if (read.status != imagetools::ReadOutcome::kCannotOpen)
      out << read.Describe(args[0], imagetools::kHexReadLimits) << '\n';
    return kFailure;
  }
  std::string output;
  int badLine = 0;
  std::string fault = MoveSegments(input, *base, output, badLine);
  if (!fault.empty()) {
    out << args[0];
    // Zero means the fault concerns the whole file, so no line number is printed.
    if (badLine > 0) out << ':' << badLine;
    out << ": " << fault << '\n';
    return kFailure;
  }
  OutputFile tmp("segmove", args[1]);
  if (!tmp.Open()) {
    out << kCannotOpenOutput << '\n';
    return kFailure;
  }
  // Commit runs only after a complete Write.
  if (!tmp.Write(output) || !tmp.Commit()) {
    out << kIllegalEnd << '\n'
        << "segmove: cannot write " << args[1] << ": " << std::strerror(errno) << '\n';
    return kFailure;
  }
  out << kComplete << '\n';
  return 0;
}

}  // namespace segmove
