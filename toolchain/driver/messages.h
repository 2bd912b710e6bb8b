// The driver's texts, as the user sees them. "%s" is the program name.
#pragma once

namespace nvc86::msg {

inline constexpr char kProgram[] = "nvc86";
// The compiler puts in the day it compiles the including source, so an otherwise identical rebuild
// on another day yields a different banner.
inline constexpr char kBanner[] = "nvc86 compiler driver 1.0 " __DATE__ "\n";
inline constexpr char kUsage[] =
    "Usage: %s [-afile][-c][-cn][-c[su]][-cv][-Dname[=value]][-gN][-h]\n"
    "           [-Idir][-jN][-k linkopt][-llibrary][-Ldir][-m][-m[sp]][-mslink]\n"
    "           [-nX][-noconf][-nomslink][-o output][-O][-p][-P][-S[C]][-Tdir]\n"
    "           [-vN][-wN][-Xdir][-yN][-z]  sourcefile...\n"
    "\n"
    "sourcefile: one of: *.c *.a86 *.asm *.obj *.lib\n";
// Takes three arguments in this order, the last a single character and not a string: "nvc86", "-x"
// and 'y' give "nvc86: Warning: Option -x is obsolete; use -y".
inline constexpr char kObsolete[] = "%s: Warning: Option %s is obsolete; use -%c\n";
inline constexpr char kObsoleteQ[] = "%s: Option -q is obsolete; use -O0\n";
inline constexpr char kBadOption[] = "%s: Bad option: %s\n";
inline constexpr char kCantExec[] = "%s: can't exec: %s: %s\n";
inline constexpr char kCantHandle[] = "%s: can't handle: %s\n";
inline constexpr char kNoSource[] = "%s: no sourcefile\n";
// Has no "%s", unlike its neighbours, so the program name does not appear in it.
inline constexpr char kTooLong[] = "fatal: too long filename\n";
inline constexpr char kOutOfMemory[] = "%s: Out of memory\n";
inline constexpr char kOverwritesInput[] = "%s: %s: output would overwrite an input\n";
inline constexpr char kOneOutputForSeveral[] = "%s: -o names one output for several sources\n";
// The second "%s" is the shared output, as in "nvc86: a.obj: two sources would write this one
// output".
inline constexpr char kOneOutputOfTwoSources[] =
    "%s: %s: two sources would write this one output\n";

}  // namespace nvc86::msg
