// Starting a message reads its header and first window only; the text end
// and the kludges are found when first needed, with the same outcome as a
// scan of every line ReadLine (128) gives; a file whose name changed behind
// the area's back is still found.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "testing/msg_fixture.h"
#include "support/fido_address.h"
#include "support/strings.h"

namespace ravlen::testing {
namespace {

using MsgLazyTextTest = AreaTest;

struct OpCount {
  int reads = 0;
  int opens = 0;
  static platform::DosError Hook(platform::FileOp op, std::string_view, void* context) {
    auto* count = static_cast<OpCount*>(context);
    if (op == platform::FileOp::kRead) ++count->reads;
    if (op == platform::FileOp::kOpen) ++count->opens;
    return platform::kErrNone;
  }
};

TEST_F(MsgLazyTextTest, TextIsReadOnlyWhenAskedFor) {
  MsgFields fields = To("Sysop");
  fields.dest_net = 5020;
  fields.dest_node = 1042;
  std::string big;
  while (big.size() < (1u << 20)) big += "Some text of the message, line after line.\r";
  Put("1.msg", Msg(fields, big + "\x01TOPT 7\r"));
  Put("2.msg", Msg(fields, "\x01TOPT 3\rshort\r"));
  Open();

  OpCount count;
  platform::SetFaultHook(&OpCount::Hook, &count);
  Start(1);
  EXPECT_EQ(area->GetTo(), "Sysop");
  EXPECT_EQ(area->GetDest().Net, 5020);  // asks for the kludges
  const int after_header = count.reads;
  platform::SetFaultHook(nullptr, nullptr);
  EXPECT_EQ(count.opens, 1);
  EXPECT_GT(after_header, 1);
  EXPECT_EQ(area->GetDest().Point, 7);

  count = OpCount();
  platform::SetFaultHook(&OpCount::Hook, &count);
  Start(1);
  EXPECT_EQ(area->GetTo(), "Sysop");
  EXPECT_EQ(area->GetSubject(), "");
  platform::SetFaultHook(nullptr, nullptr);
  EXPECT_EQ(count.opens, 1);
  EXPECT_EQ(count.reads, 1) << "a header read needs the first window only";

  // A short message is read whole with the header: one open, one read.
  count = OpCount();
  platform::SetFaultHook(&OpCount::Hook, &count);
  Start(2);
  EXPECT_EQ(area->GetDest().Point, 3);
  EXPECT_EQ(area->ReadLine(80), "\x01TOPT 3");
  EXPECT_EQ(area->ReadLine(80), "short");
  platform::SetFaultHook(nullptr, nullptr);
  EXPECT_EQ(count.opens, 1);
  EXPECT_EQ(count.reads, 1);
}

// The zones and points a line gives, as the kludge parser takes them: after
// one SOH, INTL sets both zones (0 for a word without a number before ":"),
// TOPT and FMPT set a point when their word is a number.
void ApplyKludge(std::string_view line, FidoAddress& dest, FidoAddress& orig) {
  if (!line.empty() && line.front() == '\x01') line.remove_prefix(1);
  String keyword = UpperCase(line.substr(0, 4));
  auto zone = [](const String& word) -> std::uint16_t {
    std::size_t colon = word.view().find(':');
    std::int32_t value = 0;
    if (colon == std::string_view::npos || ParseLong(word.view().substr(0, colon), &value) != 0) return 0;
    return static_cast<std::uint16_t>(value);
  };
  if (keyword == "INTL") {
    dest.Zone = zone(TrimChar(ExtractWord(line, 2), ' '));
    orig.Zone = zone(TrimChar(ExtractWord(line, 3), ' '));
  }
  if (keyword == "TOPT" || keyword == "FMPT") {
    std::int32_t value = 0;
    if (ParseLong(TrimChar(ExtractWord(line, 2), ' ').view(), &value) == 0) {
      (keyword == "TOPT" ? dest : orig).Point = static_cast<std::uint16_t>(value);
    }
  }
}

// Random texts of line ends, dropped bytes, blanks, kludges in both cases,
// lines just under, at and over the kludge scan's 128 characters, NULs, and
// sizes past the first window and past a large read: the addresses and the
// text end come out as a plain walk of the lines says.
TEST_F(MsgLazyTextTest, KludgeScanAgreesWithTheLineReader) {
  const std::vector<std::string> parts = {
      "\r", "\r", "\r", "\n", "\x8d", " ", "   ", "\x01", "INTL 2:5/6 3:7/8", "intl 4:1/1 9:2/2",
      "INTL 1/2 x", "TOPT 5", "topt 12", "FMPT 7", "fmpt x", "Hello there", "T", "I", "F", "tOpT 3",
      std::string(100, 'a'), std::string(126, 'b'), std::string(127, 'b'), std::string(128, 'c'),
      std::string(129, 'c'), std::string(300, 'd'), "a b c ", std::string(60, ' '), "\x01" "FMPT 9\r",
      // kludges that begin a piece of a wrapped line
      std::string(126, 'w') + " TOPT 9", std::string(127, 'w') + " \x01INTL 6:1/1 7:1/1",
      std::string(128, 'w') + "  FMPT 4", std::string(40, 'w') + " " + std::string(87, 'v') + " tOpT 8"};
  std::mt19937 random(12);
  for (int round = 0; round < 400; ++round) {
    std::string text;
    const std::size_t target = round % 30 == 29 ? 70000 + random() % 60000 : random() % 900;
    while (text.size() < target) text += parts[random() % parts.size()];
    const int ending = static_cast<int>(random() % 4);
    if (ending == 1) text.insert(random() % (text.size() + 1), 1, '\0');
    if (ending != 3) text.push_back('\0');  // else: the file ends the text
    MsgFields fields = To("Sysop");
    fields.dest_net = 1;
    fields.dest_node = 2;
    fields.orig_net = 3;
    fields.orig_node = 4;
    Put("1.msg", MsgBytes(fields, text));
    Open();

    // The plain walk: every piece ReadLine (128) gives.
    Start(1);
    FidoAddress dest{1, 1, 2, 0};
    FidoAddress orig{1, 3, 4, 0};
    for (int guard = 0; guard < 100000; ++guard) {
      String line = area->ReadLine(128);
      if (area->EndOfText()) break;
      ApplyKludge(line.view(), dest, orig);
    }
    const std::size_t nul = text.find('\0');
    const auto text_end = static_cast<std::int32_t>(190 + (nul == std::string::npos ? text.size() : nul));

    Start(1);
    SCOPED_TRACE("round " + std::to_string(round) + ", " + std::to_string(text.size()) + " bytes");
    EXPECT_EQ(FormatAddress(area->GetDest()), FormatAddress(dest));
    EXPECT_EQ(FormatAddress(area->GetOrig()), FormatAddress(orig));
    EXPECT_EQ(area->state().TextEnd, text_end);
    // The reader's place is as StartMessage left it.
    EXPECT_EQ(area->GetTextPos(), 190);
    EXPECT_FALSE(area->EndOfText());
  }
}

// A text that cannot be read when the addresses ask for it gives the
// message up, as if it would not open, and says why.
TEST_F(MsgLazyTextTest, TextThatCannotBeReadWhenAskedForGivesTheMessageUp) {
  MsgFields fields = To("RAVLEN");
  fields.dest_net = 5020;
  Put("1.msg", Msg(fields, std::string(9000, 'x') + "\r\x01TOPT 7\r"));
  Open();
  area->SetCurrent(1);
  EXPECT_EQ(area->StartMessage().code(), 0);
  EXPECT_EQ(area->GetTo(), "RAVLEN");
  struct FailReads {
    static platform::DosError Hook(platform::FileOp op, std::string_view, void*) {
      return op == platform::FileOp::kRead ? platform::kErrReadFault : platform::kErrNone;
    }
  };
  platform::SetFaultHook(&FailReads::Hook, nullptr);
  FidoAddress dest = area->GetDest();
  platform::SetFaultHook(nullptr, nullptr);
  EXPECT_EQ(area->ReadError().code(), platform::kErrReadFault);
  EXPECT_EQ(FormatAddress(dest), "1:0/0");
  EXPECT_FALSE(area->state().FileOpen);
  EXPECT_EQ(area->GetTo(), "");
  EXPECT_EQ(area->GetChar(), 0);
  EXPECT_TRUE(area->EndOfText());
  // The next start reads it whole again.
  EXPECT_EQ(area->StartMessage().code(), 0);
  EXPECT_EQ(area->GetDest().Point, 7);
  EXPECT_EQ(area->ReadError().code(), 0);
}

TEST_F(MsgLazyTextTest, FileRenamedOrRemovedBehindTheAreasBack) {
  Put("5.msg", Msg(To("Sysop"), "text\r"));
  Put("6.msg", Msg(To("Other"), "text\r"));
  Open();
  // Another program gives 5 a spelling of its own and removes 6.
  ASSERT_EQ(std::rename((dir / "5.msg").c_str(), (dir / "5.MSG").c_str()), 0);
  ASSERT_EQ(std::remove((dir / "6.msg").c_str()), 0);
  Start(5);
  EXPECT_EQ(area->state().Status, 0);
  EXPECT_EQ(area->GetTo(), "Sysop");
  Start(6);
  EXPECT_EQ(area->state().Status, kMsgNoFile);
  EXPECT_EQ(area->GetTo(), "");
}

}  // namespace
}  // namespace ravlen::testing
