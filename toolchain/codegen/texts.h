// gen86's messages that more than one place gives.
#pragma once

namespace gen86::text {

// A tree file that does not read as the front end writes it.
inline constexpr char kBadTreeFile[] = "bad .t file";
inline constexpr char kOutOfMemory[] = "Out of memory";
inline constexpr char kDataItemTooLarge[] = "data item too large";
inline constexpr char kNonConstantExpression[] = "non-constant expression";
// Internal errors: the tag names the step that found no way on.
inline constexpr char kNoMatch[] = "no match";
inline constexpr char kCokeGencoke[] = "coke gencoke";
inline constexpr char kCokeGenvalue[] = "coke genvalue";
inline constexpr char kYokePaste[] = "yoke paste";
// The parse trace's line for a tree no rule covers.
inline constexpr char kParseNoMatchFormat[] = "[parse] %d:\tno match for %s\n";

}  // namespace gen86::text
