// The texts bindr shows from more than one place of its code, once. link and
// masm run the same code and show them too; cpp's command line shares the
// option message.
#pragma once

namespace outside::text {

// Command lines.
inline constexpr char kBadOption[] = "bad option: ";
inline constexpr char kNoObjectFile[] = "no object file";

// Reading the inputs.
inline constexpr char kBadLibrary[] = ": bad library: ";
inline constexpr char kGroupIndexOutOfRange[] = "group index out of range";
inline constexpr char kDataBeyondSegment[] = "data beyond the end of segment ";
inline constexpr char kBadFixupFrameMethod[] = "bad fixup frame method";
inline constexpr char kUnsetFixupThread[] = "fixup names an unset thread";

// Laying out the segments.
inline constexpr char kSegmentOver64K[] = "segment over 64 KB";

}  // namespace outside::text
