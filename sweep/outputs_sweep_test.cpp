// Every program of the kit that writes a file, against the rule that no run
// loses a file: an output that names one of the run's inputs (directly,
// through ./, a symbolic link or a hard link), two outputs of one name, an
// output that cannot be written (a link to /dev/full, /dev/full itself), a
// directory given as an input, and the standard output on /dev/full. Each
// row runs one command line in a folder of fixtures and checks the exit
// status, the message, and the sha1 of every file of the folder before and
// after (links and directories by what they are). A device given as an
// output is a node of the row's own where the test may make one (as root,
// where a program that removed what it was given would remove the system's
// /dev/full); else the system's, which nobody but root can remove.
//
// A new program or output option is a new row of Rows() below.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::string Quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

struct Ran {
  int status = -1;
  std::string output;  // standard error, and standard output where not redirected
};

// The programs swept: this build's, or another build's named by
// KIT_SWEEP_BIN (to see which rows an older build fails).
std::string BinDir() {
  const char* other = std::getenv("KIT_SWEEP_BIN");
  return other && *other ? other : KIT_BIN_DIR;
}

// Runs `command` with /bin/sh in `dir`, the programs of `bin` first on PATH.
Ran Shell(const std::string& dir, const std::string& command,
          const std::string& bin = KIT_BIN_DIR) {
  const std::string line = "cd " + Quote(dir) + " && PATH=" + Quote(bin) + ":\"$PATH\" && (" +
                           command + ") 2>&1 </dev/null";
  Ran r;
  FILE* p = popen(line.c_str(), "r");
  if (!p) return r;
  char buf[4096];
  while (size_t n = fread(buf, 1, sizeof buf, p)) r.output.append(buf, n);
  const int st = pclose(p);
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return r;
}

void Write(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// What the folder holds: each entry (links not followed) by its kind, a
// link by its target, a file by its mode and the sha1 of its bytes.
std::map<std::string, std::string> Snapshot(const std::string& dir) {
  std::map<std::string, std::string> entries;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    const std::string name = e.path().lexically_relative(dir).string();
    struct stat st {};
    lstat(e.path().c_str(), &st);
    std::string& v = entries[name];
    if (S_ISLNK(st.st_mode))
      v = "link -> " + fs::read_symlink(e.path()).string();
    else if (S_ISDIR(st.st_mode))
      v = "directory";
    else if (S_ISREG(st.st_mode))
      v = "file mode " + std::to_string(st.st_mode & 07777);
    else if (S_ISCHR(st.st_mode))
      v = "character device " + std::to_string(st.st_rdev);
    else
      v = "other";
  }
  // "<sha1>  ./<name>" for every plain file, in one run of sha1sum.
  std::istringstream sums(Shell(dir, "find . -type f -exec sha1sum {} +").output);
  for (std::string line; std::getline(sums, line);) {
    if (line.size() > 44) entries[line.substr(44)] += " sha1 " + line.substr(0, 40);
  }
  return entries;
}

bool IsCharDevice(const char* path) {
  struct stat st {};
  return lstat(path, &st) == 0 && S_ISCHR(st.st_mode);
}

struct Row {
  std::string setup;                // shell commands run before the first snapshot
  std::string command;              // the program's command line
  int status;                       // its exit status
  std::string message;              // text its output must hold
  std::vector<std::string> made{};  // files a run that succeeds makes (their bytes not checked)
};

// Names that a program taking a device for a plain name would make.
constexpr const char* kNeverMade[] = {"/dev/null.HEX",  "/dev/null.MAP", "/dev/null.obj",
                                      "/dev/full.obj",  "/dev/full.HEX", "/dev/stdout.HEX",
                                      "/dev/stdout.MAP"};

// The four spellings of an input `in` as an output: the name itself, with
// ./ in front, a symbolic link and a hard link to it. "{}" in the command
// and the message stands for the spelling.
void AsInput(std::vector<Row>& rows, const std::string& in, const std::string& command, int status,
             const std::string& message) {
  const struct {
    std::string setup, name;
  } spellings[] = {
      {"", in},
      {"", "./" + in},
      {"ln -s " + in + " sym-" + in, "sym-" + in},
      {"ln " + in + " hard-" + in, "hard-" + in},
  };
  auto fill = [](std::string text, const std::string& name) {
    for (size_t at; (at = text.find("{}")) != std::string::npos;) text.replace(at, 2, name);
    return text;
  };
  for (const auto& s : spellings)
    rows.push_back({s.setup, fill(command, s.name), status, fill(message, s.name)});
}

// The devices the rows name as outputs ("{full}" and "{null}" in a row),
// and the setup that makes them.
struct Devices {
  std::string full = "/dev/full", null = "/dev/null", setup;
};
Devices& RowDevices() {
  static Devices devices;
  return devices;
}

std::string WithDevices(std::string text) {
  const Devices& d = RowDevices();
  for (const auto& [word, name] : {std::pair{"{full}", &d.full}, std::pair{"{null}", &d.null}})
    for (size_t at; (at = text.find(word)) != std::string::npos;) text.replace(at, 6, *name);
  return text;
}

constexpr const char* kOverwrites = "output would overwrite an input";
constexpr const char* kFull = "No space left on device";
constexpr const char* kIsDir = "Is a directory";

std::vector<Row> Rows() {
  std::vector<Row> rows;
  // cpp -o output source
  AsInput(rows, "m.c", "cpp -o {} m.c", 1, std::string("cpp: {}: ") + kOverwrites);
  rows.push_back({"", "cpp -o inc.h h.c", 1, std::string("cpp: inc.h: ") + kOverwrites});
  rows.push_back({"", "cpp -o full.out m.c", 1, std::string("cpp: full.out: ") + kFull});
  rows.push_back({"", "cpp -o {full} m.c", 1, std::string("cpp: {full}: ") + kFull});
  rows.push_back({"", "cpp -o out.i dd.c", 1, std::string("cpp: dd.c: ") + kIsDir});
  rows.push_back({"", "cpp m.c > /dev/full", 1, std::string("cpp: standard output: ") + kFull});
  // fend input tree second
  AsInput(rows, "t.i", "fend t.i {} out.2", 1, std::string("fend: {}: ") + kOverwrites);
  AsInput(rows, "t.i", "fend t.i out.t {}", 1, std::string("fend: {}: ") + kOverwrites);
  rows.push_back(
      {"", "fend t.i out.t out.t", 1, "fend: out.t: output would overwrite another output"});
  rows.push_back({"", "fend t.i full.out out.2", 1, std::string("fend: full.out: ") + kFull});
  rows.push_back({"", "fend dd out.t out.2", 1, std::string("fend: dd: ") + kIsDir});
  // gen86 input output
  AsInput(rows, "m.t", "gen86 m.t {}", 1, "gen86: can't open: {}: it is the input file");
  rows.push_back({"", "gen86 m.t full.out", 1, "gen: can't write"});
  rows.push_back({"", "gen86 m.t {full}", 1, "gen: can't write"});
  rows.push_back({"", "gen86 dd out.a86", 1, std::string("gen86: can't open: dd: ") + kIsDir});
  rows.push_back({"", "gen86 m.t /dev/stdout > /dev/full", 1,
                  std::string("gen86: standard output: ") + kFull});
  // tas86 -o object -p listing source
  AsInput(rows, "m.a86", "tas86 -o {} m.a86", 1, "tas86: {}: would overwrite the source");
  AsInput(rows, "m.a86", "tas86 -o x.obj -p {} m.a86", 1, "tas86: {}: would overwrite the source");
  rows.push_back(
      {"", "tas86 -o x.obj -p x.obj m.a86", 1, "tas86: x.obj: would overwrite the object"});
  rows.push_back({"", "tas86 -o full.out m.a86", 1, "tas86: can't write"});
  rows.push_back({"", "tas86 -o x.obj -p full.out m.a86", 1, "tas86: can't write"});
  rows.push_back({"", "tas86 -o x.obj dd.a86", 1, std::string("tas86: dd.a86: ") + kIsDir});
  rows.push_back({"", "tas86 -o /dev/stdout m.a86 > /dev/full", 1, "tas86: can't write"});
  // masm source,object;
  rows.push_back({"", "masm 'm.a86,m.a86;'", 1, "tas86: m.a86: would overwrite the source"});
  rows.push_back({"ln -s m.a86 sym-m.a86", "masm 'm.a86,sym-m.a86;'", 1,
                  "tas86: sym-m.a86: would overwrite the source"});
  rows.push_back({"", "masm 'm.a86,{full};'", 1, "tas86: can't write"});
  rows.push_back({"", "masm 'm.a86,{null};'", 0, ""});
  rows.push_back({"", "masm 'dd.a86;'", 1, std::string("tas86: dd.a86: ") + kIsDir});
  // bindr -o image [-M] object...
  AsInput(rows, "m.obj", "bindr -o {} m.obj", 1, std::string("bindr: {}: ") + kOverwrites);
  AsInput(rows, "u.obj", "bindr -o {} m.obj u.obj", 1, std::string("bindr: {}: ") + kOverwrites);
  rows.push_back(
      {"", "bindr -M -o x.MAP m.obj", 1, "bindr: x.MAP: output would overwrite another output"});
  rows.push_back({"", "bindr -o old.hex u.obj", 1, "bindr: "});  // unresolved: old.hex stays
  rows.push_back({"", "bindr -o full.out m.obj", 1, std::string("bindr: full.out: ") + kFull});
  rows.push_back({"", "bindr -o {full} m.obj", 1, std::string("bindr: {full}: ") + kFull});
  rows.push_back({"", "bindr -o x.hex dd.obj", 1, std::string("bindr: dd.obj: ") + kIsDir});
  rows.push_back({"", "bindr -o /dev/stdout m.obj > /dev/full", 1,
                  std::string("bindr: /dev/stdout: ") + kFull});
  // A device takes the image as named; the map is named as without -o.
  rows.push_back({"", "bindr -M -o {null} m.obj", 0, "", {"m.MAP"}});
  rows.push_back({"",
                  "bindr -o /dev/stdout m.obj > img.hex && grep -q :00000001FF img.hex",
                  0,
                  "",
                  {"img.hex"}});
  // link objects,output,map,libraries;
  rows.push_back({"", "link 'm.obj,m.obj,,;'", 1, std::string("link: m.obj: ") + kOverwrites});
  rows.push_back({"ln -s u.obj sym-u.obj", "link 'm.obj+u.obj,sym-u.obj,,;'", 1,
                  std::string("link: sym-u.obj: ") + kOverwrites});
  rows.push_back({"ln u.obj hard-u.obj", "link 'm.obj+u.obj,hard-u.obj,,;'", 1,
                  std::string("link: hard-u.obj: ") + kOverwrites});
  rows.push_back({"", "link 'u.obj,old.hex,,;'", 1, "link: "});  // unresolved: old.hex stays
  rows.push_back({"", "link 'm.obj,full.out,,;'", 1, std::string("link: full.out: ") + kFull});
  // oar and lib: the library is edited in place; members are inputs
  rows.push_back({"", "oar r my.lib dd.obj", 1, std::string("oar: dd.obj: ") + kIsDir});
  rows.push_back(
      {"", "oar tv my.lib > /dev/full", 1, std::string("oar: standard output: ") + kFull});
  rows.push_back({"", "oar r dd.obj m.obj", 1, std::string("oar: dd.obj: ") + kIsDir});
  rows.push_back({"", "lib 'my.lib+dd.obj;'", 1, std::string("oar: dd.obj: ") + kIsDir});
  // libgen -o library source.l
  AsInput(rows, "lib.l", "libgen -s -o {} lib.l", 1, std::string("libgen: {}: ") + kOverwrites);
  rows.push_back({"", "libgen -s -o x.lib dd", 1, std::string("libgen: dd: ") + kIsDir});
  rows.push_back({"", "libgen -s -o x.lib plain.l", 1, "libgen: plain.l: no member"});
  rows.push_back({"", "libgen -s -o my.lib bad.l", 1, "nvc86 error: code = 1"});
  rows.push_back({"", "libgen -o x.lib lib.l > /dev/full", 1,
                  std::string("libgen: standard output: ") + kFull});
  // srcmerge -o output file...
  AsInput(rows, "m.s", "srcmerge -o {} m.s", 1, std::string("srcmerge: {}: ") + kOverwrites);
  AsInput(rows, "m.c", "srcmerge -o {} m.s", 1, std::string("srcmerge: {}: ") + kOverwrites);
  rows.push_back({"", "srcmerge -o out.a86 dd", 1, std::string("srcmerge: dd: ") + kIsDir});
  rows.push_back({"", "srcmerge -o full.out m.s", 1, std::string("srcmerge: full.out: ") + kFull});
  rows.push_back(
      {"", "srcmerge m.s > /dev/full", 1, std::string("srcmerge: standard output: ") + kFull});
  // cntins input output source (and the counter map source.sl)
  AsInput(rows, "m.s", "cntins m.s {} m.c", 1, std::string("cntins: {}: ") + kOverwrites);
  AsInput(rows, "m.c", "cntins m.s {} m.c", 1, std::string("cntins: {}: ") + kOverwrites);
  rows.push_back(
      {"", "cntins m.s m.sl m.c", 1, "cntins: m.sl: output would overwrite the counter map"});
  rows.push_back({"", "cntins dd out.a86 m.c", 1, std::string("cntins: dd: ") + kIsDir});
  rows.push_back({"", "cntins m.s full.out m.c", 1, std::string("cntins: full.out: ") + kFull});
  // tallyrep reads tallyrep.out, the counter maps and the sources
  rows.push_back({"rm tallyrep.out && mkdir tallyrep.out", "tallyrep", 1,
                  std::string("tallyrep: tallyrep.out: ") + kIsDir});
  rows.push_back(
      {"rm m.sl && mkdir m.sl", "tallyrep", 1, std::string("tallyrep: m.sl: ") + kIsDir});
  rows.push_back(
      {"", "tallyrep > /dev/full", 1, std::string("tallyrep: standard output: ") + kFull});
  // hexrun image (the console text on standard output)
  rows.push_back(
      {"", "hexrun p.hex > /dev/full", 1, std::string("hexrun: standard output: ") + kFull});
  rows.push_back({"", "hexrun dd.hex", 1, std::string("hexrun: dd.hex: ") + kIsDir});
  // the image tools (imgtag and retitle edit their file in place)
  rows.push_back(
      {"", "imgtag dd.hex -v0100 -pP -dU -m05 -s00", 255, "Error:Can not open file[dd.hex]"});
  rows.push_back({"", "segmove a.hex full.out 3000", 255, "IllegalEnd"});
  rows.push_back({"", "segmove dd.hex out.hex 3000", 255, "Can't open InputHexFile"});
  rows.push_back({"", "segmove a.hex /dev/stdout 3000 > /dev/full", 255,
                  std::string("segmove: standard output: ") + kFull});
  AsInput(rows, "a.hex", "hexjoin a.hex {}", 255, "Can't open Connect_file");
  rows.push_back({"", "hexjoin a.hex dd.hex", 255, "Can't open Connect_file"});
  rows.push_back({"", "retitle dd.adi NAME", 1, "ERROR: targetfile is not found :dd.adi"});
  // devicesim: the refusals come before the device starts serving
  AsInput(rows, "a.adi", "timeout 20 devicesim --addin 0:a.adi --dump {}", 1,
          std::string("devicesim: {}: ") + kOverwrites);
  rows.push_back({"", "timeout 20 devicesim --dump x.ini --os --os-dump x.ini", 1,
                  "devicesim: x.ini: output would overwrite another output"});
  rows.push_back(
      {"", "timeout 20 devicesim --addin 0:dd", 1, std::string("devicesim: dd: ") + kIsDir});
  rows.push_back(
      {"", "timeout 20 devicesim --scenario dd", 1, std::string("devicesim: dd: ") + kIsDir});
  // nvc86 and the outputs its passes write under the user's names
  AsInput(rows, "m.c", "nvc86 -noconf -S -o {} m.c", 1, "m.c");
  rows.push_back({"", "nvc86 -noconf -S -o full.out m.c", 1, "gen: can't write"});
  rows.push_back({"", "nvc86 -noconf -S -o {full} m.c", 1, "gen: can't write"});
  rows.push_back(
      {"", "nvc86 -noconf -ST -o full.out m.c", 1, std::string("fend: full.out: ") + kFull});
  rows.push_back(
      {"", "nvc86 -noconf -E -o full.out m.c", 1, std::string("cpp: full.out: ") + kFull});
  rows.push_back({"", "nvc86 -noconf -S -o /dev/stdout m.c > /dev/full", 1,
                  std::string("nvc86: standard output: ") + kFull});
  rows.push_back({"", "nvc86 -noconf -o old.hex u.c", 1, ""});  // unresolved: old.hex stays
  return rows;
}

class OutputsSweep : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    std::string pattern = testing::TempDir() + "kit-sweep-XXXXXX";
    ASSERT_NE(mkdtemp(pattern.data()), nullptr) << pattern;
    root_ = pattern;
    fixtures_ = root_ + "/fixtures";
    fs::create_directory(fixtures_);
    const std::string& f = fixtures_;
    Write(f + "/m.c", "int main(void) { return 0; }\n");
    Write(f + "/h.c", "#include \"inc.h\"\nint h(void) { return X; }\n");
    Write(f + "/inc.h", "#define X 1\n");
    Write(f + "/u.c", "extern int f(void);\nint main(void) { return f(); }\n");
    Write(f + "/p.c",
          "#include <console.h>\nint main(void) { conout('h'); conout('\\n'); return 0; }\n");
    Write(f + "/lib.l", "--\n#include \"inc.h\"\n- a1.c\nint a1(void) { return X; }\n");
    Write(f + "/plain.l", "a text with no member in it\n");
    Write(f + "/bad.l", "- b1.c\nint b1(void) { return ; }\n");
    Write(f + "/a.adi", std::string(512, '\x5a'));
    Write(f + "/old.hex", "an image of an earlier link\n");
    // A profile of m.c with one counter, and its counter map.
    Write(f + "/tallyrep.out", std::string("m.c\0\x01\x00\x05\x00\x00\x00", 10));
    Write(f + "/m.sl", "#1\t0\n");
    // The rest is made by the kit's own programs.
    const Ran made = Shell(f,
                           "set -e; cpp -o t.i m.c; fend t.i m.t m.2; gen86 -g m.t m.s; "
                           "cp m.s m.a86; tas86 -o m.obj m.a86; nvc86 -noconf -c u.c; "
                           "bindr -o a.hex m.obj; oar qc my.lib m.obj; "
                           "nvc86 -noconf -o p.hex p.c; rm -f m.2 p.obj; "
                           "mkdir dd dd.c dd.a86 dd.obj dd.hex dd.adi; ln -s /dev/full full.out");
    ASSERT_EQ(made.status, 0) << made.output;
    // Devices of the rows' own, where nodes can be made here.
    const std::string probe = root_ + "/probe";
    fs::create_directory(probe);
    if (Shell(probe,
              "mknod fullnode c 1 7 && mknod nullnode c 1 3 && echo x > nullnode && "
              "! echo x 2>/dev/null > fullnode")
            .status == 0)
      RowDevices() = {"fullnode", "nullnode", "mknod fullnode c 1 7 && mknod nullnode c 1 3"};
  }
  static void TearDownTestSuite() {
    std::error_code ec;
    fs::remove_all(root_, ec);
  }
  static std::string root_, fixtures_;
};
std::string OutputsSweep::root_, OutputsSweep::fixtures_;

// One row in a folder of its own: what the checks below look at.
struct Outcome {
  std::string command, message, setupFailed;
  Ran ran;
  std::map<std::string, std::string> before, after;
};

Outcome RunRow(const Row& row, const std::string& fixtures, const std::string& dir) {
  Outcome o;
  fs::copy(fixtures, dir, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
  const std::string& devices = RowDevices().setup;
  const std::string setup = devices.empty()     ? row.setup
                            : row.setup.empty() ? devices
                                                : devices + " && " + row.setup;
  if (!setup.empty() && Shell(dir, setup).status != 0) {
    o.setupFailed = setup;
    return o;
  }
  o.before = Snapshot(dir);
  o.command = WithDevices(row.command);
  o.message = WithDevices(row.message);
  o.ran = Shell(dir, o.command, BinDir());
  o.after = Snapshot(dir);
  std::error_code ec;
  fs::remove_all(dir, ec);
  return o;
}

TEST_F(OutputsSweep, NoRunLosesAFile) {
  const std::vector<Row> rows = Rows();
  std::vector<Outcome> outcomes(rows.size());
  // The rows are independent: a few at a time.
  std::atomic<size_t> next{0};
  std::vector<std::thread> workers;
  for (int w = 0; w < 4; ++w) {
    workers.emplace_back([&] {
      for (size_t i; (i = next++) < rows.size();)
        outcomes[i] = RunRow(rows[i], fixtures_, root_ + "/row" + std::to_string(i));
    });
  }
  for (std::thread& t : workers) t.join();
  for (size_t i = 0; i < rows.size(); ++i) {
    const Row& row = rows[i];
    const Outcome& o = outcomes[i];
    SCOPED_TRACE(o.command);
    ASSERT_EQ(o.setupFailed, "");
    EXPECT_EQ(o.ran.status, row.status) << o.ran.output;
    EXPECT_NE(o.ran.output.find(o.message), std::string::npos)
        << "wants: " << o.message << "\ngot: " << o.ran.output;
    auto expected = o.before;
    for (const std::string& name : row.made) {
      EXPECT_EQ(o.after.count(name), 1u) << name << " made";
      if (o.after.count(name)) expected[name] = o.after.at(name);
    }
    EXPECT_EQ(o.after, expected);
  }
  for (const char* name : kNeverMade) EXPECT_FALSE(fs::exists(name)) << name;
  EXPECT_TRUE(IsCharDevice("/dev/full"));
  EXPECT_TRUE(IsCharDevice("/dev/null"));
}

}  // namespace
