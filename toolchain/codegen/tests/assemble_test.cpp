// The golden assembler texts assemble with tas86 without a diagnostic: a
// check that the text format fits the assembler, which a golden file alone
// would only freeze. Skipped while tas86 is not built in this tree.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "samples.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;

TEST(Assemble, GoldenTextsAssembleCleanly) {
  fs::path tas86 = fs::path(KIT_BIN_DIR) / "tas86";
  if (!fs::exists(tas86)) GTEST_SKIP() << "tas86 is not built";
  fs::path dir = gen86test::ScratchDir("assemble");
  int n = 0;
  for (const auto& e :
       fs::directory_iterator(fs::path(KIT_TEST_SOURCE_DIR) / "tests" / "fixtures")) {
    if (e.path().extension() != ".a86") continue;
    ++n;
    fs::path src = dir / e.path().filename();
    fs::copy_file(e.path(), src, fs::copy_options::overwrite_existing);
    gen86test::CommandResult r = gen86test::RunCommand(
        tas86.string() + " -g -o " + (dir / "out.obj").string() + " " + src.string());
    EXPECT_EQ(r.status, 0) << e.path() << "\n" << r.out;
    EXPECT_EQ(r.out, "") << e.path();
  }
  EXPECT_GE(n, 4);
}

// gen86 writes only text tas86 takes: the function samples of TREES.md and
// the fixtures' tree files under each option set, and the rules that put a
// constant into an instruction (shift counts, multiplies folding to a
// shift, compound operators as statements and as values, on registers,
// words and bytes of memory, longs) with constants at and past the edges
// an instruction takes.
TEST(Assemble, GeneratedTextAlwaysAssembles) {
  const fs::path gen86 = fs::path(KIT_BIN_DIR) / "gen86", tas86 = fs::path(KIT_BIN_DIR) / "tas86";
  if (!fs::exists(tas86) || !fs::exists(gen86)) GTEST_SKIP() << "gen86 or tas86 is not built";
  std::vector<std::string> trees;
  for (const std::string& t : gen86::TreeSamples())
    if (t.find("\nX") != std::string::npos || t.find("\n+X") != std::string::npos)
      trees.push_back(t);
  for (const auto& e : fs::directory_iterator(fs::path(KIT_TEST_SOURCE_DIR) / "tests" / "fixtures"))
    if (e.path().extension() == ".t") {
      std::ifstream f(e.path(), std::ios::binary);
      trees.emplace_back(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
    }
  // Statements over a register word (1), a byte (2) and a long (3)
  // variable and the words and bytes of memory; N the constant.
  const char* const kForms[] = {
      "v I l ' #1 I #N",      "v I r ' #1 I #N",     "v I s ' #1 I #N",     "v I * ' #1 I #N",
      "v I * ' #1 I * #N #N", "c l ' #1 I #N",       "c r ' #1 I #N",       "c s ' #1 I #N",
      "c * ' #1 I #N",        "v I c l ' #1 I #N",   "v I c r ' #1 I #N",   "v I c s ' #1 I #N",
      "c l @ I Gw #N",        "c r @ I Gw #N",       "c s @ I Gw #N",       "v I c l @ I Gw #N",
      "v I c r @ I Gw #N",    "v I c s @ I Gw #N",   "c l @ C Gb #N",       "c r @ C Gb #N",
      "c s @ C Gb #N",        "v I I c l @ C Gb #N", "v I I c r @ C Gb #N", "v I I c s @ C Gb #N",
      "v I l @ I Gw #N",      "v I * @ I Gw #N",     "c * @ I Gw #N",       "v I4 l ' #3 I4 #N",
      "v I4 r ' #3 I4 #N",    "v I4 s ' #3 I4 #N",   "c l ' #3 I4 #N",      "c r ' #3 I4 #N",
      "c s ' #3 I4 #N",       "v I4 * ' #3 I4 #N",   "v I I4 l ' #1 I #N",  "v I + ' #1 I #N"};
  const char* const kConstants[] = {"0",     "1",     "2",      "7",        "8",   "15",   "16",
                                    "17",    "31",    "32",     "255",      "256", "4096", "32768",
                                    "65535", "65536", "131072", "16777216", "-1",  "-16"};
  std::string forms = "+Gw{\nI #5\n}\n+Gb{\nC #3\n}\n";
  int k = 0;
  for (const char* form : kForms)
    for (const char* n : kConstants) {
      std::string body = form;
      for (std::size_t at; (at = body.find('N')) != std::string::npos;) body.replace(at, 1, n);
      forms +=
          "+Xf" + std::to_string(++k) + " F N V\nd #1 I\nd #2 C\nd #3 I4\n{\n" + body + "\n}\n";
    }
  trees.push_back(forms);
  const fs::path dir = gen86test::ScratchDir("assemble_generated");
  for (std::size_t i = 0; i < trees.size(); ++i) {
    gen86test::WriteFile(dir / "in.t", trees[i]);
    for (const char* options : {"", "-mp", "-g2", "-q", "-g3 -mp"}) {
      const std::string what = "tree " + std::to_string(i + 1) + " (" + options + ")";
      gen86test::CommandResult g =
          gen86test::RunCommand(gen86.string() + " " + options + " " + (dir / "in.t").string() +
                                " " + (dir / "out.a86").string());
      // a refusal is the generator's own tests' matter; what it writes
      // must assemble
      if (g.status != 0) continue;
      gen86test::CommandResult r = gen86test::RunCommand(
          tas86.string() + " -o " + (dir / "out.obj").string() + " " + (dir / "out.a86").string());
      // Two samples name data they do not define; anything else tas86
      // says is a fault.
      std::string said, line;
      bool undefined = false;
      for (std::istringstream lines(r.out); std::getline(lines, line);) {
        if (line.find("undefined symbol") != std::string::npos)
          undefined = true;
        else
          said += line + "\n";
      }
      EXPECT_EQ(said, "") << what;
      if (!undefined) {
        EXPECT_EQ(r.status, 0) << what << "\n" << r.out;
      }
    }
  }
}

}  // namespace
