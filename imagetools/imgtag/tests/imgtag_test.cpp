/*
 * Tests the tagging tool end to end: builds small linked programs and bitmaps in a temporary
 * directory, runs the tool on them, and checks the exit status, the messages and the resulting
 * bytes. Most runs call the tool's entry function inside the test process with a fixed clock; a
 * few start the built program to see what the shell sees. Results are read back through the common
 * HEX and icon readers and, for an independent opinion, through srecord, while python3,
 * ImageMagick and objcopy supply input made by other writers. Failure tests also compare the HEX
 * file with its text from before the run, because a refused run must leave it alone.
 */
#include "imagetools/imgtag/imgtag.h"

#include "common/addinhex.h"
#include "common/tests/testutil.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

namespace {

using testutil::Quote;
namespace f = common::addin_field;

// The fixed clock behind the stamps the tests expect. tm_year counts from 1900 and tm_mon from 0,
// so this is 4 March 2026, 05:06; with version 0100 the stamp reads 2026030405060100. Month, day,
// hour and minute all differ, so two swapped fields would show.
std::tm Now() {
  std::tm t{};
  t.tm_year = 2026 - 1900;
  t.tm_mon = 2;
  t.tm_mday = 4;
  t.tm_hour = 5;
  t.tm_min = 6;
  return t;
}

// A linked program as the linker leaves it: the header with the magic and
// the start-up code's icon offsets (-1), then code, at `segment`.
std::vector<uint8_t> ProgramBytes(size_t n) {
  std::vector<uint8_t> b(n);
  // 29 is odd, so the pattern takes 256 different values before it repeats, and a byte that moved
  // or was overwritten by accident stands out. Offset 19, for example, starts as 19 * 29 + 7 =
  // 558, which is 0x2E after the cast.
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(i * 29 + 7);
  std::copy(common::kAddinMagic.begin(), common::kAddinMagic.end(), b.begin() + 2);
  std::fill_n(b.begin() + 72, 8, 0xFF);
  // The 16 bytes of the name field start as blanks. Tests rely on this to see which bytes a
  // shorter name leaves alone.
  std::fill_n(b.begin() + 20, 16, 0x20);
  return b;
}

// Writes one segment record, then the bytes in records of `chunk`, then the end record. Offsets
// are cut to 16 bits and no second segment record follows, so the program must not be longer than
// 64 KiB. With the default chunk the record for offset 0x20 begins ":10002000"; some tests search
// for such text and count lines, so the layout must stay as it is.
std::string ProgramHex(const std::vector<uint8_t>& bytes, uint16_t segment = 0x1000,
                       size_t chunk = 16) {
  std::string out = common::FormatHexRecord(common::MakeSegmentRecord(segment)) + "\r\n";
  for (size_t p = 0; p < bytes.size(); p += chunk) {
    size_t n = std::min(chunk, bytes.size() - p);
    out += common::FormatHexRecord(
        {common::kHexData,
         static_cast<uint16_t>(p),
         {bytes.begin() + static_cast<long>(p), bytes.begin() + static_cast<long>(p + n)}});
    out += "\r\n";
  }
  return out + ":00000001FF\r\n";
}

// The picture used for icons: dark where this says so.
bool Dark(unsigned x, unsigned y) {
  // Column 0 is dark in every row, so a mirrored or shifted row cannot pass unnoticed. A 3 by 2
  // picture gives 100 for row 0 and, since (1 * 7 + 1 * 3) % 5 is 0, 110 for row 1.
  return x == 0 || (x * 7 + y * 3) % 5 == 0;
}

// Gives the picture as text for the bitmap script, rows from the top with a slash between them: 3
// by 2 is "100/110". It holds nothing but 0, 1 and slashes, which is why the command line can take
// it without quotes.
std::string Rows(unsigned w, unsigned h) {
  std::string rows;
  for (unsigned y = 0; y < h; ++y) {
    if (y) rows += '/';
    for (unsigned x = 0; x < w; ++x) rows += Dark(x, y) ? '1' : '0';
  }
  return rows;
}

// The same picture as a plain-text PBM, the source ImageMagick converts from. In that format 1 is
// black, so Dark maps to it directly.
std::string Pbm(unsigned w, unsigned h) {
  std::string s = "P1\n" + std::to_string(w) + " " + std::to_string(h) + "\n";
  for (unsigned y = 0; y < h; ++y) {
    for (unsigned x = 0; x < w; ++x) s += Dark(x, y) ? "1 " : "0 ";
    s += "\n";
  }
  return s;
}

// Gives each test its own directory and a way to run the tool in it. GoogleTest builds a new
// fixture object for every test, so files and output do not carry over from one test to the next.
class Imgtag : public ::testing::Test {
 protected:
  // Runs the tool in this process at the fixed time. The text of the run replaces `output`, so
  // after a loop it holds the last run's messages alone.
  int Tag(std::vector<std::string> args) {
    std::ostringstream out;
    int status = imgtag::RunImgtag(args, Now(), out);
    output = out.str();
    return status;
  }
  std::string P(const std::string& name) const { return dir / name; }
  void WriteProgram(const std::string& name, const std::string& hex) {
    testutil::WriteFile(P(name), hex);
  }
  // Writes a bitmap with python3; `extra` passes writer options.
  void PythonBmp(const std::string& name, unsigned w, unsigned h, unsigned bpp,
                 const std::string& extra = "") {
    // The script takes the path, width, height, bits per pixel and rows in this order, with the
    // writer options last. The path is quoted for the shell; `extra` is not, so that it can hold
    // several words.
    auto r =
        testutil::Run("python3 " + Quote(std::string(KIT_TEST_SOURCE_DIR) + "/tests/writebmp.py") +
                      " " + Quote(P(name)) + " " + std::to_string(w) + " " + std::to_string(h) +
                      " " + std::to_string(bpp) + " " + Rows(w, h) + " " + extra);
    ASSERT_EQ(r.status, 0) << r.output;
  }
  // Leaves pic.pbm in the directory, and a later call overwrites it. `format` is an ImageMagick
  // prefix such as "BMP3:"; it stands right against the quoted path because the shell must join
  // the two into one argument.
  void MagickBmp(const std::string& name, unsigned w, unsigned h, const std::string& format) {
    testutil::WriteFile(P("pic.pbm"), Pbm(w, h));
    auto r =
        testutil::Run("convert " + Quote(P("pic.pbm")) + " -monochrome " + format + Quote(P(name)));
    ASSERT_EQ(r.status, 0) << r.output;
  }
  // Reads a HEX file back with the common reader. A file it cannot parse fails the test with the
  // reader's own message.
  common::HexImage Image(const std::string& name) {
    common::HexImage img;
    common::HexImageError err;
    EXPECT_TRUE(common::ReadHexImage(testutil::ReadFile(P(name)), img, err)) << err.message;
    return img;
  }
  // Takes the first 256 bytes, counted from the segment base. The programs read this way therefore
  // have their header at offset 0 and are at least 0x100 bytes long.
  common::AddinHeader Header(const std::string& name) {
    auto img = Image(name);
    return common::AddinHeader(common::HexImageBytes(img, 0, 256));
  }
  // A complete set of six arguments that the tool accepts once the file exists. The HEX file comes
  // first, and callers rely on that when they replace args[0]. The main mode 12 and sub mode 34
  // differ, so that a mix-up of the two bytes shows.
  std::vector<std::string> Base(const std::string& hex = "prog.hex") {
    return {hex, "-v0100", "-pP", "-dU", "-m12", "-s34"};
  }

  testutil::TempDir dir;
  // Messages of the latest Tag call.
  std::string output;
};

TEST_F(Imgtag, WritesTheHeaderFields) {
  auto prog = ProgramBytes(0x300);
  WriteProgram("prog.hex", ProgramHex(prog));
  // The HEX file stands among the options here, and the type letters are in lower case: neither
  // the position nor the case may matter. The s after the p turns the type 0x01 into 0x81.
  ASSERT_EQ(Tag({"-v0100", "-pps", "-dI", "-m1f", "-s8", P("prog.hex"), "-nSHello"}), 0) << output;
  EXPECT_EQ(output, "");
  auto h = Header("prog.hex");
  EXPECT_EQ(h.Type(), 0x81);
  EXPECT_EQ(h.InstallKind(), 0xFF);
  EXPECT_EQ(h.SubMode(), 0x08);
  EXPECT_EQ(h.MainMode(), 0x1F);
  EXPECT_EQ(h.Name(), "Hello");
  EXPECT_EQ(h.Bytes()[26], 0x20);  // the rest of the name field stays
  EXPECT_EQ(h.ImageSize(), 0x300u);
  EXPECT_EQ(h.ProgramStampText(), "2026030405060100");
  EXPECT_EQ(h.IconOffset(), -1);  // no icon given: untouched
  // srecord reads the result as sound HEX, and the bytes outside the fields are the program's.
  auto info = testutil::Run("srec_info " + Quote(P("prog.hex")) + " -intel");
  ASSERT_EQ(info.status, 0) << info.output;
  // Segment 0x1000 is address 0x10000. Cropping to the first 0x100 bytes and shifting them down
  // gives a file whose index is the header offset.
  auto cat = testutil::Run("srec_cat " + Quote(P("prog.hex")) +
                           " -intel -crop 0x10000 0x10100 -offset -0x10000 -o " +
                           Quote(P("head.bin")) + " -binary");
  ASSERT_EQ(cat.status, 0) << cat.output;
  std::string head = testutil::ReadFile(P("head.bin"));
  ASSERT_EQ(head.size(), 256u);
  for (size_t i = 0; i < 256; ++i) {
    // The bytes this run may change: the four codes at 16 to 19, "Hello" and its zero at 20 to 25,
    // then the image size at 36 to 39 and the 16-character stamp at 40 to 55. The name bytes from
    // 26 on count as outside, since a short name must leave them.
    bool inField = (i >= 16 && i < 20) || (i >= 20 && i < 26) || (i >= 36 && i < 56);
    if (!inField)
      EXPECT_EQ(static_cast<uint8_t>(head[i]), prog[i]) << "byte " << i;
    else
      EXPECT_EQ(static_cast<uint8_t>(head[i]), h.Bytes()[i]) << "byte " << i;
  }
}

TEST_F(Imgtag, OptionValues) {
  // The offsets are header bytes. The version is the last four characters of the stamp, at 40 + 12
  // = 52, and "1a" is padded to 001A there. A message number is stored as FF 00 and then its two
  // bytes, low byte first. A name takes at most 15 characters and a zero, so the 20 letters end at
  // O. An empty name writes just the zero and leaves the blank after it.
  struct Case {
    std::vector<std::string> extra;  // replaces options of the base set by letter
    size_t offset;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {{"-v1a"}, 52, {'0', '0', '1', 'A'}},
      {{"-V"}, 52, {'0', '0', '0', '0'}},
      {{"-v0FFFF"}, 52, {'F', 'F', 'F', 'F'}},  // a leading zero is no digit too many
      {{"-pP"}, 16, {0x01}},
      {{"-pd"}, 16, {0x02}},
      {{"-pPX"}, 16, {0x01}},
      {{"-dU"}, 17, {0x01}},
      {{"-m0023"}, 19, {0x23}},
      {{"-sFF"}, 18, {0xFF}},
      {{"-n0FFFF"}, 20, {0xFF, 0x00, 0xFF, 0xFF}},
      {{"-s"}, 18, {0x00}},
      {{"-n1F"}, 20, {0xFF, 0x00, 0x1F, 0x00}},
      {{"-nZZ"}, 20, {0xFF, 0x00, 0xFF, 0xFF}},  // not hexadecimal: 0xFFFF
      {{"-ns"}, 20, {0x00, 0x20}},
      {{"-nSABCDEFGHIJKLMNOPQRST"},
       20,
       {'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H', 'I', 'J', 'K', 'L', 'M', 'N', 'O', 0}},
      {{"-n1234", "-nSab"}, 20, {'a', 'b', 0, 0x12}},      // the name overwrites the reference
      {{"-nSCaf\xC3\xA9"}, 20, {'C', 'a', 'f', 0xE9, 0}},  // written as code page 1252
  };
  // The tool edits the file in place, so each case starts from a new program; otherwise values of
  // an earlier case could hide a missing write.
  for (auto& c : cases) {
    WriteProgram("prog.hex", ProgramHex(ProgramBytes(0x200)));
    auto args = Base();
    for (auto& e : c.extra) {
      // The search starts past the HEX file, whose second character is no option letter, and
      // ignores case, so "-V" takes the place of "-v0100".
      auto same = std::find_if(args.begin() + 1, args.end(), [&](const std::string& a) {
        return std::toupper(a[1]) == std::toupper(e[1]);
      });
      // An -n option is appended, never replaced, because one case needs two of them. There -n1234
      // writes FF 00 34 12, and the name "ab" with its zero then covers the first three bytes,
      // which leaves 12 in the fourth.
      if (same != args.end() && std::toupper(e[1]) != 'N')
        *same = e;
      else
        args.push_back(e);
    }
    args[0] = P("prog.hex");
    ASSERT_EQ(Tag(args), 0) << c.extra[0] << ": " << output;
    auto h = Header("prog.hex");
    EXPECT_EQ(
        std::vector<uint8_t>(h.Bytes().begin() + static_cast<long>(c.offset),
                             h.Bytes().begin() + static_cast<long>(c.offset + c.bytes.size())),
        c.bytes)
        << c.extra[0];
  }
  EXPECT_NE(output.find("warning"), std::string::npos);  // the last case is beyond ASCII
}

TEST_F(Imgtag, ArgumentErrors) {
  WriteProgram("prog.hex", ProgramHex(ProgramBytes(0x200)));
  const std::string hex = P("prog.hex");
  const std::string before = testutil::ReadFile(hex);
  // `first` is how the output must begin. The cases also pin down some less obvious rules: a list
  // icon without a menu icon is refused, a repeated option does not make up for a missing one, and
  // a file that cannot be found is reported with the extension in upper case, so "nothere.hex" is
  // named as "nothere.HEX".
  struct Case {
    std::vector<std::string> args;
    std::string first;
  } cases[] = {
      {{hex, "-v0100", "-pX", "-dU", "-m1", "-s1"}, "Error:Illegal types\n"},
      {{hex, "-v0100", "-p", "-dU", "-m1", "-s1"}, "Error:Illegal types\n"},
      {{hex, "-v0100", "-pP", "-dX", "-m1", "-s1"}, "Error:Illegal kinds\n"},
      {{hex, "-v0100", "-pP", "-dU", "-mG", "-s1"}, "Error:Illegal main mode code\n"},
      {{hex, "-v0100", "-pP", "-dU", "-m1", "-s1x"}, "Error:Illegal sub mode code\n"},
      {{hex, "-v0100", "-pP", "-dU", "-m1", "-s1", "-q"}, "Error:Illegal options\n"},
      {{hex, "-v0100", "-pP", "-dU", "-m1", "-s1", "-"}, "Error:Illegal options\n"},
      {{hex, "-v0100", "-pP", "other.hex", "-dU", "-m1", "-s1"}, "Error:Duplicate HEX file\n"},
      {{hex, "-v01G0", "-pP", "-dU", "-m1", "-s1"}, "Error:Illegal version num\n"},
      {{hex, "-v0100", "-pP", "-dU", "-m1", "-s1", "-bLicon"}, "Error:Illegal icon-option\n"},
      {{hex, "-v0100", "-pP", "-dU", "-m1", "-s1", "-bXicon", "-bIicon"},
       "Error:Illegal icon-option\n"},
      {{"-v0100", "-pP", "-dU", "-m1", "-s1", "-nS"}, "Error:None hex file\n"},
      {{hex, "-v0100", "-pP", "-dU", "-m1"},
       "imgtag: -s (the sub mode code) is missing\n"
       "imgtag: the options -v, -p, -d, -m and -s are all required\n"
       "IMGTAG Ver1.01 for NotebookMate\n"},
      {{hex, "-v0100", "-pP", "-dU", "-m1", "-m2"},
       "imgtag: -s (the sub mode code) is missing\n"
       "imgtag: the options -v, -p, -d, -m and -s are all required\n"
       "IMGTAG Ver1.01 for NotebookMate\n"},
      {{hex, "-v0100", "-pP", "-dU", "-m1", "-s1", "-bI" + P("none")},
       "Error:Can not open file[" + P("none.BMP") + "]\n"},
      {{P("nothere.hex"), "-v0100", "-pP", "-dU", "-m1", "-s1"},
       "Error:Can not open file[" + P("nothere.HEX") + "]\n"},
      {{hex, "-v0100", "-pP", "-dU", "-m1", "-s1", "-nS\xE4\xB8\x80"}, "imgtag: the name"},
  };
  for (auto& c : cases) {
    EXPECT_EQ(Tag(c.args), 255) << c.first;
    // Compares just the beginning, since the missing-option cases go on with the usage text and
    // the name error with details not spelled out here.
    EXPECT_EQ(output.substr(0, c.first.size()), c.first);
    EXPECT_EQ(testutil::ReadFile(hex), before);
  }
  // The usage text in full, for fewer than six arguments.
  Tag({});
  EXPECT_NE(output.find("[-bLfile.bmp] : BMP file for List-menu. (EX.) -bLicon2.bmp\n"),
            std::string::npos);
  EXPECT_NE(output.find("-vN : SetProgramVersion N=XXxx VerXX.xx  (EX.) -v0100 -> Ver1.00\n"),
            std::string::npos);
}

// A value wider than its field is refused, naming the option, and never
// cut to the field (-m100 would be main mode 00, which the manager
// refuses); each of the options every image needs, when it is missing, is
// named before the usage. The HEX file stays as it was.
TEST_F(Imgtag, WideValuesAndMissingOptions) {
  WriteProgram("prog.hex", ProgramHex(ProgramBytes(0x200)));
  const std::string hex = P("prog.hex");
  const std::string before = testutil::ReadFile(hex);
  const std::vector<std::string> all = {hex, "-v0100", "-pP", "-dU", "-m1", "-s1"};
  // The base set with the option of the same letter replaced, or left out
  // (an empty text), and `extra` added.
  auto with = [&](const std::string& change, std::vector<std::string> extra = {}) {
    std::vector<std::string> args;
    for (const std::string& a : all) {
      // The test for a dash keeps the HEX path out of the comparison. Letters are compared in
      // upper case, so "-M0100" replaces "-m1".
      const bool same = a[0] == '-' && std::toupper(a[1]) == std::toupper(change[1]);
      if (!same)
        args.push_back(a);
      else if (change.size() > 2)
        args.push_back(change);
    }
    // Extras go to the end. with("-v", {"-pP"}) drops the version but still has six arguments,
    // which shows that the tool looks for the letters themselves and does not just count;
    // with("-s") leaves five.
    args.insert(args.end(), extra.begin(), extra.end());
    return args;
  };
  const std::string required = "imgtag: the options -v, -p, -d, -m and -s are all required\n";
  struct Case {
    std::vector<std::string> args;
    std::string output;  // the whole output, or its start before the usage
  } cases[] = {
      {with("-m100"),
       "Error:Illegal main mode code\nimgtag: -m100: does not fit: the main mode code is one "
       "byte (00 to FF)\n"},
      {with("-M0100"),
       "Error:Illegal main mode code\nimgtag: -M0100: does not fit: the main mode code is one "
       "byte (00 to FF)\n"},
      {with("-s1FF"),
       "Error:Illegal sub mode code\nimgtag: -s1FF: does not fit: the sub mode code is one byte "
       "(00 to FF)\n"},
      {with("-v12345"),
       "Error:Illegal version num\nimgtag: -v12345: does not fit: the version is 4 hexadecimal "
       "digits (0000 to FFFF)\n"},
      {with("-v1234567890123456789"),
       "Error:Illegal version num\nimgtag: -v1234567890123456789: does not fit: the version is 4 "
       "hexadecimal digits (0000 to FFFF)\n"},
      {with("-n", {"-n12345"}),
       "imgtag: -n12345: does not fit: the message number is 4 hexadecimal digits (0000 to "
       "FFFF)\n"},
      // Missing: one of six arguments left out, or replaced by a repeat.
      {with("-v", {"-pP"}), "imgtag: -v (the version) is missing\n" + required},
      {with("-p", {"-dU"}), "imgtag: -p (the type) is missing\n" + required},
      {with("-d", {"-pP"}), "imgtag: -d (the install kind) is missing\n" + required},
      {with("-m", {"-s2"}), "imgtag: -m (the main mode code) is missing\n" + required},
      {with("-s", {"-m2"}), "imgtag: -s (the sub mode code) is missing\n" + required},
      {with("-s"), "imgtag: -s (the sub mode code) is missing\n" + required},
      {{hex, "-pP", "-dU"},
       "imgtag: -v (the version) is missing\nimgtag: -m (the main mode code) is missing\n"
       "imgtag: -s (the sub mode code) is missing\n" +
           required},
  };
  for (const Case& c : cases) {
    // Names the case by its last argument when a check below fails.
    SCOPED_TRACE(c.args.back());
    EXPECT_EQ(Tag(c.args), 255);
    EXPECT_EQ(output.substr(0, c.output.size()), c.output);
    // After a missing option comes the usage; after a wide value nothing.
    if (c.output.find("missing") != std::string::npos)
      EXPECT_EQ(output.substr(c.output.size()).rfind("IMGTAG Ver1.01 for NotebookMate\n", 0), 0u)
          << output;
    else
      EXPECT_EQ(output, c.output);
    EXPECT_EQ(testutil::ReadFile(hex), before);
  }
  // The program itself: status -1 and the file as it was.
  auto r = testutil::Run(Quote(std::string(KIT_BIN_DIR) + "/imgtag") + " " + Quote(hex) +
                         " -v0100 -pP -dU -m100 -s1");
  EXPECT_EQ(r.status, 255);
  EXPECT_NE(r.output.find("imgtag: -m100: does not fit"), std::string::npos) << r.output;
  EXPECT_EQ(testutil::ReadFile(hex), before);
}

// Every writer's monochrome bitmaps become the icon bits the picture shows.
TEST_F(Imgtag, BitmapsFromOutsideWriters) {
  // The widths lie on and around the limits of a byte and of the 4-byte units to which BMP rows
  // are padded. A row of 33 pixels takes 8 bytes in the file but 5 in the icon, so a reader that
  // mixed up the two row lengths would fail from the second row on.
  for (unsigned w : {1u, 7u, 8u, 9u, 13u, 16u, 17u, 32u, 33u}) {
    const unsigned h = 5;
    MagickBmp("m4.bmp", w, h, "");       // ImageMagick's default, a 108-byte header
    MagickBmp("m3.bmp", w, h, "BMP3:");  // 40-byte header
    PythonBmp("py.bmp", w, h, 1);
    PythonBmp("pyt.bmp", w, h, 1, "--trailing 6");  // bytes after the pixels
    for (const char* name : {"m4.bmp", "m3.bmp", "py.bmp", "pyt.bmp"}) {
      std::string data = testutil::ReadFile(P(name));
      auto bi =
          imgtag::IconFromBitmap({reinterpret_cast<const uint8_t*>(data.data()), data.size()});
      ASSERT_EQ(bi.error, imgtag::BitmapIcon::kNone) << name << " w=" << w << " " << bi.reason;
      ASSERT_EQ(bi.icon.width, w);
      ASSERT_EQ(bi.icon.height, h);
      ASSERT_EQ(bi.icon.rows.size(), ((w - 1) / 8 + 1) * h);
      // x runs on to the end of the last byte, beyond the picture: at width 13 it reaches 15, and
      // pixels 13 to 15 must read as light.
      for (unsigned y = 0; y < h; ++y)
        for (unsigned x = 0; x < ((w + 7) & ~7u); ++x)
          EXPECT_EQ(bi.icon.Pixel(x, y), x < w && Dark(x, y))
              << name << " w=" << w << " x=" << x << " y=" << y;
      // Unused bits of each row's last byte are 0.
      if (w % 8) {
        // Looks at the raw bytes as well, not just through Pixel. At width 13 a row has 2 bytes,
        // the last is at y * 2 + 1, and the mask 0xFF >> 5 = 0x07 picks its three spare bits.
        for (unsigned y = 0; y < h; ++y)
          EXPECT_EQ(bi.icon.rows[y * ((w + 7) / 8) + (w - 1) / 8] & (0xFF >> (w % 8)), 0);
      }
    }
  }
}

TEST_F(Imgtag, ThreeByTwoBitmap) {
  PythonBmp("i.bmp", 3, 2, 1);
  std::string data = testutil::ReadFile(P("i.bmp"));
  auto bi = imgtag::IconFromBitmap({reinterpret_cast<const uint8_t*>(data.data()), data.size()});
  // Four bytes of size, width then height with the low byte first, and one byte for each of the
  // two rows. The rows 100 and 110 sit in the top bits, so the record is 03 00 02 00 80 C0.
  auto rec = bi.icon.Serialize();
  ASSERT_EQ(rec.size(), 6u);
  EXPECT_EQ(std::vector<uint8_t>(rec.begin(), rec.begin() + 4), (std::vector<uint8_t>{3, 0, 2, 0}));
  EXPECT_EQ(rec[4] & 0x1F, 0);
  EXPECT_EQ(rec[5] & 0x1F, 0);
  // The icon bit is the inverse of the pixel index, whatever the palette says.
  PythonBmp("w.bmp", 3, 2, 1, "--white-first");
  data = testutil::ReadFile(P("w.bmp"));
  auto inv = imgtag::IconFromBitmap({reinterpret_cast<const uint8_t*>(data.data()), data.size()});
  // The same picture with the palette turned round has opposite pixel indices, hence opposite icon
  // bits: 0x80 becomes 0x60. The mask 0xE0 keeps the three real pixels and drops the spare bits,
  // which stay 0 in both icons.
  EXPECT_EQ(inv.icon.rows[0], static_cast<uint8_t>(~rec[4] & 0xE0));
  EXPECT_TRUE(inv.lightFirst);
  EXPECT_FALSE(bi.lightFirst);
}

// An all-white picture gets a white-first palette from ImageMagick: the
// icon follows the pixel index, and the user is told.
TEST_F(Imgtag, WarnsOfALightFirstPalette) {
  WriteProgram("prog.hex", ProgramHex(ProgramBytes(0x100)));
  testutil::WriteFile(P("white.pbm"), "P1\n3 2\n0 0 0\n0 0 0\n");
  auto r =
      testutil::Run("convert " + Quote(P("white.pbm")) + " -monochrome " + Quote(P("white.bmp")));
  ASSERT_EQ(r.status, 0) << r.output;
  auto args = Base(P("prog.hex"));
  // The name is given without its extension, while the warning must name the file that was really
  // read, white.bmp.
  args.push_back("-bI" + P("white"));
  ASSERT_EQ(Tag(args), 0) << output;
  EXPECT_EQ(output, "imgtag: warning: " + P("white.bmp") +
                        ": the palette's first colour is the lighter one; its pixels become the "
                        "dark icon bits\n");
  // The length 6 is needed because the text contains zero bytes, at the first of which a plain
  // literal would end. All pixels have index 0 here, so each row becomes 111 in the top bits,
  // 0xE0.
  EXPECT_EQ(testutil::ReadFile(P("white.BIN")), std::string("\x03\0\x02\0\xE0\xE0", 6));
}

TEST_F(Imgtag, BadBitmaps) {
  WriteProgram("prog.hex", ProgramHex(ProgramBytes(0x200)));
  const std::string before = testutil::ReadFile(P("prog.hex"));
  PythonBmp("four.bmp", 8, 4, 4);
  // A top-down bitmap and the older OS/2 form are real bitmaps, but not of the one layout the tool
  // reads, so they count as "Not BMP". "Not MONO" is kept for a good header with more than one bit
  // per pixel.
  PythonBmp("top.bmp", 8, 4, 1, "--top-down");
  MagickBmp("os2.bmp", 8, 4, "BMP2:");
  // Reads the pic.pbm left by the MagickBmp call above, so it has to come after that call.
  auto r = testutil::Run("convert " + Quote(P("pic.pbm")) +
                         " -type truecolor BMP3:" + Quote(P("rgb.bmp")));
  ASSERT_EQ(r.status, 0) << r.output;
  PythonBmp("cut.bmp", 16, 16, 1);
  std::string cut = testutil::ReadFile(P("cut.bmp"));
  // Three bytes short means that the last pixel row is incomplete although the header is whole.
  testutil::WriteFile(P("cut.bmp"), cut.substr(0, cut.size() - 3));
  // Begins with the right two letters but ends after three bytes, long before a header is
  // complete.
  testutil::WriteFile(P("tiny.bmp"), "BM\x10");
  testutil::WriteFile(P("text.bmp"),
                      "just some text, not a bitmap at all, long enough to have a header.....");
  struct Case {
    const char* bmp;
    const char* message;
  } cases[] = {
      {"four", "Error:Not MONO BMP file["}, {"rgb", "Error:Not MONO BMP file["},
      {"top", "Error:Not BMP file["},       {"os2", "Error:Not BMP file["},
      {"cut", "Error:Not BMP file["},       {"tiny", "Error:Not BMP file["},
      {"text", "Error:Not BMP file["},
  };
  for (auto& c : cases) {
    auto args = Base(P("prog.hex"));
    args.push_back("-bI" + P(c.bmp));
    EXPECT_EQ(Tag(args), 255) << c.bmp;
    EXPECT_EQ(output.substr(0, strlen(c.message)), c.message) << c.bmp << ": " << output;
    EXPECT_NE(output.find(P(c.bmp) + ".bmp]"), std::string::npos) << output;  // found for ".BMP"
    EXPECT_EQ(testutil::ReadFile(P("prog.hex")), before);
    // The icon is refused before its side file is made, so no .BIN may appear.
    EXPECT_FALSE(std::filesystem::exists(P(std::string(c.bmp) + ".BIN")));
  }
}

// Endless or oversized input (a link to /dev/zero, a line no record can
// fill, a bitmap larger than any icon's) is refused with the file named
// before it fills the memory; no file changes in bytes or time.
TEST_F(Imgtag, RefusesInputPastItsLimits) {
  WriteProgram("prog.hex", ProgramHex(ProgramBytes(0x200)));
  WriteProgram("long.hex", ProgramHex(ProgramBytes(0x200)) + ":" + std::string(540, '0') + "\n");
  std::filesystem::create_symlink("/dev/zero", P("zero.hex"));
  std::filesystem::create_symlink("/dev/zero", P("zero.bmp"));
  PythonBmp("huge.bmp", 8, 4, 1);
  // A good bitmap followed by 5 MiB of zeros, 5242880 bytes and so over the limit of 4198400.
  // Bytes after the pixels are otherwise accepted, so the size alone is the reason for the
  // refusal.
  testutil::WriteFile(P("huge.bmp"),
                      testutil::ReadFile(P("huge.bmp")) + std::string(size_t{5} << 20, '\0'));
  const std::string tooLong = ": line longer than 537 characters, more than any record takes\n";
  const std::string tooLarge = ": more than 4198400 bytes, larger than any file of its kind\n";
  struct Case {
    std::string hex, bmp, output;
  } cases[] = {
      {"zero.hex", "",
       "Error:Can not open file[" + P("zero.hex") + "]\nimgtag: " + P("zero.hex") + ":1" + tooLong},
      {"long.hex", "",
       "Error:Can not open file[" + P("long.hex") + "]\nimgtag: " + P("long.hex") + ":35" +
           tooLong},
      {"prog.hex", "zero",
       "Error:Can not open file[" + P("zero.bmp") + "]\nimgtag: " + P("zero.bmp") + tooLarge},
      {"prog.hex", "huge",
       "Error:Can not open file[" + P("huge.bmp") + "]\nimgtag: " + P("huge.bmp") + tooLarge},
  };
  for (auto& c : cases) {
    auto args = Base(P(c.hex));
    if (!c.bmp.empty()) args.push_back("-bI" + P(c.bmp));
    // Taken after the input files exist and right before the run, so a difference can come from
    // the run alone.
    auto before = testutil::Snapshot(dir.path());
    EXPECT_EQ(Tag(args), 255) << c.hex << c.bmp;
    EXPECT_EQ(output, c.output);
    EXPECT_EQ(testutil::Snapshot(dir.path()), before) << c.hex << c.bmp;
  }
}

TEST_F(Imgtag, AppendsIconsAndPointsTheHeaderAtThem) {
  WriteProgram("prog.hex", ProgramHex(ProgramBytes(0x123)));
  PythonBmp("menu.bmp", 13, 9, 1);
  MagickBmp("list.bmp", 32, 3, "");
  auto args = Base(P("prog.hex"));
  args.push_back("-bI" + P("menu.bmp"));
  args.push_back("-bL" + P("list"));
  ASSERT_EQ(Tag(args), 0) << output;

  auto h = Header("prog.hex");
  // The image ends at 0x123, and an icon starts at the next multiple of 16, which is 0x130.
  EXPECT_EQ(h.IconOffset(), 0x130);
  const int menuSize = 4 + 2 * 9;
  // The 13-pixel rows take 2 bytes each, so the menu icon has 22 bytes and ends at 0x146; rounded
  // up, the list icon starts at 0x150. Its own 4 + 4 * 3 = 16 bytes bring the image size to 0x160,
  // with no rounding after the last icon.
  const int listAt = (0x130 + menuSize + 15) / 16 * 16;
  EXPECT_EQ(h.ListIconOffset(), listAt);
  EXPECT_EQ(h.ImageSize(), static_cast<uint32_t>(listAt + 4 + 4 * 3));
  auto img = Image("prog.hex");
  common::AddinIcon menu, list;
  auto menuBytes = common::HexImageBytes(img, 0x130, menuSize);
  ASSERT_TRUE(common::ParseAddinIcon(menuBytes, menu));
  EXPECT_EQ(menu.width, 13);
  // The leftmost pixel of the last row, dark in the picture: it shows that the icon was copied to
  // its end and with the rows in the right order.
  EXPECT_TRUE(menu.Pixel(0, 8));
  ASSERT_TRUE(common::ParseAddinIcon(common::HexImageBytes(img, listAt, 16), list));
  EXPECT_EQ(list.width, 32);

  // The side files: the icon record, and the same as HEX for srecord.
  EXPECT_EQ(testutil::ReadFile(P("menu.BIN")), testutil::Bytes(menuBytes));
  auto cmp = testutil::Run("srec_cmp " + Quote(P("menu.HEX")) + " -intel " + Quote(P("menu.BIN")) +
                           " -binary");
  EXPECT_EQ(cmp.status, 0) << cmp.output;
  std::string sideHex = testutil::ReadFile(P("list.HEX"));
  // The list icon is exactly 16 bytes long, so it fills one record at offset 0.
  EXPECT_EQ(sideHex.substr(0, 9), ":10000000");
  EXPECT_EQ(sideHex.substr(sideHex.size() - 13), ":00000001FF\r\n");

  // The whole image as srecord reads it, with the icons where the header says.
  auto info = testutil::Run("srec_info " + Quote(P("prog.hex")) + " -intel");
  ASSERT_EQ(info.status, 0) << info.output;
  // Addresses as srecord prints them, the last one included: 0x10000 + 0x130 up to 22 bytes
  // further on. The range ends there because the gap before the list icon is in no record.
  EXPECT_NE(info.output.find("010130 - 010145"), std::string::npos) << info.output;
  std::string text = testutil::ReadFile(P("prog.hex"));
  // find gives the first end record, and it must be the last 13 characters: eleven and the line
  // end. An old end record left in front of the icons would make readers stop before them.
  EXPECT_EQ(text.find(":00000001FF"), text.size() - 13);
}

TEST_F(Imgtag, DataAboveTheSegmentBase) {
  // objcopy's image: a 02 record for 1000, data from offset 0400 on.
  auto prog = ProgramBytes(0x180);
  testutil::WriteFile(P("p.bin"), testutil::Bytes(prog));
  auto r = testutil::Run("objcopy -I binary -O ihex --change-addresses 0x10400 " +
                         Quote(P("p.bin")) + " " + Quote(P("obj.hex")));
  ASSERT_EQ(r.status, 0) << r.output;
  std::string text = testutil::ReadFile(P("obj.hex"));
  // Its start-address record is no add-in record: refused with the line.
  EXPECT_EQ(Tag(Base(P("obj.hex"))), 255);
  EXPECT_EQ(output.substr(0, 31), "Error:Illegal record command!!\n");
  EXPECT_NE(output.find("obj.hex:"), std::string::npos) << output;
  size_t s03 = text.find(":04000003");
  // Removes the whole start-address line with its line end, so that the rest is a file the tool
  // accepts.
  text.erase(s03, text.find('\n', s03) + 1 - s03);
  testutil::WriteFile(P("obj.hex"), text);
  ASSERT_EQ(Tag(Base(P("obj.hex"))), 0) << output;
  // Header offsets count from the first data byte, 0x10400 here, and not from the segment base.
  // Shifting by that address makes file index 16 the type byte and 40 the start of the stamp.
  auto cat = testutil::Run("srec_cat " + Quote(P("obj.hex")) + " -intel -offset -0x10400 -o " +
                           Quote(P("out.bin")) + " -binary");
  ASSERT_EQ(cat.status, 0) << cat.output;
  std::string out = testutil::ReadFile(P("out.bin"));
  ASSERT_EQ(out.size(), prog.size());
  EXPECT_EQ(static_cast<uint8_t>(out[16]), 0x01);
  EXPECT_EQ(static_cast<uint8_t>(out[19]), 0x12);
  EXPECT_EQ(out.substr(40, 16), "2026030405060100");
  EXPECT_EQ(out.substr(0x100), testutil::Bytes(prog).substr(0x100));  // program bytes untouched
}

TEST_F(Imgtag, NothingWrittenWhenAFieldHasNoRecord) {
  auto prog = ProgramBytes(0x100);
  std::string hex = ProgramHex(prog);
  // Drop the record that holds header bytes 32-47.
  size_t at = hex.find(":10002000");
  // Byte 36, where the image size begins, loses its record, while the codes at 16 to 19 still have
  // theirs. A tool that wrote field by field would have changed those before it noticed the gap.
  hex.erase(at, hex.find('\n', at) + 1 - at);
  WriteProgram("prog.hex", hex);
  PythonBmp("icon.bmp", 8, 8, 1);
  auto args = Base(P("prog.hex"));
  // The icon itself is fine and is given so that the test can see that its side files are not made
  // either when the header cannot be written.
  args.push_back("-bI" + P("icon"));
  EXPECT_EQ(Tag(args), 255);
  EXPECT_NE(output.find("header byte 36 is in no data record"), std::string::npos) << output;
  EXPECT_EQ(testutil::ReadFile(P("prog.hex")), hex);
  EXPECT_FALSE(std::filesystem::exists(P("icon.BIN")));
  EXPECT_FALSE(std::filesystem::exists(P("icon.HEX")));
}

TEST_F(Imgtag, BadRecordNamesFileAndLine) {
  std::string hex = ProgramHex(ProgramBytes(0x100));
  size_t at = hex.find(":10003000");
  hex[at + 12] = hex[at + 12] == '0' ? '1' : '0';
  WriteProgram("PROG.HEX", hex);
  EXPECT_EQ(Tag(Base(P("PROG.HEX"))), 255);
  EXPECT_EQ(output, P("PROG.HEX") + ":5: bad record checksum\n");
}

TEST_F(Imgtag, IconFilesNeverOverwriteTheProgram) {
  std::string hex = ProgramHex(ProgramBytes(0x100));
  WriteProgram("prog.HEX", hex);
  PythonBmp("prog.bmp", 8, 8, 1);
  // With no extension the tool looks for prog.HEX, the very name the icon's HEX side file would
  // get from prog.bmp.
  auto args = Base(P("prog"));
  args.push_back("-bI" + P("prog.bmp"));
  EXPECT_EQ(Tag(args), 255);
  EXPECT_NE(output.find("would overwrite the HEX file"), std::string::npos) << output;
  EXPECT_EQ(testutil::ReadFile(P("prog.HEX")), hex);
}

// On a file system that tells letter case apart, "prog.hex" and the icon
// file "prog.HEX" would be two files, and a later run on "prog" would tag
// the icon file: the base names alone decide.
TEST_F(Imgtag, IconFilesNeverShareTheProgramsNameInAnotherCase) {
  std::string hex = ProgramHex(ProgramBytes(0x100));
  WriteProgram("prog.hex", hex);
  PythonBmp("prog.bmp", 8, 8, 1);
  auto args = Base(P("prog.hex"));
  args.push_back("-bI" + P("prog.bmp"));
  EXPECT_EQ(Tag(args), 255);
  EXPECT_NE(output.find("would overwrite the HEX file"), std::string::npos) << output;
  EXPECT_EQ(testutil::ReadFile(P("prog.hex")), hex);
  EXPECT_FALSE(std::filesystem::exists(P("prog.HEX")));
  EXPECT_FALSE(std::filesystem::exists(P("prog.BIN")));
}

// A name typed with its extension is the file the user means, even when
// the same name in the tool's upper-case extension exists beside it.
TEST_F(Imgtag, TheNameAsTypedComesFirst) {
  std::string other = ProgramHex(ProgramBytes(0x100));
  WriteProgram("prog.hex", ProgramHex(ProgramBytes(0x200)));
  WriteProgram("prog.HEX", other);
  PythonBmp("icon.bmp", 8, 8, 1);
  // Differs from icon.bmp in width, so the first byte of the icon record tells which of the two
  // was read.
  PythonBmp("icon.BMP", 16, 4, 1);
  auto args = Base(P("prog.hex"));
  args.push_back("-bI" + P("icon.bmp"));
  ASSERT_EQ(Tag(args), 0) << output;
  // The byte was 0x2E before the run, so 0x12 proves that this file was tagged.
  EXPECT_EQ(Header("prog.hex").MainMode(), 0x12);
  EXPECT_EQ(testutil::ReadFile(P("prog.HEX")), other);
  auto icon = testutil::ReadFile(P("icon.BIN"));
  ASSERT_GE(icon.size(), 4u);
  EXPECT_EQ(icon[0], 8);  // from icon.bmp, not the 16-pixel icon.BMP
}

// Through the program itself: the exit statuses the shell sees, and a
// lower-case file name found for the ".HEX" the tool asks for.
TEST_F(Imgtag, ProgramExitStatus) {
  WriteProgram("prog.hex", ProgramHex(ProgramBytes(0x100)));
  const std::string tool = std::string(KIT_BIN_DIR) + "/imgtag ";
  // Runs from inside the directory, so the HEX file is given as a bare relative name, unlike the
  // full paths used elsewhere.
  auto ok =
      testutil::Run("cd " + Quote(dir.path()) + " && " + tool + "prog.hex -v0100 -pP -dU -m1 -s2");
  EXPECT_EQ(ok.status, 0) << ok.output;
  EXPECT_EQ(Header("prog.hex").MainMode(), 1);
  auto bad = testutil::Run(tool + Quote(P("prog.hex")) + " -v0100 -pQ -dU -m1 -s2");
  EXPECT_EQ(bad.status, 255);
  // The whole output is compared: a bad option value prints its one line and no usage text.
  EXPECT_EQ(bad.output, "Error:Illegal types\n");
  auto usage = testutil::Run(tool);
  EXPECT_EQ(usage.status, 255);
  // No temporary files are left behind.
  for (auto& e : std::filesystem::directory_iterator(dir.path()))
    EXPECT_EQ(e.path().filename().string().rfind(".tmp", 0), std::string::npos) << e.path();
}

}  // namespace
