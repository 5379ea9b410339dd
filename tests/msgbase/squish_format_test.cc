// The Squish layout against bases built byte by byte from the format's
// published facts (testing/squish_files.h).
#include "msgbase/squish_format.h"

#include <gtest/gtest.h>

#include "testing/squish_files.h"

namespace ravlen::squish {
namespace {

namespace sq = testing::sqfile;

// The expected values pin the hash down from outside, so a mistake shared by the parser and the
// fixture builder still shows up. They also fix three rules: letter case does not count (B gives
// 0x62, the code of a small b), hashing stops at a NUL, and a message marked read carries kReadBit
// on top of the name's hash.
TEST(SquishFormatTest, NameHashMatchesTheIndexRecordsATosserWrote) {
  struct Case {
    std::string name;
    std::uint32_t attr, index_hash;
  } cases[] = {
      {"RAVLEN", 0, 0x0788D2BE},         {"ravlen", 0, 0x0788D2BE},     {"Ivan Petrov", 0, 0x077CF966},
      {"Node Sysop", 0, 0x27805EE0},     {"B", 0, 0x00000062},          {"Petr Sidorov", kAttrRead, 0xFFFFFD76},
      {std::string("RAVLEN\0junk", 11), 0, 0x0788D2BE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(IndexHash(c.name, c.attr), c.index_hash);
    // The fixtures compute hashes with their own code. The two must agree here, or the bases built
    // from them would prove nothing about index records.
    EXPECT_EQ(IndexHash(c.name, c.attr), sq::Hash(c.name) | ((c.attr & kAttrRead) != 0 ? kReadBit : 0));
  }
}

// The base header of the facts sheet's dump after five tossed netmails.
TEST(SquishFormatTest, BaseHeaderDumpParsesAndRebuildsByteForByte) {
  std::string bytes(256, '\0');
  // Replaces as many bytes as it writes, so the header stays 256 bytes long and every later offset
  // still holds.
  auto put = [&bytes](std::size_t at, std::string v) { bytes.replace(at, v.size(), v); };
  put(0, sq::U16(256));
  put(4, sq::U32(5));
  put(8, sq::U32(5));
  put(20, sq::U32(6));
  put(104, sq::U32(0x100));
  put(108, sq::U32(0x6db));
  put(120, sq::U32(0x81f));
  put(130, sq::U16(28));
  BaseHeader h;
  ASSERT_TRUE(ParseBaseHeader(bytes, &h));
  EXPECT_EQ(h.NumMsg, 5u);
  EXPECT_EQ(h.HighMsg, 5u);
  EXPECT_EQ(h.NextUid, 6u);
  EXPECT_EQ(h.FirstFrame, 0x100u);
  EXPECT_EQ(h.LastFrame, 0x6dbu);
  EXPECT_EQ(h.FirstFree, 0u);
  EXPECT_EQ(h.EndFrame, 0x81fu);
  // The end of frames may equal the file size: 0x81f is accepted against a file of 0x81f bytes.
  EXPECT_EQ(CheckBaseHeader(h, 0x81f), "");
  EXPECT_EQ(h.Serialize(), bytes);
  // Bytes nobody names are kept through a rewrite.
  bytes[200] = 'x';
  bytes[30] = 'y';
  ASSERT_TRUE(ParseBaseHeader(bytes, &h));
  EXPECT_EQ(h.Serialize(), bytes);
  // One byte short of a whole header is refused rather than parsed in part.
  EXPECT_FALSE(ParseBaseHeader(bytes.substr(0, 255), &h));
}

// Each case breaks one rule of a header that passes otherwise, so the reason returned can only
// come from that change. The edges are worked out against 2000 bytes of frames: a last frame at
// 1990 starts inside them, but its 28-byte header would end at 2018, and a free frame at 12 would
// lie within the 256-byte base header.
TEST(SquishFormatTest, BaseHeaderChecksRefuseWhatTheToolsRefuse) {
  struct Case {
    const char* name;
    void (*change)(BaseHeader&);
    const char* why;
  } cases[] = {
      {"length", [](BaseHeader& h) { h.Length = 512; }, "its header size is not 256"},
      {"frame header size", [](BaseHeader& h) { h.FrameHdrSize = 32; }, "its frame header size is not 28"},
      {"counts", [](BaseHeader& h) { h.HighMsg = 2; }, "its message count and highest number differ"},
      {"uids", [](BaseHeader& h) { h.NextUid = 1; }, "it counts more messages than it numbered"},
      {"end in header", [](BaseHeader& h) { h.EndFrame = 100; }, "its end of frames lies in its header"},
      {"end past file", [](BaseHeader& h) { h.EndFrame = 5000; }, "its end of frames lies past the end of the file"},
      {"chain outside", [](BaseHeader& h) { h.LastFrame = 1990; }, "a chain of its header points outside its frames"},
      {"free in header", [](BaseHeader& h) { h.FirstFree = h.LastFree = 12; },
       "a chain of its header points outside its frames"},
  };
  BaseHeader good;
  good.NumMsg = good.HighMsg = 3;
  // Three messages numbered from 1 leave 4 as the next UID; the "uids" case lowers it to 1, below
  // what three messages need.
  good.NextUid = 4;
  good.FirstFrame = 0x100;
  good.LastFrame = 0x200;
  good.EndFrame = 2000;
  // The unchanged header must pass first, otherwise the refusals below could have another cause.
  EXPECT_EQ(CheckBaseHeader(good, 2000), "");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BaseHeader h = good;
    c.change(h);
    EXPECT_EQ(CheckBaseHeader(h, 2000), c.why);
  }
}

// A base of three, whose UIDs start at 5, the second message killed: the
// frame chain, the free chain, the index with hashes, the control
// information with and without its NUL, the frame with slack.
TEST(SquishFormatTest, FixtureBaseReadsThroughEveryParser) {
  sq::Base base;
  base.first_uid = 5;
  base.msgs.push_back(sq::Request("secret", "Point,5\r", "Joe User", {2, 5020, 1042, 5}));
  base.msgs.push_back(sq::Request("gone", "bye\r", "Ann", {2, 5020, 1042, 3}, "SysOp"));
  sq::Msg posted = sq::Request("local", "text\rmore\r", "Node Sysop", {2, 5020, 1042, 0}, "Petr Sidorov");
  posted.control.pop_back();  // as `hpt post` writes it: no closing NUL
  posted.attr |= sq::kRead;
  posted.slack = 42;
  base.msgs.push_back(posted);
  // Counts from 0, so this kills "gone". The three messages had UIDs 5, 6 and 7; 5 and 7 stay
  // live, and the next UID is 8 because a killed number is not given out again.
  base.killed = {1};
  const sq::Files f = base.Build();

  BaseHeader h;
  ASSERT_TRUE(ParseBaseHeader(f.sqd, &h));
  EXPECT_EQ(CheckBaseHeader(h, f.sqd.size()), "");
  EXPECT_EQ(h.NumMsg, 2u);
  EXPECT_EQ(h.NextUid, 8u);
  EXPECT_EQ(h.EndFrame, f.sqd.size());
  EXPECT_NE(h.FirstFree, 0u);
  // With a single kill the free chain has one frame, which is both its first and its last.
  EXPECT_EQ(h.FirstFree, h.LastFree);

  std::vector<IndexRecord> index = ParseIndex(f.sqi);
  ASSERT_EQ(index.size(), 3u);  // the killed one's slot stays, blank
  EXPECT_EQ(index[2].Offset, 0u);
  EXPECT_EQ(index[2].Hash, 0xFFFFFFFFu);
  EXPECT_EQ(index[0].Uid, 5u);
  EXPECT_EQ(index[1].Uid, 7u);
  EXPECT_EQ(index[0].Hash, NameHash("RAVLEN"));
  // The posted message was marked read, so its record differs from the plain name hash by that
  // bit.
  EXPECT_EQ(index[1].Hash, NameHash("Petr Sidorov") | kReadBit);
  EXPECT_EQ(h.FirstFrame, index[0].Offset);
  EXPECT_EQ(h.LastFrame, index[1].Offset);

  FrameHeader free_frame;
  ASSERT_TRUE(ParseFrameHeader(std::string_view(f.sqd).substr(h.FirstFree), &free_frame));
  EXPECT_EQ(free_frame.FrameType, kFrameFree);
  EXPECT_EQ(free_frame.MsgLen, 0u);
  // A free frame's message length of 0 would fail the length rule too; this reason shows that the
  // frame type is judged first.
  EXPECT_EQ(CheckMessageFrame(free_frame, h.FirstFree, f.sqd.size()), "the index names a free frame");

  struct Want {
    std::string to, subject, text;
    std::vector<std::string> kludges;
    std::uint32_t frame_slack;
  } want[] = {
      {"RAVLEN", "secret", "Point,5\r", {"INTL 2:5020/1042 2:5020/1042", "FMPT 5", "PID: test"}, 0},
      {"Petr Sidorov", "local", "text\rmore\r", {"INTL 2:5020/1042 2:5020/1042", "PID: test"}, 42},
  };
  for (std::size_t i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    const std::uint32_t at = index[i].Offset;
    FrameHeader fr;
    ASSERT_TRUE(ParseFrameHeader(std::string_view(f.sqd).substr(at), &fr));
    EXPECT_EQ(CheckMessageFrame(fr, at, f.sqd.size()), "");
    // Slack is room in the frame beyond the message. It must not count as text, which is why the
    // body below is cut at MsgLen and not at FrameLen.
    EXPECT_EQ(fr.FrameLen - fr.MsgLen, want[i].frame_slack);
    // The live chain steps over the killed frame: the first message links straight to the second
    // and back, and 0 marks either end.
    EXPECT_EQ(fr.Next, i == 0 ? index[1].Offset : 0u);
    EXPECT_EQ(fr.Prev, i == 0 ? 0u : index[0].Offset);
    MsgHeader m;
    std::string_view body = std::string_view(f.sqd).substr(at + kFrameHeaderSize, fr.MsgLen);
    ASSERT_TRUE(ParseMsgHeader(body, &m));
    EXPECT_EQ(m.To, want[i].to);
    EXPECT_EQ(m.Subject, want[i].subject);
    EXPECT_EQ(m.Uid, index[i].Uid);
    EXPECT_EQ(m.Orig.Zone, 2);
    EXPECT_EQ(m.Orig.Point, i == 0 ? 5 : 0);
    EXPECT_EQ(m.FtscDate, "02 Jan 27  08:17:41");
    int y, mo, d, hh, mi, ss;
    SplitDosStamp(m.DateWritten, &y, &mo, &d, &hh, &mi, &ss);
    // A DOS stamp keeps seconds in steps of two, so the 41 seconds of the text date come back as
    // 40.
    EXPECT_EQ(std::vector<int>({y, mo, d, hh, mi, ss}), std::vector<int>({2027, 1, 2, 8, 17, 40}));
    EXPECT_EQ(PackDosStamp(y, mo, d, hh, mi, ss), m.DateWritten);
    std::string_view control = body.substr(kMsgHeaderSize, fr.CtrlLen);
    std::vector<std::string> lines;
    for (std::string_view l : SplitControl(control)) lines.emplace_back(l);
    EXPECT_EQ(lines, want[i].kludges);
    // The text is whatever follows the 238-byte header and CtrlLen bytes of control information. A
    // CtrlLen that is off by one would move a byte between kludges and text.
    EXPECT_EQ(body.substr(kMsgHeaderSize + fr.CtrlLen), want[i].text);
    // Built again from what was parsed: the same 238 bytes.
    EXPECT_EQ(m.Serialize(), body.substr(0, kMsgHeaderSize));
    EXPECT_EQ(fr.Serialize(), f.sqd.substr(at, kFrameHeaderSize));
  }
}

// A line runs from one SOH to the next. Anything before the first SOH is dropped, as is an empty
// line between two of them, and a NUL ends the block even if more lines follow. The closing NUL
// may be missing. Literals are split after \x01 where the next letter is a hex digit, which the
// escape would otherwise swallow.
TEST(SquishFormatTest, ControlInformationSplitsAtSohAndStopsAtNul) {
  struct Case {
    std::string block;
    std::vector<std::string> lines;
  } cases[] = {
      {std::string("\x01MSGID: 1 2\x01PID: x\0", 19), {"MSGID: 1 2", "PID: x"}},
      {"\x01MSGID: 1 2\x01PID: x", {"MSGID: 1 2", "PID: x"}},
      {std::string("\x01" "A\0\x01" "B", 5), {"A"}},
      {"junk\x01" "A\x01\x01" "B", {"A", "B"}},
      {"", {}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> got;
    for (std::string_view l : SplitControl(c.block)) got.emplace_back(l);
    EXPECT_EQ(got, c.lines);
  }
  // Joining puts an SOH before each line and one NUL at the end: 17 + 9 + 1 = 27 bytes.
  EXPECT_EQ(JoinControl({"INTL 1:2/3 1:2/4", "MSGID: x"}), std::string("\x01INTL 1:2/3 1:2/4\x01MSGID: x\0", 27));
}

// The sound frame starts at 256 and ends at 256 + 28 + 300 = 584 in a file of 1000. Its message
// length must lie between the 238 bytes of the message header and FrameLen, so 237 and 301 fail.
// That header leaves 250 - 238 = 12 bytes for control information, so 10 fits and 13 does not. A
// link to 990 leaves no room for a frame header before 1000, and one to 8 falls in the base
// header.
TEST(SquishFormatTest, MessageFrameChecks) {
  FrameHeader f;
  f.FrameLen = 300;
  f.MsgLen = 250;
  f.CtrlLen = 10;
  EXPECT_EQ(CheckMessageFrame(f, 256, 1000), "");
  struct Case {
    const char* name;
    void (*change)(FrameHeader&);
    const char* why;
  } cases[] = {
      {"id", [](FrameHeader& x) { x.Id = 0x12345678; }, "a frame has a bad id"},
      {"free", [](FrameHeader& x) { x.FrameType = kFrameFree; }, "the index names a free frame"},
      {"update", [](FrameHeader& x) { x.FrameType = kFrameUpdate; }, "a message is being rewritten by another program"},
      {"short", [](FrameHeader& x) { x.MsgLen = 237; }, "a frame's message length does not fit it"},
      {"long", [](FrameHeader& x) { x.MsgLen = 301; }, "a frame's message length does not fit it"},
      {"ctrl", [](FrameHeader& x) { x.CtrlLen = 13; }, "a frame's control information does not fit it"},
      {"next", [](FrameHeader& x) { x.Next = 990; }, "a frame's chain points outside the file"},
      {"prev", [](FrameHeader& x) { x.Prev = 8; }, "a frame's chain points outside the file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FrameHeader x = f;
    c.change(x);
    EXPECT_EQ(CheckMessageFrame(x, 256, 1000), c.why);
  }
  // The frame would end at 928, but the file stops at 865, one byte short of even the frame header
  // and the message header together.
  EXPECT_EQ(CheckMessageFrame(f, 600, 600 + 28 + 237), "a frame lies past the end of the file");
}

}  // namespace
}  // namespace ravlen::squish
