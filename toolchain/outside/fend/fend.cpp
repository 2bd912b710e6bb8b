#include "fend.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include <clang/AST/ASTConsumer.h>
#include <clang/AST/ASTContext.h>
#include <clang/Basic/Diagnostic.h>
#include <clang/Basic/SourceManager.h>
#include <clang/Frontend/CompilerInstance.h>
#include <clang/Frontend/CompilerInvocation.h>
#include <clang/Frontend/FrontendAction.h>
#include <clang/Lex/Pragma.h>
#include <clang/Lex/Preprocessor.h>
#include <llvm/ADT/SmallString.h>

#include "fendtarget.h"
#include "platform/base/runfiles.h"

namespace fend {
namespace {

constexpr const char* kUsage = "usage: fend [-ms|-mp] [-g4] [-w|-wi] [-cu] input tree second\n";

// clang's words for what `far` stands for, in the programmer's words.
constexpr std::pair<const char*, const char*> kFarWords[] = {
    {"function type may not be qualified with an address space",
     "far function pointers not supported"},
    {"automatic variable qualified with an address space", "far locals not supported"},
    {"parameter may not be qualified with an address space", "far parameters not supported"},
    {"field may not be qualified with an address space", "far members not supported"},
    {"changes address space of pointer", "drops far (cast it to near)"},
    {"__generic", "far"},
};

std::string InFarWords(std::string text) {
  for (const auto& [from, to] : kFarWords) {
    const std::string f = from;
    for (size_t at = text.find(f); at != std::string::npos; at = text.find(f, at + 1))
      text.replace(at, f.size(), to);
  }
  return text;
}

// clang's messages in the form the driver and the user read: the file and
// line the preprocessor's markers give, then the text.
class Reporter : public clang::DiagnosticConsumer {
 public:
  explicit Reporter(std::ostream& out) : out_(out) {}

  void HandleDiagnostic(clang::DiagnosticsEngine::Level level,
                        const clang::Diagnostic& info) override {
    clang::DiagnosticConsumer::HandleDiagnostic(level, info);
    if (level == clang::DiagnosticsEngine::Note || level == clang::DiagnosticsEngine::Ignored)
      return;
    llvm::SmallString<160> text;
    info.FormatDiagnostic(text);
    std::string where = "fend:";
    if (info.hasSourceManager() && info.getLocation().isValid()) {
      const clang::PresumedLoc p = info.getSourceManager().getPresumedLoc(info.getLocation());
      if (p.isValid())
        where = std::string(p.getFilename()) + " " + std::to_string(p.getLine()) + ":";
    }
    out_ << where << " " << (level == clang::DiagnosticsEngine::Warning ? "warning: " : "")
         << InFarWords(text.c_str()) << "\n";
  }

 private:
  std::ostream& out_;
};

// The handler of every pragma that no handler of clang's own takes (the
// unnamed one of the outermost namespace): its words are kept, with a
// blank where the source has white space between them.
class PragmaRecorder : public clang::PragmaHandler {
 public:
  explicit PragmaRecorder(std::vector<SourcePragma>& out)
      : clang::PragmaHandler(llvm::StringRef()), out_(out) {}
  void HandlePragma(clang::Preprocessor& pp, clang::PragmaIntroducer introducer,
                    clang::Token& first) override {
    SourcePragma p;
    p.at = introducer.Loc;
    for (clang::Token t = first; t.isNot(clang::tok::eod); pp.LexUnexpandedToken(t)) {
      if (!p.text.empty() && t.hasLeadingSpace()) p.text += ' ';
      p.text += pp.getSpelling(t);
    }
    if (!p.text.empty()) out_.push_back(std::move(p));
  }

 private:
  std::vector<SourcePragma>& out_;
};

// In C89 clang gives a variable declared in a for statement's first part
// (which it takes as an extension) the scope around the loop, so that a
// second loop of the same name is a redefinition. Here it has the loop's
// scope, as in C99: the parser decides the scope when it has read
// "for (", and the C99 setting is on from the "for" to the token after the
// "(" alone (the writer gives the extension's warning).
class ForScopes {
 public:
  explicit ForScopes(clang::LangOptions& lang) : lang_(lang), c99_(lang.C99) {}
  void operator()(const clang::Token& t) {
    if (after_ == 0 && t.is(clang::tok::kw_for)) {
      lang_.C99 = true;
      after_ = 1;
    } else if (after_ == 1 && t.is(clang::tok::l_paren)) {
      after_ = 2;
    } else if (after_ != 0) {
      lang_.C99 = c99_;
      after_ = 0;
    }
  }

 private:
  clang::LangOptions& lang_;
  const bool c99_;
  int after_ = 0;  // tokens read of "for ("
};

class TreeConsumer : public clang::ASTConsumer {
 public:
  TreeConsumer(const Options& opts, const std::vector<SourcePragma>& pragmas, std::string& text,
               bool& done)
      : opts_(opts), pragmas_(pragmas), text_(text), done_(done) {}
  void HandleTranslationUnit(clang::ASTContext& ctx) override {
    if (ctx.getDiagnostics().hasErrorOccurred()) return;
    text_ = WriteTrees(ctx, ctx.getDiagnostics(), ctx.getTranslationUnitDecl(), opts_, pragmas_);
    done_ = true;
  }

 private:
  const Options& opts_;
  const std::vector<SourcePragma>& pragmas_;
  std::string& text_;
  bool& done_;
};

class TreeAction : public clang::ASTFrontendAction {
 public:
  TreeAction(const Options& opts, std::string& text, bool& done)
      : opts_(opts), text_(text), done_(done) {}
  std::unique_ptr<clang::ASTConsumer> CreateASTConsumer(clang::CompilerInstance& ci,
                                                        llvm::StringRef) override {
    // The preprocessor owns the handler from here on.
    ci.getPreprocessor().AddPragmaHandler(new PragmaRecorder(pragmas_));
    ci.getPreprocessor().setTokenWatcher(ForScopes(ci.getLangOpts()));
    return std::make_unique<TreeConsumer>(opts_, pragmas_, text_, done_);
  }

 private:
  const Options& opts_;
  std::vector<SourcePragma> pragmas_;
  std::string& text_;
  bool& done_;
};

}  // namespace

std::string ParseOptions(const std::vector<std::string>& args, Options& out) {
  for (const std::string& a : args) {
    if (a.size() < 2 || a[0] != '-') {
      out.files.push_back(a);
      continue;
    }
    if (a == "-ms" || a == "-mp") {
      out.model = a[2];
    } else if (a.rfind("-m", 0) == 0) {
      return "bad memory model: " + a;
    } else if (a.rfind("-g", 0) == 0) {
      // Levels below 4 keep the plain line directives.
      out.symbols = a.size() > 2 && a[2] >= '4' && a[2] <= '9';
    } else if (a == "-w") {
      out.noWarnings = true;
    } else if (a == "-wi") {
      out.moreWarnings = true;
    } else if (a == "-cu") {
      out.unsignedChar = true;
    } else if (a == "-cs") {
      out.unsignedChar = false;
    }
    // Other words of the driver (-j, -chct, -c.., -y.., -n..) change
    // nothing here: text bytes pass through as they are either way.
  }
  if (out.files.size() != 3) return "needs an input, a tree file and a second output";
  return {};
}

int RunFend(const std::vector<std::string>& args, std::ostream& err) {
  Options opts;
  const std::string problem = ParseOptions(args, opts);
  if (!problem.empty()) {
    err << "fend: " << problem << "\n" << kUsage;
    return 1;
  }
  const std::string& input = opts.files[0];
  const std::string& tree = opts.files[1];
  const std::string& second = opts.files[2];
  // Before any work: neither output may be the input, nor the two one file.
  RunFiles files("fend");
  if (!files.Input(input) || !files.Output(tree) || !files.Output(second)) {
    err << files.Error() << "\n";
    return 1;
  }

  // The target's sizes: char 1, int and pointers 2, long 4, 2-byte
  // alignment, and a long double of 8 bytes, as the code generator lays
  // data out.
  std::vector<const char*> cc1 = {
      "-triple",       "msp430",        "-std=c89", "-ffreestanding", "-nostdsysteminc",
      "-nobuiltininc", "-fsyntax-only", "-x",       "cpp-output"};
  if (opts.unsignedChar) cc1.push_back("-fno-signed-char");
  if (opts.noWarnings) cc1.push_back("-w");
  if (opts.moreWarnings) cc1.push_back("-Wall");
  // `far` and `near` are the target's qualifiers; cpp passes them on as
  // words, so that its output reads as the source does.
  cc1.insert(cc1.end(), {"-D", kFarMacro, "-D", kNearMacro});
  cc1.push_back(input.c_str());

  Reporter reporter(err);
  auto inv = std::make_shared<clang::CompilerInvocation>();
  {
    // The command line is checked against an engine of its own; the one
    // for the source is made from the options it gives (-w, -Wall).
    llvm::IntrusiveRefCntPtr<clang::DiagnosticOptions> dopts = new clang::DiagnosticOptions();
    clang::DiagnosticsEngine first(new clang::DiagnosticIDs(), dopts, &reporter, false);
    if (!clang::CompilerInvocation::CreateFromArgs(*inv, cc1, first)) return 1;
  }
  // Messages are one line each, and no count of them at the end.
  inv->getDiagnosticOpts().ShowCarets = false;
  clang::CompilerInstance ci;
  ci.setInvocation(inv);
  ci.createDiagnostics(&reporter, false);
  std::string text;
  bool done = false;
  TreeAction action(opts, text, done);
  // The instance's own run, on the target with far pointers.
  if (MakeFarTarget(ci, opts.model == 'p')) {
    for (const clang::FrontendInputFile& in : ci.getFrontendOpts().Inputs) {
      if (!action.BeginSourceFile(ci, in)) continue;
      if (llvm::Error e = action.Execute())
        err << "fend: " << in.getFile().str() << ": " << llvm::toString(std::move(e)) << "\n";
      action.EndSourceFile();
    }
  }
  ci.getDiagnosticClient().finish();
  // A failed run writes neither output: a file there before stays as it was.
  if (ci.getDiagnostics().hasErrorOccurred() || !done) return 1;
  OutputFile treeFile("fend", tree), secondFile("fend", second);
  using Output = std::pair<OutputFile*, std::string_view>;
  for (auto [file, bytes] : {Output{&treeFile, text}, Output{&secondFile, ""}}) {
    if (!file->Open() || !file->Write(bytes)) {
      err << file->Error() << "\n";
      return 1;
    }
  }
  for (OutputFile* file : {&treeFile, &secondFile}) {
    if (!file->Commit()) {
      err << file->Error() << "\n";
      return 1;
    }
  }
  return ci.getDiagnostics().getNumWarnings() > 0 ? 2 : 0;
}

}  // namespace fend
