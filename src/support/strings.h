// String and number helpers on byte strings. Stateless; results are cut to
// 255 bytes by their String type.
#ifndef RAVLEN_SUPPORT_STRINGS_H_
#define RAVLEN_SUPPORT_STRINGS_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "support/short_string.h"

namespace ravlen {

// The common number reader. Returns 0 on success with *value set, else the
// 1-based position at which reading stopped (one past the end when the text
// ended too soon) with *value 0.
std::uint16_t ParseLong(std::string_view text, std::int32_t* value);
// Blanks trimmed from both ends, then ParseLong; 0 on any failure.
std::int32_t StrToLong(std::string_view text);
String LongToStr(std::int32_t value);
ShortString<2> HexByte(std::uint8_t value);
ShortString<4> HexWord(std::uint16_t value);
ShortString<8> HexLong(std::uint32_t value);
// Only the letters a to z change.
String UpperCase(std::string_view text);
String TrimLeftChar(std::string_view text, char c);
String TrimRightChar(std::string_view text, char c);
String TrimChar(std::string_view text, char c);
String PadLeft(std::string_view text, char c, std::uint8_t width);
String PadRight(std::string_view text, char c, std::uint8_t width);
// The n-th word (from 1); blank, tab and ";" delimit, and a word right after
// a ";" keeps that ";" in front.
String ExtractWord(std::string_view text, int n);
// Appends "\" unless the path is empty or already ends with "\".
template <std::size_t N>
void AddBackslash(ShortString<N>& path) {
  if (!path.empty() && path.back() != '\\') path.Append('\\');
}
inline void AddBackslash(std::string& path) {
  if (!path.empty() && path.back() != '\\') path += '\\';
}

}  // namespace ravlen

#endif  // RAVLEN_SUPPORT_STRINGS_H_
