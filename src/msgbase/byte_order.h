// The little-endian words of the message bases' binary layouts (JAM,
// Squish), read from and written into their bytes.
#ifndef RAVLEN_MSGBASE_BYTE_ORDER_H_
#define RAVLEN_MSGBASE_BYTE_ORDER_H_

#include <cstdint>

namespace ravlen::byte_order {

inline std::uint32_t GetU32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

inline std::uint16_t GetU16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }

inline void PutU32(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

inline void PutU16(std::uint8_t* p, std::uint16_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
}

}  // namespace ravlen::byte_order

#endif  // RAVLEN_MSGBASE_BYTE_ORDER_H_
