// The small formatter through which every text of the code generator is
// written. Arguments are 32-bit numbers or strings; "%d" and "%u" print the
// low 16 bits (the target's int), signed and unsigned; "%c" the low byte;
// "%s" a string ("gen error (null)" for a missing one). '%' followed by any
// other character writes that character, and a '%' at the very end of the
// format writes '%'. There are no widths or precisions.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>

namespace gen86 {

class Sink {
 public:
  virtual ~Sink() = default;
  virtual void Put(char c) = 0;
  void PutText(const char* text) {
    while (*text) Put(*text++);
  }
};

class StringSink : public Sink {
 public:
  explicit StringSink(std::string& out) : out_(out) {}
  void Put(char c) override { out_.push_back(c); }

 private:
  std::string& out_;
};

struct FmtArg {
  FmtArg(std::int32_t v) : number(v) {}
  FmtArg(std::uint32_t v) : number(static_cast<std::int32_t>(v)) {}
  FmtArg(const char* s) : text(s), isText(true) {}
  std::int32_t number = 0;
  const char* text = nullptr;
  bool isText = false;
};

void Format(Sink& sink, const char* format, std::initializer_list<FmtArg> args = {});
std::string FormatString(const char* format, std::initializer_list<FmtArg> args = {});

}  // namespace gen86
