// Little-endian words as the test decoders of the binary message bases
// write and read them, with no code of the program.
#ifndef RAVLEN_TESTS_TESTING_LE_BYTES_H_
#define RAVLEN_TESTS_TESTING_LE_BYTES_H_

#include <cstdint>
#include <string>
#include <string_view>

namespace ravlen::testing::le {

inline std::string U32(std::uint32_t v) {
  std::string s(4, '\0');
  for (int i = 0; i < 4; ++i) s[static_cast<std::size_t>(i)] = static_cast<char>((v >> (8 * i)) & 0xFF);
  return s;
}
inline std::string U16(std::uint16_t v) { return U32(v).substr(0, 2); }
inline std::uint32_t Get32(std::string_view s, std::size_t at) {
  std::uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<std::uint8_t>(s[at + static_cast<std::size_t>(i)]);
  return v;
}
inline std::uint16_t Get16(std::string_view s, std::size_t at) {
  return static_cast<std::uint16_t>(static_cast<std::uint8_t>(s[at]) | static_cast<std::uint8_t>(s[at + 1]) << 8);
}

}  // namespace ravlen::testing::le

#endif  // RAVLEN_TESTS_TESTING_LE_BYTES_H_
