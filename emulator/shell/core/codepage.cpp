#include "core/codepage.h"

#include <iconv.h>

#include <cerrno>
#include <vector>

namespace codepage {
namespace {

// One conversion direction; iconv keeps shift state, so each call resets it.
class Converter {
 public:
  Converter(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
  ~Converter() {
    if (cd_ != reinterpret_cast<iconv_t>(-1)) iconv_close(cd_);
  }
  // Converts `in`; false when a byte sequence has no conversion. With
  // `replace`, such a sequence's first byte becomes "?" and the rest goes on.
  bool Convert(const std::string& in, std::string& out, bool replace) {
    out.clear();
    if (cd_ == reinterpret_cast<iconv_t>(-1)) return false;
    iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    std::vector<char> src(in.begin(), in.end());
    char* inp = src.data();
    size_t inLeft = src.size();
    char buf[256];
    while (inLeft > 0) {
      char* outp = buf;
      size_t outLeft = sizeof buf;
      size_t r = iconv(cd_, &inp, &inLeft, &outp, &outLeft);
      out.append(buf, static_cast<size_t>(outp - buf));
      if (r != static_cast<size_t>(-1)) continue;
      if (errno == E2BIG) continue;
      if (!replace) return false;
      out += '?';
      ++inp;
      --inLeft;
      iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    }
    return true;
  }

 private:
  iconv_t cd_;
};

Converter& ToUnicode() {
  static Converter c("UTF-8", "CP932");
  return c;
}
Converter& FromUnicode() {
  static Converter c("CP932", "UTF-8");
  return c;
}

}  // namespace

std::string DoubleByteToUtf8(uint8_t lead, uint8_t trail) {
  if (!IsLeadByte(lead) || !IsTrailByte(trail)) return "";
  std::string out;
  const char pair[2] = {static_cast<char>(lead), static_cast<char>(trail)};
  if (!ToUnicode().Convert(std::string(pair, 2), out, false)) return "";
  return out;
}

std::string ToUtf8(const std::string& cp932) {
  std::string out;
  ToUnicode().Convert(cp932, out, true);
  return out;
}

std::string FromUtf8(const std::string& utf8) {
  std::string out;
  FromUnicode().Convert(utf8, out, true);
  return out;
}

}  // namespace codepage
