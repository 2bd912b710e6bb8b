// The loader the OS update sends to the device: the program's binary
// resource "TRANS", a loadable add-in header and a body. It is made when
// the kit is built: a stand-in of our own, or a real loader file named at
// configuration time (KIT_OS_LOADER).
#pragma once
#include <cstdint>
#include <span>
#include <vector>

namespace appmgr {

std::span<const uint8_t> TransResource();

// The stand-in: a valid header over a body of `bodyLength` bytes (at most
// 0x8000 - 129), which the device takes as a loader and which holds every
// byte value, so the upload's escaping is exercised.
std::vector<uint8_t> MakeStandInLoader(size_t bodyLength);

}  // namespace appmgr
