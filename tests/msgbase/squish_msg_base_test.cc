// The Squish message base: reading bases built byte by byte from the
// format's facts, the exact bytes of what it writes, deletion and marking
// as the base's tools do them, and bases it must refuse.
#include "msgbase/squish_msg_base.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "msgbase/msg_area_opener.h"
#include "testing/squish_files.h"
#include "testing/test_util.h"

namespace ravlen::testing {
namespace {

using sqfile::Base;
using sqfile::Decode;
using sqfile::Decoded;

class SquishTest : public ::testing::Test {
 protected:
  SquishTest() {
    clock.reading = {2027, 1, 2, 10, 30, 20, 0};
    stem = dir / "netmail";
  }
  std::unique_ptr<MsgBase> Open(std::uint16_t expect = 0) {
    std::unique_ptr<MsgBase> area;
    EXPECT_TRUE(CreateMsgArea("S" + stem, area, clock));
    EXPECT_EQ(area->OpenArea(), expect);
    return area;
  }
  std::string Text(MsgBase& area) {
    std::string text;
    area.RewindText();
    for (;;) {
      std::uint8_t c = area.GetChar();
      if (area.EndOfText()) return text;
      text += static_cast<char>(c);
    }
  }
  // Two requests to "RAVLEN" around a message to the sysop, numbered from
  // UID 5, an earlier message killed (its frame on the free chain).
  Base Sample() {
    Base base;
    base.first_uid = 4;
    base.msgs.push_back(sqfile::Request("old", "x\r", "Ann", {2, 5020, 1042, 3}, "SysOp"));
    base.msgs.push_back(sqfile::Request("secret", "Point,5\r", "Joe User", {2, 5020, 1042, 5}, "RAVLEN",
                                        {2, 5020, 1042, 0}, "2:5020/1042.5 1234abcd"));
    sqfile::Msg sysop = sqfile::Request("hello", "hi\rthere\r", "Petr Sidorov", {2, 5020, 1042, 7}, "SysOp");
    sysop.control.pop_back();  // no closing NUL, as `hpt post` writes it
    base.msgs.push_back(sysop);
    base.msgs.push_back(sqfile::Request("HELP", "", "Joe User", {2, 5020, 1042, 5}, "ravlen"));
    base.killed = {0};
    return base;
  }
  TempDir dir;
  FakeClock clock;
  std::string stem;
};

TEST_F(SquishTest, WalkReadsEveryFieldOfTheLiveMessages) {
  sqfile::WriteFiles(stem, Sample().Build());
  auto area = Open();
  EXPECT_EQ(area->CountMessages(), 3);
  EXPECT_EQ(area->GetHighestNumber(), 3);
  area->SeekFirst(1);
  EXPECT_EQ(area->GetCurrent(), 1);
  ASSERT_EQ(area->StartMessage(), 0);
  EXPECT_EQ(area->GetFrom().view(), "Joe User");
  EXPECT_EQ(area->GetTo().view(), "RAVLEN");
  EXPECT_TRUE(area->IsTo("RAVLEN"));
  EXPECT_FALSE(area->IsTo("RAVLE"));
  EXPECT_EQ(area->GetSubject().view(), "secret");
  EXPECT_EQ(area->GetDate().view(), "01-02-27");
  EXPECT_EQ(area->GetTime().view(), "08:17");
  FidoAddress orig = area->GetOrig(), dest = area->GetDest();
  EXPECT_EQ(FormatAddress(orig).view(), "2:5020/1042.5");
  EXPECT_EQ(FormatAddress(dest).view(), "2:5020/1042");
  EXPECT_TRUE(area->IsPrivate());
  EXPECT_FALSE(area->IsReceived());
  EXPECT_EQ(Text(*area),
            "\x01INTL 2:5020/1042 2:5020/1042\r\x01" "FMPT 5\r\x01MSGID: 2:5020/1042.5 1234abcd\r\x01PID: test\r"
            "Point,5\r");
  area->RewindText();
  EXPECT_EQ(area->ReadLine(250).view(), "\x01INTL 2:5020/1042 2:5020/1042");
  area->SeekNext();
  ASSERT_EQ(area->StartMessage(), 0);
  EXPECT_EQ(area->GetTo().view(), "SysOp");
  EXPECT_TRUE(area->IsTo("SYSOP"));
  EXPECT_FALSE(area->IsTo("RAVLEN"));
  EXPECT_EQ(Text(*area), "\x01INTL 2:5020/1042 2:5020/1042\r\x01" "FMPT 7\r\x01PID: test\rhi\rthere\r");
  // Found by the name itself, in any case.
  area->SeekFirstAddressed("RAVLEN", "");
  EXPECT_EQ(area->GetCurrent(), 1);
  area->SeekNextAddressed();
  EXPECT_EQ(area->GetCurrent(), 3);
  area->SeekNextAddressed();
  EXPECT_FALSE(area->AddressedFound());
  EXPECT_EQ(area->CloseArea(), 0);
}

// The name decides, never the index's hash: a request whose record holds
// another name's hash is found, and one whose record holds RAVLEN's hash is
// not, when their names say otherwise.
TEST_F(SquishTest, IndexHashIsNoJudgeOfTheReceiver) {
  sqfile::Files f = Sample().Build();
  f.sqi.replace(8, 4, sqfile::U32(sqfile::Hash("SysOp")));
  f.sqi.replace(20, 4, sqfile::U32(sqfile::Hash("RAVLEN")));
  sqfile::WriteFiles(stem, f);
  auto area = Open();
  area->SeekFirstAddressed("RAVLEN", "");
  EXPECT_EQ(area->GetCurrent(), 1);
  area->SeekNextAddressed();
  EXPECT_EQ(area->GetCurrent(), 3);
}

TEST_F(SquishTest, ReplyIsStoredAsTheToolsStoreAMessage) {
  for (bool empty : {false, true}) {
    SCOPED_TRACE(empty ? "empty base" : "sample base");
    Base base = empty ? Base() : Sample();
    if (empty) base.first_uid = 1;
    sqfile::WriteFiles(stem, base.Build());
    const Decoded before = Decode(sqfile::ReadFiles(stem));
    ASSERT_TRUE(before.ok) << before.why;
    auto area = Open();
    area->SetMailType(2);
    ASSERT_EQ(area->StartNewMessage(), 0);
    area->SetFrom("Ravlen");
    area->SetTo("Joe User");
    area->SetSubject("Your point line");
    area->SetOrig({2, 5020, 1042, 0});
    area->SetDest({2, 5020, 1042, 5});
    area->SetDate("01-02-27");
    area->SetTime("10:30:21");
    area->SetLocal(true);
    area->SetKillSent(true);
    area->WriteLine("\x01MSGID: 2:5020/1042 00000001");
    area->WriteLine("\x01REPLY: 2:5020/1042.5 1234abcd");
    area->WriteLine("Your line is stored.");
    ASSERT_EQ(area->SaveMessage(), 0);
    const std::int32_t number = area->GetCurrent();
    EXPECT_EQ(number, empty ? 1 : 4);
    EXPECT_EQ(area->CloseArea(), 0);

    const Decoded d = Decode(sqfile::ReadFiles(stem));
    ASSERT_TRUE(d.ok) << d.why;
  EXPECT_TRUE(d.tidy);
    ASSERT_EQ(d.live.size(), before.live.size() + 1);
    EXPECT_EQ(d.next_uid, before.next_uid + 1);
    EXPECT_EQ(d.free, before.free);
    const sqfile::Stored& m = d.live.back();
    EXPECT_EQ(m.offset, before.end_frame);
    EXPECT_EQ(d.end_frame, m.offset + 28 + m.frame_len);
    EXPECT_EQ(m.frame_len, m.msg_len);
    EXPECT_EQ(m.uid, before.next_uid);
    EXPECT_EQ(m.header_uid, m.uid);
    EXPECT_EQ(m.attr, sqfile::kLocal | sqfile::kKillSent | sqfile::kUid);
    EXPECT_EQ(m.from, "Ravlen");
    EXPECT_EQ(m.to, "Joe User");
    EXPECT_EQ(m.subject, "Your point line");
    EXPECT_EQ(m.orig, (sqfile::Addr{2, 5020, 1042, 0}));
    EXPECT_EQ(m.dest, (sqfile::Addr{2, 5020, 1042, 5}));
    EXPECT_EQ(m.control, std::string("\x01INTL 2:5020/1042 2:5020/1042\x01TOPT 5\x01MSGID: 2:5020/1042 00000001"
                                     "\x01REPLY: 2:5020/1042.5 1234abcd") +
                             '\0');
    EXPECT_EQ(m.text, "Your line is stored.\r");
    EXPECT_EQ(m.ftsc, "02 Jan 27  10:30:00");  // the minute, as on *.MSG
    EXPECT_EQ(m.date_written, (10u << 11 | 30u << 5) << 16 | (47u << 9 | 1u << 5 | 2u));
    EXPECT_EQ(m.date_arrived, (10u << 11 | 30u << 5 | 10u) << 16 | (47u << 9 | 1u << 5 | 2u));
    // Read back through the base.
    auto again = Open();
    again->SetCurrent(number);
    ASSERT_EQ(again->StartMessage(), 0);
    EXPECT_EQ(again->GetTo().view(), "Joe User");
    EXPECT_EQ(FormatAddress(again->GetDest()).view(), "2:5020/1042.5");
  }
}

TEST_F(SquishTest, DeletionUnlinksRemovesTheRecordAndFreesTheFrameAsTheToolsDo) {
  sqfile::WriteFiles(stem, Sample().Build());
  const Decoded before = Decode(sqfile::ReadFiles(stem));
  ASSERT_TRUE(before.ok) << before.why;
  auto area = Open();
  // The middle one, then the last: numbers stay for the run.
  area->SetCurrent(2);
  ASSERT_EQ(area->DeleteMessage(), 0);
  area->SetCurrent(3);
  ASSERT_EQ(area->StartMessage(), 0);
  EXPECT_EQ(area->GetSubject().view(), "HELP");
  ASSERT_EQ(area->DeleteMessage(), 0);
  area->SeekFirst(1);
  EXPECT_EQ(area->GetCurrent(), 1);
  area->SeekNext();
  EXPECT_EQ(area->GetCurrent(), 0);
  EXPECT_EQ(area->CloseArea(), 0);

  const sqfile::Files f = sqfile::ReadFiles(stem);
  const Decoded d = Decode(f);
  ASSERT_TRUE(d.ok) << d.why;
  EXPECT_TRUE(d.tidy);
  ASSERT_EQ(d.live.size(), 1u);
  EXPECT_EQ(d.live[0].subject, "secret");
  EXPECT_EQ(d.chain, std::vector<std::uint32_t>{before.live[0].offset});
  EXPECT_EQ(d.last_frame, before.live[0].offset);
  // The free chain in the order of the kills, after the one there was.
  EXPECT_EQ(d.free, (std::vector<std::uint32_t>{before.free[0], before.live[1].offset, before.live[2].offset}));
  EXPECT_EQ(d.next_uid, before.next_uid);
  EXPECT_EQ(d.end_frame, before.end_frame);
  // The .sqi keeps its size; the vacated slots at its end are blank.
  EXPECT_EQ(f.sqi.size(), 48u);
  EXPECT_EQ(f.sqi.substr(12), std::string(4, '\0') + std::string(8, '\xFF') + std::string(4, '\0') +
                                  std::string(8, '\xFF') + std::string(4, '\0') + std::string(8, '\xFF'));
  const std::uint32_t freed = before.live[1].offset;
  EXPECT_EQ(sqfile::Get32(f.sqd, freed + 16), 0u);  // MsgLen
  EXPECT_EQ(sqfile::Get16(f.sqd, freed + 24), 1u);  // free
  EXPECT_EQ(sqfile::Get32(f.sqd, freed + 12), before.live[1].frame_len);
}

TEST_F(SquishTest, MarkDoneChangesTheNameAndItsHash) {
  sqfile::WriteFiles(stem, Sample().Build());
  auto area = Open();
  ASSERT_EQ(area->MarkDone(3, 6), 0);
  EXPECT_EQ(area->CloseArea(), 0);
  const Decoded d = Decode(sqfile::ReadFiles(stem));
  ASSERT_TRUE(d.ok) << d.why;
  EXPECT_TRUE(d.tidy);
  EXPECT_EQ(d.bad_hashes, 0u);
  EXPECT_EQ(d.live[2].to, "ravlen - Done");
  EXPECT_EQ(d.live[2].hash, sqfile::Hash("ravlen - Done"));
  auto again = Open();
  again->SeekFirstAddressed("RAVLEN", "");
  EXPECT_EQ(again->GetCurrent(), 1);
  again->SeekNextAddressed();
  EXPECT_FALSE(again->AddressedFound());
}

// A failure at any write or flush of a change leaves a whole base, with the
// change made or not, and a reply reported stored only when it is there.
TEST_F(SquishTest, FailedStepOfAChangeLeavesAWholeBase) {
  enum Change { kSave, kDelete, kMark };
  for (Change change : {kSave, kDelete, kMark}) {
    for (platform::FileOp op : {platform::FileOp::kWrite, platform::FileOp::kSync}) {
      for (int n = 0;; ++n) {
        SCOPED_TRACE(std::to_string(change) + " op " + std::to_string(static_cast<int>(op)) + " #" +
                     std::to_string(n));
        sqfile::WriteFiles(stem, Sample().Build());
        auto area = Open();
        struct Plan {
          platform::FileOp op;
          int countdown;
        } plan{op, n};
        if (change == kSave) {
          ASSERT_EQ(area->StartNewMessage(), 0);
          area->SetTo("Joe");
          area->WriteLine("reply");
        }
        platform::SetFaultHook(
            [](platform::FileOp o, std::string_view, void* ctx) -> platform::DosError {
              auto* p = static_cast<Plan*>(ctx);
              return o == p->op && p->countdown-- == 0 ? platform::kErrDiskFull : platform::kErrNone;
            },
            &plan);
        area->SetCurrent(2);
        platform::Status code = change == kSave ? area->SaveMessage()
                                : change == kDelete ? area->DeleteMessage()
                                                    : area->MarkDone(2, 6);
        platform::Status close = area->CloseArea();
        platform::SetFaultHook(nullptr, nullptr);
        const Decoded d = Decode(sqfile::ReadFiles(stem));
        ASSERT_TRUE(d.ok) << d.why;
        const bool faulted = plan.countdown < 0;
        if (change == kSave) {
          EXPECT_EQ(d.live.size(), code.ok() ? 4u : 3u) << code;
        } else if (change == kDelete) {
          // Reported deleted: gone. Not: still there.
          if (code.ok()) {
            EXPECT_EQ(d.live.size(), 2u);
          } else {
            EXPECT_EQ(d.live.size(), 3u);
          }
        } else if (!code.ok()) {
          EXPECT_EQ(d.live[1].to, "SysOp");
        } else {
          EXPECT_EQ(d.live[1].to, "SysOp - Done");
        }
        if (code.ok() && close.ok()) {
          EXPECT_EQ(d.bad_hashes, 0u);
        }
        if (code.ok() && close.ok()) {
          EXPECT_TRUE(d.tidy);
        }
        {
          // What the failure left is a base the next run takes and changes.
          auto next = Open();
          ASSERT_EQ(next->StartNewMessage(), 0);
          next->SetTo("Ann");
          EXPECT_EQ(next->SaveMessage(), 0);
          for (next->SeekFirst(1); next->SeekFound(); next->SeekNext()) {
            EXPECT_EQ(next->DeleteMessage(), 0);
          }
          EXPECT_EQ(next->CloseArea(), 0);
          const Decoded after = Decode(sqfile::ReadFiles(stem));
          ASSERT_TRUE(after.ok) << after.why;
          EXPECT_EQ(after.live.size(), 0u);
        }
        if (!faulted) {
          EXPECT_TRUE(code.ok());
          EXPECT_TRUE(close.ok());
          break;
        }
      }
    }
  }
}

TEST_F(SquishTest, DamagedBasesAreReportedWithFileAndReasonAndNeverWritten) {
  const sqfile::Files good = Sample().Build();
  const Decoded g = Decode(good);
  ASSERT_TRUE(g.ok);
  const std::uint32_t first = g.live[0].offset, second = g.live[1].offset;
  struct Case {
    const char* name;
    std::function<void(sqfile::Files&)> damage;
    std::string file, reason;
    bool at_open;
  } cases[] = {
      {"loop", [&](sqfile::Files& f) { f.sqd.replace(second + 4, 4, sqfile::U32(first)); }, ".sqd",
       "a frame chain loops", false},
      {"self loop", [&](sqfile::Files& f) {
         f.sqd.replace(first + 4, 4, sqfile::U32(first));
         f.sqd.replace(first + 8, 4, sqfile::U32(0));
       }, ".sqd", "a frame chain loops", false},
      {"next outside", [&](sqfile::Files& f) { f.sqd.replace(second + 4, 4, sqfile::U32(0x7FFFFF00)); }, ".sqd",
       "a frame's chain points outside the file", false},
      {"bad id", [&](sqfile::Files& f) { f.sqd[first] = 'X'; }, ".sqd", "a frame has a bad id", false},
      {"index names a free frame", [&](sqfile::Files& f) { f.sqi.replace(0, 4, sqfile::U32(g.free[0])); }, ".sqd",
       "the index names a free frame", false},
      {"two records one frame", [&](sqfile::Files& f) { f.sqi.replace(12, 4, sqfile::U32(first)); }, ".sqi",
       "two index records name one frame", false},
      {"short index", [&](sqfile::Files& f) { f.sqi.resize(20); }, ".sqi",
       "shorter than the message count of " + stem + ".sqd", true},
      {"index outside", [&](sqfile::Files& f) { f.sqi.replace(12, 4, sqfile::U32(0x10000)); }, ".sqi",
       "an index record points outside the frames of " + stem + ".sqd", true},
      {"header size", [&](sqfile::Files& f) { f.sqd[1] = 2; }, ".sqd", "its header size is not 256", true},
      {"counts", [&](sqfile::Files& f) { f.sqd.replace(8, 4, sqfile::U32(9)); }, ".sqd",
       "its message count and highest number differ", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sqfile::Files f = good;
    c.damage(f);
    sqfile::WriteFiles(stem, f);
    std::unique_ptr<MsgBase> area;
    ASSERT_TRUE(CreateMsgArea("S" + stem, area, clock));
    platform::Status opened = area->OpenArea();
    platform::Status found;
    if (c.at_open) {
      found = opened;
    } else {
      ASSERT_TRUE(opened.ok()) << opened;
      // The walk meets it or the change does; either way no change is made.
      for (area->SeekFirst(1); area->SeekFound() && found.ok(); area->SeekNext()) found = area->StartMessage();
      ASSERT_EQ(area->StartNewMessage(), 0);
      area->SetTo("Joe");
      platform::Status saved = area->SaveMessage();
      EXPECT_FALSE(saved.ok());
      if (found.ok()) found = saved;
      area->SetCurrent(1);
      EXPECT_FALSE(area->DeleteMessage().ok());
      EXPECT_FALSE(area->MarkDone(1, 6).ok());
    }
    EXPECT_FALSE(found.ok());
    EXPECT_EQ(found.path(), stem + c.file) << found;
    EXPECT_EQ(found.Reason(), c.reason) << found;
    area.reset();
    const sqfile::Files after = sqfile::ReadFiles(stem);
    EXPECT_EQ(after.sqd, f.sqd);
    EXPECT_EQ(after.sqi, f.sqi);
  }
}

// The header is parsed only when a getter asks for it: what one message
// left (its header read in place or parsed, a setter's change, its text)
// never shows through the next one read, nor a message that reads as
// empty; a receiver name that fills its field is read whole.
TEST_F(SquishTest, EachMessageReadsOnlyItsOwnHeader) {
  sqfile::Files f = Sample().Build();
  const Decoded g = Decode(f);
  // Message 2's receiver fills its field: no NUL.
  f.sqd.replace(g.live[1].offset + 28 + 40, 36, std::string(36, 'a'));
  // Message 3's frame is still being written.
  f.sqd.replace(g.live[2].offset, 28 + 238, std::string(28 + 238, '\0'));
  sqfile::WriteFiles(stem, f);
  auto area = Open();
  area->SetDefaultZone(2);

  // Read whole, then changed in memory only.
  area->SetCurrent(1);
  ASSERT_EQ(area->StartMessage(), 0);
  EXPECT_EQ(area->GetFrom().view(), "Joe User");
  EXPECT_FALSE(area->IsReceived());
  area->SetReceived(true);
  EXPECT_TRUE(area->IsReceived());
  EXPECT_FALSE(Text(*area).empty());
  ASSERT_EQ(area->StartMessage(), 0);
  EXPECT_FALSE(area->IsReceived());

  // The full field: 35 characters, the 36th is the NUL's room.
  const std::string full(35, 'A');
  area->SetCurrent(2);
  ASSERT_EQ(area->StartMessage(), 0);
  EXPECT_FALSE(area->IsTo("RAVLEN"));
  EXPECT_TRUE(area->IsTo(full));
  EXPECT_FALSE(area->IsTo(full.substr(1)));
  EXPECT_FALSE(area->IsTo(full + "A"));
  EXPECT_TRUE(area->IsPrivate());
  EXPECT_EQ(area->GetTo().view(), std::string(35, 'a'));
  EXPECT_TRUE(area->IsTo(full));

  // After a message read in place only, and after one read whole: nothing.
  for (bool whole : {false, true}) {
    SCOPED_TRACE(whole);
    area->SetCurrent(1);
    ASSERT_EQ(area->StartMessage(), 0);
    ASSERT_TRUE(area->IsTo("RAVLEN"));
    if (whole) {
      EXPECT_EQ(area->GetSubject().view(), "secret");
      EXPECT_FALSE(Text(*area).empty());
    }
    area->SetCurrent(3);
    ASSERT_EQ(area->StartMessage(), 0);
    EXPECT_FALSE(area->IsMessageUsable());
    EXPECT_FALSE(area->IsTo("RAVLEN"));
    EXPECT_TRUE(area->IsTo(""));
    EXPECT_FALSE(area->IsPrivate());
    EXPECT_EQ(area->GetFrom().view(), "");
    EXPECT_EQ(area->GetSubject().view(), "");
    EXPECT_EQ(FormatAddress(area->GetDest()).view(), "2:0/0");
    EXPECT_EQ(Text(*area), "");
  }
}

// The addresses come from the header: a message to the program at another
// address is passed over without a read of its text (here past the window
// that the header came with), and the text's failure is told once the text
// is read.
TEST_F(SquishTest, AddressesNeedNoReadOfTheText) {
  Base base;
  base.msgs.push_back(sqfile::Request("secret", std::string(70000, 'x') + "\r", "Joe User", {2, 5020, 1042, 5},
                                      "RAVLEN", {2, 5020, 9999, 0}));
  sqfile::WriteFiles(stem, base.Build());
  auto area = Open();
  area->SetCurrent(1);
  ASSERT_EQ(area->StartMessage(), 0);
  platform::SetFaultHook(
      [](platform::FileOp op, std::string_view, void*) -> platform::DosError {
        return op == platform::FileOp::kRead ? platform::kErrGeneralFailure : platform::kErrNone;
      },
      nullptr);
  EXPECT_EQ(area->GetDest().Node, 9999);
  EXPECT_EQ(area->GetOrig().Point, 5);
  EXPECT_TRUE(area->ReadError().ok()) << "no text was read";
  area->RewindText();
  platform::Status text = area->ReadError();
  platform::SetFaultHook(nullptr, nullptr);
  EXPECT_EQ(text.code(), platform::kErrGeneralFailure);
  EXPECT_EQ(text.path(), stem + ".sqd");
  // The header stays readable, also after the text moved the window on.
  EXPECT_EQ(area->GetDest().Node, 9999);
  ASSERT_EQ(area->StartMessage(), 0);
  EXPECT_EQ(Text(*area).size(), 70050u);  // the kludges and the text
  EXPECT_EQ(area->GetFrom().view(), "Joe User");
  EXPECT_TRUE(area->IsTo("RAVLEN"));
  EXPECT_EQ(area->GetSubject().view(), "secret");
}

// A frame that another program has linked and indexed but not yet written
// is no message yet, and no damage.
TEST_F(SquishTest, FrameStillBeingWrittenReadsAsNoMessage) {
  sqfile::Files f = Sample().Build();
  const Decoded g = Decode(f);
  f.sqd.replace(g.live[2].offset, 28 + 238, std::string(28 + 238, '\0'));
  sqfile::WriteFiles(stem, f);
  auto area = Open();
  area->SetCurrent(3);
  EXPECT_EQ(area->StartMessage(), 0);
  EXPECT_EQ(area->GetTo().view(), "");
}

TEST_F(SquishTest, ChangesWaitForTheLockThatAnotherProgramHoldsAndSaySo) {
  sqfile::WriteFiles(stem, Sample().Build());
  const sqfile::Files before = sqfile::ReadFiles(stem);
  int ready[2], done[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(done), 0);
  pid_t child = fork();
  if (child == 0) {
    int fd = ::open((stem + ".sqd").c_str(), O_RDWR);
    struct flock lock = {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = 0;
    lock.l_len = 1;
    char c = fcntl(fd, F_SETLK, &lock) == 0 ? 'y' : 'n';
    (void)!write(ready[1], &c, 1);
    (void)!read(done[0], &c, 1);
    _exit(0);
  }
  char c = 0;
  ASSERT_EQ(read(ready[0], &c, 1), 1);
  ASSERT_EQ(c, 'y');
  auto area = Open();
  ASSERT_EQ(area->StartNewMessage(), 0);
  area->SetTo("Joe");
  platform::Status saved = area->SaveMessage();
  EXPECT_EQ(saved.code(), platform::kErrLockViolation);
  EXPECT_EQ(saved.path(), stem + ".sqd");
  EXPECT_EQ(saved.Reason(), "its lock (byte 0) stayed held by another program for 10 seconds");
  EXPECT_GE(clock.sleeps, 100u);
  area->SetCurrent(1);
  EXPECT_EQ(area->DeleteMessage(), platform::kErrLockViolation);
  const sqfile::Files held = sqfile::ReadFiles(stem);
  EXPECT_EQ(held.sqd, before.sqd);
  EXPECT_EQ(held.sqi, before.sqi);
  (void)!write(done[1], "x", 1);
  int status = 0;
  waitpid(child, &status, 0);
  area->SetCurrent(1);
  EXPECT_EQ(area->DeleteMessage(), 0);
  EXPECT_EQ(area->CloseArea(), 0);
}

// Another program adds a message while the base is open: it gets the next
// number, and the reply the one after it.
// A kill cut short after its index record was removed leaves a blank
// record within NumMsg and its frame on the chain, which the base's tools
// would read in the place of the next message: the next change finishes
// it, unless another program is writing a message (its record has a UID
// and no frame yet), whose frame may be on the chain already.
TEST_F(SquishTest, KillCutShortIsFinishedByTheNextChangeUnlessAMessageIsBeingWritten) {
  for (bool writing : {false, true}) {
    SCOPED_TRACE(writing ? "a message being written" : "nothing being written");
    sqfile::Files f = Sample().Build();
    const Decoded g = Decode(f);
    auto record = [](std::uint32_t offset, std::uint32_t uid, std::uint32_t hash) {
      return sqfile::U32(offset) + sqfile::U32(uid) + sqfile::U32(hash);
    };
    const sqfile::Stored &a = g.live[0], &b = g.live[1], &c = g.live[2];
    f.sqi = record(a.offset, a.uid, a.hash) + record(c.offset, c.uid, c.hash) + record(0, 0xFFFFFFFFu, 0xFFFFFFFFu);
    if (writing) {
      f.sqi += record(0, g.next_uid, 0xFFFFFFFFu);
      for (std::size_t at : {4u, 8u}) f.sqd.replace(at, 4, sqfile::U32(4));
      f.sqd.replace(20, 4, sqfile::U32(g.next_uid + 1));
    }
    sqfile::WriteFiles(stem, f);
    auto area = Open();
    ASSERT_EQ(area->MarkDone(1, 6), 0);
    EXPECT_EQ(area->CloseArea(), 0);
    const Decoded d = Decode(sqfile::ReadFiles(stem));
    ASSERT_TRUE(d.ok) << d.why;
    EXPECT_EQ(d.live.size(), 2u);
    if (writing) {
      EXPECT_EQ(d.num_msg, 4u);
      EXPECT_EQ(d.chain, (std::vector<std::uint32_t>{a.offset, b.offset, c.offset}));
    } else {
      EXPECT_EQ(d.num_msg, 2u);
      EXPECT_EQ(d.blanks, 0u);
      EXPECT_EQ(d.chain, (std::vector<std::uint32_t>{a.offset, c.offset}));
      EXPECT_TRUE(d.tidy);
    }
  }
}

TEST_F(SquishTest, MessagesAddedMeanwhileAreNumberedOn) {
  Base base = Sample();
  sqfile::WriteFiles(stem, base.Build());
  auto area = Open();
  base.msgs.push_back(sqfile::Request("late", "", "Joe User", {2, 5020, 1042, 5}));
  sqfile::WriteFiles(stem, base.Build());
  area->SetCurrent(1);
  ASSERT_EQ(area->DeleteMessage(), 0);
  EXPECT_EQ(area->GetHighestNumber(), 4);
  area->SetCurrent(4);
  ASSERT_EQ(area->StartMessage(), 0);
  EXPECT_EQ(area->GetSubject().view(), "late");
  ASSERT_EQ(area->StartNewMessage(), 0);
  area->SetTo("Joe");
  ASSERT_EQ(area->SaveMessage(), 0);
  EXPECT_EQ(area->GetCurrent(), 5);
  EXPECT_EQ(area->CloseArea(), 0);
  const Decoded d = Decode(sqfile::ReadFiles(stem));
  ASSERT_TRUE(d.ok) << d.why;
  EXPECT_TRUE(d.tidy);
  EXPECT_EQ(d.live.size(), 4u);
}

TEST_F(SquishTest, CreateAreaMakesAnEmptyBaseThatOpens) {
  std::unique_ptr<MsgBase> area;
  ASSERT_TRUE(CreateMsgArea("s" + stem, area, clock));
  ASSERT_EQ(area->CreateArea(0, 0), 0);
  const Decoded d = Decode(sqfile::ReadFiles(stem));
  EXPECT_TRUE(d.ok) << d.why;
  EXPECT_EQ(d.end_frame, 256u);
  EXPECT_EQ(area->OpenArea(), 0);
  EXPECT_EQ(area->CreateArea(0, 0), platform::kErrFileExists);
  EXPECT_EQ(area->CloseArea(), 0);
  std::unique_ptr<MsgBase> missing;
  ASSERT_TRUE(CreateMsgArea("S" + (dir / "none"), missing, clock));
  EXPECT_EQ(missing->OpenArea().code(), platform::kErrFileNotFound);
}

}  // namespace
}  // namespace ravlen::testing
