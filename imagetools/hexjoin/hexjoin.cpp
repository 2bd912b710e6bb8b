#include "hexjoin.h"

#include "common/intelhex.h"
#include "imagetools/shared/toolfiles.h"
#include "platform/base/runfiles.h"

#include <cerrno>
#include <cstring>

namespace hexjoin {
namespace {

constexpr const char* kUsage[] = {
    "hexjoin Connected_file Connect_file",
    "EX.>hexjoin test1.hex  test2.hex",
    "  test1.hex+test2.hex -> test1.hex",
};
constexpr const char* kCannotOpenFirst = "Can't open Connected_file";
constexpr const char* kCannotOpenTemp = "Can't open Temp_file";
constexpr const char* kCannotOpenSecond = "Can't open Connect_file";
constexpr const char* kWriteError = "Temp_file write error";
constexpr const char* kRenameFailed = "Fail Rename. Leave Temporary file.";
constexpr const char* kComplete = "Complete";

// Copies whole lines of `text` to `out`, stopping before the first line that
// begins with the end record when `stopAtEnd`. Every record line is checked;
// `sawEnd` tells whether an end record was among them.
bool CopyLines(std::string_view text, bool stopAtEnd, int file, std::string& out, JoinFault& fault,
               bool& sawEnd) {
  sawEnd = false;
  for (const common::TextLine& l : common::SplitLines(text)) {
    std::string_view line = l.In(text);
    if (stopAtEnd && line.substr(0, common::kHexEndRecord.size()) == common::kHexEndRecord) break;
    if (!line.empty() && line[0] == ':') {
      common::HexRecord rec;
      std::string why = common::ParseHexRecord(line, rec);
      if (!why.empty()) {
        fault = {file, l.number, why};
        return false;
      }
      sawEnd = sawEnd || rec.type == common::kHexEnd;
    }
    out.append(text.substr(l.offset, l.length + l.lineEnd));
  }
  return true;
}

}  // namespace

bool JoinHex(std::string_view first, std::string_view second, std::string& joined,
             JoinFault& fault) {
  joined.clear();
  bool sawEnd = false;
  if (!CopyLines(first, true, 0, joined, fault, sawEnd)) return false;
  // A first file whose last line has no line end must not run into the
  // second file's first record.
  if (!joined.empty() && joined.back() != '\n') joined += common::kHexLineEnd;
  if (!CopyLines(second, false, 1, joined, fault, sawEnd)) return false;
  // The first file's end record is dropped, so the second one must bring
  // one: without it (an empty file, a text without records) the result
  // would be no valid HEX file.
  if (!sawEnd) {
    joined.clear();
    fault = {1, 0, "no end record: the joined file would have none"};
    return false;
  }
  return true;
}

int RunHexjoin(const std::vector<std::string>& args, std::ostream& out) {
  if (args.size() != 2) {
    for (const char* line : kUsage) out << line << '\n';
    return kFailure;
  }
  std::string first, second;
  imagetools::ReadOutcome read =
      imagetools::ReadBoundedFile(args[0], imagetools::kHexReadLimits, first);
  if (read.status != imagetools::ReadOutcome::kOk) {
    out << kCannotOpenFirst << '\n';
    if (read.status != imagetools::ReadOutcome::kCannotOpen)
      out << read.Describe(args[0], imagetools::kHexReadLimits) << '\n';
    return kFailure;
  }
  // The result goes to a temporary beside the first file and is renamed
  // over it: the first file is never deleted, and nothing is lost when
  // any step fails.
  ReplacementFile::Options keep;
  keep.keepTemporaryOnFailedRename = true;
  OutputFile tmp("hexjoin", args[0], false, keep);
  if (!tmp.Open()) {
    out << kCannotOpenTemp << '\n'
        << "hexjoin: cannot replace " << args[0] << ": " << std::strerror(errno) << '\n';
    return kFailure;
  }
  read = imagetools::ReadBoundedFile(args[1], imagetools::kHexReadLimits, second);
  if (read.status != imagetools::ReadOutcome::kOk) {
    out << kCannotOpenSecond << '\n';
    if (read.status != imagetools::ReadOutcome::kCannotOpen)
      out << read.Describe(args[1], imagetools::kHexReadLimits) << '\n';
    return kFailure;
  }
  // Joined with itself the file would get every record twice.
  if (imagetools::SameFile(args[0], args[1])) {
    out << kCannotOpenSecond << '\n' << "hexjoin: " << args[1] << " is " << args[0] << " itself\n";
    return kFailure;
  }
  std::string joined;
  JoinFault fault;
  if (!JoinHex(first, second, joined, fault)) {
    out << args[static_cast<size_t>(fault.file)];
    if (fault.line > 0) out << ':' << fault.line;
    out << ": " << fault.message << '\n';
    return kFailure;
  }
  if (!tmp.Write(joined)) {
    out << kWriteError << '\n';
    return kFailure;
  }
  if (!tmp.Commit()) {
    if (tmp.KeptTemporary().empty()) {  // lost while flushing: nothing was renamed
      out << kWriteError << '\n';
      return kFailure;
    }
    out << kRenameFailed << '\n'
        << "hexjoin: the joined file is " << tmp.KeptTemporary() << "; " << args[0]
        << " is unchanged\n";
    return kFailure;
  }
  out << kComplete << '\n';
  return 0;
}

}  // namespace hexjoin
