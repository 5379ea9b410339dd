// Message text: the character and line readers, the text writers and the
// INTL, FMPT and TOPT kludges in both directions.
#include <gtest/gtest.h>

#include <limits>

#include <string>
#include <vector>

#include "msgbase/text_lines.h"
#include "testing/msg_fixture.h"

namespace ravlen::testing {
namespace {

using MsgTextTest = AreaTest;

struct Piece {
  std::string text;
  bool wrapped;
};

// Every piece ReadLine gives up to the end of the text.
std::vector<Piece> ReadAll(MsgBase& base, std::uint16_t limit) {
  std::vector<Piece> pieces;
  for (int guard = 0; guard < 1000; ++guard) {
    std::string line = base.ReadLine(limit).str();
    if (base.EndOfText()) break;
    pieces.push_back({line, base.LineWasWrapped()});
  }
  return pieces;
}

TEST_F(MsgTextTest, CharactersAndLinesOfTheText) {
  Put("1.msg", Msg({}, "Hello\r\nWorld\r") + "after the NUL\r");
  Open();
  Start(1);
  EXPECT_EQ(area->ReadLine(80), "Hello");
  EXPECT_FALSE(area->LineWasWrapped());
  EXPECT_EQ(area->ReadLine(80), "World");  // the LF is dropped
  EXPECT_FALSE(area->EndOfText());
  EXPECT_EQ(area->ReadLine(80), "");
  EXPECT_TRUE(area->EndOfText());
  EXPECT_EQ(area->ReadLine(80), "");  // and so on at the end

  area->RewindText();
  EXPECT_FALSE(area->EndOfText());
  std::string chars;
  while (std::uint8_t c = area->GetChar()) chars.push_back(static_cast<char>(c));
  EXPECT_EQ(chars, "Hello\r\nWorld\r");
  EXPECT_TRUE(area->EndOfText());
  EXPECT_EQ(area->GetChar(), 0);
  EXPECT_EQ(area->GetTextPos(), 190 + 13);
}

TEST_F(MsgTextTest, TextWithoutNulEndsWithTheFile) {
  Put("1.msg", MsgBytes({}, "one\rtwo"));
  Open();
  Start(1);
  EXPECT_EQ(area->state().TextEnd, 190 + 7);
  std::vector<Piece> pieces = ReadAll(*area, 80);
  ASSERT_EQ(pieces.size(), 2u);
  EXPECT_EQ(pieces[0].text, "one");
  EXPECT_EQ(pieces[1].text, "two");
  EXPECT_TRUE(pieces[1].wrapped);  // ended without a CR
}

TEST_F(MsgTextTest, LongLinesComeBackInPieces) {
  struct Case {
    std::string line;
    std::uint16_t limit;
    std::vector<std::string> pieces;
  } cases[] = {
      {std::string(300, 'x'), 128, {std::string(128, 'x'), std::string(128, 'x'), std::string(44, 'x')}},
      {"aaa bbb ccc", 9, {"aaa bbb ", "ccc"}},
      {"aaa bbb ccc", 7, {"aaa ", "bbb ", "ccc"}},
      // The CR after the limit is not examined: the line is cut after its space.
      {"aaa bbb ccc", 11, {"aaa bbb ", "ccc"}},
      // Without a space it comes back whole, then empty for the pending CR.
      {"abcde", 5, {"abcde", ""}},
      {"abcd", 5, {"abcd"}},
      // Only one leading space of a continued piece is dropped.
      {"aaaa   bbb", 5, {"aaaa ", " bbb"}},
      // LF and the soft CR are dropped; the limit counts copied bytes only.
      {"ab\n\x8D" "cd", 4, {"abcd", ""}},
      // Limits above 254 are lowered to 254.
      {std::string(300, 'y'), 300, {std::string(254, 'y'), std::string(46, 'y')}},
  };
  for (const Case& c : cases) {
    Put("1.msg", Msg({}, c.line + "\rend\r"));
    Open();
    Start(1);
    std::vector<Piece> pieces = ReadAll(*area, c.limit);
    ASSERT_EQ(pieces.size(), c.pieces.size() + 1) << c.line << " at " << c.limit << ": " << [&] {
      std::string all;
      for (const Piece& p : pieces) all += "[" + p.text + "]";
      return all;
    }();
    for (std::size_t i = 0; i < c.pieces.size(); ++i) {
      EXPECT_EQ(pieces[i].text, c.pieces[i]) << c.line << " at " << c.limit << ", piece " << i;
      EXPECT_EQ(pieces[i].wrapped, i + 1 < c.pieces.size()) << c.line << " at " << c.limit << ", piece " << i;
    }
    EXPECT_EQ(pieces.back().text, "end");
  }
}

// A text held in memory (as the JAM base holds it) is cut into the same
// pieces as a *.MSG text, at every limit a reader uses: random texts of
// words, blanks, line ends, dropped bytes, SOH kludges and lines longer
// than the window.
TEST_F(MsgTextTest, TextInMemoryIsCutAsTheStoredText) {
  std::uint32_t seed = 2027;
  auto next = [&seed](std::uint32_t n) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) % n;
  };
  const char* const kBits[] = {"\r", "\r\n", "\n", "\x8D", " ", "  ", "\x01INTL 2:5020/1 2:5020/2\r", "word", "x"};
  for (int round = 0; round < 60; ++round) {
    std::string text;
    while (text.size() < 200 + 20 * static_cast<std::size_t>(round)) {
      text += next(8) == 0 ? std::string(next(300) + 1, 'L') : kBits[next(9)];
    }
    Put("1.msg", Msg({}, text));
    Open();
    for (std::uint16_t limit : {std::uint16_t{79}, std::uint16_t{128}, std::uint16_t{250}, std::uint16_t{254}, std::uint16_t{300}}) {
      SCOPED_TRACE(::testing::Message() << "round " << round << ", limit " << limit);
      Start(1);
      MemoryText memory;
      memory.Reset(text);
      std::vector<Piece> stored = ReadAll(*area, limit);
      std::size_t i = 0;
      for (; i < stored.size(); ++i) {
        String piece = memory.ReadLine(limit);
        ASSERT_FALSE(memory.EndOfText()) << "piece " << i;
        EXPECT_EQ(piece.str(), stored[i].text) << "piece " << i;
        EXPECT_EQ(memory.LineWasWrapped(), stored[i].wrapped) << "piece " << i;
      }
      memory.ReadLine(limit);
      EXPECT_TRUE(memory.EndOfText());
    }
  }
}

TEST_F(MsgTextTest, KludgesGiveZonesAndPoints) {
  struct Case {
    std::string text;
    std::string dest;
    std::string orig;
  } cases[] = {
      {"", "1:346/5", "1:345/6"},
      {"\x01INTL 2:346/5 3:345/6\r", "2:346/5", "3:345/6"},
      {"\x01TOPT 7\r\x01" "FMPT 9\r", "1:346/5.7", "1:345/6.9"},
      {"\x01TOPT x\r\x01" "FMPT\r", "1:346/5", "1:345/6"},     // bad points change nothing
      {"\x01INTL 346/5 345/6\r", "0:346/5", "0:345/6"},        // zones without ":" become 0
      {"\x01INTL\r", "0:346/5", "0:345/6"},
      {"\x01intl 4:1/1 5:1/1\r", "4:346/5", "5:345/6"},        // any case
      {"Topt 4\r", "1:346/5.4", "1:345/6"},                    // no SOH needed
      {"\n\x01TOPT 4\r", "1:346/5.4", "1:345/6"},
      {"\x01TOPT 4\r\x01TOPT 8\r\x01INTL 2:1/1 2:1/1\r\x01INTL 6:1/1 7:1/1\r", "6:346/5.8", "7:345/6"},
      {"\x01TOPT  12 \r", "1:346/5.12", "1:345/6"},            // blanks around the word
      {"\x01TOPT 65537\r", "1:346/5.1", "1:345/6"},            // low 16 bits
      {"\x01INTL 2:1/1 ;3:1/1\r", "2:346/5", "0:345/6"},       // ";3" is no number
  };
  for (const Case& c : cases) {
    MsgFields f;
    f.dest_net = 346;
    f.dest_node = 5;
    f.orig_net = 345;
    f.orig_node = 6;
    Put("1.msg", Msg(f, c.text + "Body\r"));
    Open();
    Start(1);
    EXPECT_EQ(FormatAddress(area->GetDest()), c.dest) << c.text;
    EXPECT_EQ(FormatAddress(area->GetOrig()), c.orig) << c.text;
    // The scan leaves the text at its start.
    EXPECT_EQ(area->GetTextPos(), 190);
    EXPECT_FALSE(area->EndOfText());
    EXPECT_FALSE(area->LineWasWrapped());
  }
}

TEST_F(MsgTextTest, KludgesAfterTheNulAreNotText) {
  Put("1.msg", Msg({}, "Body\r") + "\x01TOPT 5\r");
  Open();
  Start(1);
  EXPECT_EQ(area->GetDest().Point, 0);
}

TEST_F(MsgTextTest, GarbageAndHugeKludgeLinesAreHarmless) {
  std::string garbage;
  for (int i = 1; i < 256; ++i) garbage.push_back(static_cast<char>(i));
  const std::string texts[] = {
      "\x01INTL " + std::string(10000, '9') + " " + std::string(10000, ':') + "\r\x01TOPT 3\r",
      "\x01" + std::string(10000, 'K') + "\r\x01TOPT 3\r",
      garbage + garbage + "\r\x01TOPT 3\r",
      std::string(10000, ' ') + "\r\x01TOPT 3\r",
  };
  for (const std::string& text : texts) {
    Put("1.msg", Msg({}, text));
    Open();
    Start(1);
    EXPECT_EQ(area->GetDest().Point, 3) << text.substr(0, 20);
    std::size_t lines = ReadAll(*area, 250).size();
    EXPECT_GT(lines, 1u);
  }
}

TEST_F(MsgTextTest, MessageWithoutNulBeyondOneWindow) {
  // A megabyte of text in long lines, no NUL, the kludge at the very end.
  std::string text;
  while (text.size() < (1u << 20)) text += std::string(1000, 'w') + "\r";
  text += "\x01TOPT 77\r";
  Put("1.msg", MsgBytes({}, text));
  Open();
  Start(1);
  EXPECT_EQ(area->state().TextEnd, static_cast<std::int32_t>(190 + text.size()));
  EXPECT_EQ(area->GetDest().Point, 77);
}

TEST_F(MsgTextTest, SkipLfAndSoh) {
  Put("1.msg", Msg({}, "\n\x01X\x01Y"));
  Open();
  Start(1);
  area->SkipLfAndSoh();
  EXPECT_EQ(area->GetTextPos(), 192);
  area->SkipLfAndSoh();  // at "X": nothing to skip
  EXPECT_EQ(area->GetTextPos(), 192);
  area->SetTextPos(193);
  area->SkipLfAndSoh();  // SOH without LF
  EXPECT_EQ(area->GetTextPos(), 194);
}

// A text position set anywhere, the ends of the 32-bit range included,
// reads as the end of the text; below the file nothing is written; nothing
// overflows on the way.
TEST_F(MsgTextTest, ExtremeTextPositions) {
  Put("1.msg", Msg({}, "Hello\r"));
  Open();
  Start(1);
  for (std::int32_t pos : {std::numeric_limits<std::int32_t>::min(), -1,
                           std::numeric_limits<std::int32_t>::max()}) {
    SCOPED_TRACE(pos);
    area->SetTextPos(pos);
    EXPECT_EQ(area->ReadLine(80), "");
    EXPECT_TRUE(area->EndOfText());
    area->RewindText();
  }
  area->SetMailType(2);
  for (std::int32_t pos : {std::numeric_limits<std::int32_t>::min(), -1}) {
    SCOPED_TRACE(pos);
    area->SetTextPos(pos);
    area->WriteLine("x");  // begins at the position, and the next line after it
    area->SetOrig({2, 5020, 1042, 7});
  }
  EXPECT_TRUE(area->StartMessage().ok());
  EXPECT_EQ(area->ReadLine(80), "Hello");
}

TEST_F(MsgTextTest, ReadTextLineSkipsKludgeLines) {
  Put("1.msg", Msg({}, "\x01MSGID: 2:1/1 1\r\x01PID: x\rfirst\r\x01" "after\r"));
  Open();
  Start(1);
  EXPECT_EQ(area->ReadTextLine(80), "first");
  EXPECT_EQ(area->ReadTextLine(80), "");  // only kludges left: the end
  EXPECT_TRUE(area->EndOfText());
}

// The text of a new message, from offset 190 up to its NUL.
std::string TextOf(const std::string& bytes) { return bytes.substr(190, bytes.find('\0', 190) - 190); }

TEST_F(MsgTextTest, AddressSettersWriteKludgesOnlyForNetmail) {
  struct Case {
    std::uint8_t mail_type;
    FidoAddress orig;
    FidoAddress dest;
    std::string text;
  } cases[] = {
      {0, {2, 345, 6, 1}, {2, 346, 5, 7}, ""},
      {2, {2, 345, 6, 0}, {2, 346, 5, 5}, "\x01TOPT 5\r\x01INTL 2:346/5 2:345/6\r"},
      {2, {2, 345, 6, 3}, {1, 346, 5, 0}, "\x01" "FMPT 3\r\x01INTL 1:346/5 2:345/6\r"},
      {2, {2, 345, 6, 3}, {4, 346, 5, 9}, "\x01" "FMPT 3\r\x01TOPT 9\r\x01INTL 4:346/5 2:345/6\r"},
      {2, {0, 345, 6, 0}, {2, 346, 5, 0}, ""},  // the origin's zone 0: no INTL line
  };
  std::int32_t n = 0;
  for (const Case& c : cases) {
    Open();
    area->SetMailType(c.mail_type);
    EXPECT_TRUE(area->StartNewMessage().ok());
    area->SetOrig(c.orig);
    area->SetDest(c.dest);
    area->WriteLine("Body");
    ASSERT_EQ(area->SaveMessage().code(), 0);
    ++n;
    std::string bytes = Get(std::to_string(n) + ".msg");
    EXPECT_EQ(TextOf(bytes), c.text + "Body\r") << int(c.mail_type);
    EXPECT_EQ(WordAt(bytes, 172), c.orig.Net);
    EXPECT_EQ(WordAt(bytes, 168), c.orig.Node);
    EXPECT_EQ(WordAt(bytes, 174), c.dest.Net);
    EXPECT_EQ(WordAt(bytes, 166), c.dest.Node);
  }
}

TEST_F(MsgTextTest, KludgeStartsOnANewLine) {
  Open();
  area->SetMailType(2);
  EXPECT_TRUE(area->StartNewMessage().ok());
  area->WriteText("abc");
  area->SetDest({0, 1, 2, 5});
  area->WriteLine("done");
  area->WriteLineVariant("again");
  ASSERT_EQ(area->SaveMessage().code(), 0);
  EXPECT_EQ(TextOf(Get("1.msg")), "abc\r\x01TOPT 5\rdone\ragain\r");
}

}  // namespace
}  // namespace ravlen::testing
