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
  T_EOL = 256,
  T_NUMBER,
  T_STRING,
  T_IDENT,
  T_REGISTER,
  T_SHL,
  T_SHR,
  T_LE,
  T_GE,
  T_NE,
  T_EQ,
  T_ANDAND,
  T_OROR,
  // Keywords.
  K_CSEG,
  K_DSEG,
  K_SSEG,
  K_ESEG,
  K_DB,
  K_DW,
  K_DD,
  K_DEBUG,
  K_RS,
  K_EQU,
  K_GROUP,
  K_EXTRN,
  K_PUBLIC,
  K_EVEN,
  K_CNOP,
  K_END,
  K_SEG,
  K_HIGH,
  K_LOW,
  K_REP,
  K_REPE,
  K_REPZ,
  K_REPNE,
  K_REPNZ,
  K_LOCK,
  K_SIZE_B,
  K_SIZE_W,
  K_SIZE_D,
  K_SIZE_Q,
  K_SIZE_T,
};

// Register numbers.
enum Reg : int {
  R_NONE = 0,
  R_AL = 1,
  R_CL,
  R_DL,
  R_BL,
  R_AH,
  R_CH,
  R_DH,
  R_BH,
  R_AX = 9,
  R_CX,
  R_DX,
  R_BX,
  R_SP,
  R_BP,
  R_SI,
  R_DI,
  R_ES = 17,
  R_CS,
  R_SS,
  R_DS,
  R_ST = 21,
};

struct Token {
  int kind = T_EOL;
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
