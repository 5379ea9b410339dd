// Requests handled by the built program: error codes, help, delete, updates,
// the reply as stored, the mark of a handled request, and odd input.
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "testing/requests_node.h"
#include "support/version.h"

namespace ravlen::testing {
namespace {

// Builds a node in a directory of its own, puts *.MSG requests in its netmail folder, runs the
// built program there and compares exit code, console, segment and netmail with exact expected
// texts. A handled request is normally deleted and its reply takes the number after the highest in
// the folder, so a lone 1.msg ends as 2.msg. The exit code tells the outcomes apart: 1 when the
// segment changed, 0 when it did not, 255 when the run was stopped. Body drops the control lines
// before a reply's text, so that tests can compare template output without the serial, which they
// cannot know beforehand.
const std::string kTear = "\r--- Ravlen ver " + std::string(kVersion) + "\r";

// The point is written even when it is 0, while the program shows a bare node address without one,
// so this helper fits senders with a point on 2:5020/1042 and no others.
std::string Processing(std::uint16_t point, const std::string& name = "Joe User") {
  return "Processing request from - " + name + ", 2:5020/1042." + std::to_string(point) + "\n";
}

// The template part of a reply's text: what follows the MSGID line (and the
// REPLY line, when there is one).
std::string Body(const StoredMsg& m) {
  // With no MSGID line both searches give npos, and npos + 1 wraps to 0: the whole text is
  // returned, and a comparison with template text then fails instead of reading out of range.
  std::size_t at = m.text.find("\x01MSGID: ");
  at = m.text.find('\r', at) + 1;
  // Six bytes are the \x01 and the five letters of REPLY. A request without a MSGID of its own
  // gets a reply without this line, so its absence is normal.
  if (m.text.compare(at, 6, "\x01REPLY") == 0) at = m.text.find('\r', at) + 1;
  return m.text.substr(at);
}

// Sends one faulty request per case, with the cases in the order of the codes. The first three
// carry the good string kP5, so the fault lies in the sender's address or the password; from the
// fourth on both are right and the fault is in the body.
TEST(RequestsRunTest, EveryRequestErrorCode) {
  struct Case {
    std::uint16_t code;
    FidoAddress orig;
    std::string subject;
    std::string body;
    std::string shown;   // printed between the Processing line and the error
    // Stays empty when the run stops before it has a point string to show, as in cases 1 to 4; the
    // reply then ends its "Your line: " with nothing.
    std::string string;  // what "@STRING" shows
  };
  const FidoAddress p5{2, 5020, 1042, 5};
  // Cases 7 to 9 complete this start with one wrong field after another: 7 has the phone prefix
  // 7-096, 8 has 7-095 but speed 2400, 9 has 9600 but the flags V32B,V32. Mending one field lets
  // the check reach the next.
  const std::string head = "Point,5,Five,Moscow,Joe_User,";
  // Case 6 sends a line for point 6 from point 5. Case 10 has a tab inside the station name: the
  // console shows it as a space, while the reply gives the tab back unchanged.
  const std::vector<Case> cases = {
      {1, {2, 5020, 1043, 5}, "secret", kP5 + "\r", "", ""},
      {2, {2, 5020, 1042, 9}, "secret", kP5 + "\r", "", ""},
      {3, p5, "secret!", kP5 + "\r", "", ""},
      {4, p5, "SECRET", "POINT,5,Five\r", "", ""},
      {5, p5, "secret", "Point,5,Five,Moscow,Joe\r", "String processed:\nPoint,5,Five,Moscow,Joe\n",
       "Point,5,Five,Moscow,Joe"},
      {6, p5, "secret", "Point,6,Five,Moscow,Joe,7-095-555-5555,9600,XA\r",
       "String processed:\nPoint,6,Five,Moscow,Joe,7-095-555-5555,9600,XA\n",
       "Point,6,Five,Moscow,Joe,7-095-555-5555,9600,XA"},
      {7, p5, "secret", head + "7-096-555-5555,9600,XA\r",
       "String processed:\n" + head + "7-096-555-5555,9600,XA\n", head + "7-096-555-5555,9600,XA"},
      {8, p5, "secret", head + "7-095-555-5555,2400,XA\r",
       "String processed:\n" + head + "7-095-555-5555,2400,XA\n", head + "7-095-555-5555,2400,XA"},
      {9, p5, "secret", head + "7-095-555-5555,9600,V32B,V32\r",
       "String processed:\n" + head + "7-095-555-5555,9600,V32B,V32\n",
       head + "7-095-555-5555,9600,V32B,V32"},
      {10, p5, "secret", "Point,5,Five\tStation,Moscow,Joe,7-095-555-5555,9600,XA\r",
       "String processed:\nPoint,5,Five Station,Moscow,Joe,7-095-555-5555,9600,XA\n",
       "Point,5,Five\tStation,Moscow,Joe,7-095-555-5555,9600,XA"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    RequestNode node;
    RequestSpec spec;
    spec.orig = c.orig;
    spec.subject = c.subject;
    spec.body = c.body;
    node.PutRequest(1, spec);
    RunResult r = node.Scan();
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, "");
    // Formatted from the case's own address, because case 1 comes from node 1043 and Processing
    // writes 1042.
    std::string processing = "Processing request from - Joe User, " +
                             std::string(FormatAddress(c.orig).view()) + "\n";
    // Codes count from 1 and the table from 0, so code 3 takes kNodeErrors[2]. The numbers after
    // the text are requests, good ones and bad ones; the last argument says whether the segment
    // changed.
    EXPECT_EQ(AfterUsing(r.err),
              ScanConsole(processing + c.shown + kNodeErrors[c.code - 1] + "\n\n", 1, 0, 1, false));
    // Even the sender from a foreign node is answered, and the refused request is deleted like a
    // good one.
    EXPECT_EQ(node.Netmail(), (std::vector<std::string>{"2.msg"}));
    EXPECT_EQ(Body(node.Stored(2)),
              std::string("Sorry Joe User: ") + kNodeErrors[c.code - 1] + "\rYour line: " + c.string + "\r" + kTear);
    EXPECT_EQ(node.Read("pnt.seg"), kSegment);
  }
}

// Mixes four requests with one ordinary message, to show that a refused request does not hold up
// the ones after it and that both segment changes of the run add up.
TEST(RequestsRunTest, HelpUpdateBadAndDeleteInOneRun) {
  RequestNode node;
  RequestSpec help;
  // Point 9 is refused with code 2 when it sends a line in the test above, yet help is given to
  // it.
  help.orig.Point = 9;
  help.subject = "Help";
  node.PutRequest(1, help);
  RequestSpec update;
  update.subject = "sEcReT";
  // The point string need not start its line: it is found after "my new line: " and ends before
  // the tear line.
  update.body = "Hello,\rmy new line: " + kP5 + "\r--- tear\r";
  node.PutRequest(2, update);
  RequestSpec bad;
  bad.orig.Point = 3;
  // This is point 7's password, as the delete request below shows, so it must not open point 3.
  bad.subject = "seven";
  node.PutRequest(3, bad);
  RequestSpec del;
  del.orig.Point = 7;
  // The minus sign asks for removal and the rest is the password, compared without regard to
  // letter case.
  del.subject = "-Seven";
  node.PutRequest(4, del);
  // Must survive the run untouched. As the highest number in the folder it also makes the replies
  // start at 6.
  node.PutMsg(5, Msg(To("Sysop"), "Ordinary netmail\r"));

  RunResult r = node.Scan();
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(AfterUsing(r.err),
            ScanConsole(Processing(9) + "Help requested\n\n" +
                            Processing(5) + "String processed:\n" + kP5 +
                            "\nString is valid\nPointSegment has been updated successfully \n\n" +
                            Processing(3) + "Bad password\n\n" +
                            Processing(7) + "Point string has been removed\n"
                                            "PointSegment has been updated successfully \n\n",
                        4, 3, 1, true));
  // Point 5 went in after point 3, and then point 7 was removed, which leaves the new line last.
  // kP5 holds no line end, so CR LF is added here.
  EXPECT_EQ(node.Read("pnt.seg"), kSegBoss + kSegComment + kSegP3 + kP5 + "\r\n");
  // Requests 1 to 4 are gone and their replies are 6 to 9 in the same order; the freed low numbers
  // are not used again.
  EXPECT_EQ(node.Netmail(), (std::vector<std::string>{"5.msg", "6.msg", "7.msg", "8.msg", "9.msg"}));
  EXPECT_EQ(Body(node.Stored(6)), "Help for Joe User\r" + kTear);
  EXPECT_EQ(Body(node.Stored(7)), "Your line was taken:\r" + kP5 + "\rDear Joe User, []\r" + kTear);
  EXPECT_EQ(Body(node.Stored(8)), "Sorry Joe User: Bad password\rYour line: \r" + kTear);
  EXPECT_EQ(Body(node.Stored(9)), "Removed, Joe User\r" + kTear);
  EXPECT_EQ(node.Stored(5).to, "Sysop");
}

TEST(RequestsRunTest, ExitCodeFollowsWhatWasDone) {
  struct Case {
    const char* name;
    std::uint16_t point;
    std::string subject;
    int exit_code;
  };
  // Of the three, the removal alone changes the segment, so it alone ends with 1; a refused
  // request is no failure of the run and gives 0.
  const std::vector<Case> cases = {
      {"help only", 9, "", 0}, {"delete only", 3, "-THREE", 1}, {"failure only", 3, "x", 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RequestNode node;
    RequestSpec spec;
    spec.orig.Point = c.point;
    spec.subject = c.subject;
    node.PutRequest(1, spec);
    RunResult r = node.Scan();
    EXPECT_EQ(r.exit_code, c.exit_code);
    // Both sides are truth values: the summary must speak of a changed segment exactly when the
    // exit code is 1.
    EXPECT_EQ(r.err.find("PointSegment has been changed") != std::string::npos, c.exit_code == 1);
  }
}

TEST(RequestsRunTest, UpdatesInPlaceInOrderAtTheEndAndOverTwoLines) {
  const std::string new3 = "Point,3,Three,Tver,Ann,7-095-333-3333,33600,CM";
  struct Case {
    const char* name;
    std::string extra;
    std::uint16_t point;
    std::string subject;
    std::string body;
    std::string segment;
  };
  // UPDATEEND matters just for a point the segment does not hold yet: point 3 is replaced where it
  // stands with or without it, while point 5 goes between 3 and 7 without it and after 7 with it.
  // In the last case the line ends in a comma, so the next one continues it; the spaces after the
  // commas are dropped and the result is the same kP5.
  const std::vector<Case> cases = {
      {"in place", "", 3, "three", new3 + "\r", kSegBoss + kSegComment + new3 + "\r\n" + kSegP7},
      {"in place with UPDATEEND", "UPDATEEND YES\r\n", 3, "three", new3 + "\r",
       kSegBoss + kSegComment + new3 + "\r\n" + kSegP7},
      {"in point order", "", 5, "secret", kP5 + "\r", kSegBoss + kSegComment + kSegP3 + kP5 + "\r\n" + kSegP7},
      {"with UPDATEEND", "UPDATEEND yes\r\n", 5, "secret", kP5 + "\r", kSegment + kP5 + "\r\n"},
      {"flags on a second line", "", 5, "secret",
       "Point, 5, Five, Moscow, Joe_User, 7-095-555-5555, 33600,\r V32B, XA\r--- tear\r",
       kSegBoss + kSegComment + kSegP3 + kP5 + "\r\n" + kSegP7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RequestNode node;
    node.SetConfig(c.extra);
    RequestSpec spec;
    spec.orig.Point = c.point;
    spec.subject = c.subject;
    spec.body = c.body;
    node.PutRequest(1, spec);
    RunResult r = node.Scan();
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(node.Read("pnt.seg"), c.segment);
    EXPECT_NE(r.err.find("PointSegment has been updated successfully \n"), std::string::npos);
    EXPECT_EQ(node.Netmail(), (std::vector<std::string>{"2.msg"}));
  }
}

TEST(RequestsRunTest, ReplyAsStored) {
  for (bool kill_sent : {true, false}) {
    SCOPED_TRACE(kill_sent);
    RequestNode node;
    // Without the keyword KILLSENT is on, which the attribute below shows: Local 0x0100 plus
    // KillSent 0x0080 gives 0x0180.
    node.SetConfig(kill_sent ? "" : "KILLSENT NO\r\n");
    RequestSpec spec;
    spec.from = "Joe User";
    spec.subject = "secret";
    // Gives the reply something to point at: the REPLY line expected below repeats this text as it
    // is.
    spec.msgid = "2:5020/1042.5 00f1e2d3";
    spec.body = kP5 + "\r";
    node.PutRequest(1, spec);
    RunResult r = node.Scan();
    EXPECT_EQ(r.exit_code, 1);
    const std::string bytes = node.Msg(2);
    StoredMsg m = ParseStored(bytes);
    EXPECT_EQ(m.from, "Ravlen");
    EXPECT_EQ(m.to, "Joe User");
    EXPECT_EQ(m.subject, "Your Request has been processed");
    EXPECT_TRUE(std::regex_match(m.date_time, std::regex("\\d\\d [A-Z][a-z][a-z] \\d\\d  \\d\\d:\\d\\d:00")))
        << m.date_time;
    // The *.MSG fields checked here name net and node, not the point. Sender and receiver share a
    // node, so both pairs are equal, and point 5 shows up in the TOPT line of the text.
    EXPECT_EQ(m.orig_net, 5020);
    EXPECT_EQ(m.orig_node, 1042);
    EXPECT_EQ(m.dest_net, 5020);
    EXPECT_EQ(m.dest_node, 1042);
    EXPECT_EQ(m.reply_to, 0);
    EXPECT_EQ(m.next_reply, 0);
    EXPECT_EQ(m.cost, 0);
    EXPECT_EQ(m.times_read, 0);
    EXPECT_EQ(m.attribute, kill_sent ? 0x0180 : 0x0100);  // Local, KillSent
    // The date words of DateWritten and DateArrived (their time words are
    // 0 in the first minute after midnight).
    EXPECT_NE(WordAt(bytes, 176), 0);
    // A date word and a time word make up one stamp of four bytes, so the second date stands at
    // 176 + 4.
    EXPECT_NE(WordAt(bytes, 180), 0);
    EXPECT_TRUE(m.ended);
    std::smatch match;
    // The control lines must come in this order with nothing between them. "[^]*" takes the rest
    // because "." would stop at a carriage return. Group 1 is the serial, group 2 the template
    // part.
    ASSERT_TRUE(std::regex_match(m.text, match,
                                 std::regex("\x01TOPT 5\r\x01INTL 2:5020/1042 2:5020/1042\r"
                                            "\x01MSGID: 2:5020/1042 ([0-9a-f]{8})\r"
                                            "\x01REPLY: 2:5020/1042.5 00f1e2d3\r"
                                            "([^]*)")))
        << m.text;
    EXPECT_EQ(match[2].str(), "Your line was taken:\r" + kP5 + "\rDear Joe User, []\r" + kTear);
  }
}

TEST(RequestsRunTest, NoTemplateNameSendsNoReply) {
  RequestNode node;
  node.SetConfig("", false);
  RequestSpec spec;
  spec.subject = "HELP";
  node.PutRequest(1, spec);
  RunResult r = node.Scan();
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(AfterUsing(r.err), ScanConsole(Processing(5) + "Help requested\n\n", 1, 1, 0, false));
  // The request counts as good and is deleted all the same, so the folder ends up empty.
  EXPECT_TRUE(node.Netmail().empty());
}

// A template that cannot be opened stops the run at once: the update is
// done, but the request gets no reply and stays, no summary is printed, and
// the fatal line is the last of the log, without its closing empty line.
TEST(RequestsRunTest, MissingTemplateStopsTheRun) {
  RequestNode node;
  node.SetConfig("GOODTEMPLATE gone.tpl\r\nLOG " + (node / "ravlen.log") + "\r\n");
  RequestSpec spec = GoodUpdate();
  node.PutRequest(1, spec);
  RunResult r = node.Scan();
  EXPECT_EQ(r.exit_code, 255);
  std::string console = AfterUsing(r.err);
  EXPECT_TRUE(console.ends_with("Template path is bad\n")) << console;
  EXPECT_EQ(console.find("request(s) processed"), std::string::npos);
  // The segment is written before the reply's template is opened, so the update outlives the stop.
  // The waiting request will therefore be handled again by the next run.
  EXPECT_NE(node.Read("pnt.seg").find(kP5), std::string::npos);
  EXPECT_EQ(node.Netmail(), std::vector<std::string>{"1.msg"});
  std::string log = node.Read("ravlen.log");
  EXPECT_TRUE(log.ends_with("PointSegment has been updated successfully \r\n\r\n" + (node / "gone.tpl") +
                            ": no such file or directory\r\nThe request stays for the next run\r\n"
                            "Template path is bad\r\n"))
      << log;
}

TEST(RequestsRunTest, DeleteNoMarksTheRequestAndTheNextRunFindsNothing) {
  RequestNode node;
  node.SetConfig("DELETE NO\r\n");
  RequestSpec spec;
  // The length is given because a plain literal would end at the inner zero: 6 letters, the zero
  // and 18 more make 25. The bytes after the zero must not keep the name from matching.
  spec.to = std::string("RAVLEN\0Leftover of a name", 25);
  spec.subject = "HELP";
  node.PutRequest(1, spec);
  const std::string before = node.Msg(1);

  RunResult first = node.Scan();
  EXPECT_EQ(first.exit_code, 0);
  EXPECT_EQ(AfterUsing(first.err), ScanConsole(Processing(5) + "Help requested\n\n", 1, 1, 0, false));
  const std::string after = node.Msg(1);
  std::string expected = before;
  // The receiver's name starts at byte 36, so 42 is just behind "RAVLEN". Eight bytes replace
  // eight, "\0Leftove", and the file keeps its size; "r of a name" stays behind the new closing
  // zero.
  expected.replace(42, 8, std::string(" - Done\0", 8));
  EXPECT_EQ(after, expected);
  EXPECT_EQ(node.Stored(1).to, "RAVLEN - Done");
  EXPECT_EQ(node.Netmail(), (std::vector<std::string>{"1.msg", "2.msg"}));

  RunResult second = node.Scan();
  EXPECT_EQ(second.exit_code, 0);
  // "RAVLEN - Done" no longer matches the program's name, which is what keeps a kept request from
  // being answered twice.
  EXPECT_EQ(AfterUsing(second.err), ScanConsole("", 0, 0, 0, false));
  EXPECT_EQ(node.Msg(1), after);
  EXPECT_EQ(node.Netmail(), (std::vector<std::string>{"1.msg", "2.msg"}));
}

// A netmail folder at a path of 300 characters (and more, with the node's
// folder in front) is used whole: Check finds nothing wrong with it, and
// a scan answers, marks and then deletes requests in it.
TEST(RequestsRunTest, NetmailPathOfThreeHundredCharacters) {
  RequestNode node;
  std::string deep = node.path();
  while (deep.size() < 300) deep += "/" + std::string(100, 'n');
  // The loop overshoots by up to a whole part, so the path is cut to exactly 300. Parts of 100
  // letters stay below the usual limit of 255 bytes for one name.
  deep = deep.substr(0, 300);
  ASSERT_TRUE(std::filesystem::create_directories(deep));
  ASSERT_EQ(deep.size(), 300u);
  node.SetConfig("MAIL " + deep + "\r\nDELETE NO\r\n");
  RequestSpec help;
  help.subject = "HELP";
  WriteFileBytes(deep + "/1.msg", RequestBytes(help));

  RunResult check = RunProgram(RavlenBinary(), {"check", "-cfg" + (node / "ravlen.cfg")}, node.path());
  EXPECT_EQ(check.err.find("Mail directory"), std::string::npos) << check.err;
  EXPECT_EQ(check.err.find("netmail folder"), std::string::npos) << check.err;

  RunResult first = node.Scan();
  EXPECT_EQ(first.exit_code, 0) << first.err;
  EXPECT_EQ(AfterUsing(first.err), ScanConsole(Processing(5) + "Help requested\n\n", 1, 1, 0, false));
  EXPECT_EQ(ListDirectory(deep), (std::vector<std::string>{"1.msg", "2.msg"}));
  EXPECT_EQ(ParseStored(ReadFileBytes(deep + "/1.msg")).to, "RAVLEN - Done");

  node.SetConfig("MAIL " + deep + "\r\n");
  WriteFileBytes(deep + "/3.msg", RequestBytes(help));
  RunResult second = node.Scan();
  EXPECT_EQ(second.exit_code, 0) << second.err;
  // With deletion on again 3.msg is gone and 4.msg is its reply. 1.msg still carries its mark and
  // 2.msg is a reply, so neither is taken for a request.
  EXPECT_EQ(ListDirectory(deep), (std::vector<std::string>{"1.msg", "2.msg", "4.msg"}));
}

TEST(RequestsRunTest, AnyBytesInRequestsEndInACode) {
  RequestNode node;
  // A fixed seed gives the same bytes on each run, so a failure can be repeated.
  std::uint32_t seed = 12345;
  auto next = [&seed]() {
    seed = seed * 1103515245u + 12345u;
    // Takes bits 16 to 23, since the low bits of such a generator repeat after a short period.
    return static_cast<char>((seed >> 16) & 0xFF);
  };
  const int kRequests = 30;
  for (int n = 1; n <= kRequests; ++n) {
    RequestSpec spec;
    spec.from.clear();
    spec.subject.clear();
    // 40 and 80 bytes are more than the 36 and 72 that a *.MSG header has for a name and a
    // subject.
    for (int i = 0; i < 40; ++i) spec.from += next();
    for (int i = 0; i < 80; ++i) spec.subject += next();
    // Every third request gets the right password, so that its random body is examined too; with
    // an even number, as in request 6, that body also starts like a point string.
    if (n % 3 == 0) spec.subject = "secret";
    std::string body = n % 2 == 0 ? "Point," : "";
    for (int i = 0; i < 600; ++i) {
      char c = next();
      // A zero byte ends a message's text, so one in the middle would hide the rest of the body.
      body += c == '\0' ? 'z' : c;
    }
    spec.body = body;
    node.PutRequest(n, spec);
  }
  // A point string of 10,000 characters.
  RequestSpec huge;
  huge.subject = "secret";
  huge.body = "Point,5," + std::string(10000, 'x') + "\r";
  node.PutRequest(kRequests + 1, huge);

  RunResult r = node.Scan();
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_NE(r.err.find(std::to_string(kRequests + 1) + " request(s) processed\n"), std::string::npos);
  EXPECT_NE(r.err.find(std::to_string(kRequests + 1) + " bad request(s) processed\n"), std::string::npos);
  EXPECT_EQ(node.Read("pnt.seg"), kSegment);
  // 31 requests became 31 replies, numbered 32 to 62; the last one, 2 * 30 + 2, answers the huge
  // request.
  EXPECT_EQ(node.Netmail().size(), static_cast<std::size_t>(kRequests + 1));
  // The last reply shows the point string cut at 255 bytes, and the line
  // holding it cut at 255 as well.
  std::string last = Body(node.Stored(2 * kRequests + 2));
  // "Your line: " takes 11 of the 255 bytes and "Point,5," 8, so 236 of the letters remain after
  // the cut.
  std::string line = "Your line: Point,5," + std::string(255, 'x');
  EXPECT_EQ(last, "Sorry Joe User: Too few fields\r" + line.substr(0, 255) + "\r" + kTear);
}

TEST(RequestsRunTest, OddSegmentLinesAreCarriedOver) {
  RequestNode node;
  std::string binary = "; binary";
  for (int b = 0; b < 256; ++b) {
    // Leaves out LF, CR and Ctrl-Z, which would end the line or the file; the zero byte stays in
    // and must not cut the line short.
    if (b != 10 && b != 13 && b != 26) binary += static_cast<char>(b);
  }
  const std::string long_line = "; " + std::string(1000, 'L');
  // No line end after the last line; a Ctrl-Z ends the file.
  node.Write("pnt.seg", kSegBoss + binary + "\r\n" + long_line + "\r\n" + kSegP3 + kSegP7.substr(0, kSegP7.size() - 2) + "\x1a");
  RequestSpec spec = GoodUpdate();
  node.PutRequest(1, spec);
  RunResult r = node.Scan();
  EXPECT_EQ(r.exit_code, 1);
  // Point 7's line gets the CR LF it lacked, and the Ctrl-Z stays the last byte, behind it.
  EXPECT_EQ(node.Read("pnt.seg"), kSegBoss + binary + "\r\n" + long_line + "\r\n" + kSegP3 + kP5 + "\r\n" + kSegP7 + "\x1a");
  // The lock file remains after a run, but no temporary file of the rewrite may.
  EXPECT_EQ(ListDirectory(node.path()),
            (std::vector<std::string>{"bad.tpl", "delete.tpl", "errors.lst", "good.tpl", "help.tpl", "netmail",
                                      "pnt.seg", "ravlen.cfg", "ravlen.lck"}));
}

}  // namespace
}  // namespace ravlen::testing
