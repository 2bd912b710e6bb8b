/*
 * Turns the arguments into Options in one left-to-right pass, so a later -ms or -mp overrides an
 * earlier one. Arguments without a leading '-' are collected, and exactly two must remain as input
 * and output. On false, options read before the error stay set.
 */
#include "options.h"

#include <cctype>

namespace gen86 {

const char kBanner[] = "gen86 code generator 1.0 " __DATE__;
const char kUsage[] = "\tusage: gen86 [-vqgs -ms -mp -nSOURCE] input output";

bool ParseCommandLine(const std::vector<std::string>& args, Options* o) {
  std::vector<std::string> files;
  for (const std::string& arg : args) {
    if (arg.empty() || arg[0] != '-') {
      files.push_back(arg);
      continue;
    }
    // Letters can share one argument: -vqs sets three options.
    for (std::size_t i = 1; i < arg.size(); ++i) {
      char c = static_cast<char>(std::tolower(static_cast<unsigned char>(arg[i])));
      // Zero at the argument's end, so a bare -m is refused.
      char next = i + 1 < arg.size()
                      ? static_cast<char>(std::tolower(static_cast<unsigned char>(arg[i + 1])))
                      : 0;
      switch (c) {
        case 'v': o->verbose = true; break;
        case 'q': o->regaloDefault = false; break;
        case 's': o->stackCheck = true; break;
        case 'g':
          o->lineMarkers = true;
          // Only these characters belong to -g; in -gs the 's' is read next as its own option.
          if (next == '1') {
            ++i;
          } else if (next == '2' || next == 'p' || next == '3') {
            ++i;
            o->symbolMode = true;
            o->equSymbols = next != '3';
            o->regaloDefault = false;
          }
          break;
        case 'm':
          if (next == 's')
            o->farCode = false;
          else if (next == 'p')
            o->farCode = true;
          else
            return false;
          ++i;
          break;
        // Taken from `arg`, not `c`, so the name keeps its case.
        case 'n':
          // The rest of the argument names the module's C source.
          o->source = arg.substr(i + 1);
          if (o->source.empty()) return false;
          i = arg.size();
          break;
        case 'x':
          // The rest of the argument names trace letters; '#' is all 26.
          for (++i; i < arg.size(); ++i) {
            unsigned char t =
                static_cast<unsigned char>(std::toupper(static_cast<unsigned char>(arg[i])));
            // Letters add up: -xpb sets bits 15 and 1, giving 0x8002; other characters are
            // ignored.
            if (t == '#')
              o->trace = (1u << 26) - 1;
            else if (t >= 'A' && t <= 'Z')
              o->trace |= 1u << (t - 'A');
          }
          break;
        default: return false;
      }
    }
  }
  if (files.size() != 2) return false;
  o->input = files[0];
  o->output = files[1];
  return true;
}

}  // namespace gen86
