// What the files of FidoMsgBase share: the stored layout, the limits of
// their loops and a few small helpers. Only src/msgbase/fido_msg_*.cc
// include this header.
#ifndef RAVLEN_MSGBASE_FIDO_MSG_INTERNAL_H_
#define RAVLEN_MSGBASE_FIDO_MSG_INTERNAL_H_

#include <cstdint>
#include <string_view>

#include "msgbase/line_cutter.h"
#include "msgbase/msg_layout.h"
#include "support/date_time.h"
#include "support/short_string.h"
#include "support/strings.h"

namespace ravlen::fido_msg {

using namespace msg_layout;
using line_cutter::kLineWindow;  // ReadLine looks no further ahead

// How many numbers SaveMessage tries when the one it chose is taken.
inline constexpr int kSaveAttempts = 100;
// Plain, read-only and archived files: no directories, hidden or system files.
inline constexpr std::uint8_t kScanAttributes = 0x21;

// The kludge scan of StartMessage reads lines of at most this length.
inline constexpr std::uint16_t kKludgeLineLength = 128;

// count characters of text from the 1-based position pos, fewer at its end.
inline std::string_view Copy(std::string_view text, std::size_t pos, std::size_t count) {
  if (pos < 1 || pos > text.size()) return {};
  return text.substr(pos - 1, count);
}

// Blanks in a date or time read from a header count as zeros (" 6" is "06").
inline void ZeroBlanks(String& text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == ' ') text[i] = '0';
  }
}

inline bool StartsWithKeyword(std::string_view line, std::string_view keyword) {
  return UpperCase(line.substr(0, 4)) == keyword;
}

// The zone of an address word: the number before its first ":", 0 when
// there is no ":" or no number.
inline std::uint16_t ZoneOfWord(std::string_view word) {
  std::size_t colon = word.find(':');
  std::string_view digits = colon == std::string_view::npos ? std::string_view() : word.substr(0, colon);
  std::int32_t value = 0;
  if (ParseLong(digits, &value) != 0) return 0;
  return static_cast<std::uint16_t>(value);
}

// The packed DateWritten of a message dated MM-DD-YY, HH:MM; two-digit years
// 80 to 99 are 1980 to 1999, the others lie in the 2000s.
inline PackedDateTime PackMessageDate(std::string_view date, std::string_view time) {
  std::int32_t year = StrToLong(Copy(date, 7, 2));
  year += year > 79 ? 1900 : 2000;
  DateTimeFields f;
  f.Year = static_cast<std::uint16_t>(year);
  f.Month = static_cast<std::uint16_t>(StrToLong(Copy(date, 1, 2)));
  f.Day = static_cast<std::uint16_t>(StrToLong(Copy(date, 4, 2)));
  f.Hour = static_cast<std::uint16_t>(StrToLong(Copy(time, 1, 2)));
  f.Min = static_cast<std::uint16_t>(StrToLong(Copy(time, 4, 2)));
  f.Sec = 0;
  return PackDateTime(f);
}

}  // namespace ravlen::fido_msg

#endif  // RAVLEN_MSGBASE_FIDO_MSG_INTERNAL_H_
