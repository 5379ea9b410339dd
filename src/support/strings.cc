/*
 * Converts between numbers and text and does the trimming, padding and word splitting on
 * ShortString results. ParseLong is the strict reader that reports where a text goes wrong, and
 * StrToLong wraps it for callers content with 0. The wider hexadecimal forms are put together from
 * the narrower ones. Results of type String hold at most 255 bytes, so longer input is cut.
 */
#include "support/strings.h"

namespace ravlen {

namespace {

int HexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// The 1-based position of the 0-based index i, for error reports.
std::uint16_t PositionOf(std::size_t i) {
  std::size_t p = i + 1;
  // Capped because ParseLong returns 0 for success: index 65535 would otherwise wrap to position 0
  // and pass for a good number.
  return static_cast<std::uint16_t>(p > 0xFFFF ? 0xFFFF : p);
}

const char kHexDigits[] = "0123456789ABCDEF";

}  // namespace

// ---------------------------------------------------------------- numbers

std::uint16_t ParseLong(std::string_view text, std::int32_t* value) {
  *value = 0;
  std::size_t i = 0;
  const std::size_t n = text.size();
  while (i < n && text[i] == ' ') ++i;
  // An empty or all-blank text fails one past its end, so "" gives position 1.
  if (i == n) return PositionOf(n);

  bool negative = false;
  if (text[i] == '+' || text[i] == '-') {
    negative = text[i] == '-';
    ++i;
    if (i == n) return PositionOf(n);
  }

  std::uint32_t magnitude = 0;
  if (text[i] == '$') {
    ++i;
    if (i == n) return PositionOf(n);
    const std::size_t first = i;
    for (; i < n; ++i) {
      int d = HexDigitValue(text[i]);
      if (d < 0) break;
      // Tests the top four bits before the shift, not the digit count, so leading zeros are free.
      // "$FFFFFFFF" is accepted and becomes -1.
      if ((magnitude & 0xF0000000u) != 0) return PositionOf(i);  // a set bit would be lost
      magnitude = (magnitude << 4) | static_cast<std::uint32_t>(d);
    }
    if (i == first) return PositionOf(i);  // "$" needs at least one digit
  } else {
    // Up to 2^31 - 1, or 2^31 with a "-" sign.
    const std::uint32_t limit = negative ? 0x80000000u : 0x7FFFFFFFu;
    const std::size_t first = i;
    for (; i < n; ++i) {
      char c = text[i];
      if (c < '0' || c > '9') break;
      std::uint32_t d = static_cast<std::uint32_t>(c - '0');
      // Checks before multiplying, so magnitude cannot pass the limit. For 2147483648 the last
      // step compares 214748364 with (2147483647 - 8) / 10 = 214748363 and fails at position 10;
      // with a "-" the limit is one higher and the number passes.
      if (magnitude > (limit - d) / 10) return PositionOf(i);
      magnitude = magnitude * 10 + d;
    }
    if (i == first) return PositionOf(i);
  }
  // Leading blanks were skipped but trailing ones are an error: "12 " fails at position 3.
  // StrToLong and ReadField trim first for this reason.
  if (i != n) return PositionOf(i);

  // Any 32-bit pattern: two's complement, negated for a "-" sign.
  std::uint32_t bits = negative ? 0u - magnitude : magnitude;
  *value = static_cast<std::int32_t>(bits);
  return 0;
}

std::int32_t StrToLong(std::string_view text) {
  std::int32_t value = 0;
  if (ParseLong(TrimChar(text, ' '), &value) != 0) return 0;
  return value;
}

String LongToStr(std::int32_t value) {
  char digits[12];
  std::size_t n = 0;
  // Negating in unsigned arithmetic also works for -2147483648, whose positive value does not fit
  // in 32 signed bits.
  std::uint32_t magnitude = value < 0 ? 0u - static_cast<std::uint32_t>(value)
                                      : static_cast<std::uint32_t>(value);
  // Digits come out lowest first and are appended in reverse below. The test at the end lets 0
  // yield one digit.
  do {
    digits[n++] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  String result;
  if (value < 0) result.Append('-');
  while (n > 0) result.Append(digits[--n]);
  return result;
}

ShortString<2> HexByte(std::uint8_t value) {
  ShortString<2> result;
  result.Append(kHexDigits[value >> 4]);
  result.Append(kHexDigits[value & 0x0F]);
  return result;
}

ShortString<4> HexWord(std::uint16_t value) {
  // High byte first, always four digits: 0x1F gives "001F".
  ShortString<4> result = HexByte(static_cast<std::uint8_t>(value >> 8));
  result.Append(HexByte(static_cast<std::uint8_t>(value & 0xFF)).view());
  return result;
}

ShortString<8> HexLong(std::uint32_t value) {
  ShortString<8> result = HexWord(static_cast<std::uint16_t>(value >> 16));
  result.Append(HexWord(static_cast<std::uint16_t>(value & 0xFFFF)).view());
  return result;
}

// ---------------------------------------------------------------- texts

String UpperCase(std::string_view text) {
  String result(text);
  for (std::size_t i = 0; i < result.size(); ++i) {
    char c = result[i];
    // Only ASCII letters change; other bytes pass through as they are.
    if (c >= 'a' && c <= 'z') result[i] = static_cast<char>(c - 'a' + 'A');
  }
  return result;
}

String TrimLeftChar(std::string_view text, char c) {
  std::size_t i = 0;
  while (i < text.size() && text[i] == c) ++i;
  return String(text.substr(i));
}

String TrimRightChar(std::string_view text, char c) {
  std::size_t n = text.size();
  while (n > 0 && text[n - 1] == c) --n;
  return String(text.substr(0, n));
}

String TrimChar(std::string_view text, char c) {
  // The left trim runs on the whole text and then cuts to 255 bytes, so the right trim sees only
  // what was kept.
  String left = TrimLeftChar(text, c);
  return TrimRightChar(left, c);
}

String PadLeft(std::string_view text, char c, std::uint8_t width) {
  // A text that is too long loses its end, even when padding on the left: "1234" at width 3 gives
  // "123", while "7" with '0' gives "007".
  if (text.size() >= width) return String(text.substr(0, width));
  String result;
  for (std::size_t i = text.size(); i < width; ++i) result.Append(c);
  result.Append(text);
  return result;
}

String PadRight(std::string_view text, char c, std::uint8_t width) {
  if (text.size() >= width) return String(text.substr(0, width));
  String result(text);
  while (result.size() < width) result.Append(c);
  return result;
}

String ExtractWord(std::string_view text, int n) {
  auto is_delimiter = [](char c) { return c == ' ' || c == '\t' || c == ';'; };
  const std::size_t len = text.size();
  std::size_t i = 0;
  int count = 0;
  while (true) {
    while (i < len && is_delimiter(text[i])) ++i;
    // Also the way out when n is below 1 or above the number of words; the result is then empty.
    if (i >= len) return String();
    ++count;
    std::size_t start = i;
    while (i < len && !is_delimiter(text[i])) ++i;
    if (count == n) {
      String word;
      // A ";" directly before the word stays with it: in "one;two three" word 2 is ";two", but in
      // "one; two" it is "two".
      if (start > 0 && text[start - 1] == ';') word.Append(';');
      word.Append(text.substr(start, i - start));
      return word;
    }
  }
}

}  // namespace ravlen
