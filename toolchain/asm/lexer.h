// Tokens of one source line: numbers with their base prefixes and suffixes,
// quoted strings, names (keywords and registers without regard to case) and
// the operator characters.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "symbols.h"

namespace tas86 {

enum Tok : int {
  // Single characters are their own code (below 256).
  kTEol = 256,
  kTNumber,
  kTString,
  kTIdent,
  kTRegister,
  kTShl,
  kTShr,
  kTLe,
  kTGe,
  kTNe,
  kTEq,
  kTAndand,
  kTOror,
  // Keywords.
  kKCseg,
  kKDseg,
  kKSseg,
  kKEseg,
  kKDb,
  kKDw,
  kKDd,
  kKDebug,
  kKRs,
  kKEqu,
  kKGroup,
  kKExtrn,
  kKPublic,
  kKEven,
  kKCnop,
  kKEnd,
  kKSeg,
  kKHigh,
  kKLow,
  kKRep,
  kKRepe,
  kKRepz,
  kKRepne,
  kKRepnz,
  kKLock,
  kKSizeB,
  kKSizeW,
  kKSizeD,
  kKSizeQ,
  kKSizeT,
};

// Register numbers.
enum Reg : int {
  kRNone = 0,
  kRAl = 1,
  kRCl,
  kRDl,
  kRBl,
  kRAh,
  kRCh,
  kRDh,
  kRBh,
  kRAx = 9,
  kRCx,
  kRDx,
  kRBx,
  kRSp,
  kRBp,
  kRSi,
  kRDi,
  kREs = 17,
  kRCs,
  kRSs,
  kRDs,
  kRSt = 21,
};

struct Token {
  int kind = kTEol;
  uint32_t num = 0;       // NUMBER value, REGISTER number
  std::string text;       // IDENT as written, STRING contents
  Symbol* sym = nullptr;  // REGISTER: its symbol; IDENT: the symbol of that name, if any
};

// Enters the keywords and register names into the table (start-up).
void EnterBuiltins(SymbolTable& table);

class Lexer {
 public:
  using ErrorFn = std::function<void(const char* msg, const std::string& detail)>;
  static constexpr size_t kMaxString = 512;
  static constexpr size_t kMaxName = 255;

  Lexer(const SymbolTable& table, ErrorFn err) : table_(table), err_(std::move(err)) {}
  void Start(std::string_view line) {
    line_ = line;
    pos_ = 0;
  }
  Token Next();

 private:
  Token Number();
  Token String(char quote);
  Token Name();

  const SymbolTable& table_;
  ErrorFn err_;
  std::string_view line_;
  size_t pos_ = 0;
  std::string lower_;
};

inline bool IsNameStart(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '$' || c == '.' || c == '?' ||
         c == '@' || c == '_';
}
inline bool IsNameChar(unsigned char c) {
  return IsNameStart(c) || (c >= '0' && c <= '9');
}

std::string Lower(std::string_view s);

}  // namespace tas86
