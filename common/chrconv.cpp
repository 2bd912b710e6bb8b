/*
 * Converts text between device codes, CP1252 bytes and Unicode, with CP1252 as the hub: device
 * text reaches Unicode by way of a PC byte, and the other way round. The UTF-8 functions read
 * through NextUtf8 and write through AppendUtf8. A 0 in the byte tables means no counterpart,
 * while UnicodeToCp1252 reports that as -1, since 0 is a valid byte there. The byte-to-byte string
 * functions put a space for a missing character and so keep the length; Utf8ToDeviceDropping
 * leaves it out.
 */
#include "chrconv.h"

namespace common {
namespace {

// Upper halves, one row per high digit, in the order of the device's code chart.
constexpr uint8_t kDeviceToPcUpper[128] = {
    /* 80 */ 0xC1, 0xC9, 0xCD, 0xD3, 0xDA, 0xC0, 0xC8, 0xCC,
    0xD2,          0xD9, 0xC2, 0xCA, 0xCE, 0xD4, 0xDB, 0xA1,
    /* 90 */ 0xE1, 0xE9, 0xED, 0xF3, 0xFA, 0xE0, 0xE8, 0xEC,
    0xF2,          0xF9, 0xE2, 0xEA, 0xEE, 0xF4, 0xFB, 0xBF,
    /* A0 */ 0xC4, 0xCB, 0xCF, 0xD6, 0xDC, 0xC3, 0xD5, 0xD1,
    0x8D,          0xC6, 0xC7, 0xC5, 0xD8, 0xDF, 0xB6, 0xA2,
    /* B0 */ 0xE4, 0xEB, 0xEF, 0xF6, 0xFC, 0xE3, 0xF5, 0xF1,
    0x9D,          0xE6, 0xE7, 0xE5, 0xF8, 0xA3, 0xA5, 0x97,
    /* C0 */ 0xAA, 0xBA, 0xD7, 0xF7, 0xB1, 0xB0, 0xB2, 0xB3,
    0xB5,          0xBD, 0xBC, 0xBE, 0x83, 0xA6, 0x8E, 0x90,
    /* D0 */ 0x92, 0x96, 0x00, 0xA7, 0x91, 0x95, 0x93, 0xAD,
    0xFF,          0xAE, 0xAB, 0xBB, 0xA9, 0xA4, 0xF0, 0xD0,
    /* E0 */ 0x8F, 0xFE, 0xDE, 0xFD, 0xDD, 0xB7, 0xB9, 0x80,
    0x00,          0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    /* F0 */ 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00,          0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
};

// Both upper tables are indexed by the code minus 0x80. A change in one needs the matching change
// in the other, or a character no longer survives the round trip.
constexpr uint8_t kPcToDeviceUpper[128] = {
    /* 80 */ 0xE7, 0x00, 0x00, 0xCC, 0x00, 0x00, 0x00, 0x00,
    0x00,          0x00, 0x00, 0x00, 0x00, 0xA8, 0xCE, 0xE0,
    /* 90 */ 0xCF, 0xD4, 0xD0, 0xD6, 0x00, 0xD5, 0xD1, 0xBF,
    0x00,          0x00, 0x00, 0x00, 0x00, 0xB8, 0x00, 0x00,
    /* A0 */ 0x00, 0x8F, 0xAF, 0xBD, 0xDD, 0xBE, 0xCD, 0xD3,
    0x00,          0xDC, 0xC0, 0xDA, 0x00, 0xD7, 0xD9, 0x00,
    /* B0 */ 0xC5, 0xC4, 0xC6, 0xC7, 0x00, 0xC8, 0xAE, 0xE5,
    0x00,          0xE6, 0xC1, 0xDB, 0xCA, 0xC9, 0xCB, 0x9F,
    /* C0 */ 0x85, 0x80, 0x8A, 0xA5, 0xA0, 0xAB, 0xA9, 0xAA,
    0x86,          0x81, 0x8B, 0xA1, 0x87, 0x82, 0x8C, 0xA2,
    /* D0 */ 0xDF, 0xA7, 0x88, 0x83, 0x8D, 0xA6, 0xA3, 0xC2,
    0xAC,          0x89, 0x84, 0x8E, 0xA4, 0xE4, 0xE2, 0xAD,
    /* E0 */ 0x95, 0x90, 0x9A, 0xB5, 0xB0, 0xBB, 0xB9, 0xBA,
    0x96,          0x91, 0x9B, 0xB1, 0x97, 0x92, 0x9C, 0xB2,
    /* F0 */ 0xDE, 0xB7, 0x98, 0x93, 0x9D, 0xB6, 0xB3, 0xC3,
    0xBC,          0x99, 0x94, 0x9E, 0xB4, 0xE3, 0xE1, 0xD8,
};

// Code page 1252, 0x80-0x9F; the rest of its upper half equals Latin-1.
// The undefined codes keep their C1 control value.
constexpr char16_t kCp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

// The lower halves: 0x20-0x7F shared; below 0x20 only the device's CR has a
// PC counterpart, and no PC control character reaches the device.
constexpr std::array<uint8_t, 256> MakeTable(const uint8_t (&upper)[128], bool keepCr) {
  // Starts as all zeros, so control codes not set below count as unrepresentable.
  std::array<uint8_t, 256> t{};
  for (unsigned c = 0x20; c < 0x80; ++c) t[c] = static_cast<uint8_t>(c);
  // Only the device-to-PC table asks for this; a CR in PC text therefore becomes a space on its
  // way to the device.
  if (keepCr) t[0x0D] = 0x0D;
  for (unsigned c = 0; c < 128; ++c) t[0x80 + c] = upper[c];
  return t;
}

std::string MapString(std::string_view s, const std::array<uint8_t, 256>& table) {
  std::string out(s.size(), ' ');
  for (size_t i = 0; i < s.size(); ++i) {
    uint8_t m = table[static_cast<uint8_t>(s[i])];
    out[i] = m ? static_cast<char>(m) : ' ';
  }
  return out;
}

}  // namespace

// Both tables are built from constant expressions, so they are filled before any dynamic
// initialiser in another source file can read them.
const std::array<uint8_t, 256> DeviceToPcTable = MakeTable(kDeviceToPcUpper, true);
const std::array<uint8_t, 256> PcToDeviceTable = MakeTable(kPcToDeviceUpper, false);

std::string DeviceToPcString(std::string_view device) {
  return MapString(device, DeviceToPcTable);
}
std::string PcToDeviceString(std::string_view pc) {
  return MapString(pc, PcToDeviceTable);
}

char32_t Cp1252ToUnicode(uint8_t pc) {
  // Only these 32 codes need the table: 0x80 gives U+20AC, while 0xE9 is simply U+00E9.
  if (pc >= 0x80 && pc < 0xA0) return kCp1252High[pc - 0x80];
  return pc;
}

int UnicodeToCp1252(char32_t c) {
  if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) return static_cast<int>(c);
  // Code points U+0080 to U+009F also come here, and only the five that stand for undefined codes
  // are found: U+0081 gives 0x81, U+0080 gives -1.
  for (int i = 0; i < 32; ++i)
    if (kCp1252High[i] == c) return 0x80 + i;
  return -1;
}

uint8_t UnicodeToDevice(char32_t c) {
  int pc = UnicodeToCp1252(c);
  // A result of 0 covers both failures: no CP1252 byte, or a byte with no device code. Control
  // characters, CR included, end up here as 0.
  return pc < 0 ? 0 : PcToDeviceTable[static_cast<uint8_t>(pc)];
}

char32_t DeviceToUnicode(uint8_t device) {
  uint8_t pc = DeviceToPcTable[device];
  return pc ? Cp1252ToUnicode(pc) : U'\0';
}

// The caller must ensure pos < s.size(). Every path moves pos on by at least one byte, which is
// what ends the callers' loops.
char32_t NextUtf8(std::string_view s, size_t& pos) {
  const auto byte = [&](size_t i) { return static_cast<uint8_t>(s[i]); };
  uint8_t b = byte(pos);
  int extra;
  char32_t c;
  if (b < 0x80) {
    ++pos;
    return b;
  }
  // Lead bytes C0 and C1 could only begin overlong forms, and those above F4 only values past
  // U+10FFFF, so they fall to the last branch along with stray continuation bytes.
  if (b >= 0xC2 && b <= 0xDF) {
    extra = 1;
    c = b & 0x1F;
  } else if (b >= 0xE0 && b <= 0xEF) {
    extra = 2;
    c = b & 0x0F;
  } else if (b >= 0xF0 && b <= 0xF4) {
    extra = 3;
    c = b & 0x07;
  } else {
    ++pos;
    return 0xFFFD;
  }
  // The last continuation byte would lie at pos + extra, which must be inside the text. A two-byte
  // lead at index 4 of 5 bytes fails, as 4 + 1 >= 5.
  if (pos + extra >= s.size()) {
    ++pos;
    return 0xFFFD;
  }
  for (int i = 1; i <= extra; ++i) {
    uint8_t n = byte(pos + i);
    if ((n & 0xC0) != 0x80) {
      // Skipping only the lead byte lets the byte that broke the sequence be decoded itself: C3 41
      // yields U+FFFD, then 'A'.
      ++pos;
      return 0xFFFD;
    }
    c = (c << 6) | (n & 0x3F);
  }
  // Overlong forms, surrogates and values beyond U+10FFFF are malformed.
  static constexpr char32_t kMin[4] = {0, 0x80, 0x800, 0x10000};
  // kMin is indexed by the number of continuation bytes. E0 80 AF decodes to 0x2F, below the 0x800
  // a three-byte form must reach, so it is refused.
  if (c < kMin[extra] || (c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) {
    ++pos;
    return 0xFFFD;
  }
  pos += extra + 1;
  return c;
}

// Does not check for surrogates or values beyond U+10FFFF; the caller must pass a valid code
// point. U+20AC comes out as E2 82 AC.
void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

std::string Utf8ToCp1252(std::string_view utf8, bool* complete, char replacement) {
  std::string out;
  bool all = true;
  for (size_t pos = 0; pos < utf8.size();) {
    // A malformed byte arrives as U+FFFD, which has no CP1252 code, so it clears `complete` and is
    // replaced or dropped like any other missing character.
    int pc = UnicodeToCp1252(NextUtf8(utf8, pos));
    if (pc >= 0) {
      out += static_cast<char>(pc);
    } else {
      all = false;
      if (replacement) out += replacement;
    }
  }
  if (complete) *complete = all;
  return out;
}

std::string Cp1252ToUtf8(std::string_view pc) {
  std::string out;
  for (char ch : pc) AppendUtf8(out, Cp1252ToUnicode(static_cast<uint8_t>(ch)));
  return out;
}

std::string Utf8ToDeviceDropping(std::string_view utf8) {
  std::string out;
  // Malformed bytes, control characters and U+0000 all give 0 here and vanish, so the result can
  // be shorter than the number of characters read.
  for (size_t pos = 0; pos < utf8.size();)
    if (uint8_t d = UnicodeToDevice(NextUtf8(utf8, pos))) out += static_cast<char>(d);
  return out;
}

std::string DeviceToUtf8(std::string_view device) {
  std::string out;
  for (char ch : device) {
    char32_t c = DeviceToUnicode(static_cast<uint8_t>(ch));
    // Without the substitution, a code with no counterpart would put a NUL byte into the text.
    AppendUtf8(out, c ? c : U' ');
  }
  return out;
}

}  // namespace common
