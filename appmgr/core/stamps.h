// How the manager shows an add-in's date and version stamps. The unknown
// texts differ on purpose: the list shows "??????" and "?.??", the
// properties dialog "?????" for dates and the program version and " ?.??"
// for the library version.
#pragma once
#include "common/addin.h"

#include <string>

namespace appmgr {

inline constexpr const char* kListUnknownDate = "??????";
inline constexpr const char* kListUnknownVersion = "?.??";
inline constexpr const char* kUnknownStamp = "?????";
inline constexpr const char* kUnknownLibraryVersion = " ?.??";

// "%d.%.02d" of the version, or `unknown` when a part is not a number.
std::string VersionText(const common::AddinStamp& s, const char* unknown);
// Whether the stamp names a real date and time.
bool StampDateValid(const common::AddinStamp& s);

}  // namespace appmgr
