// A message written the way a reply is written, compared byte for byte with
// the stored layout, and read back.
#include <gtest/gtest.h>

#include <string>

#include "testing/msg_fixture.h"
#include "support/date_time.h"

namespace ravlen::testing {
namespace {

using MsgSavedLayoutTest = AreaTest;

TEST_F(MsgSavedLayoutTest, ReplyIsStoredAsLaidOut) {
  clock.reading = {2024, 3, 5, 9, 7, 4, 0};
  Put("7.msg", Msg(To("RAVLEN"), "request\r"));
  Open();

  area->SetMailType(2);
  EXPECT_TRUE(area->StartNewMessage().ok());
  area->SetFrom("Ravlen");
  area->SetTo("Joe Point");
  area->SetSubject("Your Request has been processed");
  area->SetDate("03-05-24");
  area->SetTime("09:07:04");
  area->SetReplyTo(0);
  area->SetOrig({2, 345, 67, 0});
  area->SetDest({2, 345, 67, 5});
  area->WriteLine("\x01MSGID: 2:345/67 00f1e2d3");
  area->WriteLine("Hello");
  area->WriteLine("");
  area->WriteLine("--- Ravlen ver 0.53");
  area->SetReceived(false);
  area->SetLocal(true);
  area->SetSent(false);
  area->SetKillSent(true);
  ASSERT_EQ(area->SaveMessage().code(), 0);
  EXPECT_EQ(area->GetCurrent(), 8);

  std::string expected(190, '\0');
  expected.replace(0, 6, "Ravlen");
  expected.replace(36, 9, "Joe Point");
  expected.replace(72, 31, "Your Request has been processed");
  expected.replace(144, 19, "05 Mar 24  09:07:00");
  PutWord(expected, 166, 67);   // DestNode
  PutWord(expected, 168, 67);   // OrigNode
  PutWord(expected, 172, 345);  // OrigNet
  PutWord(expected, 174, 345);  // DestNet
  // DateWritten from the date and time set, DateArrived from the clock; each
  // stored date word first, then time word.
  const std::uint16_t date_word = (2024 - 1980) * 512 + 3 * 32 + 5;
  PutWord(expected, 176, date_word);
  PutWord(expected, 178, 9 * 2048 + 7 * 32);
  PutWord(expected, 180, date_word);
  PutWord(expected, 182, 9 * 2048 + 7 * 32 + 2);
  PutWord(expected, 186, 0x0180);  // KillSent, Local
  expected +=
      "\x01TOPT 5\r"
      "\x01INTL 2:345/67 2:345/67\r"
      "\x01MSGID: 2:345/67 00f1e2d3\r"
      "Hello\r"
      "\r"
      "--- Ravlen ver 0.53\r";
  expected.push_back('\0');

  const std::string stored = Get("8.msg");
  ASSERT_EQ(stored.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    ASSERT_EQ(static_cast<int>(static_cast<unsigned char>(stored[i])),
              static_cast<int>(static_cast<unsigned char>(expected[i])))
        << "byte " << i;
  }

  // Read back through the area.
  EXPECT_TRUE(area->StartMessage().ok());
  EXPECT_EQ(area->GetFrom(), "Ravlen");
  EXPECT_EQ(area->GetTo(), "Joe Point");
  EXPECT_EQ(area->GetSubject(), "Your Request has been processed");
  EXPECT_EQ(area->GetDate(), "03-05-24");
  EXPECT_EQ(area->GetTime(), "09:07");
  EXPECT_EQ(FormatAddress(area->GetOrig()), "2:345/67");
  EXPECT_EQ(FormatAddress(area->GetDest()), "2:345/67.5");
  EXPECT_TRUE(area->IsLocal());
  EXPECT_TRUE(area->IsKillSent());
  EXPECT_FALSE(area->IsSent());
  EXPECT_FALSE(area->IsReceived());
  EXPECT_EQ(area->GetReplyTo(), 0);
  EXPECT_EQ(area->ReadTextLine(250), "Hello");

  // The request is untouched.
  EXPECT_EQ(Get("7.msg"), Msg(To("RAVLEN"), "request\r"));
}

}  // namespace
}  // namespace ravlen::testing
