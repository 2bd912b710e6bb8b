// The words of nvc86's configuration file and of its response files.
//
// Words are separated by white space. '#' starts a comment up to the end of
// the line. A double or single quote starts a quoted part that ends at the
// same quote character: white space inside it belongs to the word and the
// quotes are dropped. "$$" is a '$'; "$NAME" (letters and digits) and
// "${NAME}" are replaced by the environment variable's value, or by nothing
// when it is not set. In the configuration file '&' stands for the
// remaining command-line arguments.
#pragma once
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace nvc86 {

// A word keeps at most this many characters; further ones are dropped.
constexpr std::size_t kMaxWordLength = 254;
// An environment variable's name keeps at most this many characters.
constexpr std::size_t kMaxVariableName = 98;

using Getenv = std::function<const char*(const std::string&)>;

struct WordList {
  std::vector<std::string> words;
  // Where an '&' stood: the index in `words` the remaining arguments go to.
  std::vector<std::size_t> restAt;
};

// Splits a file's text into words. `ampersand` makes '&' a place for the
// remaining arguments (configuration file) instead of an ordinary character.
WordList ReadConfigWords(std::string_view text, const Getenv& getenv, bool ampersand);

}  // namespace nvc86
