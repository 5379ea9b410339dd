// The stored header: fields and attribute bits read and written at their
// offsets in the message file.
#include <gtest/gtest.h>

#include <string>

#include "testing/msg_fixture.h"

namespace ravlen::testing {
namespace {

using MsgHeaderTest = AreaTest;

TEST_F(MsgHeaderTest, FieldsReadFromTheirOffsets) {
  MsgFields f = To("RAVLEN");
  f.from = "Joe Point";
  f.subject = "secret";
  f.dest_node = 5;
  f.orig_node = 6;
  // The two bytes differ, so a word read in the wrong byte order would give 0x3412 and fail.
  f.cost = 0x1234;
  f.orig_net = 345;
  f.dest_net = 346;
  f.reply_to = 0xFFFF;
  f.next_reply = 9;
  // The word is stored low byte first: 0x04 lands at offset 186 as Received and 0x01 at 187 as
  // Local, which the byte read below confirms.
  f.attribute = 0x0104;  // Received, Local
  Put("1.msg", Msg(f, "text\r"));
  Open();
  Start(1);
  EXPECT_EQ(area->GetFrom(), "Joe Point");
  EXPECT_EQ(area->GetTo(), "RAVLEN");
  EXPECT_EQ(area->GetSubject(), "secret");
  EXPECT_EQ(area->GetCost(), 0x1234);
  EXPECT_EQ(area->GetReplyTo(), 65535);  // never negative
  EXPECT_EQ(area->GetNextReply(), 9);
  EXPECT_TRUE(area->IsReceived());
  EXPECT_TRUE(area->IsLocal());
  EXPECT_FALSE(area->IsPrivate());
  EXPECT_EQ(area->ReadHeaderWord(172), 345);
  EXPECT_EQ(area->ReadHeaderByte(187), 0x01);

  // No kludges: both zones are the default zone, the points 0.
  FidoAddress orig = area->GetOrig();
  FidoAddress dest = area->GetDest();
  EXPECT_EQ(FormatAddress(orig), "1:345/6");
  EXPECT_EQ(FormatAddress(dest), "1:346/5");

  // Addresses without kludges take their zone from this default, and the message is started again
  // so that both are read with zone 2 in force.
  area->SetDefaultZone(2);
  Start(1);
  EXPECT_EQ(area->GetDest().Zone, 2);
  EXPECT_EQ(area->GetOrig().Zone, 2);
}

TEST_F(MsgHeaderTest, NamesWithoutNulStopAtTheirLength) {
  std::string bytes = MsgBytes({}, "");
  // A 36-byte name field gives at most 35 characters and the 72-byte subject at most 71: the last
  // byte is left for the NUL and is not returned even when it holds a letter.
  bytes.replace(0, 36, std::string(36, 'F'));    // From fills its field, no NUL
  bytes.replace(36, 36, std::string(36, 'T'));
  bytes.replace(72, 72, std::string(72, 'S'));
  Put("1.msg", bytes);
  Open();
  Start(1);
  EXPECT_EQ(area->GetFrom(), std::string(35, 'F'));
  EXPECT_EQ(area->GetTo(), std::string(35, 'T'));
  EXPECT_EQ(area->GetSubject(), std::string(71, 'S'));
}

TEST_F(MsgHeaderTest, ShortFilesReadAsZerosPastTheirEnd) {
  MsgFields f = To("Cut");
  f.from = "Short";
  f.dest_net = 7;
  f.orig_net = 8;
  // 100 bytes hold both 36-byte names and the first 28 bytes of the subject. The nets lie beyond
  // that, so destination net 7 reads back as 0 and the address is 1:0/0.
  Put("1.msg", MsgBytes(f).substr(0, 100));   // ends inside the subject
  Put("2.msg", "");
  // Offsets 0 to 188 are present, so both nets still read as stored, and only byte 189 falls back
  // to 0.
  Put("3.msg", MsgBytes(f).substr(0, 189));   // one byte short of the header
  Open();

  Start(1);
  EXPECT_EQ(area->GetFrom(), "Short");
  EXPECT_EQ(area->GetTo(), "Cut");
  EXPECT_EQ(area->GetSubject(), "");
  EXPECT_EQ(FormatAddress(area->GetDest()), "1:0/0");
  EXPECT_EQ(area->GetChar(), 0);
  EXPECT_TRUE(area->EndOfText());

  Start(2);
  // An empty file still counts as a message that opened, with status 0, whereas a number without a
  // file gives kMsgNoFile.
  EXPECT_EQ(area->state().Status, 0);
  EXPECT_EQ(area->GetFrom(), "");
  EXPECT_EQ(area->GetNextReply(), 0);
  EXPECT_FALSE(area->IsLocal());
  // An empty date field is the first layout with zeros, not the fallback.
  EXPECT_EQ(area->GetDate(), "00-00-00");
  EXPECT_EQ(area->GetTime(), "00000");
  EXPECT_EQ(area->ReadLine(80), "");
  EXPECT_TRUE(area->EndOfText());

  Start(3);
  EXPECT_EQ(area->GetDest().Net, 7);
  EXPECT_EQ(area->GetOrig().Net, 8);
  EXPECT_EQ(area->ReadHeaderByte(189), 0);
}

TEST_F(MsgHeaderTest, NameSettersCutAndEndWithNul) {
  MsgFields f;
  f.subject = "an old subject";
  Put("1.msg", Msg(f, ""));
  Open();
  Start(1);
  area->SetFrom(std::string(40, 'x'));
  area->SetSubject("");
  // Only the low 16 bits fit the field: 70000 - 65536 = 4464 is what gets stored.
  area->SetReplyTo(70000);
  EXPECT_EQ(area->GetFrom(), std::string(35, 'x'));
  EXPECT_EQ(area->GetReplyTo(), 70000 & 0xFFFF);
  area->SetCurrent(0);
  area->StartMessage().IgnoreError();  // closing the message writes the changes out

  std::string bytes = Get("1.msg");
  EXPECT_EQ(bytes.substr(0, 36), std::string(35, 'x') + '\0');
  EXPECT_EQ(bytes[72], '\0');
  EXPECT_EQ(bytes.substr(73, 13), "n old subject");  // the rest of the field stays
  EXPECT_EQ(WordAt(bytes, 184), 70000 & 0xFFFF);
}

TEST_F(MsgHeaderTest, EachAttributeHasItsBit) {
  // Each row ties a setter and getter to one attribute byte and a mask within it. Offset 186 is
  // the low byte of the word and 187 the high one, so mask 0x01 at 187 is 0x0100 of the whole
  // word. Both bytes are compared whole, so a setter that touches a neighbouring bit fails.
  struct Attr {
    const char* name;
    void (MsgBase::*set)(bool);
    bool (MsgBase::*get)();
    int offset;
    std::uint8_t mask;
  } attrs[] = {
      {"Private", &MsgBase::SetPrivate, &MsgBase::IsPrivate, 186, 0x01},
      {"Crash", &MsgBase::SetCrash, &MsgBase::IsCrash, 186, 0x02},
      {"Received", &MsgBase::SetReceived, &MsgBase::IsReceived, 186, 0x04},
      {"Sent", &MsgBase::SetSent, &MsgBase::IsSent, 186, 0x08},
      {"FileAttach", &MsgBase::SetFileAttach, &MsgBase::IsFileAttach, 186, 0x10},
      {"KillSent", &MsgBase::SetKillSent, &MsgBase::IsKillSent, 186, 0x80},
      {"Local", &MsgBase::SetLocal, &MsgBase::IsLocal, 187, 0x01},
      {"FileRequest", &MsgBase::SetFileRequest, &MsgBase::IsFileRequest, 187, 0x08},
      {"ReturnReceiptRequest", &MsgBase::SetReturnReceiptRequest, &MsgBase::IsReturnReceiptRequest, 187, 0x10},
      {"IsReturnReceipt", &MsgBase::SetIsReturnReceipt, &MsgBase::IsReturnReceipt, 187, 0x20},
      {"AuditRequest", &MsgBase::SetAuditRequest, &MsgBase::IsAuditRequest, 187, 0x40},
  };
  Put("1.msg", Msg({}, ""));
  Open();
  for (const Attr& a : attrs) {
    Start(1);
    (area.get()->*a.set)(true);
    EXPECT_TRUE((area.get()->*a.get)()) << a.name;
    EXPECT_EQ(area->ReadHeaderByte(static_cast<std::uint16_t>(a.offset)), a.mask) << a.name;
    EXPECT_EQ(area->ReadHeaderByte(static_cast<std::uint16_t>(a.offset == 186 ? 187 : 186)), 0) << a.name;
    (area.get()->*a.set)(false);
    // With the bit cleared again the attribute bytes are back to zero, which suits the next row,
    // as it expects its own mask and nothing else.
    EXPECT_FALSE((area.get()->*a.get)()) << a.name;
  }
}

TEST_F(MsgHeaderTest, AttributeSettersKeepTheOtherBits) {
  MsgFields f;
  f.attribute = 0x0263;  // Private, Crash, bits 5 and 6, HoldForPickup (bit 9)
  Put("1.msg", Msg(f, ""));
  Open();
  Start(1);
  area->SetKillSent(true);
  // The low byte starts as 0x63, and 0x63 | 0x80 = 0xE3; clearing KillSent must then bring back
  // exactly 0x63.
  EXPECT_EQ(area->ReadHeaderByte(186), 0xE3);
  area->SetKillSent(false);
  EXPECT_EQ(area->ReadHeaderByte(186), 0x63);
  area->SetLocal(true);
  // The high byte already held 0x02, so adding Local, 0x01, gives 0x03, and the low byte must not
  // move.
  EXPECT_EQ(area->ReadHeaderByte(187), 0x03);
  EXPECT_EQ(area->ReadHeaderByte(186), 0x63);
}

TEST_F(MsgHeaderTest, WithoutAnOpenFileSettersDoNothingAndGettersAreEmpty) {
  Open();
  Start(4);  // no such message
  EXPECT_EQ(area->state().Status, kMsgNoFile);
  area->SetFrom("x");
  area->SetLocal(true);
  area->SetDate("01-02-03");
  area->WriteLine("text");
  EXPECT_EQ(area->GetFrom(), "");
  EXPECT_FALSE(area->IsLocal());
  EXPECT_EQ(area->GetCost(), 0);
  EXPECT_EQ(FormatAddress(area->GetDest()), "1:0/0");
  // None of the calls above may create a file for the message that does not exist.
  EXPECT_TRUE(ListDirectory(dir.path()).empty());
}

}  // namespace
}  // namespace ravlen::testing
