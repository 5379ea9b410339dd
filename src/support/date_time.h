// Dates and times: the MS-DOS packed date and time, and their text forms.
#ifndef RAVLEN_SUPPORT_DATE_TIME_H_
#define RAVLEN_SUPPORT_DATE_TIME_H_

#include <cstdint>
#include <string_view>

#include "platform/platform.h"
#include "support/short_string.h"

namespace ravlen {

// Date in the high 16 bits (year-1980:7, month:4, day:5), time in the low 16
// (hour:5, minute:6, second/2:5).
using PackedDateTime = std::uint32_t;

struct DateTimeFields {
  std::uint16_t Year = 1980;
  std::uint16_t Month = 1;
  std::uint16_t Day = 1;
  std::uint16_t Hour = 0;
  std::uint16_t Min = 0;
  std::uint16_t Sec = 0;
};

PackedDateTime PackDateTime(const DateTimeFields& f);
DateTimeFields UnpackDateTime(PackedDateTime packed);
// The clock's date and time, packed (hundredths dropped, seconds even).
PackedDateTime CurrentPackedTime(platform::Clock& clock);
// MM-DD-YY.
ShortString<8> PackedDateText(PackedDateTime packed);
// HH:MM:SS.
ShortString<8> PackedTimeText(PackedDateTime packed);
// The pattern with its first DD, YY (YYYY), MM, HH, SS, II and NNN replaced.
String FormatDateTime(const DateTimeFields& f, std::string_view pattern);
String FormatPackedDateTime(PackedDateTime packed, std::string_view pattern);
// "Jan" to "Dec", "???" for any other number.
ShortString<3> MonthAbbrev(int month);

}  // namespace ravlen

#endif  // RAVLEN_SUPPORT_DATE_TIME_H_
