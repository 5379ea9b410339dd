// Message dates: the DateTime text read in its four layouts, written by
// SetDate and SetTime, and the packed stamps of a saved message.
#include <gtest/gtest.h>

#include <string>

#include "testing/msg_fixture.h"
#include "support/date_time.h"

namespace ravlen::testing {
namespace {

using MsgDatesTest = AreaTest;

TEST_F(MsgDatesTest, DateTimeLayouts) {
  struct Case {
    std::string field;
    std::string date;
    std::string time;
  } cases[] = {
      {"06 Sep 89  19:34:00", "09-06-89", "19:34"},   // two spaces before the time
      {"06 Sep 89 19:34:00", "09-06-89", "19:34"},    // one space
      {" 6 Sep 89  19:34:00", "09-06-89", "19:34"},   // day with a leading space
      {"Wed  6 Sep 89 19:34", "09-06-89", "19:34"},   // weekday first
      {"06-09-1989 19:34", "09-06-89", "19:34"},      // numeric
      {"31 dEC 23  07:05:59", "12-31-23", "07:05"},   // month in any case
      {"06 Xyz 89  19:34:00", "00-06-89", "19:34"},   // unknown month counts as read
      {"", "00-00-00", "00000"},                      // empty field: first layout
      {"                    ", "00-00-00", "00000"},
      {"Sept. 6 89 19:34", "09-06-89", "19:76"},      // not a layout: the fallback
      {"1989-09-06 19:34", "09-06-89", "19:76"},
  };
  for (const Case& c : cases) {
    MsgFields f;
    f.date_time = c.field;
    Put("1.msg", Msg(f, ""));
    Open();
    Start(1);
    EXPECT_EQ(area->GetDate(), c.date) << c.field;
    EXPECT_EQ(area->GetTime(), c.time) << c.field;
  }
}

TEST_F(MsgDatesTest, UnreadableDateKeepsThePreviousValues) {
  Open();
  EXPECT_TRUE(area->StartNewMessage().ok());
  area->SetTime("04:05");
  area->SetDate("x");  // writes " ??? " and two spaces: no layout
  EXPECT_FALSE(area->ParseHeaderDate());
  EXPECT_EQ(area->GetDate(), "x");
  EXPECT_EQ(area->GetTime(), "04:05");
}

TEST_F(MsgDatesTest, MonthNames) {
  const char* names[] = {"JAN", "feb", "Mar", "apR", "MAY", "jun", "JUL", "aug", "SEP", "oct", "NOV", "dec"};
  for (int m = 1; m <= 12; ++m) EXPECT_EQ(MonthFromAbbrev(names[m - 1]), m) << names[m - 1];
  for (const char* bad : {"", "JA", "JANU", "Sept", "???", "J N"}) EXPECT_EQ(MonthFromAbbrev(bad), 0) << bad;
}

// The two words of a stored stamp: the date word first, then the time word.
std::uint32_t StampAt(const std::string& bytes, std::size_t offset) {
  return (std::uint32_t{WordAt(bytes, offset)} << 16) | WordAt(bytes, offset + 2);
}

TEST_F(MsgDatesTest, SetDateAndTimeWriteTheFirstLayoutAndTheStamps) {
  clock.reading = {2024, 3, 5, 9, 7, 5, 50};
  Open();
  EXPECT_TRUE(area->StartNewMessage().ok());
  area->SetDate("12-25-99");
  area->SetTime("07:05:59");
  EXPECT_EQ(area->GetDate(), "12-25-99");
  EXPECT_EQ(area->GetTime(), "07:05");
  ASSERT_EQ(area->SaveMessage().code(), 0);

  std::string bytes = Get("1.msg");
  EXPECT_EQ(bytes.substr(144, 20), std::string("25 Dec 99  07:05:00") + '\0');
  // DateWritten: 25 December 1999, 07:05:00, date word first.
  EXPECT_EQ(WordAt(bytes, 176), (1999 - 1980) * 512 + 12 * 32 + 25);
  EXPECT_EQ(WordAt(bytes, 178), 7 * 2048 + 5 * 32);
  // DateArrived: the clock, seconds halved, date word first.
  EXPECT_EQ(WordAt(bytes, 180), (2024 - 1980) * 512 + 3 * 32 + 5);
  EXPECT_EQ(WordAt(bytes, 182), 9 * 2048 + 7 * 32 + 5 / 2);
  EXPECT_EQ(StampAt(bytes, 180), CurrentPackedTime(clock));

  // Read back, the field gives the same date and time.
  Start(1);
  EXPECT_EQ(area->GetDate(), "12-25-99");
  EXPECT_EQ(area->GetTime(), "07:05");
}

TEST_F(MsgDatesTest, CenturyOfTwoDigitYears) {
  struct Case {
    const char* date;
    int year;
  } cases[] = {{"01-02-79", 2079}, {"01-02-80", 1980}, {"01-02-99", 1999}, {"01-02-00", 2000}};
  for (const Case& c : cases) {
    Open();
    EXPECT_TRUE(area->StartNewMessage().ok());
    area->SetDate(c.date);
    area->SetTime("00:00");
    ASSERT_EQ(area->SaveMessage().code(), 0);
    std::string bytes = Get(std::to_string(area->GetCurrent()) + ".msg");
    DateTimeFields f = UnpackDateTime(StampAt(bytes, 176));
    EXPECT_EQ(f.Year, c.year) << c.date;
    EXPECT_EQ(f.Month, 1) << c.date;
    EXPECT_EQ(f.Day, 2) << c.date;
  }
}

TEST_F(MsgDatesTest, MonthThatIsNoNumberIsWrittenAsQuestionMarks) {
  Open();
  EXPECT_TRUE(area->StartNewMessage().ok());
  area->SetDate("xx-25-99");
  area->SetTime("07:05");
  ASSERT_EQ(area->SaveMessage().code(), 0);
  EXPECT_EQ(Get("1.msg").substr(144, 20), std::string("25 ??? 99  07:05:00") + '\0');
}

}  // namespace
}  // namespace ravlen::testing
