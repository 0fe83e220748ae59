// CRC-32 (the polynomial of ZMODEM, zip and Ethernet): the check sum of ZMODEM's data subpackets
// and of the lines of uldzm's staging manifest.
#pragma once

#include <cstdint>
#include <string_view>

namespace common {

std::uint32_t Crc32(std::string_view bytes);

}  // namespace common
