// The JAM message base: reading bases built byte by byte from the format's
// layout, the exact bytes of what it writes, and bases it must refuse.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "msgbase/jam_format.h"
#include "msgbase/jam_msg_base.h"
#include "msgbase/msg_area_opener.h"
#include "testing/jam_files.h"
#include "testing/test_util.h"

namespace ravlen::testing {
namespace {

using jamfile::Base;
using jamfile::Decode;
using jamfile::Msg;
using jamfile::Sub;
using jamfile::U32;

// Each test builds the three files of a base as raw bytes with the jamfile helpers, works on them
// through MsgBase, and after the close decodes or compares the raw files again. That way the store
// is judged by its bytes on disk and not by its own reading of them.
class JamTest : public ::testing::Test {
 protected:
  JamTest() {
    clock.reading = {2026, 12, 25, 10, 30, 0, 0};
    stem = dir / "netmail";
  }
  // The code of OpenArea is checked with EXPECT, so a wrong one fails the test but the area is
  // still returned. Tests that need the whole Status, path and message included, call
  // CreateMsgArea and OpenArea themselves.
  std::unique_ptr<MsgBase> Open(std::uint16_t expect = 0) {
    std::unique_ptr<MsgBase> area;
    // The J goes in front of a path without extension: the base is the three files stem.jhr,
    // stem.jdt and stem.jdx.
    EXPECT_TRUE(CreateMsgArea("J" + stem, area, clock));
    EXPECT_EQ(area->OpenArea(), expect);
    return area;
  }
  // Rewinds first, so the result does not depend on what was read before. The end shows only after
  // a read beyond the last character, so the character that comes with EndOfText is dropped.
  std::string Text(MsgBase& area) {
    std::string text;
    area.RewindText();
    for (;;) {
      std::uint8_t c = area.GetChar();
      if (area.EndOfText()) return text;
      text += static_cast<char>(c);
    }
  }
  TempDir dir;
  FakeClock clock;
  std::string stem;
};

TEST(JamCrcTest, KnownValues) {
  // Both the program's CRC and the test helper's are held to the same numbers, since later tests
  // take their expected CRCs from the helper. Case makes no difference: "ravlen" and "RAVLEN" both
  // give 0x119CB2D2. The empty string gives the start value 0xFFFFFFFF, as nothing is inverted at
  // the end. For bytes above 0x7F the row checks that the two implementations agree.
  struct Case {
    std::string text;
    std::uint32_t crc;
  } cases[] = {{"ravlen", 0x119CB2D2}, {"RAVLEN", 0x119CB2D2}, {"SysOp", 0x754FADB6},
               {"All", 0xC4E78E22},    {"2:5020/999 6b2d8d16", 0xA7C597DD}, {"", 0xFFFFFFFF},
               {"\xC0\xE1", jamfile::Crc("\xC0\xE1")}};
  for (const Case& c : cases) {
    EXPECT_EQ(jam::Crc(c.text), c.crc) << c.text;
    EXPECT_EQ(jamfile::Crc(c.text), c.crc) << c.text;
  }
}

TEST_F(JamTest, WalksLiveMessagesFromBaseMsgNumAndReadsEverySubfieldKind) {
  Base base;
  // A message's number is BaseMsgNum plus the position of its index record, so the four messages
  // below are 40, 41, 42 and 43.
  base.base_num = 40;
  Msg full = jamfile::Request("secret", "Point,5,Five\rsecond line\n\r");
  // The order here is not the order of the text expected below: 2001 and 2002 come before 9 in the
  // header, yet their SEEN-BY and PATH lines must follow the message text, while the other control
  // lines go before it.
  full.subs.push_back({4, "2:5020/1042.5 12345678"});
  full.subs.push_back({5, "2:5020/1042 abcdef01"});
  full.subs.push_back({7, "GoldED+ 1.1.5"});
  full.subs.push_back({8, "20261224201530 2:5020/1042"});
  full.subs.push_back({2000, "CHRS: CP866 2"});
  full.subs.push_back({2003, "DIR"});
  full.subs.push_back({2004, "0300"});
  full.subs.push_back({2001, "5020/1042"});
  full.subs.push_back({2002, "5020/1042"});
  // The attached file's name has no line in the expected text: this subfield must be passed over
  // without disturbing the others.
  full.subs.push_back({9, "file.zip"});
  Msg hole = jamfile::Request("x", "hole");
  hole.hole = true;
  Msg deleted = jamfile::Request("x", "deleted");
  deleted.attr |= jamfile::kDeleted;
  Msg other = jamfile::Request("", "to the sysop\r", "Ann", "1:2/3", "SysOp", "2:5020/1042.7");
  base.msgs = {full, hole, deleted, other};
  jamfile::WriteFiles(stem, base.Build());

  auto area = Open();
  std::vector<std::int32_t> walked;
  // The walk starts from 1 although the base begins at 40: SeekFirst goes to the first message at
  // or above the number given, and the hole at 41 is stepped over.
  for (area->SeekFirst(1); area->SeekFound(); area->SeekNext()) walked.push_back(area->GetCurrent());
  // The deleted header's index record is still there: the walk shows it, StartMessage finds no message.
  EXPECT_EQ(walked, (std::vector<std::int32_t>{40, 42, 43}));
  EXPECT_EQ(area->GetHighestNumber(), 43);

  // SetCurrent takes a message number, not a position in the index.
  area->SetCurrent(40);
  ASSERT_EQ(area->StartMessage(), 0);
  EXPECT_EQ(area->GetFrom().str(), "Joe User");
  EXPECT_EQ(area->GetTo().str(), "RAVLEN");
  EXPECT_EQ(area->GetSubject().str(), "secret");
  // The destination is stored without a point, which reads as point 0.
  FidoAddress o = area->GetOrig(), d = area->GetDest();
  EXPECT_EQ((std::vector<int>{o.Zone, o.Net, o.Node, o.Point}), (std::vector<int>{2, 5020, 1042, 5}));
  EXPECT_EQ((std::vector<int>{d.Zone, d.Net, d.Node, d.Point}), (std::vector<int>{2, 5020, 1042, 0}));
  EXPECT_TRUE(area->IsPrivate());
  EXPECT_TRUE(area->IsSent());
  EXPECT_FALSE(area->IsLocal());
  EXPECT_EQ(area->GetDate().str(), "12-25-26");
  EXPECT_EQ(area->GetTime().str(), "00:00");
  // Control subfields come back as lines with a leading 0x01, each ended by CR. Here the LF in the
  // message text is still present; only ReadLine drops it.
  EXPECT_EQ(Text(*area),
            "\x01MSGID: 2:5020/1042.5 12345678\r\x01REPLY: 2:5020/1042 abcdef01\r\x01PID: GoldED+ 1.1.5\r"
            "\x01Via 20261224201530 2:5020/1042\r\x01" "CHRS: CP866 2\r\x01" "FLAGS DIR\r\x01TZUTC: 0300\r"
            "Point,5,Five\rsecond line\n\rSEEN-BY: 5020/1042\r\x01PATH: 5020/1042\r");
  // The line rules of the store: LF dropped by ReadLine, a CR ends a line.
  area->RewindText();
  std::vector<std::string> lines;
  while (true) {
    String line = area->ReadLine(250);
    if (area->EndOfText()) break;
    lines.push_back(line.str());
  }
  ASSERT_GE(lines.size(), 9u);
  // Seven control lines stand before the text (MSGID, REPLY, PID, Via, CHRS, FLAGS, TZUTC) and
  // take indexes 0 to 6, so the text begins at 7.
  EXPECT_EQ(lines[7], "Point,5,Five");
  EXPECT_EQ(lines[8], "second line");

  area->SetCurrent(41);  // the hole
  // A number without a live message is no error: StartMessage returns 0 and leaves the fields
  // empty. A caller has to tell it by the empty name, not by the code.
  EXPECT_EQ(area->StartMessage(), 0);
  EXPECT_EQ(area->GetTo().str(), "");
  area->SetCurrent(42);  // marked deleted
  EXPECT_EQ(area->StartMessage(), 0);
  EXPECT_EQ(area->GetTo().str(), "");

  area->SetCurrent(43);
  ASSERT_EQ(area->StartMessage(), 0);
  EXPECT_EQ(area->GetTo().str(), "SysOp");
  EXPECT_EQ(area->GetDest().Point, 7);
  EXPECT_EQ(area->GetOrig().Zone, 1);
  EXPECT_EQ(area->CloseArea(), 0);
}

TEST_F(JamTest, EmptyBaseHasNoMessagesAndTheFirstReplyIsExactlyAsTheFormatLaysItOut) {
  Base base;
  base.base_num = 1;
  // Set to a value other than zero so that the byte comparison at the end shows whether the store
  // carries unknown header fields over when it rewrites the counters.
  base.reserved[0] = 7;  // another tool's word there stays
  jamfile::WriteFiles(stem, base.Build());
  auto area = Open();
  area->SeekFirst(1);
  EXPECT_FALSE(area->SeekFound());
  EXPECT_EQ(area->CountMessages(), 0);

  // This is what puts kTypeNet into the stored attributes. Without the call the reply is saved
  // with no type bit, as the next test expects.
  area->SetMailType(2);
  ASSERT_EQ(area->StartNewMessage(), 0);
  area->SetFrom("Ravlen");
  area->SetTo("Joe User");
  area->SetSubject("Your Request has been processed");
  area->SetDate("12-25-26");
  area->SetTime("10:30:00");
  area->SetReplyTo(0);
  area->SetOrig({2, 5020, 1042, 0});
  area->SetDest({2, 5020, 1042, 5});
  // Control lines go in through WriteLine like text, but must end up as subfields 4 and 5 without
  // their 0x01 and keyword, and not in the .jdt.
  area->WriteLine("\x01MSGID: 2:5020/1042 0a0b0c0d");
  area->WriteLine("\x01REPLY: 2:5020/1042.5 12345678");
  // The flags are set between two lines on purpose of order: they belong to the whole message and
  // take effect at SaveMessage, wherever they are given.
  area->SetLocal(true);
  area->SetKillSent(true);
  area->WriteLine("Hello");
  area->WriteLine("--- Ravlen");
  ASSERT_EQ(area->SaveMessage(), 0);
  // Saving moves the current position to the new message, which in an empty base gets the number
  // BaseMsgNum itself.
  EXPECT_EQ(area->GetCurrent(), 1);
  ASSERT_EQ(area->CloseArea(), 0);

  Base expect = base;
  expect.mod_counter = 2;
  Msg reply;
  // The files are compared byte for byte, so the order of this list is part of what is tested:
  // names and subject, then the addresses, then MSGID and REPLY.
  reply.subs = {{2, "Ravlen"},        {3, "Joe User"},       {6, "Your Request has been processed"},
                {0, "2:5020/1042"},   {1, "2:5020/1042.5"},  {4, "2:5020/1042 0a0b0c0d"},
                {5, "2:5020/1042.5 12345678"}};
  reply.text = "Hello\r--- Ravlen\r";
  reply.attr = jamfile::kLocal | jamfile::kKillSent | jamfile::kTypeNet;
  reply.msgid_crc = jamfile::Crc("2:5020/1042 0a0b0c0d");
  reply.reply_crc = jamfile::Crc("2:5020/1042.5 12345678");
  // The value is 20812 days of 86400 seconds plus 37800 for 10:30, so the date and time given are
  // taken as they stand, with no time zone offset.
  reply.date_written = 1798194600;  // 2026-12-25 10:30:00 wall clock
  expect.msgs = {reply};
  jamfile::Files want = expect.Build();
  jamfile::Files got = jamfile::ReadFiles(stem);
  EXPECT_EQ(got.jdt, want.jdt);
  EXPECT_EQ(got.jdx, want.jdx);
  EXPECT_EQ(got.jhr, want.jhr);
}

TEST_F(JamTest, ReplyGoesAtTheEndAboveBaseMsgNumAndTheWalkReachesIt) {
  Base base;
  // Two messages hold 100 and 101, so the reply must become 102. A store that counted from 1 would
  // give 3.
  base.base_num = 100;
  base.msgs = {jamfile::Request("secret", "a\r"), jamfile::Request("x", "b\r")};
  jamfile::WriteFiles(stem, base.Build());
  auto area = Open();
  ASSERT_EQ(area->StartNewMessage(), 0);
  area->SetTo("Joe");
  area->WriteLine("text");
  ASSERT_EQ(area->SaveMessage(), 0);
  EXPECT_EQ(area->GetCurrent(), 102);
  // The area has not been reopened: the walk must see the index record that this same object has
  // just appended.
  area->SeekFirst(102);
  EXPECT_EQ(area->GetCurrent(), 102);
  ASSERT_EQ(area->CloseArea(), 0);
  jamfile::Decoded d = Decode(jamfile::ReadFiles(stem));
  ASSERT_TRUE(d.ok);
  EXPECT_EQ(d.active, 3u);
  EXPECT_EQ(d.mod_counter, 2u);
  ASSERT_EQ(d.live.size(), 3u);
  EXPECT_EQ(d.live[2].msg_num, 102u);
  EXPECT_EQ(d.live[2].text, "text\r");
  // The index CRC is taken over the lower-cased name, so "Joe" as written is found under "joe".
  EXPECT_EQ(d.live[2].to_crc, jamfile::Crc("joe"));
  EXPECT_EQ(d.live[2].attr, 0u);  // no netmail type given, no bits set
}

TEST_F(JamTest, DeleteMarksTheHeaderClearsTheIndexRecordAndCountsDown) {
  Base base;
  // A start value other than the usual one shows that ModCounter is raised by one and not set to a
  // fixed number.
  base.mod_counter = 9;
  base.msgs = {jamfile::Request("secret", "a\r"), jamfile::Request("x", "b\r")};
  jamfile::WriteFiles(stem, base.Build());
  jamfile::Files before = jamfile::ReadFiles(stem);
  auto area = Open();
  area->SetCurrent(1);
  ASSERT_EQ(area->StartMessage(), 0);
  ASSERT_EQ(area->DeleteMessage(), 0);
  // A walk goes on after deleting the message it stands on: the next step from 1 leads to 2, and a
  // new walk no longer meets 1.
  area->SeekNext();
  EXPECT_EQ(area->GetCurrent(), 2);
  area->SeekFirst(1);
  EXPECT_EQ(area->GetCurrent(), 2);
  ASSERT_EQ(area->CloseArea(), 0);

  jamfile::Files after = jamfile::ReadFiles(stem);
  // The deleted text stays in the .jdt; only the header and the index let go of it.
  EXPECT_EQ(after.jdt, before.jdt);
  // An index record is 8 bytes, name CRC and header offset. Both become 0xFFFFFFFF, and the record
  // keeps its place, because removing it would shift the numbers of the messages behind it.
  EXPECT_EQ(after.jdx, U32(0xFFFFFFFF) + U32(0xFFFFFFFF) + before.jdx.substr(8));
  std::string want = before.jhr;
  want.replace(8, 8, U32(10) + U32(1));  // ModCounter, ActiveMsgs
  // The first message header follows the 1024-byte base header. Its attribute field is at 52, so
  // byte 1076 of the file, and the text length at 64, so byte 1088. Everything else in the .jhr
  // must stay as it was.
  want.replace(1024 + 52, 4, U32(jamfile::kTypeNet | jamfile::kPrivate | jamfile::kSent | jamfile::kDeleted));
  want.replace(1024 + 64, 4, U32(0));  // TxtLen
  EXPECT_EQ(after.jhr, want);
}

TEST_F(JamTest, MarkDoneStoresACopyWithTheMarkThatTheIndexAndOtherToolsSee) {
  Base base;
  base.msgs = {jamfile::Request("secret", "Point,5\r", "Joe User", "2:5020/1042.5", "Ravlen")};
  jamfile::WriteFiles(stem, base.Build());
  jamfile::Files before = jamfile::ReadFiles(stem);
  auto area = Open();
  ASSERT_EQ(area->MarkDone(1, 6), 0);
  area->SeekFirst(1);
  ASSERT_EQ(area->StartMessage(), 0);
  // The name keeps the letters of the request, "Ravlen" here, and gets the mark behind it; it is
  // not replaced by a fixed spelling.
  EXPECT_EQ(area->GetTo().str(), "Ravlen - Done");
  EXPECT_EQ(Text(*area), "Point,5\r");
  ASSERT_EQ(area->CloseArea(), 0);

  jamfile::Decoded d = Decode(jamfile::ReadFiles(stem));
  ASSERT_TRUE(d.ok);
  ASSERT_EQ(d.live.size(), 1u);
  EXPECT_EQ(d.live[0].Find(3), "Ravlen - Done");
  EXPECT_EQ(d.live[0].to_crc, jamfile::Crc("ravlen - done"));
  // The copy's header starts where the .jhr ended before, and the message's index record now
  // points there. The number stays 1, so a program that remembers message numbers still finds it.
  EXPECT_EQ(d.live[0].offset, before.jhr.size());
  EXPECT_EQ(d.live[0].msg_num, 1u);
  EXPECT_EQ(d.live[0].text, "Point,5\r");
  // One header is added and one is marked deleted, so the count of active messages does not move.
  EXPECT_EQ(d.active, 1u);
  EXPECT_EQ(d.mod_counter, 2u);
  jamfile::Files after = jamfile::ReadFiles(stem);
  EXPECT_EQ(jamfile::Get32(after.jhr, 1024 + 52) & jamfile::kDeleted, jamfile::kDeleted);  // the old copy
  EXPECT_EQ(jamfile::Get32(after.jhr, 1024 + 64), 0u);
}

// A request whose header claims more than its files hold, at their ends:
// the reply is appended right behind the claim, and the marked copy must
// hold what the walk read of the request, text and subfields, and none of
// the reply's bytes.
TEST_F(JamTest, MarkedCopyHoldsWhatTheWalkReadAndNoByteOfTheReply) {
  // Each row damages one thing only: a length that promises too much, a header cut short, or a
  // text cut short.
  struct Case {
    const char* what;
    std::int64_t claim_extra;  // SubfieldLen past the .jhr's end
    std::size_t cut_jhr;       // bytes of the last subfield (a MSGID) missing at the .jhr's end
    std::size_t cut_jdt;       // bytes of the text missing at the .jdt's end (TxtLen past it)
  } cases[] = {
      {"SubfieldLen past the .jhr's end, as a gateway writes it", 72, 0, 0},
      {"a MSGID cut short at the .jhr's end", 0, 12, 0},
      {"TxtLen past the .jdt's end", 0, 0, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Base base;
    Msg m = jamfile::Request("secret", "Point,5,Five\r", "Joe User", "2:5020/1042.5", "Ravlen");
    m.claim_extra = c.claim_extra;
    // The MSGID is added last so that the cut falls into it: of its 22 bytes the second row leaves
    // 10.
    m.subs.push_back({4, "2:5020/1042.5 12345678"});
    base.msgs = {m};
    jamfile::Files files = base.Build();
    files.jhr.resize(files.jhr.size() - c.cut_jhr);
    files.jdt.resize(files.jdt.size() - c.cut_jdt);
    jamfile::WriteFiles(stem, files);
    // What the walk can read: the subfields whole within the file, the text
    // that the .jdt holds.
    std::vector<Sub> read = m.subs;
    // The two kinds of damage are treated differently. A subfield that is not whole is left out
    // altogether, while a text is kept as far as it goes: 13 bytes less 5 leave "Point,5,".
    if (c.cut_jhr != 0) read.pop_back();
    // Entry 1 is the recipient's name, the one subfield that the mark changes.
    read[1].data = "Ravlen - Done";
    const std::string text = m.text.substr(0, m.text.size() - c.cut_jdt);

    auto area = Open();
    area->SeekFirst(1);
    ASSERT_EQ(area->StartMessage(), 0);
    EXPECT_EQ(area->GetDest().Node, 1042);  // the walk reads the text
    ASSERT_EQ(area->StartNewMessage(), 0);
    area->SetFrom("Ravlen");
    area->SetTo("Joe User");
    area->SetOrig({2, 5020, 1042, 0});
    area->SetDest({2, 5020, 1042, 5});
    area->WriteLine("\x01MSGID: 2:5020/1042 0a0b0c0d");
    area->WriteLine("reply text");
    ASSERT_EQ(area->SaveMessage(), 0);
    // The order matters: the reply is already on disk behind the request, so a copy made by
    // reading the claimed lengths again would now find the reply's bytes where the file ended
    // before.
    ASSERT_EQ(area->MarkDone(1, 6), 0);
    ASSERT_EQ(area->CloseArea(), 0);

    jamfile::Decoded d = Decode(jamfile::ReadFiles(stem));
    ASSERT_TRUE(d.ok);
    ASSERT_EQ(d.live.size(), 2u);
    // Messages come in the order of their index records, so the marked copy is still first
    // although its header lies behind the reply's in the file.
    const jamfile::Stored& marked = d.live[0];
    ASSERT_EQ(marked.subs.size(), read.size());
    for (std::size_t i = 0; i < read.size(); ++i) {
      EXPECT_EQ(marked.subs[i].id, read[i].id) << i;
      EXPECT_EQ(marked.subs[i].data, read[i].data) << i;
    }
    EXPECT_EQ(marked.text, text);
    EXPECT_NE(marked.Find(4), d.live[1].Find(4)) << "two messages share one MSGID";
    EXPECT_EQ(d.live[1].Find(4), "2:5020/1042 0a0b0c0d");
  }
}

// ActiveMsgs left off (by a stop between a change's steps, or by another
// tool) is recounted under the lock of the next change; a walk that changes
// nothing writes nothing.
TEST_F(JamTest, ActiveMsgsFoundOffIsRecountedByTheNextChange) {
  struct Case {
    const char* what;
    std::uint32_t active;  // as the base header says
    bool first_deleted;    // the first header marked deleted, its index record not yet cleared
  } cases[] = {
      {"one too many", 3, false},
      {"none while there are two", 0, false},
      {"a deletion stopped before its index record", 2, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Base base;
    base.msgs = {jamfile::Request("x", "a\r", "Ann", "2:5020/1042.3", "SysOp"),
                 jamfile::Request("secret", "b\r")};
    if (c.first_deleted) base.msgs[0].attr |= jamfile::kDeleted;
    jamfile::Files files = base.Build();
    // ActiveMsgs is the 4-byte field at offset 12 of the base header.
    files.jhr.replace(12, 4, U32(c.active));
    jamfile::WriteFiles(stem, files);
    // ASSERT_EQ returns from the enclosing function, here only the lambda: a failure stops the
    // walk and fails the test, but the caller goes on.
    auto walk = [](MsgBase& area) {
      for (area.SeekFirst(1); area.SeekFound(); area.SeekNext()) ASSERT_EQ(area.StartMessage(), 0);
    };
    {
      auto area = Open();
      walk(*area);
      ASSERT_EQ(area->CloseArea(), 0);
      jamfile::Files after = jamfile::ReadFiles(stem);
      EXPECT_EQ(after.jhr, files.jhr) << "a walk alone writes nothing";
    }
    {
      // A scan that found nothing to answer settles the count.
      auto area = Open();
      walk(*area);
      bool settled = false;
      ASSERT_TRUE(area->SettleArea(&settled).ok());
      // The flag tells whether the count had to be corrected, apart from the Status, which tells
      // whether the call succeeded.
      EXPECT_TRUE(settled);
      ASSERT_EQ(area->CloseArea(), 0);
      jamfile::Decoded d = Decode(jamfile::ReadFiles(stem));
      ASSERT_TRUE(d.ok);
      EXPECT_EQ(d.active, d.live.size());
      // Correcting the count is a change of the base like any other and moves ModCounter once.
      EXPECT_EQ(d.mod_counter, 2u);
      // Opened anew, so that the count is read back from the file and not taken from what the
      // first object had in memory.
      area = Open();
      walk(*area);
      ASSERT_TRUE(area->SettleArea(&settled).ok());
      EXPECT_FALSE(settled) << "a count that is right is left alone";
      ASSERT_EQ(area->CloseArea(), 0);
      // Puts the wrong count back, since the part below needs it unsettled to show that saving a
      // reply corrects it as well.
      jamfile::WriteFiles(stem, files);
    }
    auto area = Open();
    walk(*area);
    ASSERT_EQ(area->StartNewMessage(), 0);
    area->SetTo("Joe");
    area->WriteLine("reply");
    ASSERT_EQ(area->SaveMessage(), 0);
    ASSERT_EQ(area->CloseArea(), 0);
    jamfile::Decoded d = Decode(jamfile::ReadFiles(stem));
    ASSERT_TRUE(d.ok);
    // With the count at 3 for two live messages the reply must bring it to 3, not 4; with 0 it
    // must also come to 3. Adding one to the stored number would fail in both rows.
    EXPECT_EQ(d.active, d.live.size());
    EXPECT_EQ(d.mod_counter, 2u);
  }
}

// Number 0 means "no message" to the walk: a base numbered from 0 would
// keep a request there waiting for ever, so it is refused.
TEST_F(JamTest, BaseMsgNumZeroIsRefusedAtOpeningNamingTheHeaderFile) {
  Base base;
  base.base_num = 0;
  base.msgs = {jamfile::Request("secret", "a\r")};
  jamfile::WriteFiles(stem, base.Build());
  std::unique_ptr<MsgBase> area;
  ASSERT_TRUE(CreateMsgArea("J" + stem, area, clock));
  platform::Status opened = area->OpenArea();
  EXPECT_FALSE(opened.ok());
  EXPECT_EQ(opened.ToString(), stem + ".jhr: its BaseMsgNum is 0, and no message has number 0");
}

// The addresses come from the header: a message to the program at another
// address is passed over without a read of its text, and the text's failure
// is told once the text is read.
TEST_F(JamTest, AddressesNeedNoReadOfTheText) {
  Base base;
  base.msgs = {jamfile::Request("secret", "a\r", "Joe User", "2:5020/1042.5", "RAVLEN", "2:5020/9999")};
  jamfile::WriteFiles(stem, base.Build());
  auto area = Open();
  area->SeekFirst(1);
  ASSERT_EQ(area->StartMessage(), 0);
  // From here every read fails: the header was read with the base.
  platform::SetFaultHook(
      [](platform::FileOp op, std::string_view, void*) -> platform::DosError {
        // Only reads fail. The addresses asked for next can therefore succeed only from what is
        // already in memory.
        return op == platform::FileOp::kRead ? platform::kErrGeneralFailure : platform::kErrNone;
      },
      nullptr);
  EXPECT_EQ(area->GetDest().Node, 9999);
  EXPECT_EQ(area->GetOrig().Point, 5);
  EXPECT_TRUE(area->ReadError().ok()) << "no text was read";
  // RewindText has no result of its own; a failure to load the text is kept in the area and
  // fetched with ReadError.
  area->RewindText();
  platform::Status text = area->ReadError();
  // The hook belongs to the process and not to the area, so it is taken away before the checks, or
  // it would reach into later tests.
  platform::SetFaultHook(nullptr, nullptr);
  EXPECT_EQ(text.code(), platform::kErrGeneralFailure);
  EXPECT_EQ(text.path(), stem + ".jdt");
}

TEST_F(JamTest, SubfieldsClaimedPastTheEndOfTheFileAreLeftOut) {
  Base base;
  Msg m = jamfile::Request("secret", "t\r");
  m.claim_extra = 72;  // as a gateway was seen to write it, at the end of the file
  base.msgs = {m};
  jamfile::WriteFiles(stem, base.Build());
  auto area = Open();
  area->SeekFirst(1);
  ASSERT_EQ(area->StartMessage(), 0);
  // The claim that goes too far costs only what lies beyond the file: the subfields that are whole
  // are still read, and StartMessage reports no error.
  EXPECT_EQ(area->GetTo().str(), "RAVLEN");
  EXPECT_EQ(area->GetDest().Node, 1042);
}

TEST_F(JamTest, DamagedBasesAreReportedWithTheFileAndNeverWritten) {
  Base good;
  good.msgs = {jamfile::Request("secret", "t\r")};
  const jamfile::Files files = good.Build();
  struct Case {
    const char* what;
    jamfile::Files files;
    std::uint16_t open_code;   // of OpenArea
    std::uint16_t start_code;  // of StartMessage on message 1, when it opened
    std::string ext;
  };
  jamfile::Files short_jhr = files, bad_sig = files, outside = files, bad_hdr = files, before_base = files;
  // Less than the 1024 bytes of the base header.
  short_jhr.jhr.resize(1000);
  bad_sig.jhr[1] = 'X';
  // Bytes 4 to 7 of an index record are the header offset. It points 10 bytes before the end of
  // the .jhr, where a message header of 76 bytes does not fit.
  outside.jdx.replace(4, 4, U32(static_cast<std::uint32_t>(files.jhr.size()) - 10));
  bad_hdr.jhr[1024 + 2] = 'X';
  // Offset 500 is inside the file but within the first 1024 bytes, where no message header can
  // begin.
  before_base.jdx.replace(4, 4, U32(500));
  Case cases[] = {
      {"short header file", short_jhr, platform::kErrTruncated, 0, ".jhr"},
      {"bad base signature", bad_sig, platform::kErrBadSignature, 0, ".jhr"},
      {"index entry past the header file", outside, 0, platform::kErrBadOffset, ".jdx"},
      {"index entry inside the base header", before_base, 0, platform::kErrBadOffset, ".jdx"},
      {"bad message signature", bad_hdr, 0, platform::kErrBadSignature, ".jhr"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    jamfile::WriteFiles(stem, c.files);
    std::unique_ptr<MsgBase> area;
    ASSERT_TRUE(CreateMsgArea("J" + stem, area, clock));
    platform::Status opened = area->OpenArea();
    ASSERT_EQ(opened.code(), c.open_code) << opened;
    // These bases open, because the damage sits in one message's index record or header; it shows
    // when message 1 is started.
    if (c.open_code == 0) {
      area->SetCurrent(1);
      platform::Status started = area->StartMessage();
      EXPECT_EQ(started.code(), c.start_code);
      EXPECT_EQ(started.path(), stem + c.ext);
      ASSERT_EQ(area->StartNewMessage(), 0);
      area->SetTo("x");
      // The reply would go behind the damaged message and not touch it, yet the save must refuse
      // with the same code.
      EXPECT_EQ(area->SaveMessage(), c.start_code);
      area->SetCurrent(1);
      EXPECT_NE(area->DeleteMessage(), 0);
      EXPECT_NE(area->MarkDone(1, 6), 0);
      EXPECT_EQ(area->CloseArea(), 0);
    } else {
      EXPECT_EQ(opened.path(), stem + c.ext);
    }
    jamfile::Files after = jamfile::ReadFiles(stem);
    // Compared with the damaged input, not with the good base: a refused change must not repair or
    // alter anything.
    EXPECT_EQ(after.jhr, c.files.jhr);
    EXPECT_EQ(after.jdt, c.files.jdt);
    EXPECT_EQ(after.jdx, c.files.jdx);
  }
}

TEST_F(JamTest, MissingFileIsReportedByName) {
  Base base;
  jamfile::WriteFiles(stem, base.Build());
  // The other two files stay, so the status has to name the one that is missing.
  std::remove((stem + ".jdx").c_str());
  std::unique_ptr<MsgBase> area;
  ASSERT_TRUE(CreateMsgArea("J" + stem, area, clock));
  platform::Status opened = area->OpenArea();
  EXPECT_EQ(opened.code(), platform::kErrFileNotFound);
  EXPECT_EQ(opened.path(), stem + ".jdx");
  EXPECT_EQ(opened.Reason(), "no such file or directory") << opened;
}

// A failure at any write or flush of a change leaves the base as it was, or
// with the change whole: never a message half there.
TEST_F(JamTest, FailedStepOfAReplyLeavesNoMessage) {
  Base base;
  base.msgs = {jamfile::Request("secret", "a\r")};
  for (platform::FileOp op : {platform::FileOp::kWrite, platform::FileOp::kSync, platform::FileOp::kLock}) {
    // The loop has no upper bound: each round lets the fault strike one operation later, until a
    // round ends without meeting it, and that round leaves by the break.
    for (int n = 0;; ++n) {
      SCOPED_TRACE(std::to_string(static_cast<int>(op)) + " #" + std::to_string(n));
      jamfile::WriteFiles(stem, base.Build());
      auto area = Open();
      ASSERT_EQ(area->StartNewMessage(), 0);
      area->SetTo("Joe");
      area->WriteLine("reply");
      struct Plan {
        platform::FileOp op;
        int countdown;
      } plan{op, n};
      platform::SetFaultHook(
          [](platform::FileOp o, std::string_view, void* ctx) -> platform::DosError {
            auto* p = static_cast<Plan*>(ctx);
            // The countdown moves only for the operation under test. With n = 2 it goes 2, 1, 0:
            // the third such call fails and leaves -1, and the calls after it pass, so exactly one
            // step fails.
            return o == p->op && p->countdown-- == 0 ? platform::kErrDiskFull : platform::kErrNone;
          },
          &plan);
      std::uint16_t code = area->SaveMessage().code();
      // Read before the close, which may use up the countdown too: below 0 here means that the
      // fault struck inside SaveMessage.
      const bool fault_in_save = plan.countdown < 0;
      std::uint16_t close = area->CloseArea().code();
      // The hook holds a pointer to plan, which ends with this round, so it must be gone before
      // then.
      platform::SetFaultHook(nullptr, nullptr);
      jamfile::Decoded d = Decode(jamfile::ReadFiles(stem));
      ASSERT_TRUE(d.ok);
      if (plan.countdown >= 0) {  // no fault was met: every step is covered
        EXPECT_EQ(code, 0);
        EXPECT_EQ(d.live.size(), 2u);
        break;
      }
      if (code != 0) {
        // A caller told of a failure may write the reply again, so a message left behind would be
        // there twice.
        EXPECT_EQ(d.live.size(), 1u) << "a reply reported lost is in the base";
        EXPECT_EQ(d.records, 1u);
      } else {
        // Stored: what failed came after the index record (the counters,
        // written again by the close, or the close's own flush, which it
        // tells).
        EXPECT_EQ(d.live.size(), 2u);
        EXPECT_EQ(d.active, 2u);
        EXPECT_EQ(d.mod_counter, 2u);
        if (!fault_in_save) {
          // The fault struck during the close, after the save had reported success, so the close
          // is the only call left to tell of it.
          EXPECT_NE(close, 0);
        }
      }
    }
  }
}

// Writes that fail from the n-th on, so that a step and its taking back
// both fail: the reply counts as stored only once its text, header and index
// record were written and flushed (the counters, written fourth, may fail).
TEST_F(JamTest, ReplyIsStoredOnlyWhenItsIndexRecordIsOnTheDisk) {
  Base base;
  base.msgs = {jamfile::Request("secret", "a\r")};
  for (int n = 0; n < 4; ++n) {
    SCOPED_TRACE("writes fail from #" + std::to_string(n));
    jamfile::WriteFiles(stem, base.Build());
    auto area = Open();
    ASSERT_EQ(area->StartNewMessage(), 0);
    area->SetTo("Joe");
    area->WriteLine("reply");
    int countdown = n;
    platform::SetFaultHook(
        [](platform::FileOp o, std::string_view, void* ctx) -> platform::DosError {
          int* left = static_cast<int*>(ctx);
          if (o != platform::FileOp::kWrite) return platform::kErrNone;
          // Unlike the single fault of the test before, this stays on: with n = 1 the first write
          // passes, the second fails, and so does each one after it.
          return (*left)-- <= 0 ? platform::kErrDiskFull : platform::kErrNone;
        },
        &countdown);
    std::uint16_t code = area->SaveMessage().code();
    platform::Status closed = area->CloseArea();
    platform::SetFaultHook(nullptr, nullptr);
    if (n < 3) {
      EXPECT_NE(code, 0) << "the text, the header or the index record failed";
    } else {
      EXPECT_EQ(code, 0) << "only the counters failed";
      EXPECT_FALSE(closed.ok()) << "the close tells the counters that it could not write either";
    }
  }
}

TEST_F(JamTest, ChangesWaitForTheLockThatAnotherProgramHolds) {
  Base base;
  base.msgs = {jamfile::Request("secret", "a\r")};
  jamfile::WriteFiles(stem, base.Build());
  jamfile::Files before = jamfile::ReadFiles(stem);
  int ready[2], done[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(done), 0);
  // The lock is held in another process because fcntl locks belong to a process: one taken here
  // would not stand in the way of the store's own.
  pid_t child = fork();
  if (child == 0) {
    int fd = ::open((stem + ".jhr").c_str(), O_RDWR);
    struct flock lock = {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = 0;
    lock.l_len = 1;
    // The outcome is sent to the parent, so that a child that got no lock fails the test at once
    // and the save is not tried against a free base.
    char c = fcntl(fd, F_SETLK, &lock) == 0 ? 'y' : 'n';
    (void)!write(ready[1], &c, 1);
    (void)!read(done[0], &c, 1);
    // Leaves without running the test program's exit handlers in the child. The lock goes with the
    // process.
    _exit(0);
  }
  char c = 0;
  // Blocks until the child has tried for its lock, so the area is not opened and changed too
  // early.
  ASSERT_EQ(read(ready[0], &c, 1), 1);
  ASSERT_EQ(c, 'y');
  auto area = Open();
  ASSERT_EQ(area->StartNewMessage(), 0);
  area->SetTo("Joe");
  platform::Status saved = area->SaveMessage();
  EXPECT_EQ(saved.code(), platform::kErrLockViolation);
  EXPECT_EQ(saved.ToString(), stem + ".jhr: in use by another program");
  // At least one sleep shows that the save waited for the lock before it gave up.
  EXPECT_GE(clock.sleeps, 1u);
  area->SetCurrent(1);
  EXPECT_EQ(area->DeleteMessage(), platform::kErrLockViolation);
  jamfile::Files held = jamfile::ReadFiles(stem);
  EXPECT_EQ(held.jhr, before.jhr);
  EXPECT_EQ(held.jdx, before.jdx);
  EXPECT_EQ(held.jdt, before.jdt);
  (void)!write(done[1], "x", 1);
  int status = 0;
  // Waits until the child is gone, and the lock with it; otherwise the deletion below could still
  // meet it.
  waitpid(child, &status, 0);
  // Free again: the same change goes through.
  area->SetCurrent(1);
  // The same object is used again: two changes refused for the lock must not leave it unable to
  // make the next.
  EXPECT_EQ(area->DeleteMessage(), 0);
  EXPECT_EQ(area->CloseArea(), 0);
}

TEST_F(JamTest, CreateAreaMakesAnEmptyBaseThatOpens) {
  std::unique_ptr<MsgBase> area;
  ASSERT_TRUE(CreateMsgArea("J" + stem, area, clock));
  ASSERT_EQ(area->CreateArea(0, 0), 0);
  jamfile::Files f = jamfile::ReadFiles(stem);
  EXPECT_EQ(f.jhr.size(), 1024u);
  EXPECT_TRUE(f.jdt.empty());
  EXPECT_TRUE(f.jdx.empty());
  jamfile::Decoded d = Decode(f);
  EXPECT_TRUE(d.ok);
  // Numbering starts at 1, since a base numbered from 0 is refused at opening.
  EXPECT_EQ(d.base_num, 1u);
  // This is the CRC of an empty string, which stands for no password.
  EXPECT_EQ(d.password_crc, 0xFFFFFFFFu);
  EXPECT_EQ(area->OpenArea(), 0);
  // Creating over existing files is refused, so a base that is in use is not emptied by mistake.
  EXPECT_EQ(area->CreateArea(0, 0), platform::kErrFileExists);
}

}  // namespace
}  // namespace ravlen::testing
