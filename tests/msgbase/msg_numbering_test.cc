// Numbering, walking, starting, saving and deleting messages, and the
// states of the one message file.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cctype>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "testing/msg_fixture.h"

namespace ravlen::testing {
namespace {

using MsgNumberingTest = AreaTest;

std::vector<std::int32_t> Walk(MsgBase& base, std::int32_t from = 1) {
  std::vector<std::int32_t> numbers;
  for (base.SeekFirst(from); base.SeekFound(); base.SeekNext()) numbers.push_back(base.GetCurrent());
  return numbers;
}

using Numbers = std::vector<std::int32_t>;

TEST_F(MsgNumberingTest, WalkIsInNumberOrder) {
  Put("10.MSG", Msg({}, ""));
  Put("3.msg", Msg({}, ""));
  Put("7.Msg", Msg({}, ""));
  Open();
  EXPECT_EQ(Walk(*area), (Numbers{3, 7, 10}));
  EXPECT_EQ(area->GetCurrent(), 0);
  EXPECT_FALSE(area->SeekFound());
  EXPECT_EQ(Walk(*area, 8), (Numbers{10}));
  EXPECT_EQ(Walk(*area, 11), (Numbers{}));
  EXPECT_EQ(area->GetHighestNumber(), 10);
  EXPECT_EQ(area->CountMessages(), 3);

  // From any starting value: the smallest present number above it.
  for (std::int32_t start : {-5, 0, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()}) {
    area->SetCurrent(start);
    area->SeekNext();
    EXPECT_EQ(area->GetCurrent(), start < 3 ? 3 : 0) << start;
  }
}

TEST_F(MsgNumberingTest, OnlyNumberedMsgFilesAreWalked) {
  for (const char* name : {"0.MSG", "32000.MSG", "ABC.MSG", "7.TXT", "12A.MSG", "8.msg.tmp", "9.bak.msg", "5"})
    Put(name, Msg({}, ""));
  Put("0012.MSG", Msg({}, ""));
  Put("31999.msg", Msg({}, ""));
  std::filesystem::create_directory(dir / "6.MSG");
  platform::ForgetDirectoryCache();
  Open();
  EXPECT_EQ(Walk(*area), (Numbers{12, 31999}));

  // A directory that looks like a message is no message.
  Start(6);
  EXPECT_EQ(area->state().Status, kMsgNoFile);
  EXPECT_EQ(area->GetTo(), "");
}

TEST_F(MsgNumberingTest, StartMessageReadsTheCurrentNumberEvenOffTheWalk) {
  Put("3.msg", Msg(To("Three"), ""));
  Put("7.msg", Msg(To("Seven"), "Text\r"));
  Open();
  area->SeekFirst(1);
  Start(7);
  EXPECT_EQ(area->state().Status, 0);
  EXPECT_EQ(area->GetTo(), "Seven");
  EXPECT_TRUE(area->MessageExists());

  Start(8);
  EXPECT_EQ(area->state().Status, kMsgNoFile);
  EXPECT_FALSE(area->MessageExists());
  EXPECT_EQ(area->GetTo(), "");
  EXPECT_EQ(area->ReadLine(80), "");
  EXPECT_TRUE(area->EndOfText());
  // The walk goes on from the current number.
  area->SeekPrior();
  EXPECT_EQ(area->GetCurrent(), 7);
}

// Fails every operation of one kind on paths with the given ending
// (ignoring case), or on every path when the ending is empty.
struct Fault {
  platform::FileOp op;
  std::string ending;
  platform::DosError code;

  static platform::DosError Hook(platform::FileOp op, std::string_view path, void* context) {
    const Fault& f = *static_cast<const Fault*>(context);
    if (op != f.op || path.size() < f.ending.size()) return 0;
    std::string tail(path.substr(path.size() - f.ending.size()));
    for (char& c : tail) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return tail == f.ending ? f.code : 0;
  }
};

class FaultScope {
 public:
  explicit FaultScope(Fault fault) : fault_(std::move(fault)) { platform::SetFaultHook(&Fault::Hook, &fault_); }
  ~FaultScope() { platform::SetFaultHook(nullptr, nullptr); }

 private:
  Fault fault_;
};

TEST_F(MsgNumberingTest, FileThatWillNotOpenReadsAsEmpty) {
  MsgFields f = To("Locked");
  f.dest_net = 9;
  Put("4.msg", Msg(f, "Text\r"));
  Open();
  EXPECT_EQ(Walk(*area), (Numbers{4}));
  FaultScope fault({platform::FileOp::kOpen, "4.msg", platform::kErrAccessDenied});
  Start(4);
  EXPECT_EQ(area->state().Status, kMsgCannotOpen);
  EXPECT_FALSE(area->state().FileOpen);
  EXPECT_EQ(area->GetTo(), "");
  EXPECT_EQ(FormatAddress(area->GetDest()), "1:0/0");
  EXPECT_EQ(area->GetChar(), 0);
  EXPECT_TRUE(area->EndOfText());
  area->SeekNext();
  EXPECT_EQ(area->GetCurrent(), 0);
}

// The walk opens each message by the name the scan listed; a file changed
// behind its back since is read as a lookup by its path finds it, whichever
// spelling the scan saw, and a message read names its file when it fails.
TEST_F(MsgNumberingTest, MessagesChangedSinceTheScanAreReadAsTheyAreNow) {
  Put("3.msg", Msg(To("Three"), ""));
  Put("5.msg", Msg(To("Five"), ""));
  Put("8.MSG", Msg(To("Eight"), ""));
  Put("9.msg", Msg(To("Nine"), ""));
  Open();
  EXPECT_EQ(Walk(*area), (Numbers{3, 5, 8, 9}));
  std::filesystem::remove(dir / "3.msg");
  std::filesystem::rename(dir / "5.msg", dir / "5.Msg");
  std::filesystem::rename(dir / "8.MSG", dir / "8.msg");
  WriteFileBytes(dir / "9.msg", Msg(To("Nine again"), ""));
  const struct {
    std::int32_t number;
    std::uint16_t status;
    const char* to;
  } cases[] = {{3, kMsgNoFile, ""}, {5, 0, "Five"}, {8, 0, "Eight"}, {9, 0, "Nine again"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.number);
    Start(c.number);
    EXPECT_EQ(area->state().Status, c.status);
    EXPECT_EQ(area->GetTo(), c.to);
  }

  FaultScope fault({platform::FileOp::kRead, "", platform::kErrReadFault});
  area->SetCurrent(9);
  platform::Status failed = area->StartMessage();
  EXPECT_EQ(failed.ToString(), dir / "9.msg: input/output error");
  EXPECT_EQ(failed.given(), std::string(area->AreaPath()) + "9.msg");
}

TEST_F(MsgNumberingTest, NewMessageThatCannotBeWrittenOutIsDiscarded) {
  Put("1.msg", Msg({}, ""));
  Open();
  EXPECT_TRUE(area->StartNewMessage().ok());
  area->WriteLine("text");
  {
    FaultScope fault({platform::FileOp::kWrite, "", platform::kErrDiskFull});
    EXPECT_EQ(area->SaveMessage().code(), platform::kErrDiskFull);
  }
  EXPECT_EQ(area->GetCurrent(), 2);
  EXPECT_FALSE(PathExists(dir / "2.msg"));
  Start(1);
  EXPECT_EQ(ListDirectory(dir.path()), std::vector<std::string>{"1.msg"});
}

// StartMessage gives the code of an open, size or read that failed; the
// message then reads as empty. A number without a file is no failure.
TEST_F(MsgNumberingTest, StartMessageSaysWhyAMessageCannotBeRead) {
  Put("4.msg", Msg(To("Locked"), std::string(6000, 'x')));  // more than one window
  Open();
  struct Case {
    platform::FileOp op;
    platform::DosError code;
  };
  for (const Case& c : {Case{platform::FileOp::kOpen, platform::kErrAccessDenied},
                        Case{platform::FileOp::kSize, platform::kErrGeneralFailure},
                        Case{platform::FileOp::kRead, platform::kErrReadFault}}) {
    SCOPED_TRACE(static_cast<int>(c.op));
    FaultScope fault({c.op, "", c.code});
    area->SetCurrent(4);
    EXPECT_EQ(area->StartMessage().code(), c.code);
    EXPECT_FALSE(area->state().FileOpen);
    EXPECT_EQ(area->GetTo(), "");
  }
  area->SetCurrent(4);
  EXPECT_EQ(area->StartMessage().code(), 0);
  EXPECT_EQ(area->GetTo(), "Locked");
  area->SetCurrent(5);
  EXPECT_EQ(area->StartMessage().code(), 0);  // no such message
  EXPECT_EQ(area->state().Status, kMsgNoFile);
}

// A message is read through a read-only open; a setter opens it for writing.
TEST_F(MsgNumberingTest, SetterOnAMessageBeingReadWritesIt) {
  Put("4.msg", Msg(To("Joe"), "Text\r"));
  Open();
  Start(4);
  EXPECT_FALSE(area->state().FileWritable);
  area->SetSubject("Changed");
  EXPECT_TRUE(area->state().FileWritable);
  EXPECT_EQ(area->GetTo(), "Joe");
  Start(4);
  EXPECT_EQ(area->GetSubject(), "Changed");
}

// A message being read whose close fails is still given up: the new message
// begun next takes every setter, and the message read is left as it was.
TEST_F(MsgNumberingTest, FailedCloseOfTheMessageReadLeavesItAlone) {
  Put("4.msg", Msg(To("RAVLEN"), "Text\r"));
  const std::string request = Get("4.msg");
  Open();
  Start(4);
  int closes = 0;
  platform::SetFaultHook(
      [](platform::FileOp op, std::string_view, void* count) -> platform::DosError {
        return op == platform::FileOp::kClose && ++*static_cast<int*>(count) == 1 ? platform::kErrWriteFault : 0;
      },
      &closes);
  EXPECT_EQ(area->StartNewMessage().code(), 0);  // its first close is the one of 4.msg
  platform::SetFaultHook(nullptr, nullptr);
  EXPECT_GE(closes, 1);
  area->SetTo("Joe");
  EXPECT_EQ(area->SaveMessage().code(), 0);
  EXPECT_EQ(Get("4.msg"), request);
  EXPECT_EQ(Get("5.msg").substr(36, 4), std::string("Joe") + '\0');
}

// A listing that fails is an error of OpenArea, never an empty area; when a
// later scan fails, the numbers known stay. (The area is walked from the
// listing of its folder: every listing fails here.)
TEST_F(MsgNumberingTest, FailedListingIsNoEmptyArea) {
  Put("3.msg", Msg({}, ""));
  Put("4.msg", Msg({}, ""));
  area = FidoMsgBase::Create(clock);
  area->SetAreaPath(dir.path());
  {
    FaultScope fault({platform::FileOp::kList, "", platform::kErrAccessDenied});
    EXPECT_EQ(area->OpenArea().code(), platform::kErrAccessDenied);
  }
  EXPECT_EQ(area->OpenArea().code(), 0);
  Put("5.msg", Msg({}, ""));  // the save finds 5 taken and looks again
  EXPECT_EQ(area->StartNewMessage().code(), 0);
  {
    FaultScope fault({platform::FileOp::kList, "", platform::kErrAccessDenied});
    EXPECT_EQ(area->SaveMessage().code(), 0);
  }
  EXPECT_EQ(area->GetCurrent(), 6);
  EXPECT_EQ(Walk(*area), (Numbers{3, 4, 5, 6}));  // 3 and 4 stay known
}

TEST_F(MsgNumberingTest, EmptyAreaSavesMessageOne) {
  Open();
  EXPECT_EQ(area->GetHighestNumber(), 0);
  EXPECT_EQ(area->CountMessages(), 0);
  EXPECT_EQ(Walk(*area), (Numbers{}));
  EXPECT_EQ(area->SeekLast(), 0);
  EXPECT_TRUE(area->StartNewMessage().ok());
  EXPECT_EQ(area->state().Status, 0);
  EXPECT_EQ(area->SaveMessage().code(), 0);
  EXPECT_EQ(area->GetCurrent(), 1);
  EXPECT_EQ(ListDirectory(dir.path()), std::vector<std::string>{"1.msg"});
  EXPECT_EQ(Walk(*area), (Numbers{1}));
}

TEST_F(MsgNumberingTest, NewMessageTakesTheNumberAboveTheHighest) {
  Put("3.MSG", Msg({}, ""));
  Put("10.MSG", Msg({}, ""));
  Open();
  EXPECT_TRUE(area->StartNewMessage().ok());
  area->SetTo("First");
  EXPECT_EQ(area->SaveMessage().code(), 0);
  EXPECT_EQ(area->GetCurrent(), 11);
  EXPECT_EQ(Get("11.msg").substr(36, 6), std::string("First") + '\0');

  // Another program wrote 12.MSG since the scan: the area looks again.
  Put("12.MSG", Msg(To("Theirs"), ""));
  EXPECT_TRUE(area->StartNewMessage().ok());
  area->SetTo("Second");
  EXPECT_EQ(area->SaveMessage().code(), 0);
  EXPECT_EQ(area->GetCurrent(), 13);
  EXPECT_EQ(Get("12.MSG").substr(36, 7), std::string("Theirs") + '\0');
  EXPECT_EQ(Walk(*area), (Numbers{3, 10, 11, 12, 13}));
}

// An entry that no scan lists (a folder, a FIFO, a link to nowhere) holds the
// number chosen: the rename never replaces it, and the next number is taken.
TEST_F(MsgNumberingTest, NumberTakenByAnUnlistedEntryGoesToTheNext) {
  Put("4.msg", Msg({}, ""));
  std::filesystem::create_directory(dir / "5.MSG");
  ASSERT_EQ(::mkfifo((dir / "6.msg").c_str(), 0600), 0);
  std::filesystem::create_symlink(dir / "nowhere", dir / "7.msg");
  platform::ForgetDirectoryCache();
  Open();
  EXPECT_EQ(area->StartNewMessage().code(), 0);
  area->WriteLine("kept");
  EXPECT_EQ(area->SaveMessage().code(), 0);
  EXPECT_EQ(area->GetCurrent(), 8);
  EXPECT_TRUE(std::filesystem::is_directory(dir / "5.MSG"));
  EXPECT_EQ(ListDirectory(dir.path()), (std::vector<std::string>{"4.msg", "5.MSG", "6.msg", "7.msg", "8.msg"}));
  EXPECT_EQ(Get("8.msg").substr(190), "kept\r" + std::string(1, '\0'));
}

// The scan walks no number above 31999, so a folder holding 31999 and 32000
// would hand out 32000 again and again: the reply goes above it.
TEST_F(MsgNumberingTest, FullAreaSavesAboveTheNumbersItCannotWalk) {
  Put("31999.msg", Msg({}, ""));
  Put("32000.msg", Msg({}, ""));
  Open();
  EXPECT_EQ(area->StartNewMessage().code(), 0);
  EXPECT_EQ(area->SaveMessage().code(), 0);
  EXPECT_EQ(area->GetCurrent(), 32001);
  EXPECT_TRUE(PathExists(dir / "32001.msg"));
}

TEST_F(MsgNumberingTest, RenameFailureIsCleanedUpByDestroy) {
  Open();
  EXPECT_EQ(area->StartNewMessage().code(), 0);
  {
    FaultScope fault({platform::FileOp::kRename, "", platform::kErrAccessDenied});
    EXPECT_EQ(area->SaveMessage().code(), platform::kErrAccessDenied);
  }
  EXPECT_EQ(ListDirectory(dir.path()).size(), 1u);  // the temporary file
  area.reset();
  EXPECT_EQ(ListDirectory(dir.path()), std::vector<std::string>{});
}

TEST_F(MsgNumberingTest, FailedNewMessageTakesANumberButMakesNoFile) {
  Put("2.msg", Msg({}, ""));
  Open();
  area->SetAreaPath(dir / "gone");  // the temporary file cannot be made there
  EXPECT_EQ(area->StartNewMessage().code(), platform::kErrPathNotFound);
  EXPECT_EQ(area->state().Status, kMsgNoTempName);
  EXPECT_FALSE(area->state().TempOpen);
  area->SetTo("nobody");
  area->WriteLine("nothing");
  EXPECT_NE(area->SaveMessage().code(), 0);
  EXPECT_EQ(area->GetCurrent(), 3);
  EXPECT_EQ(area->GetHighestNumber(), 3);
  EXPECT_EQ(ListDirectory(dir.path()), std::vector<std::string>{"2.msg"});
}

// A field or text whose write fails (the window, gone past the header, must
// go out to the file first) would leave the message without it: the save
// refuses the message with that write's failure and makes no file, for a
// header field and for the text alike.
TEST_F(MsgNumberingTest, AFailedWriteIntoTheNewMessageRefusesItsSave) {
  for (bool header : {true, false}) {
    SCOPED_TRACE(header ? "header field" : "text");
    std::filesystem::remove_all(dir.path());
    std::filesystem::create_directory(dir.path());
    Open();
    ASSERT_EQ(area->StartNewMessage().code(), 0);
    area->WriteText(std::string(5000, 'x'));
    {
      FaultScope fault({platform::FileOp::kWrite, "", platform::kErrDiskFull});
      if (header) {
        area->SetSubject("lost");
      } else {
        area->SetTextPos(300);
        area->WriteText("lost");
      }
    }
    const std::string temp = ListDirectory(dir.path()).at(0);
    platform::Status saved = area->SaveMessage();
    EXPECT_EQ(saved.code(), platform::kErrDiskFull);
    EXPECT_EQ(saved.ToString(), dir / temp + ": no space left on device");
    EXPECT_EQ(ListDirectory(dir.path()), std::vector<std::string>{temp});
    area.reset();
    EXPECT_EQ(ListDirectory(dir.path()), std::vector<std::string>{});
  }
}

TEST_F(MsgNumberingTest, DeleteRemovesFileAndNumber) {
  Put("3.msg", Msg({}, ""));
  Put("7.MSG", Msg({}, ""));
  Put("10.msg", Msg({}, ""));
  Open();
  Start(7);  // open for reading: deletion closes it first
  EXPECT_EQ(area->DeleteMessage().code(), 0);
  EXPECT_EQ(area->GetCurrent(), 7);
  area->SeekNext();
  EXPECT_EQ(area->GetCurrent(), 10);
  EXPECT_EQ(Walk(*area), (Numbers{3, 10}));
  EXPECT_EQ(ListDirectory(dir.path()), (std::vector<std::string>{"10.msg", "3.msg"}));

  // A missing file: the system's code, and the number leaves the set anyway.
  Put("8.msg", Msg({}, ""));
  Open();
  std::filesystem::remove(dir / "8.msg");
  platform::ForgetDirectoryCache();
  area->SetCurrent(8);
  EXPECT_EQ(area->DeleteMessage().code(), platform::kErrFileNotFound);
  EXPECT_EQ(Walk(*area), (Numbers{3, 10}));
}

TEST_F(MsgNumberingTest, SeekPriorAndSeekLast) {
  Put("3.msg", Msg({}, ""));
  Put("7.msg", Msg({}, ""));
  Open();
  struct Case {
    std::int32_t from;
    std::int32_t to;
  } cases[] = {{8, 7}, {7, 3}, {3, 0}, {0, 0}, {-4, -4}, {std::numeric_limits<std::int32_t>::max(), 7}};
  for (const Case& c : cases) {
    area->SetCurrent(c.from);
    area->SeekPrior();
    EXPECT_EQ(area->GetCurrent(), c.to) << c.from;
  }
  EXPECT_EQ(area->SeekLast(), 7);
  EXPECT_EQ(area->GetCurrentKey(), 7);
}

TEST_F(MsgNumberingTest, AddressedSearchMatchesEitherNameNotReceived) {
  Put("1.msg", Msg(To("someone"), ""));
  Put("2.msg", Msg(To("sysop"), ""));
  Put("3.msg", Msg(To("JOHN DOE"), ""));
  MsgFields received = To("Sysop");
  received.attribute = 0x0004;
  Put("4.msg", Msg(received, ""));
  Put("5.msg", Msg(To("John Doe"), ""));
  Open();
  std::vector<std::int32_t> found;
  for (area->SeekFirstAddressed("Sysop", "John Doe"); area->AddressedFound(); area->SeekNextAddressed())
    found.push_back(area->GetCurrent());
  EXPECT_EQ(found, (Numbers{2, 3, 5}));
}

TEST_F(MsgNumberingTest, LastReadFile) {
  Open();
  EXPECT_EQ(area->GetLastRead(0), 0);  // no file
  area->SetLastRead(3, 0x12345);
  std::string bytes = Get("lastread");
  ASSERT_EQ(bytes.size(), 8u);
  EXPECT_EQ(bytes.substr(0, 6), std::string(6, '\0'));
  EXPECT_EQ(WordAt(bytes, 6), 0x2345);
  EXPECT_EQ(area->GetLastRead(3), 0x2345);
  EXPECT_EQ(area->GetLastRead(4), 0);  // beyond the file
  area->SetLastRead(1, 0xFFFF);
  EXPECT_EQ(area->GetLastRead(1), 0xFFFF);
  EXPECT_EQ(Get("lastread").size(), 8u);
  area->SetLastRead(-1, 5);
  EXPECT_EQ(area->GetLastRead(-1), 0);
  EXPECT_EQ(Get("lastread").size(), 8u);
}

// ---- the states of the message file

TEST_F(MsgNumberingTest, StartingAgainDiscardsAnUnsavedMessage) {
  const std::string original = Msg(To("Reader"), "Text\r");
  Put("1.msg", original);
  Open();
  Start(1);
  EXPECT_TRUE(area->StartNewMessage().ok());  // ends reading
  EXPECT_FALSE(area->state().FileOpen);
  EXPECT_TRUE(area->state().TempOpen);
  area->SetTo("Draft");
  EXPECT_TRUE(area->StartNewMessage().ok());  // discards the first draft
  EXPECT_EQ(ListDirectory(dir.path()).size(), 2u);
  area->SetTo("Draft 2");
  Start(1);  // discards the second
  EXPECT_FALSE(area->state().TempOpen);
  EXPECT_TRUE(area->state().FileOpen);
  EXPECT_EQ(area->GetTo(), "Reader");
  EXPECT_EQ(ListDirectory(dir.path()), std::vector<std::string>{"1.msg"});
  EXPECT_EQ(Get("1.msg"), original);  // the blank header never reached it
}

TEST_F(MsgNumberingTest, TemporaryNameNeverLooksLikeAMessage) {
  Open();
  EXPECT_TRUE(area->StartNewMessage().ok());
  std::string temp = area->state().TempName;
  ASSERT_FALSE(temp.empty());
  for (const std::string& name : ListDirectory(dir.path())) {
    EXPECT_EQ(name.find(".msg"), std::string::npos) << name;
    EXPECT_EQ(name.find(".MSG"), std::string::npos) << name;
  }
  // A scan while the draft exists does not see it.
  EXPECT_EQ(area->OpenArea().code(), 0);
  EXPECT_EQ(area->CountMessages(), 0);
}

TEST_F(MsgNumberingTest, SaveEndsInIdleWithTheNewMessageCurrent) {
  Put("1.msg", Msg(To("Request"), ""));
  Open();
  Start(1);
  EXPECT_TRUE(area->StartNewMessage().ok());
  area->SetTo("Reply");
  ASSERT_EQ(area->SaveMessage().code(), 0);
  EXPECT_FALSE(area->state().TempOpen);
  EXPECT_FALSE(area->state().FileOpen);
  EXPECT_EQ(area->GetCurrent(), 2);
  EXPECT_EQ(area->GetTo(), "");  // nothing open until started
  EXPECT_TRUE(area->StartMessage().ok());
  EXPECT_EQ(area->GetTo(), "Reply");
  // Saving again without a new message takes a number, makes no file and
  // writes nothing into the message being read.
  const std::string reply = Get("2.msg");
  EXPECT_EQ(area->SaveMessage().code(), platform::kErrFileNotOpen);
  EXPECT_EQ(area->GetCurrent(), 3);
  EXPECT_EQ(Get("2.msg"), reply);
  EXPECT_EQ(ListDirectory(dir.path()), (std::vector<std::string>{"1.msg", "2.msg"}));
}

TEST_F(MsgNumberingTest, ChangesToAMessageBeingReadReachItsFile) {
  Put("1.msg", Msg(To("RAVLEN"), "Text\r"));
  Open();
  Start(1);
  area->SetReceived(true);
  area->SetCurrent(2);
  area->StartMessage().IgnoreError();  // starting another closes it
  Start(1);
  EXPECT_TRUE(area->IsReceived());
  EXPECT_EQ(Get("1.msg")[186], 0x04);
}

TEST_F(MsgNumberingTest, NumbersAboveTheWalkedRange) {
  Put("31999.msg", Msg({}, ""));
  Open();
  EXPECT_TRUE(area->StartNewMessage().ok());
  EXPECT_EQ(area->SaveMessage().code(), 0);
  EXPECT_EQ(area->GetCurrent(), 32000);
  EXPECT_TRUE(PathExists(dir / "32000.msg"));
  EXPECT_EQ(Walk(*area), (Numbers{31999}));
}

// A handled request that is kept: its To name "RAVLEN" reads "RAVLEN - Done",
// whatever followed the name in the field; nothing else of the file changes.
TEST_F(MsgNumberingTest, MarkDoneWritesTheMarkBehindTheName) {
  MsgFields fields;
  fields.from = "Joe";
  std::string header = MsgBytes(fields);
  header.replace(36, 20, std::string("RAVLEN\0ABCDEFGHIJKLM", 20));
  Put("12.MSG", header + "Point,...\r");
  FidoMsgBase& base = Open();
  Start(12);  // the file may be open for reading when it is marked

  EXPECT_EQ(base.MarkDone(12, 6).code(), 0);
  std::string after = Get("12.MSG");
  EXPECT_EQ(after.substr(36, 14), std::string("RAVLEN - Done\0", 14));
  std::string expected = header + "Point,...\r";
  expected.replace(42, 8, std::string(" - Done\0", 8));
  EXPECT_EQ(after, expected);

  EXPECT_NE(base.MarkDone(13, 6).code(), 0);  // no such file: nothing is made
  EXPECT_EQ(ListDirectory(dir.path()), std::vector<std::string>{"12.MSG"});
}

}  // namespace
}  // namespace ravlen::testing
