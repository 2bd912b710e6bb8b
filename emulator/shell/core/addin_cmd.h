// The Add-in menu without its dialogs: the add-in segment of the hardware
// configuration, copying a loadable add-in file's body to emulated memory,
// and the open dialog's preview of the file under the selection.
#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "common/loadaddin.h"
#include "core/debug_memory.h"

// The "Addin Import Segment" text read as a hexadecimal number: blanks
// around it are dropped, then 1 to 8 hexadecimal digits; the segment is the
// number's low 16 bits ("12345" is 2345). nullopt for any other text.
std::optional<uint16_t> ParseAddinSegment(const std::string& text);

// Writes every byte the file holds after its header (at most 32 KB), body
// byte 0 at segment:0000, counting up.
void LoadAddinBody(DebugMemory& memory, uint16_t segment, std::span<const uint8_t> body);

// The registers a boot sets; the others keep their values.
inline constexpr uint16_t kAddinBootStackSegment = 0x1900;
inline constexpr uint16_t kAddinBootStackPointer = 0x7000;

// "%d/%d/%d %d:%d:%d" of the header's seven BCD bytes (century, year,
// month, day, hour, minute, second), each read as high digit x 10 + low
// digit, the year as century x 100 + year.
std::string FormatAddinTime(const std::array<uint8_t, 7>& bcd);

// What the open dialog's panel shows: the title (UTF-8 from the code page),
// "<total length> Bytes" and the creation time; for a file that fails the
// check, the warning and two empty fields.
struct AddinPreview {
  std::string caption, size, time;
  bool valid = false;
};
// nullopt when the name is no file at all, or a folder: the panel keeps
// what it shows. Anything else that is not a regular file (a FIFO, a
// device) is never read and shows as not an add-in.
std::optional<AddinPreview> PreviewAddinFile(const std::string& path);

// The panel's labels: Japanese when the system language, decided at
// start-up, is Japanese. `languageCode` is the system's three-letter
// language code; it counts as Japanese when it begins with "JP" in any case.
bool IsJapaneseLanguage(const std::string& languageCode);
struct AddinDialogLabels {
  const char* title;
  const char* size;
  const char* time;
};
AddinDialogLabels AddinLabels(bool japanese);

inline constexpr const char* kNotAddinText = "*** NOT VORTIL ADDINFILE ***";
inline constexpr const char* kAddinFilter = "Vortil Addin Files(*.ADI)";
inline constexpr const char* kAddinDialogTitle = "Select VORTIL ADDIN File";
inline constexpr const char* kIllegalAddinSegmentImport = "Illegal Addin Segment Setting";
inline constexpr const char* kIllegalAddinSegmentBoot = "Illegal Addin Segment Defination.";
inline constexpr const char* kIllegalAddinFile = "Illegal Addin File.";
inline constexpr const char* kAddinLoaded = "Complete Loading AddinFile.";
inline constexpr const char* kAddinLoadFailed = "fail loading addinfile.";
inline constexpr const char* kAddinBootQuestion = "Boot up Addin code area,Ready?";
inline constexpr const char* kAddinBootCanceled = "Bootup Canceled.";
