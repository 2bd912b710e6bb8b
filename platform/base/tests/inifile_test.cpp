/*
 * Checks IniFile's reading, editing and saving, mostly through a table in which a row holds a
 * starting file, an action and the expected results. Small builder functions turn a lookup into an
 * action that returns text, so one loop can compare strings, numbers, flags and lists alike. The
 * rows that edit also give the exact bytes expected after UpdateFile(), because comments, spacing,
 * line ends and order in a user's file matter as much as the values. Separate tests cover a full
 * round trip and saves that fail, where the old file and the unsaved state must both survive.
 */
#include "platform/base/inifile.h"

#include "tempdir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <optional>

namespace {

using Act = std::function<std::string(IniFile&)>;

// The action runs long after this function has returned, so the lambda holds copies of its
// arguments. The default "<def>" keeps a missing key apart from one that is present but empty,
// which reads as "".
Act Str(std::string s, std::string k, std::string def = "<def>") {
  return [=](IniFile& f) { return f.ReadString(s, k, def); };
}
// No number in the sample file reads as 77, so a result of 77 means that the text was rejected and
// the default came back.
Act Int(std::string s, std::string k, int32_t def = 77) {
  return [=](IniFile& f) { return std::to_string(f.ReadInteger(s, k, def)); };
}
// The default has to be spelled out in each row: a rejected word must return whichever default was
// passed, and a fixed one could hide a reader that always answers true or false.
Act Bool(std::string s, std::string k, bool def) {
  return [=](IniFile& f) { return std::string(f.ReadBool(s, k, def) ? "true" : "false"); };
}
// The comma is left out while the result is still empty, so {"A","B"} gives "A,B" and an empty
// list gives "".
std::string Join(const std::vector<std::string>& v) {
  std::string out;
  for (const std::string& s : v) out += (out.empty() ? "" : ",") + s;
  return out;
}
Act Keys(std::string s) {
  return [=](IniFile& f) { return Join(f.ReadSection(s)); };
}
Act Sections() {
  return [](IniFile& f) { return Join(f.ReadSections()); };
}
Act Has(std::string s) {
  return [=](IniFile& f) { return std::string(f.SectionExists(s) ? "yes" : "no"); };
}
Act HasKey(std::string s, std::string k) {
  return [=](IniFile& f) { return std::string(f.ValueExists(s, k) ? "yes" : "no"); };
}

// One row of the table. The action works on the model in memory and its result is compared before
// any save, so a row can check both what the model answers and what reaches the disk.
struct Case {
  const char* rule;
  std::optional<std::string> file;  // nullopt: the file does not exist
  Act act;
  std::string result;
  std::optional<std::string> after;  // the file after UpdateFile(); nullopt: not saved
};

// Shared input of the reading rows. It holds near misses on purpose: Dup and dup, hex and HEX, and
// [GENERAL] and [general] differ only in case, so the later one of each pair is hidden from
// lookup. Among the numbers, $FFFF0000 is 4294901760 unsigned, which as a 32-bit signed value is
// 4294901760 - 4294967296 = -65536; $100000000 needs a 33rd bit and is rejected.
const std::string kLfFile =
    "[GENERAL]\n"
    "ProjectName = Demo \n"
    "Empty=\n"
    "; CurrentDir=/commented/out\n"
    "Quoted=\"  spaced  \"\n"
    "Single='x'\n"
    "Half=\"x'\n"
    "Twice=\"\"x\"\"\n"
    "Dup=first\n"
    "dup=second\n"
    "just some text\n"
    "=no name\n"
    "\n"
    "[ Numbers ]\n"
    "dec=12\n"
    "neg=-12\n"
    "plus=+7\n"
    "dollar=$1F\n"
    "hex=0x1f\n"
    "HEX=0X1F\n"
    "neghex=-$10\n"
    "absent=$FFFF0000\n"
    "max=2147483647\n"
    "min=-2147483648\n"
    "over=2147483648\n"
    "under=-2147483649\n"
    "hexover=$100000000\n"
    "tail=12a\n"
    "frac=1.5\n"
    "bare$=$\n"
    "bare0x=0x\n"
    "inner=- 5\n"
    "quotednum=\"42\"\n"
    "empty=\n"
    "two=2\n"
    "zero=0\n"
    "minus1=-1\n"
    "word=yes\n"
    "[OnlyComments]\n"
    "; nothing here\n"
    "[HeaderOnly]\n"
    "[general]\n"
    "ProjectName=Shadowed\n"
    "Later=hidden\n";

// Every rule of the reader and the writer, one row each (or a few rows where
// a rule has several faces).
const Case kCases[] = {
    // Names and lookup.
    {"section and key names match without case",
     kLfFile,
     Str("general", "PROJECTNAME"),
     "Demo",
     {}},
    {"keys and values are trimmed", kLfFile, Str("GENERAL", "  ProjectName "), "Demo", {}},
    {"section names are trimmed", kLfFile, Int("numbers", "dec"), "12", {}},
    {"the first key of a name wins", kLfFile, Str("GENERAL", "DUP"), "first", {}},
    {"the first section of a name wins", kLfFile, Str("GENERAL", "Later"), "<def>", {}},
    {"a missing key gives the default", kLfFile, Str("GENERAL", "KeyConfig"), "<def>", {}},
    {"a missing section gives the default", kLfFile, Str("NOPE", "x"), "<def>", {}},
    {"a present empty key gives empty text", kLfFile, Str("GENERAL", "Empty"), "", {}},
    {"a ';' line is a comment", kLfFile, Str("GENERAL", "; CurrentDir"), "<def>", {}},
    {"a commented key is not read", kLfFile, Str("GENERAL", "CurrentDir"), "<def>", {}},
    {"a line without '=' is no key", kLfFile, HasKey("GENERAL", "just some text"), "no", {}},
    {"an empty key name is no key", kLfFile, Str("GENERAL", ""), "<def>", {}},
    {"double quotes are dropped", kLfFile, Str("GENERAL", "Quoted"), "  spaced  ", {}},
    {"single quotes are dropped", kLfFile, Str("GENERAL", "Single"), "x", {}},
    {"unmatched quotes stay", kLfFile, Str("GENERAL", "Half"), "\"x'", {}},
    {"only one pair of quotes goes", kLfFile, Str("GENERAL", "Twice"), "\"x\"", {}},
    {"ValueExists sees an empty key", kLfFile, HasKey("GENERAL", "EMPTY"), "yes", {}},
    // Integers and Booleans.
    {"decimal", kLfFile, Int("Numbers", "dec"), "12", {}},
    {"negative decimal", kLfFile, Int("Numbers", "neg"), "-12", {}},
    {"plus sign", kLfFile, Int("Numbers", "plus"), "7", {}},
    {"$ hexadecimal", kLfFile, Int("Numbers", "dollar"), "31", {}},
    {"0x hexadecimal", kLfFile, Int("Numbers", "hex"), "31", {}},
    {"0X hexadecimal", kLfFile, Int("Numbers", "HEX"), "31", {}},
    {"signed hexadecimal", kLfFile, Int("Numbers", "neghex"), "-16", {}},
    {"hexadecimal uses all 32 bits", kLfFile, Int("Numbers", "absent"), "-65536", {}},
    {"largest decimal", kLfFile, Int("Numbers", "max"), "2147483647", {}},
    {"smallest decimal", kLfFile, Int("Numbers", "min"), "-2147483648", {}},
    {"decimal overflow gives the default", kLfFile, Int("Numbers", "over"), "77", {}},
    {"decimal underflow gives the default", kLfFile, Int("Numbers", "under"), "77", {}},
    {"hexadecimal overflow gives the default", kLfFile, Int("Numbers", "hexover"), "77", {}},
    {"trailing junk gives the default", kLfFile, Int("Numbers", "tail"), "77", {}},
    {"a fraction gives the default", kLfFile, Int("Numbers", "frac"), "77", {}},
    {"a bare $ gives the default", kLfFile, Int("Numbers", "bare$"), "77", {}},
    {"a bare 0x gives the default", kLfFile, Int("Numbers", "bare0x"), "77", {}},
    {"a blank after the sign gives the default", kLfFile, Int("Numbers", "inner"), "77", {}},
    {"an empty value gives the default", kLfFile, Int("Numbers", "empty"), "77", {}},
    {"quotes around a number are dropped", kLfFile, Int("Numbers", "quotednum"), "42", {}},
    {"a missing integer gives the default", kLfFile, Int("Numbers", "nope", -65536), "-65536", {}},
    {"Boolean: nonzero is true", kLfFile, Bool("Numbers", "two", false), "true", {}},
    {"Boolean: -1 is true", kLfFile, Bool("Numbers", "minus1", false), "true", {}},
    {"Boolean: 0 is false", kLfFile, Bool("Numbers", "zero", true), "false", {}},
    {"Boolean: a word gives the default (true)",
     kLfFile,
     Bool("Numbers", "word", true),
     "true",
     {}},
    {"Boolean: a word gives the default (false)",
     kLfFile,
     Bool("Numbers", "word", false),
     "false",
     {}},
    {"Boolean: empty gives the default", kLfFile, Bool("Numbers", "empty", true), "true", {}},
    {"Boolean: missing gives the default", kLfFile, Bool("Numbers", "nope", true), "true", {}},
    // Sections.
    {"ReadSection lists key names once, in order",
     kLfFile,
     Keys("general"),
     "ProjectName,Empty,Quoted,Single,Half,Twice,Dup",
     {}},
    {"ReadSections lists every section once",
     kLfFile,
     Sections(),
     "GENERAL,Numbers,OnlyComments,HeaderOnly",
     {}},
    {"SectionExists with keys", kLfFile, Has("GENERAL"), "yes", {}},
    {"SectionExists with comments only", kLfFile, Has("OnlyComments"), "no", {}},
    {"SectionExists with a header only", kLfFile, Has("HeaderOnly"), "no", {}},
    {"SectionExists for a missing section", kLfFile, Has("Missing"), "no", {}},
    // Files and line ends.
    {"a missing file reads as empty", std::nullopt, Sections(), "", {}},
    {"CRLF is read", "[A]\r\nk = v \r\n", Str("A", "k"), "v", {}},
    {"mixed line ends are read", "[A]\nx=1\r\nk=v\r\n", Str("A", "k"), "v", {}},
    {"a last line without line end is read", "[A]\nk=v", Str("A", "k"), "v", {}},
    {"a stray CR before the line end is no part of the value",
     "[A]\nk=v\r\r\n",
     Str("A", "k"),
     "v",
     {}},
    {"a UTF-8 byte order mark is skipped", "\xEF\xBB\xBF[A]\nk=v\n", Str("A", "k"), "v", {}},
    // Writing.
    {"a write replaces the key in place, in the file's spelling",
     "[A]\r\n; c\r\nKey = 1\r\nb=2\r\n",
     [](IniFile& f) {
       // The lookup ignores case, yet the line keeps the name as the file spells it. The blanks
       // around "=" are not kept: "Key = 1" becomes "Key=5".
       f.WriteString("a", "KEY", "5");
       return "";
     },
     "", "[A]\r\n; c\r\nKey=5\r\nb=2\r\n"},
    {"a write replaces only the first of two keys", "[A]\nk=1\nk=2\n",
     [](IniFile& f) {
       // Writing picks the same duplicate as reading; were the second one changed, the new value
       // would never be read back.
       f.WriteString("A", "k", "9");
       return f.ReadString("A", "k", "");
     },
     "9", "[A]\nk=9\nk=2\n"},
    {"a new key goes after the last key of its section", "[A]\nx=1\n\n; about B\n[B]\ny=2\n",
     [](IniFile& f) {
       // The key goes in before the blank line and the comment, so "; about B" stays next to the
       // section it describes.
       f.WriteString("A", "z", "3");
       return "";
     },
     "", "[A]\nx=1\nz=3\n\n; about B\n[B]\ny=2\n"},
    {"a new key in a keyless section goes after the header", "[A]\n; note\n[B]\n",
     [](IniFile& f) {
       // With no key to follow, the header is the anchor, and the new line lands ahead of the
       // note.
       f.WriteString("a", "k", "v");
       return "";
     },
     "", "[A]\nk=v\n; note\n[B]\n"},
    {"a new section goes at the end of the file", "[A]\nx=1",
     [](IniFile& f) {
       // The last line has no line end, so one must be added before the header; otherwise the file
       // would hold "x=1[B]".
       f.WriteString("B", "y", "2");
       return "";
     },
     "", "[A]\nx=1\n[B]\ny=2\n"},
    {"a new file gets CRLF", std::nullopt,
     [](IniFile& f) {
       // An empty value still writes its line, "j=", so the key exists when the file is read
       // again. New keys keep the order of the calls.
       f.WriteString("S", "k", "v");
       f.WriteString("S", "j", "");
       return "";
     },
     "", "[S]\r\nk=v\r\nj=\r\n"},
    {"an LF file stays LF", "[A]\n",
     [](IniFile& f) {
       f.WriteString("A", "k", "v");
       return "";
     },
     "", "[A]\nk=v\n"},
    {"a byte order mark is kept", "\xEF\xBB\xBF[A]\r\n",
     [](IniFile& f) {
       // The mark must stay in front of the first header and appear once, not be taken for part of
       // the text.
       f.WriteString("A", "k", "v");
       return "";
     },
     "", "\xEF\xBB\xBF[A]\r\nk=v\r\n"},
    {"integers are written in decimal, Booleans as 1 and 0", std::nullopt,
     [](IniFile& f) {
       f.WriteInteger("G", "POSX", -65536);
       f.WriteInteger("G", "W", 640);
       f.WriteBool("G", "T", true);
       f.WriteBool("G", "F", false);
       return "";
     },
     "", "[G]\r\nPOSX=-65536\r\nW=640\r\nT=1\r\nF=0\r\n"},
    {"a written value reads back trimmed and unquoted", std::nullopt,
     [](IniFile& f) {
       // The file receives the value as given, blanks and quotes included. The read trims first
       // and unquotes second, " 'v' " to "'v'" to "v", so the model already answers as it would
       // after a reload.
       f.WriteString("A", "k", " 'v' ");
       return f.ReadString("A", "k", "");
     },
     "v", "[A]\r\nk= 'v' \r\n"},
    {"a value keeps only its first line", std::nullopt,
     [](IniFile& f) {
       // A line break inside a value would otherwise turn the rest into lines of their own, here a
       // new section with a key. The list of sections shows that none appeared.
       f.WriteString("A", "k", "one\r\n[Evil]\r\nx=1");
       return f.ReadString("A", "k", "") + "|" + Join(f.ReadSections());
     },
     "one|A", "[A]\r\nk=one\r\n"},
    {"EraseSection removes every section of the name with its lines",
     "[A]\nx=1\n; about A\n[B]\ny=2\n[a]\nz=3\n",
     [](IniFile& f) {
       // Lines up to the next header belong to the section, so "; about A" goes too, although it
       // stands just above [B]. The later [a] matches without case and is removed as well.
       f.EraseSection("A");
       return Join(f.ReadSections());
     },
     "B", "[B]\ny=2\n"},
    {"a section erased and written again goes to the end", "[CS0]\nn=1\n[CS1]\nn=2\n",
     [](IniFile& f) {
       // The old position is not remembered: after the erase, CS0 is a new section like any other
       // and follows CS1.
       f.EraseSection("CS0");
       f.WriteString("CS0", "n", "3");
       return "";
     },
     "", "[CS1]\nn=2\n[CS0]\nn=3\n"},
    {"DeleteKey removes the key and its duplicates", "[A]\nk=1\nj=2\nK=3\n",
     [](IniFile& f) {
       // Removing just the first match would uncover K=3, and the deleted key would seem to come
       // back with another value.
       f.DeleteKey("a", "k");
       return f.ReadString("A", "k", "gone");
     },
     "gone", "[A]\nj=2\n"},
    {"deleting what is not there changes nothing", "[A]\nk = 1\n",
     [](IniFile& f) {
       // The three calls miss in different ways: no such key, no such section for a key, no such
       // section to erase. The blanks in "k = 1" survive the save, which shows that the line was
       // not rewritten.
       f.DeleteKey("A", "nope");
       f.DeleteKey("nope", "k");
       f.EraseSection("nope");
       return std::string(f.Modified() ? "modified" : "clean");
     },
     "clean", "[A]\nk = 1\n"},
    {"writing the same line again changes nothing", "[A]\nk=1\n",
     [](IniFile& f) {
       // The new line would be identical to the one in the file, so the model does not count as
       // changed.
       f.WriteString("A", "k", "1");
       return std::string(f.Modified() ? "modified" : "clean");
     },
     "clean", "[A]\nk=1\n"},
};

TEST(IniFile, Rules) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.rule);
    TempDir dir;
    const std::string path = dir / "p.tpx";
    // A row without a file leaves the path absent, so the constructor meets a missing file, not an
    // empty one.
    if (c.file) WriteText(path, *c.file);
    IniFile ini(path);
    EXPECT_EQ(c.act(ini), c.result);
    // Rows that only read end here. For the others UpdateFile() must succeed even when nothing
    // changed, and the bytes on disk are compared in full, line ends included.
    if (c.after) {
      EXPECT_TRUE(ini.UpdateFile());
      EXPECT_FALSE(ini.Modified());
      EXPECT_EQ(ReadText(path), *c.after);
    }
  }
}

// A project file as users keep them: comments, blank lines, sections in their
// own order, odd spacing. Rewriting every value it holds, plus a change and an
// addition, keeps all of that.
TEST(IniFile, RoundTripKeepsCommentsAndOrder) {
  const std::string original =
      "; demo project\r\n"
      "\r\n"
      "[GENERAL]\r\n"
      "ProjectName=Demo\r\n"
      "  ; the directories\r\n"
      "CurrentDir = /home/dev/demo/\r\n"
      "CLOCK=10\r\n"
      "\r\n"
      "[CSGROUP0]\r\n"
      "CHIPNAME0=SRAM\r\n"
      "CHIPOFFSET0=0\r\n"
      "\r\n"
      "[TABLET_DISP]\r\n"
      "UseTablet=1\r\n";
  TempDir dir;
  const std::string path = dir / "demo.tpx";
  WriteText(path, original);
  {
    IniFile ini(path);
    // Writing back an unchanged value still goes through the line comparison: a line already in
    // the form "name=value" stays as it is, while "CurrentDir = ..." loses its blanks.
    for (const std::string& s : ini.ReadSections())
      for (const std::string& k : ini.ReadSection(s))
        ini.WriteString(s, k, ini.ReadString(s, k, ""));
    ini.WriteInteger("GENERAL", "CLOCK", 20);
    ini.WriteBool("TABLET_DISP", "UseBackPict", false);
    ASSERT_TRUE(ini.UpdateFile());
  }
  std::string expected = original;
  // The counts are the lengths of the searched texts, 13 for "CurrentDir = " and 8 for "CLOCK=10";
  // they must change along with the text.
  expected.replace(expected.find("CurrentDir = "), 13, "CurrentDir=");
  expected.replace(expected.find("CLOCK=10"), 8, "CLOCK=20");
  // Appending to the whole text is right because TABLET_DISP is the last section and its last key
  // is the last line.
  expected += "UseBackPict=0\r\n";
  EXPECT_EQ(ReadText(path), expected);

  // A second object reads the saved file from disk, so these checks do not depend on the first
  // one's memory.
  IniFile again(path);
  EXPECT_EQ(again.ReadString("general", "currentdir", ""), "/home/dev/demo/");
  EXPECT_EQ(again.ReadInteger("GENERAL", "CLOCK", 0), 20);
}

// Saving may be cut short (here: the file size limit is hit while the new
// contents are written). The old file must survive whole, no temporary may
// be left beside it, and the model stays unsaved so the caller can retry.
TEST(IniFile, InterruptedSaveKeepsTheOldFile) {
  TempDir dir;
  const std::string path = dir / "p.tpx";
  const std::string original = "[A]\r\nk=old\r\n";
  WriteText(path, original);

  IniFile ini(path);
  // The value alone is four times the 1024 bytes allowed below, so the save must break off while
  // writing.
  ini.WriteString("A", "k", std::string(4096, 'x'));

  bool savedOk;
  int err;
  {
    FileSizeLimit limit(1024);
    errno = 0;
    savedOk = ini.UpdateFile();
    // errno is copied at once, since later calls may overwrite it before it is checked.
    err = errno;
  }

  EXPECT_FALSE(savedOk);
  EXPECT_EQ(err, EFBIG);
  EXPECT_TRUE(ini.Modified());
  EXPECT_EQ(ReadText(path), original);
  EXPECT_EQ(EntriesIn(dir.path()), 1u);

  // The retry needs no second WriteString: the failed save left the new value in the model.
  EXPECT_TRUE(ini.UpdateFile());  // the limit lifted, the retry succeeds
  EXPECT_EQ(ini.ReadString("A", "k", "").size(), 4096u);
}

// A file that is there but cannot be read must not be replaced by the little
// the program wrote into its empty model.
TEST(IniFile, UnreadableFileIsNeverReplaced) {
  TempDir dir;
  const std::string path = dir / "p.tpx";
  std::filesystem::create_directory(path);  // reading a directory fails even for root
  IniFile ini(path);
  EXPECT_TRUE(ini.ReadSections().empty());
  // The write gives the model something to save; without it, a save could succeed by having
  // nothing to do.
  ini.WriteString("A", "k", "v");
  errno = 0;
  // Unlike a missing file, which also reads as empty but may be created, a file that failed to
  // load blocks the save.
  EXPECT_FALSE(ini.UpdateFile());
  EXPECT_EQ(errno, EISDIR);
  EXPECT_TRUE(std::filesystem::is_directory(path));
}

// The missing file itself is no error when the object is built. The failure shows at the save,
// which does not create the directories on the way.
TEST(IniFile, SaveIntoMissingDirectoryFails) {
  TempDir dir;
  IniFile ini(dir / "no/such/p.tpx");
  ini.WriteString("A", "k", "v");
  errno = 0;
  EXPECT_FALSE(ini.UpdateFile());
  EXPECT_EQ(errno, ENOENT);
}

}  // namespace
