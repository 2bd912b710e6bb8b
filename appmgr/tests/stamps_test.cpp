// The stamp texts of the list and the properties dialog.
#include "appmgr/core/stamps.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// strlen leaves out the terminating NUL, so the parser gets exactly the sixteen characters of a
// case; a NUL inside a stamp would cut it short here.
common::AddinStamp Stamp(const char* sixteen) {
  return common::ParseAddinStamp({reinterpret_cast<const uint8_t*>(sixteen), std::strlen(sixteen)});
}

TEST(Stamps, VersionsAndDates) {
  struct Case {
    // Twelve digits of date and time, then four of version: 2000 12 31 14 30 0120 reads as 31
    // December 2000, 14:30, version 1.20, with the leading zero dropped.
    const char* stamp;
    // Judged apart from the version: 01A0 spoils the version but leaves the date valid, while
    // month 13 or hour 24 does the reverse.
    bool dateValid;
    const char* listVersion;
    const char* programVersion;
    const char* libraryVersion;
  } cases[] = {
      {"2000123114300120", true, "1.20", "1.20", "1.20"},
      {"20001231143001A0", true, "?.??", "?????", " ?.??"},
      {"2001022910000100", false, "1.00", "1.00", "1.00"},  // no 29 February in 2001
      {"2000022910000100", true, "1.00", "1.00", "1.00"},
      {"2000133114300120", false, "1.20", "1.20", "1.20"},
      {"2000123124000120", false, "1.20", "1.20", "1.20"},
      {"                ", false, "?.??", "?????", " ?.??"},
      {"2026010100001299", true, "12.99", "12.99", "12.99"},
  };
  for (const auto& c : cases) {
    const common::AddinStamp s = Stamp(c.stamp);
    EXPECT_EQ(appmgr::StampDateValid(s), c.dateValid) << c.stamp;
    EXPECT_EQ(appmgr::VersionText(s, appmgr::kListUnknownVersion), c.listVersion) << c.stamp;
    EXPECT_EQ(appmgr::VersionText(s, appmgr::kUnknownStamp), c.programVersion) << c.stamp;
    EXPECT_EQ(appmgr::VersionText(s, appmgr::kUnknownLibraryVersion), c.libraryVersion) << c.stamp;
  }
}

}  // namespace
