// Integers as Windows programs keep them in ini files and the registry: an
// optional sign, then decimal digits, or "$" or "0x" and hexadecimal digits.
// Decimal must fit a signed 32-bit value; hexadecimal may use all 32 bits
// ("$FFFF0000" is -65536). Anything else, including surrounding blanks and
// an empty text, is not a number.
#pragma once
#include <cstdint>
#include <optional>
#include <string_view>

std::optional<int32_t> ParseInt32(std::string_view text);

// Decimal only: an optional sign and digits, nothing else, within the
// signed 32-bit range (the numbers of map and line files, and typed entries).
bool ParseDecimal32(std::string_view text, int32_t& value);
