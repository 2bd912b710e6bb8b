// Register names as the address input and the watch expressions read them:
// the processor's current values.
#pragma once
#include <cstdint>
#include <string_view>

// "AX".."FG" (the flags) and "AL".."BH", in either case; false for any other name.
bool RegisterValueByName(std::string_view name, int32_t& value);
