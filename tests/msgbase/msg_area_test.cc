// Opening, closing and disposing of message areas by their identifiers.
#include <gtest/gtest.h>

#include <string>

#include "msgbase/fido_msg_base.h"
#include "msgbase/msg_area_opener.h"
#include "testing/msg_fixture.h"

namespace ravlen::testing {
namespace {

using MsgAreaTest = AreaTest;

// The cast is not checked at run time, so it holds only for objects made from an F identifier, and
// the reference must not be empty when it is followed.
FidoMsgBase& AsFido(std::unique_ptr<MsgBase>& area) { return static_cast<FidoMsgBase&>(*area); }

TEST_F(MsgAreaTest, TypeLetterIsComparedIgnoringCase) {
  for (std::string letter : {"F", "f"}) {
    std::unique_ptr<MsgBase> area_ref;
    ASSERT_TRUE(OpenMsgArea(letter + dir.path(), area_ref, clock)) << letter;
    ASSERT_NE(area_ref, nullptr);
    EXPECT_EQ(AsFido(area_ref).AreaPath(), dir.path() + "\\");
  }
}

TEST_F(MsgAreaTest, OtherTypesAndEmptyIdentifierMakeNoObject) {
  // Q and H are paired with a directory that exists, so the letter alone is what makes the call
  // fail.
  for (std::string id : {std::string(""), "Q" + dir.path(), "H" + dir.path()}) {
    std::unique_ptr<MsgBase> area_ref = FidoMsgBase::Create(clock);  // emptied by the call
    EXPECT_FALSE(CreateMsgArea(id, area_ref, clock)) << id;
    EXPECT_EQ(area_ref, nullptr) << id;
    // The reference is already empty here, so this covers opening from nothing, while the call
    // above started from a live object.
    EXPECT_FALSE(OpenMsgArea(id, area_ref, clock)) << id;
    EXPECT_EQ(area_ref, nullptr) << id;
  }
}

TEST_F(MsgAreaTest, PathGetsOneBackslashAndIsUsedWhole) {
  struct Case {
    std::string id;
    std::string path;
  } cases[] = {
      {"FC:\\NET", "C:\\NET\\"},
      {"FC:\\NET\\", "C:\\NET\\"},
      {"F", ""},
      {"F" + std::string(300, 'a'), std::string(300, 'a') + "\\"},
  };
  for (const Case& c : cases) {
    std::unique_ptr<MsgBase> area_ref;
    // Creating does not need the directory to exist, so made-up paths can be used here; opening
    // fails when the directory is missing.
    ASSERT_TRUE(CreateMsgArea(c.id, area_ref, clock)) << c.id;
    EXPECT_EQ(AsFido(area_ref).AreaPath(), c.path) << c.id;
  }
}

TEST_F(MsgAreaTest, MissingDirectoryFailsToOpenAndLeavesNoObject) {
  std::unique_ptr<MsgBase> area_ref;
  EXPECT_FALSE(OpenMsgArea("F" + (dir / "missing"), area_ref, clock));
  EXPECT_EQ(area_ref, nullptr);

  // OpenMsgArea answers only true or false and leaves no object, so the status code is read from a
  // base built directly.
  std::unique_ptr<FidoMsgBase> base = FidoMsgBase::Create(clock);
  base->SetAreaPath(dir / "missing");
  EXPECT_EQ(base->OpenArea().code(), kMsgAreaMissing);
  EXPECT_FALSE(base->AreaExists());
}

TEST_F(MsgAreaTest, EmptyDirectoryOpens) {
  std::unique_ptr<MsgBase> area_ref;
  ASSERT_TRUE(OpenMsgArea("F" + dir.path(), area_ref, clock));
  EXPECT_TRUE(area_ref->AreaExists());
  EXPECT_EQ(area_ref->CountMessages(), 0);
}

TEST_F(MsgAreaTest, CloseDisposesAndEmptyReferenceIsFalse) {
  std::unique_ptr<MsgBase> area_ref;
  EXPECT_FALSE(CloseMsgArea(area_ref));
  ASSERT_TRUE(OpenMsgArea("F" + dir.path(), area_ref, clock));
  EXPECT_TRUE(CloseMsgArea(area_ref));
  EXPECT_EQ(area_ref, nullptr);
  DisposeMsgArea(area_ref);  // nothing left to dispose of
  EXPECT_EQ(area_ref, nullptr);
}

TEST_F(MsgAreaTest, CreateAreaMakesTheWholePath) {
  std::unique_ptr<FidoMsgBase> base = FidoMsgBase::Create(clock);
  base->SetAreaPath(dir / "a/b/NetMail");
  EXPECT_FALSE(base->AreaExists());
  EXPECT_EQ(base->CreateArea(0, 0), 0);
  EXPECT_TRUE(base->AreaExists());
  EXPECT_TRUE(platform::IsDirectory(dir / "a/b/netmail"));

  // A plain file where a level should be: the path cannot be made.
  Put("plain", "x");
  base->SetAreaPath(dir / "plain/sub");
  EXPECT_EQ(base->CreateArea(0, 0), 1);
}

TEST_F(MsgAreaTest, DestroyWhileWritingRemovesTheNewMessage) {
  Put("3.msg", Msg(To("Sysop"), "Hi\r"));
  {
    std::unique_ptr<MsgBase> area_ref;
    ASSERT_TRUE(OpenMsgArea("F" + dir.path(), area_ref, clock));
    EXPECT_TRUE(area_ref->StartNewMessage().ok());
    area_ref->SetTo("Nobody");
    area_ref->WriteLine("never saved");
    EXPECT_EQ(ListDirectory(dir.path()).size(), 2u);  // 3.msg and the temporary file
    // No SaveMessage comes before this, so closing has to drop the unsaved message and its
    // temporary file, leaving 3.msg alone.
    EXPECT_TRUE(CloseMsgArea(area_ref));
  }
  EXPECT_EQ(ListDirectory(dir.path()), std::vector<std::string>{"3.msg"});
}

TEST_F(MsgAreaTest, DestroyWhileReadingLeavesTheMessage) {
  const std::string bytes = Msg(To("Sysop"), "Hi\r");
  Put("3.msg", bytes);
  Open();
  Start(3);
  EXPECT_EQ(area->GetTo(), "Sysop");
  // Message 3 is still started when the object goes; the whole file is compared afterwards, so
  // even one changed header byte would show.
  area.reset();
  EXPECT_EQ(Get("3.msg"), bytes);
}

TEST_F(MsgAreaTest, ReservedOperationsHaveNoEffect) {
  Put("3.msg", Msg({}, ""));
  MsgBase& base = Open();
  base.SetReservedNumber(7);
  base.ReservedSetting(7);
  base.ReservedAction();
  // 7 was set above, so reading 0 shows that the setter has no effect on the getter.
  EXPECT_EQ(base.GetReservedNumber(), 0);
  EXPECT_EQ(base.ReservedStatus(), 0);
  EXPECT_FALSE(base.ReservedFlagA());
  EXPECT_FALSE(base.ReservedFlagB());
  EXPECT_TRUE(base.IsMessageUsable());
  EXPECT_EQ(base.CloseArea().code(), 0);
  EXPECT_EQ(base.CountMessages(), 1);
}

}  // namespace
}  // namespace ravlen::testing
