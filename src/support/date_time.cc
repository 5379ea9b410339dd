/*
 * Converts calendar fields to and from one packed number and turns both forms into text. A clock
 * reading is copied into fields and packed; the text functions take a packed value apart again
 * before formatting it. With fields in range, later times give larger packed numbers, since the
 * year sits in the highest bits. No state is kept between calls.
 */
#include "support/date_time.h"

#include "support/strings.h"

namespace ravlen {

namespace {

String ZeroFilled(std::uint32_t value, std::uint8_t width) {
  return PadLeft(LongToStr(static_cast<std::int32_t>(value)), '0', width);
}

// Writes value over r from the first occurrence of token in u (the
// upper-cased pattern) on; r keeps its length.
void Overwrite(String& r, std::string_view u, std::string_view token, std::string_view value) {
  // Only the first occurrence is replaced; a pattern without the token is left as it is.
  std::size_t at = u.find(token);
  if (at == std::string_view::npos) return;
  for (std::size_t i = 0; i < value.size() && at + i < r.size(); ++i) r[at + i] = value[i];
}

}  // namespace

PackedDateTime PackDateTime(const DateTimeFields& f) {
  // Plain sums of the shifted fields, as on MS-DOS; nothing is range-checked.
  std::uint32_t year = static_cast<std::uint32_t>(f.Year) - 1980u;
  // Five bits hold the seconds, so they are halved: 7 is stored as 3 and unpacks as 6. A month of
  // 16 would carry into the year, because the fields are added.
  return (year << 25) + (static_cast<std::uint32_t>(f.Month) << 21) +
         (static_cast<std::uint32_t>(f.Day) << 16) + (static_cast<std::uint32_t>(f.Hour) << 11) +
         (static_cast<std::uint32_t>(f.Min) << 5) + static_cast<std::uint32_t>(f.Sec / 2);
}

DateTimeFields UnpackDateTime(PackedDateTime packed) {
  DateTimeFields f;
  f.Year = static_cast<std::uint16_t>((packed >> 25) + 1980);
  f.Month = static_cast<std::uint16_t>((packed >> 21) & 0x0F);
  f.Day = static_cast<std::uint16_t>((packed >> 16) & 0x1F);
  f.Hour = static_cast<std::uint16_t>((packed >> 11) & 0x1F);
  f.Min = static_cast<std::uint16_t>((packed >> 5) & 0x3F);
  f.Sec = static_cast<std::uint16_t>((packed & 0x1F) * 2);
  return f;
}

PackedDateTime CurrentPackedTime(platform::Clock& clock) {
  platform::ClockReading now = clock.Now();
  DateTimeFields f;
  f.Year = now.year;
  f.Month = now.month;
  f.Day = now.day;
  f.Hour = now.hour;
  f.Min = now.minute;
  f.Sec = now.second;
  return PackDateTime(f);
}

ShortString<8> PackedDateText(PackedDateTime packed) {
  DateTimeFields f = UnpackDateTime(packed);
  String s = ZeroFilled(f.Month, 2);
  s.Append('-');
  s.Append(ZeroFilled(f.Day, 2).view());
  s.Append('-');
  // The remainder keeps the year to two digits, so 2005 gives "05" and the text fills its eight
  // characters.
  s.Append(ZeroFilled(f.Year % 100u, 2).view());
  return s;
}

ShortString<8> PackedTimeText(PackedDateTime packed) {
  DateTimeFields f = UnpackDateTime(packed);
  String s = ZeroFilled(f.Hour, 2);
  s.Append(':');
  s.Append(ZeroFilled(f.Min, 2).view());
  s.Append(':');
  s.Append(ZeroFilled(f.Sec, 2).view());
  return s;
}

String FormatDateTime(const DateTimeFields& f, std::string_view pattern) {
  String r(pattern);
  const String u = UpperCase(r);

  String year = ZeroFilled(f.Year, 4);
  // Without "YYYY" only the last two digits remain, so that "YY" does not overwrite what follows
  // it. With "YYYY", the "YY" lookup below matches its start and writes all four.
  if (u.view().find("YYYY") == std::string_view::npos) year = year.view().substr(2);

  // The order matters: each token is looked up in the unchanged u.
  Overwrite(r, u, "DD", ZeroFilled(f.Day, 2));
  Overwrite(r, u, "YY", year);
  Overwrite(r, u, "MM", ZeroFilled(f.Month, 2));
  Overwrite(r, u, "HH", PadLeft(LongToStr(f.Hour), ' ', 2));
  Overwrite(r, u, "SS", ZeroFilled(f.Sec, 2));
  Overwrite(r, u, "II", ZeroFilled(f.Min, 2));
  // Minutes use "II" because "MM" is the month. For 5 March 1996, "DD NNN YY" becomes "05 Mar 96".
  Overwrite(r, u, "NNN", MonthAbbrev(f.Month));
  return r;
}

String FormatPackedDateTime(PackedDateTime packed, std::string_view pattern) {
  return FormatDateTime(UnpackDateTime(packed), pattern);
}

ShortString<3> MonthAbbrev(int month) {
  static const char* const kMonths[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  // An unpacked month has four bits and can be 0 or 13 to 15, which would index outside the table.
  if (month < 1 || month > 12) return "???";
  return kMonths[month - 1];
}

}  // namespace ravlen
