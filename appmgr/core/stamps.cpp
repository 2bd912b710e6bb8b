/*
 * Turns an add-in's raw stamp numbers into display text and checks them as a calendar date; a
 * negative version part gives the caller's unknown text.
 */
#include "appmgr/core/stamps.h"

#include <cstdio>

namespace appmgr {

std::string VersionText(const common::AddinStamp& s, const char* unknown) {
  if (s.versionMajor < 0 || s.versionMinor < 0) return unknown;
  char buf[24];  // two ints of any size and the dot
  std::snprintf(buf, sizeof buf, "%d.%.02d", s.versionMajor, s.versionMinor);
  return buf;
}

bool StampDateValid(const common::AddinStamp& s) {
  static const int kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (s.year < 0 || s.month < 1 || s.month > 12 || s.day < 1 || s.hour < 0 || s.hour > 23 ||
      s.minute < 0 || s.minute > 59)
    return false;
  const bool leap = (s.year % 4 == 0 && s.year % 100 != 0) || s.year % 400 == 0;
  // February of a common year is the one exception to the table: 1900 gives 28 days, 2000 gives
  // 29.
  const int days = s.month == 2 && !leap ? 28 : kDays[s.month - 1];
  return s.day <= days;
}

}  // namespace appmgr
