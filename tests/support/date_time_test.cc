/*
 * Checks the packing of a date and time into 32 bits, the way back, and the texts made from it. At
 * builds the input fields and ExpectFields compares them one by one, so a failure names the field
 * that differs. The pattern formatter writes values over tokens in the given text and leaves the
 * rest as it stands. Going through the packed form halves the seconds, so odd ones come back one
 * lower.
 */
#include "support/date_time.h"

#include <gtest/gtest.h>

#include <string>

#include "testing/test_util.h"

namespace ravlen {
namespace {

DateTimeFields At(std::uint16_t year, std::uint16_t month, std::uint16_t day, std::uint16_t hour,
                  std::uint16_t min, std::uint16_t sec) {
  DateTimeFields f;
  f.Year = year;
  f.Month = month;
  f.Day = day;
  f.Hour = hour;
  f.Min = min;
  f.Sec = sec;
  return f;
}

void ExpectFields(const DateTimeFields& got, const DateTimeFields& want) {
  EXPECT_EQ(got.Year, want.Year);
  EXPECT_EQ(got.Month, want.Month);
  EXPECT_EQ(got.Day, want.Day);
  EXPECT_EQ(got.Hour, want.Hour);
  EXPECT_EQ(got.Min, want.Min);
  EXPECT_EQ(got.Sec, want.Sec);
}

TEST(PackedDateTimeTest, LayoutAndRoundTrip) {
  // 5 March 2024 9:07:04: year 44, month 3, day 5; hour 9, minute 7, 4/2.
  const PackedDateTime packed = PackDateTime(At(2024, 3, 5, 9, 7, 4));
  EXPECT_EQ(packed, (44u << 25) | (3u << 21) | (5u << 16) | (9u << 11) | (7u << 5) | 2u);
  ExpectFields(UnpackDateTime(packed), At(2024, 3, 5, 9, 7, 4));

  // The ends of the range: the year has seven bits and counts from 1980, so 1980 + 127 = 2107 is
  // the last that fits.
  for (const DateTimeFields& f : {At(1980, 1, 1, 0, 0, 0), At(2107, 12, 31, 23, 59, 58)}) {
    ExpectFields(UnpackDateTime(PackDateTime(f)), f);
  }
  // An odd second loses one.
  EXPECT_EQ(UnpackDateTime(PackDateTime(At(2000, 6, 15, 10, 20, 31))).Sec, 30);
}

TEST(PackedDateTimeTest, CurrentTimeComesFromTheClock) {
  testing::FakeClock clock;
  clock.reading = {2024, 12, 31, 23, 59, 59, 99};
  // Second 59 is stored as 29 and comes back as 58.
  ExpectFields(UnpackDateTime(CurrentPackedTime(clock)), At(2024, 12, 31, 23, 59, 58));
}

TEST(PackedTextTest, FixedDateAndTimeForms) {
  EXPECT_EQ(PackedDateText(PackDateTime(At(2000, 1, 1, 0, 0, 0))), "01-01-00");
  // The month comes first here, so 5 March reads 03-05, and the year keeps two digits.
  EXPECT_EQ(PackedDateText(PackDateTime(At(2024, 3, 5, 0, 0, 0))), "03-05-24");
  EXPECT_EQ(PackedTimeText(PackDateTime(At(2024, 3, 5, 10, 20, 31))), "10:20:30");
  EXPECT_EQ(PackedTimeText(PackDateTime(At(2024, 3, 5, 9, 7, 4))), "09:07:04");
}

TEST(FormatDateTimeTest, Patterns) {
  const DateTimeFields march = At(2024, 3, 5, 9, 7, 4);
  struct Case {
    std::string pattern;
    std::string want;
  };
  // Tokens match in either case, and each is replaced at its first occurrence only. A longer run
  // keeps its surplus letters: "DDD" gives the day and then a D, and "YYY" gives two year digits
  // and then a Y.
  const Case cases[] = {
      {"DD-MM-YYYY HH:II:SS", "05-03-2024  9:07:04"},  // the hour is blank-filled
      {"dd.mm.yy", "05.03.24"},
      {"YY", "24"},
      {"YYY", "24Y"},
      {"DDD", "05D"},
      {"DD DD", "05 DD"},                                // only the first occurrence
      {"NNN", "Mar"},
      {"nnn-Day", "Mar-Day"},
      {"Date: dd/NNN", "Date: 05/Mar"},
      {"plain text", "plain text"},
      {"", ""},
      {"Y", "Y"},
      {"xYYYY", "x2024"},
      {"YYYYD", "2024D"},
      {"ss", "04"},
      {"Miss", "Mi04"},                                  // tokens inside words are replaced too
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FormatDateTime(march, c.pattern), c.want) << '"' << c.pattern << '"';
  }
  EXPECT_EQ(FormatDateTime(At(2024, 12, 31, 23, 59, 58), "DD-MM-YYYY HH:II:SS"), "31-12-2024 23:59:58");
}

// Values overwrite characters in place and push nothing along. In "YY-YYYY" the four digits go in
// at the first YY and cover "YY-Y", which leaves "2024YYY", still seven characters. Runs too short
// to be a token, such as "NN" or a single "D", stay as they are.
TEST(FormatDateTimeTest, ValuesNeverLengthenTheText) {
  const DateTimeFields f = At(2024, 3, 5, 9, 7, 4);
  EXPECT_EQ(FormatDateTime(f, "aYY"), "a24");
  EXPECT_EQ(FormatDateTime(f, "aYYYY").size(), 5u);
  EXPECT_EQ(FormatDateTime(f, "abcNN"), "abcNN");
  EXPECT_EQ(FormatDateTime(f, "D"), "D");
  // Four year digits go in at the first YY, even when the YYYY is elsewhere.
  EXPECT_EQ(FormatDateTime(f, "YY-YYYY"), "2024YYY");
  // Digits written by one token never make a match for a later one.
  EXPECT_EQ(FormatDateTime(At(2024, 3, 11, 9, 7, 4), "DDI"), "11I");
}

TEST(FormatDateTimeTest, PackedAndMonthNames) {
  // Second 5 was packed as 2, hence 04. The hour is filled with a blank, not a zero.
  EXPECT_EQ(FormatPackedDateTime(PackDateTime(At(2024, 3, 5, 9, 7, 5)), "HH:II:SS"), " 9:07:04");
  EXPECT_EQ(MonthAbbrev(1), "Jan");
  EXPECT_EQ(MonthAbbrev(12), "Dec");
  // Numbers on either side of 1 to 12 give a placeholder as long as a real name.
  EXPECT_EQ(MonthAbbrev(0), "???");
  EXPECT_EQ(MonthAbbrev(13), "???");
}

}  // namespace
}  // namespace ravlen
