#pragma once
// Four-character codes ('rle ', 'dev#'): four ASCII bytes read as one big-endian number, as
// movie atoms and the sound layer's selectors and status codes name things.

#include <cstdint>

namespace tvx {

using FourCC = uint32_t;

constexpr FourCC fourCC(const char (&s)[5]) {
  return (FourCC(uint8_t(s[0])) << 24) | (FourCC(uint8_t(s[1])) << 16) | (FourCC(uint8_t(s[2])) << 8) |
         FourCC(uint8_t(s[3]));
}

}  // namespace tvx
