#include "imgtag.h"

#include "common/addinhex.h"
#include "common/chrconv.h"
#include "common/intelhex.h"
#include "imagetools/shared/toolfiles.h"

#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <optional>

namespace imgtag {
namespace {

// ---- Texts ---------------------------------------------------------------

constexpr const char* kUsage[] = {
    "IMGTAG Ver1.01 for NotebookMate",
    "Usage:",
    ">IMGTAG Hexfile version type-option [name-option] [icon-option]",
    "version:",
    "-vN : SetProgramVersion N=XXxx VerXX.xx  (EX.) -v0100 -> Ver1.00",
    "type-option:",
    "-pN : N==P[S] then Program , N==D then Data",
    "-dN : N==I then preInstall , N=U then User",
    "-mN : N(HEX) MAIN MODE CODE",
    "-sN : N(HEX) SUB MODE CODE",
    "[name-option]:",
    "-nN : N==MessageNumber(HEX)",
    "[icon-option]:",
    "-bIfile.bmp   : BMP file for Icon-menu. (EX.) -bIicon1.bmp",
    "[-bLfile.bmp] : BMP file for List-menu. (EX.) -bLicon2.bmp",
};

// Indexed by the error code.
constexpr const char* kArgumentErrors[] = {
    "",
    "Illegal types",
    "Illegal kinds",
    "Illegal main mode code",
    "Illegal sub mode code",
    "Illegal options",
    "Duplicate HEX file",
    "Illegal version num",
    "Illegal icon-option",
};
enum ArgError {
  kTypes = 1,
  kKinds,
  kMainMode,
  kSubMode,
  kOptions,
  kDuplicateHex,
  kVersion,
  kIconOption
};

constexpr const char* kNoHexFile = "Error:None hex file";
constexpr const char* kCannotOpen = "Error:Can not open file[";
constexpr const char* kNotBmp = "Error:Not BMP file[";
constexpr const char* kNotMono = "Error:Not MONO BMP file[";
constexpr const char* kIllegalRecordScan = "Error:Illegal record command!!";
constexpr const char* kIllegalRecordAppend = "Error:Illegal record!!";

// ---- Arguments -----------------------------------------------------------

struct Options {
  std::string hexFile;
  // The argument whose value does not fit its field, and what the field holds.
  std::string wideArgument, wideField;
  std::optional<uint16_t> version;
  std::optional<uint8_t> type, kind, mainMode, subMode;
  std::optional<uint16_t> messageNumber;
  std::optional<std::string> name;  // as given (UTF-8)
  std::optional<std::string> menuIcon, listIcon;
};

// Hexadecimal digits; an empty text is 0. Nothing for a character that is
// no hexadecimal digit; `*wide` tells a value beyond `bits` bits (it is
// never cut to them: a header field never holds another value than given).
std::optional<uint32_t> ParseHex(std::string_view s, unsigned bits, bool* wide) {
  uint64_t v = 0;
  *wide = false;
  for (char c : s) {
    int d = common::HexDigitValue(c);
    if (d < 0) return std::nullopt;
    v = (v << 4) | static_cast<uint32_t>(d);
    if (v >> bits) {
      *wide = true;
      v = 0;
    }
  }
  return static_cast<uint32_t>(v);
}

char Upper(const std::string& s, size_t i) {
  return i < s.size() ? static_cast<char>(std::toupper(static_cast<unsigned char>(s[i]))) : '\0';
}

// The error code of the first bad argument, 0 when all are good. Only '-'
// starts an option: '/' begins every absolute path here. A value wider than
// its field gives its option's code (kWide for -n, which has none) with
// the argument in `o.wideArgument`.
constexpr int kWide = -1;
int ParseArguments(const std::vector<std::string>& args, Options& o) {
  for (const std::string& a : args) {
    bool wide = false;
    auto tooWide = [&](const char* field, int code) {
      o.wideArgument = a;
      o.wideField = field;
      return code;
    };
    if (a.empty() || a[0] != '-') {
      if (!o.hexFile.empty()) return kDuplicateHex;
      o.hexFile = a;
      continue;
    }
    const std::string_view rest = std::string_view(a).substr(std::min<size_t>(2, a.size()));
    switch (Upper(a, 1)) {
      case 'V':
        if (auto v = ParseHex(rest, 16, &wide); !v)
          return kVersion;
        else if (wide)
          return tooWide("the version is 4 hexadecimal digits (0000 to FFFF)", kVersion);
        else
          o.version = static_cast<uint16_t>(*v);
        break;
      case 'P':
        if (Upper(a, 2) == 'P')
          o.type = Upper(a, 3) == 'S' ? common::kAddinProgramS : common::kAddinProgram;
        else if (Upper(a, 2) == 'D')
          o.type = common::kAddinData;
        else
          return kTypes;
        break;
      case 'D':
        if (Upper(a, 2) == 'I')
          o.kind = common::kInstallPre;
        else if (Upper(a, 2) == 'U')
          o.kind = common::kInstallUser;
        else
          return kKinds;
        break;
      case 'M':
        if (auto v = ParseHex(rest, 8, &wide); !v)
          return kMainMode;
        else if (wide)
          return tooWide("the main mode code is one byte (00 to FF)", kMainMode);
        else
          o.mainMode = static_cast<uint8_t>(*v);
        break;
      case 'S':
        if (auto v = ParseHex(rest, 8, &wide); !v)
          return kSubMode;
        else if (wide)
          return tooWide("the sub mode code is one byte (00 to FF)", kSubMode);
        else
          o.subMode = static_cast<uint8_t>(*v);
        break;
      case 'N':
        if (Upper(a, 2) == 'S')
          o.name = a.substr(3);
        else if (auto v = ParseHex(rest, 16, &wide); v && wide)
          return tooWide("the message number is 4 hexadecimal digits (0000 to FFFF)", kWide);
        else
          o.messageNumber = static_cast<uint16_t>(v.value_or(0xFFFF));
        break;
      case 'B':
        if (Upper(a, 2) == 'I')
          o.menuIcon = a.substr(3);
        else if (Upper(a, 2) == 'L')
          o.listIcon = a.substr(3);
        else
          return kIconOption;
        break;
      default: return kOptions;
    }
  }
  return 0;
}

void PrintUsage(std::ostream& out) {
  for (const char* line : kUsage) out << line << '\n';
}

// The options every image needs, and what each gives.
constexpr const char* kNeeded[][2] = {{"-v", "the version"},
                                      {"-p", "the type"},
                                      {"-d", "the install kind"},
                                      {"-m", "the main mode code"},
                                      {"-s", "the sub mode code"}};

// Says which of the needed options are not there; false when none is missing.
bool ReportMissing(const bool (&given)[5], std::ostream& out) {
  bool missing = false;
  for (int i = 0; i < 5; ++i)
    if (!given[i]) {
      out << "imgtag: " << kNeeded[i][0] << " (" << kNeeded[i][1] << ") is missing\n";
      missing = true;
    }
  if (missing) out << "imgtag: the options -v, -p, -d, -m and -s are all required\n";
  return missing;
}

// ---- Files ---------------------------------------------------------------

struct Icon {
  std::string bitmapPath, binPath, hexPath;
  std::vector<uint8_t> record;  // the icon bitmap file's bytes
  std::string hexText;          // the icon HEX file's text
};

// An icon bitmap: its icon must fit the 1 MB image it is appended to, and a
// bitmap row is padded to 4 bytes where an icon row takes 1, so no bitmap
// of a usable icon is larger than 4 MB (plus its headers and palette).
constexpr imagetools::ReadLimits kBitmapReadLimits{(size_t{4} << 20) + 4096, 0};

// Reports a refused read: the tool's "can't open" line, and what was wrong
// when the file was there but past a limit.
bool ReadWithin(const std::string& path, const imagetools::ReadLimits& limits, std::string& data,
                std::ostream& out) {
  imagetools::ReadOutcome read = imagetools::ReadBoundedFile(path, limits, data);
  if (read.status == imagetools::ReadOutcome::kOk) return true;
  out << kCannotOpen << path << "]\n";
  if (read.status != imagetools::ReadOutcome::kCannotOpen)
    out << "imgtag: " << read.Describe(path, limits) << '\n';
  return false;
}

bool LoadIcon(const std::string& given, Icon& icon, std::ostream& out) {
  icon.bitmapPath = imagetools::FindWithExtension(given, ".BMP");
  icon.binPath = imagetools::ReplaceExtension(given, ".BIN");
  icon.hexPath = imagetools::ReplaceExtension(given, ".HEX");
  std::string data;
  if (!ReadWithin(icon.bitmapPath, kBitmapReadLimits, data, out)) return false;
  BitmapIcon bi = IconFromBitmap({reinterpret_cast<const uint8_t*>(data.data()), data.size()});
  if (bi.error == BitmapIcon::kNotMono) {
    out << kNotMono << icon.bitmapPath << "]\n";
    return false;
  }
  if (bi.error == BitmapIcon::kNotBmp) {
    out << kNotBmp << icon.bitmapPath << "]\n";
    if (!bi.reason.empty()) out << "imgtag: " << icon.bitmapPath << ": " << bi.reason << '\n';
    return false;
  }
  if (bi.lightFirst)
    out << "imgtag: warning: " << icon.bitmapPath
        << ": the palette's first colour is the lighter one; its pixels become the dark icon "
           "bits\n";
  icon.record = bi.icon.Serialize();
  icon.hexText = common::HexFileFromBytes(icon.record);
  return true;
}

void ReportHexError(const std::string& path, const common::HexImageError& err, bool appending,
                    std::ostream& out) {
  if (err.kind == common::HexImageError::kIllegalType)
    out << (appending ? kIllegalRecordAppend : kIllegalRecordScan) << '\n';
  out << path;
  if (err.line > 0) out << ':' << err.line;
  out << ": " << err.message << '\n';
}

template <size_t N>
std::array<uint8_t, N> LittleEndian(uint32_t v) {
  std::array<uint8_t, N> b{};
  for (size_t i = 0; i < N; ++i) b[i] = static_cast<uint8_t>(v >> (8 * i));
  return b;
}

// The name as the original received it on Windows: code page 1252 bytes,
// cut to what the field holds.
bool NameBytes(const std::string& given, std::string& name, std::ostream& out) {
  bool complete = true;
  name = common::Utf8ToCp1252(given, &complete);
  if (!complete) {
    out << "imgtag: the name \"" << given << "\" has characters that code page 1252 cannot hold\n";
    return false;
  }
  for (char c : name)
    if (static_cast<uint8_t>(c) >= 0x80) {
      out << "imgtag: warning: the name's letters beyond ASCII are written as code page 1252 "
             "bytes; "
             "retitle converts names to device characters\n";
      break;
    }
  name.resize(std::min(name.size(), common::addin_field::kNameMaxChars));
  return true;
}

struct Field {
  size_t offset;
  std::vector<uint8_t> bytes;
};

// The header fields in the order they are written; a name written after a
// message reference replaces it.
std::vector<Field> HeaderFields(const Options& o, const std::string& name,
                                const std::vector<uint32_t>& iconOffsets, uint32_t imageSize,
                                const std::string& stamp) {
  namespace f = common::addin_field;
  std::vector<Field> fields;
  const auto number = [](uint32_t v) {
    auto b = LittleEndian<4>(v);
    return std::vector<uint8_t>(b.begin(), b.end());
  };
  if (iconOffsets.size() > 0) fields.push_back({f::kIconOffset, number(iconOffsets[0])});
  if (iconOffsets.size() > 1) fields.push_back({f::kListIconOffset, number(iconOffsets[1])});
  fields.push_back({f::kImageSize, number(imageSize)});
  fields.push_back({f::kType, {*o.type, *o.kind, *o.subMode, *o.mainMode}});
  if (o.messageNumber)
    fields.push_back({f::kName,
                      {0xFF, 0x00, static_cast<uint8_t>(*o.messageNumber),
                       static_cast<uint8_t>(*o.messageNumber >> 8)}});
  if (o.name) {
    Field nf{f::kName, {name.begin(), name.end()}};
    nf.bytes.push_back(0);
    fields.push_back(std::move(nf));
  }
  fields.push_back({f::kProgramStamp, {stamp.begin(), stamp.end()}});
  return fields;
}

// The icon side files first, the program's HEX file last, each whole
// through a temporary.
bool WriteOutputs(const std::vector<Icon>& icons, const std::string& hexPath,
                  const std::string& text, std::ostream& out) {
  std::string why;
  const auto write = [&](const std::string& path, std::string_view data) {
    if (imagetools::ReplaceFile(path, data, why)) return true;
    out << kCannotOpen << path << "]\nimgtag: " << why << '\n';
    return false;
  };
  for (const Icon& icon : icons) {
    std::string_view bin(reinterpret_cast<const char*>(icon.record.data()), icon.record.size());
    if (!write(icon.binPath, bin) || !write(icon.hexPath, icon.hexText)) return false;
  }
  return write(hexPath, text);
}

}  // namespace

// ---- Bitmap to icon ------------------------------------------------------

BitmapIcon IconFromBitmap(std::span<const uint8_t> f) {
  BitmapIcon r;
  const auto u16 = [&](size_t o) { return static_cast<uint32_t>(f[o] | f[o + 1] << 8); };
  const auto u32 = [&](size_t o) { return u16(o) | u16(o + 2) << 16; };
  const auto notBmp = [&](const char* why) {
    r.error = BitmapIcon::kNotBmp;
    r.reason = why;
    return r;
  };
  if (f.size() < 2 || f[0] != 'B' || f[1] != 'M') return notBmp("");
  // File header (14 bytes), then an information header of at least 40.
  if (f.size() < 14 + 40) return notBmp("file too short for a bitmap header");
  uint32_t headerSize = u32(14);
  if (headerSize == 12) return notBmp("OS/2 bitmap header (12 bytes) is not supported");
  if (headerSize < 40 || headerSize > f.size() - 14)
    return notBmp("bitmap information header has a bad size");
  const int32_t width = static_cast<int32_t>(u32(18));
  const int32_t height = static_cast<int32_t>(u32(22));
  if (u16(28) != 1) {
    r.error = BitmapIcon::kNotMono;
    return r;
  }
  if (u32(30) != 0) return notBmp("compressed bitmaps are not supported");
  if (height < 0) return notBmp("top-down bitmaps (negative height) are not supported");
  if (width <= 0 || height == 0) return notBmp("bitmap has no pixels");
  if (width > 0xFFFF || height > 0xFFFF)
    return notBmp("bitmap is wider or taller than 65535 pixels");
  const size_t rowBytes = (static_cast<size_t>(width) + 7) / 8;
  const size_t stride = (rowBytes + 3) & ~size_t{3};
  const size_t pixels = u32(10);
  if (pixels < 14 + headerSize || pixels > f.size() ||
      (f.size() - pixels) / stride < static_cast<size_t>(height))
    return notBmp("pixel data is cut short");
  // The icon's side HEX file addresses it within 64 KB.
  if (4 + rowBytes * static_cast<size_t>(height) > 0x10000)
    return notBmp("bitmap too large for an icon");

  const size_t palette = 14 + headerSize;
  if (pixels >= palette + 8) {
    const auto light = [&](size_t o) { return f[o] + f[o + 1] + f[o + 2]; };
    r.lightFirst = light(palette) > light(palette + 4);
  }

  common::AddinIcon& icon = r.icon;
  icon.width = static_cast<uint16_t>(width);
  icon.height = static_cast<uint16_t>(height);
  icon.rows.reserve(rowBytes * icon.height);
  const uint8_t lastMask = (width % 8) ? static_cast<uint8_t>(0xFF << (8 - width % 8)) : 0xFF;
  // Rows are stored bottom-up: the last one in the file is the icon's top row.
  for (size_t y = 0; y < icon.height; ++y) {
    const uint8_t* row = f.data() + pixels + (icon.height - 1 - y) * stride;
    for (size_t x = 0; x < rowBytes; ++x) {
      uint8_t b = static_cast<uint8_t>(~row[x]);
      if (x + 1 == rowBytes) b &= lastMask;
      icon.rows.push_back(b);
    }
  }
  return r;
}

// ---- The run -------------------------------------------------------------

int RunImgtag(const std::vector<std::string>& args, const std::tm& now, std::ostream& out) {
  if (args.size() < 6) {
    // Too few for an image: the needed options not among them are named.
    bool given[5] = {};
    for (const std::string& a : args)
      for (int i = 0; i < 5; ++i)
        if (a.size() > 1 && a[0] == '-' && Upper(a, 1) == std::toupper(kNeeded[i][0][1]))
          given[i] = true;
    if (!args.empty()) ReportMissing(given, out);
    PrintUsage(out);
    return kFailure;
  }
  Options o;
  if (int code = ParseArguments(args, o)) {
    if (code != kWide) out << "Error:" << kArgumentErrors[code] << '\n';
    if (!o.wideArgument.empty())
      out << "imgtag: " << o.wideArgument << ": does not fit: " << o.wideField << '\n';
    return kFailure;
  }
  if (o.hexFile.empty()) {
    out << kNoHexFile << '\n';
    return kFailure;
  }
  if (o.listIcon && !o.menuIcon) {
    out << "Error:" << kArgumentErrors[kIconOption] << '\n';
    return kFailure;
  }
  // Version, type, install kind and both modes have no defaults.
  const bool given[5] = {o.version.has_value(), o.type.has_value(), o.kind.has_value(),
                         o.mainMode.has_value(), o.subMode.has_value()};
  if (ReportMissing(given, out)) {
    PrintUsage(out);
    return kFailure;
  }
  std::string name;  // CP1252 bytes, at most 15 of them
  if (o.name && !NameBytes(*o.name, name, out)) return kFailure;

  const std::string hexPath = imagetools::FindWithExtension(o.hexFile, ".HEX");

  std::vector<Icon> icons;
  for (const auto* given : {&o.menuIcon, &o.listIcon}) {
    if (!*given) continue;
    Icon icon;
    if (!LoadIcon(**given, icon, out)) return kFailure;
    for (const std::string* side : {&icon.binPath, &icon.hexPath})
      if (imagetools::SameFileIgnoringCase(*side, hexPath)) {
        out << "imgtag: the icon file " << *side << " would overwrite the HEX file " << hexPath
            << "; give the bitmap another name\n";
        return kFailure;
      }
    icons.push_back(std::move(icon));
  }

  // The image is edited in memory and written back whole at the end, so a
  // failure at any step leaves the HEX file as it was.
  std::string text;
  if (!ReadWithin(hexPath, imagetools::kHexReadLimits, text, out)) return kFailure;
  if (::access(hexPath.c_str(), W_OK) != 0) {
    out << kCannotOpen << hexPath << "]\n";
    return kFailure;
  }
  common::HexImage image;
  common::HexImageError err;
  if (!common::ReadHexImage(text, image, err)) {
    ReportHexError(hexPath, err, !icons.empty(), out);
    return kFailure;
  }
  const uint32_t start = image.start;
  std::vector<uint32_t> iconOffsets;
  for (const Icon& icon : icons) {
    std::string joined;
    uint32_t offset = 0;
    if (!common::AppendIconHex(text, image, icon.hexText, joined, offset, err) ||
        !common::ReadHexImage(joined, image, err)) {
      ReportHexError(hexPath, err, true, out);
      return kFailure;
    }
    text = std::move(joined);
    iconOffsets.push_back(offset);
  }
  if (!image.hasData) {
    out << hexPath << ": the image holds no data records\n";
    return kFailure;
  }

  const std::vector<Field> fields = HeaderFields(o, name, iconOffsets, image.end - start,
                                                 common::FormatProgramStamp(now, *o.version));
  for (const Field& field : fields)
    if (!common::PatchHexImage(text, image, static_cast<uint32_t>(field.offset), field.bytes,
                               err)) {
      ReportHexError(hexPath, err, false, out);
      return kFailure;
    }

  if (!WriteOutputs(icons, hexPath, text, out)) return kFailure;
  return 0;
}

}  // namespace imgtag
