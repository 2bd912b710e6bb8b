/*
 * Expands a format string into a Sink one character at a time, taking arguments from left to right
 * as conversions need them.
 */
#include "format.h"

namespace gen86 {

namespace {
void PutUnsigned(Sink& sink, unsigned v) {
  // Callers pass at most 65535, so five digits are the longest case; the do loop still prints "0"
  // for zero.
  char digits[8];
  int n = 0;
  do {
    digits[n++] = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v);
  while (n) sink.Put(digits[--n]);
}
}  // namespace

void Format(Sink& sink, const char* format, std::initializer_list<FmtArg> args) {
  const FmtArg* next = args.begin();
  // Yields null once the arguments run out; numeric conversions then print 0 and surplus arguments
  // are ignored.
  auto take = [&]() -> const FmtArg* { return next != args.end() ? next++ : nullptr; };
  for (const char* p = format; *p; ++p) {
    if (*p != '%') {
      sink.Put(*p);
      continue;
    }
    char c = *++p;
    if (c == 0) {
      sink.Put('%');
      break;
    }
    const FmtArg* a = nullptr;
    switch (c) {
      case 'c':
        a = take();
        sink.Put(static_cast<char>(a ? a->number & 0xFF : 0));
        break;
      case 'd': {
        a = take();
        // Keeping 16 bits makes 65535 print as -1.
        std::int16_t v = static_cast<std::int16_t>(a ? a->number & 0xFFFF : 0);
        if (v < 0) {
          sink.Put('-');
          // Widening to int first lets -32768 be negated to 32768.
          PutUnsigned(sink, static_cast<unsigned>(-static_cast<int>(v)));
        } else {
          PutUnsigned(sink, static_cast<unsigned>(v));
        }
        break;
      }
      case 'u':
        a = take();
        PutUnsigned(sink, static_cast<unsigned>(a ? a->number & 0xFFFF : 0));
        break;
      case 's':
        a = take();
        sink.PutText(a && a->isText && a->text ? a->text : "gen error (null)");
        break;
      // Takes no argument, so "%%" writes a single '%'.
      default: sink.Put(c); break;
    }
  }
}

std::string FormatString(const char* format, std::initializer_list<FmtArg> args) {
  std::string out;
  StringSink sink(out);
  Format(sink, format, args);
  return out;
}

}  // namespace gen86
