/*
 * Puts request messages into a message area and checks which of them are picked for processing,
 * and what is then decided about the picked one. The tests store messages with PutRequest first,
 * open the area with Open or OpenAt, and hand the returned context to FindNextRequest or
 * ProcessRequest. Selection shows in the area's current message number. The verdict shows in the
 * context's Request fields, in the console text and in the bytes of the segment.
 */
#include <string>
#include <vector>

#include "testing/request_fixture.h"

namespace ravlen::testing {
namespace {

using SelectionTest = RequestTest;

TEST_F(SelectionTest, FindsRequestsToTheNameAtTheMainAddressOnly) {
  struct Case {
    std::string to;
    FidoAddress dest;
    bool intl;
    bool request;
  };
  const FidoAddress main{2, 5020, 1042, 0};
  const std::vector<Case> cases = {
      {"RAVLEN", main, true, true},
      {"ravlen", main, true, true},
      {"RaVlEn", main, true, true},
      {"RAVLEN - Done", main, true, false},
      {"RAVLEN ", main, true, false},
      {"Sysop", main, true, false},
      {"RAVLEN", {2, 5020, 1042, 7}, true, false},   // another point
      {"RAVLEN", {2, 5020, 1043, 0}, true, false},   // another node
      {"RAVLEN", {2, 5021, 1042, 0}, true, false},   // another net
      {"RAVLEN", {1, 5020, 1042, 0}, true, false},   // another zone
      {"RAVLEN", main, false, false},                // no INTL: zone 1
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    RequestSpec spec;
    spec.to = cases[i].to;
    spec.dest = cases[i].dest;
    spec.intl = cases[i].intl;
    // Message numbers start at 1, so the accepted cases at indexes 0 to 2 come back as 1, 2 and 3.
    PutRequest(static_cast<std::int32_t>(i + 1), spec);
  }
  RequestContext& ctx = Open();
  std::vector<std::int32_t> found;
  while (FindNextRequest(ctx)) {
    found.push_back(area->GetCurrent());
    EXPECT_EQ(area->GetFrom(), "Joe User");  // the request is started
    // The search leaves the area on the message it found, so the loop has to step past it before
    // searching again.
    area->SeekNext();
  }
  EXPECT_EQ(found, (std::vector<std::int32_t>{1, 2, 3}));
}

TEST_F(SelectionTest, MessageWithoutIntlIsARequestAtAMainAddressInZoneOne) {
  config.MainAddress = {1, 5020, 1042, 0};
  RequestSpec spec;
  // Without INTL the zone counts as 1. That matches a main address in zone 1 and fails against the
  // zone 2 address in the last case above.
  spec.intl = false;
  PutRequest(4, spec);
  RequestContext& ctx = Open();
  ASSERT_TRUE(FindNextRequest(ctx));
  EXPECT_EQ(area->GetCurrent(), 4);
}

TEST_F(SelectionTest, RepliesOfThisRunAreNeverRequests) {
  // Replies to a forged request go "from" the main address to "RAVLEN".
  RequestSpec spec;
  PutRequest(1, spec);
  PutRequest(2, spec);
  PutRequest(3, spec);
  RequestContext& ctx = Open();
  // The three messages are alike, so only the numbers listed here can rule out 1 and 3. Once 2 is
  // passed, message 3 is still there and the search must come back empty.
  ctx.RepliesWritten = {1, 3};
  ASSERT_TRUE(FindNextRequest(ctx));
  EXPECT_EQ(area->GetCurrent(), 2);
  area->SeekNext();
  EXPECT_FALSE(FindNextRequest(ctx));
}

TEST_F(SelectionTest, SenderPasswordAndRequestKind) {
  struct Case {
    const char* name;
    FidoAddress orig;
    std::string subject;
    std::string body;
    // Expected RequestError: 0 for an accepted request, otherwise a 1-based index into
    // kErrorTexts.
    std::uint16_t code;
    bool help;
    bool del;
  };
  const std::string good = std::string(kGoodLine) + "\r";
  // A line for point 3 that point 5 sends with point 3's password. The password is looked up by
  // the sender's address, not by the number in the line, so the request gets code 3.
  const std::string good3 = "Point,3,Station,Moscow,Joe_User,7-095-123-4567,9600,XA\r";
  // The order of the checks shows in the codes. The node is compared before help is considered, so
  // HELP from node 1043 still gets code 1. Passwords match in any case but blanks count: "SECRET "
  // gets code 3, and "HELP " is taken as a password, which point 9 does not have, hence code 2. A
  // leading minus asks for deletion, and the body then needs no point line.
  const std::vector<Case> cases = {
      {"foreign node", {2, 5020, 1043, 5}, "SECRET", good, 1, false, false},
      {"foreign node asking help", {2, 5020, 1043, 5}, "HELP", "", 1, false, false},
      {"same node in another net", {2, 5021, 1042, 5}, "secret", good, 0, false, false},
      {"help", {2, 5020, 1042, 9}, "help", "", 0, true, false},
      {"empty subject", {2, 5020, 1042, 9}, "", "", 0, true, false},
      {"help and a blank", {2, 5020, 1042, 9}, "HELP ", "", 2, false, false},
      {"no password entry", {2, 5020, 1042, 9}, "SECRET", good, 2, false, false},
      {"password in any case", {2, 5020, 1042, 5}, "SeCrEt", good, 0, false, false},
      {"password and a blank", {2, 5020, 1042, 5}, "SECRET ", good, 3, false, false},
      {"blank and password", {2, 5020, 1042, 5}, " SECRET", good, 3, false, false},
      {"another point's password", {2, 5020, 1042, 5}, "THREE", good3, 3, false, false},
      {"no point string", {2, 5020, 1042, 5}, "SECRET", "POINT,5,a,b,c\r", 4, false, false},
      {"invalid point string", {2, 5020, 1042, 5}, "SECRET", "Point,5,a\r", 5, false, false},
      {"delete", {2, 5020, 1042, 3}, "-three", "whatever\r", 0, false, true},
      {"delete of a point without a line", {2, 5020, 1042, 1}, "-One", "", 0, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    console.text.clear();
    // An accepted update rewrites the segment, so each case begins with the same two lines.
    Segment("Boss,2:5020/1042\r\nPoint,3,Old,Moscow,Joe,-Unpublished-,9600,XA\r\n");
    RequestSpec spec;
    spec.orig = c.orig;
    spec.subject = c.subject;
    spec.body = c.body;
    PutRequest(1, spec);
    RequestContext& ctx = OpenAt(1);
    bool ok = ProcessRequest(ctx);
    EXPECT_EQ(ok, c.code == 0);
    EXPECT_EQ(ctx.Request.RequestError, c.code);
    EXPECT_EQ(ctx.Request.HelpRequested, c.help);
    EXPECT_EQ(ctx.Request.DeleteRequested, c.del);
    EXPECT_TRUE(SameAddress(ctx.Request.SenderAddress, c.orig));
    EXPECT_FALSE(out.stopped());
    EXPECT_NE(console.text.find("Processing request from - Joe User, " +
                                std::string(FormatAddress(c.orig).view()) + "\n"),
              std::string::npos);
    if (c.code != 0) {
      EXPECT_NE(console.text.find(std::string(kErrorTexts[c.code - 1]) + "\n\n"), std::string::npos);
    }
    if (c.help) {
      EXPECT_NE(console.text.find("Help requested\n\n"), std::string::npos);
    }
    // Points' passwords never reach the console or the log.
    for (const char* secret : {"SECRET", "THREE", "ONE", "secret", "three", "One"}) {
      EXPECT_EQ(console.text.find(secret), std::string::npos) << secret;
    }
  }
}

TEST_F(SelectionTest, ConsoleShowsTheFromNameWithControlBytesBlanked) {
  RequestSpec spec;
  // Each control byte becomes one blank: \r and \x01 give the two blanks before Sysop, and \n
  // gives the one before the comma. The hex escape ends at S, which is no hex digit.
  spec.from = "Joe\r\x01Sysop\n";
  spec.subject = "HELP";
  PutRequest(1, spec);
  RequestContext& ctx = OpenAt(1);
  EXPECT_TRUE(ProcessRequest(ctx));
  EXPECT_EQ(console.text,
            "Processing request from - Joe  Sysop , 2:5020/1042.5\n"
            "Help requested\n"
            "\n");
}

TEST_F(SelectionTest, GoodUpdateShowsItsStepsAndChangesTheSegment) {
  RequestSpec spec;
  spec.subject = "SECRET";
  // The point line is picked out from between a greeting and a tear line, and its blanks are
  // removed, inside the fields as well: "My Station" becomes "MyStation".
  spec.body = "Hello\rPoint, 5, My Station, Moscow, Joe User, 7-095-123-4567, 9600, XA\r--- tear\r";
  PutRequest(1, spec);
  RequestContext& ctx = OpenAt(1);
  EXPECT_TRUE(ProcessRequest(ctx));
  EXPECT_EQ(ctx.Request.PointString, "Point,5,MyStation,Moscow,JoeUser,7-095-123-4567,9600,XA");
  EXPECT_EQ(console.text,
            "Processing request from - Joe User, 2:5020/1042.5\n"
            "String processed:\n"
            "Point,5,MyStation,Moscow,JoeUser,7-095-123-4567,9600,XA\n"
            "String is valid\n"
            "PointSegment has been updated successfully \n"
            "\n");
  // The stored line ends in CR LF, although lines in the message body end in CR alone.
  EXPECT_EQ(SegmentBytes(),
            "Boss,2:5020/1042\r\nPoint,5,MyStation,Moscow,JoeUser,7-095-123-4567,9600,XA\r\n");
}

}  // namespace
}  // namespace ravlen::testing
