/*
 * Checks the reply that WriteReply() stores for a request: header fields, control lines, macro
 * replacement and the cases where no reply may appear. Reply() puts the request in the netmail
 * folder as message 1, runs WriteReply() on a template file and parses message 2. The expected
 * text is built from the control lines, an optional REPLY line, the template's text and the
 * closing tearline. The last tests call WriteReply() directly, because Reply() insists on success.
 */
#include <string>
#include <vector>

#include "testing/request_fixture.h"
#include "support/version.h"

namespace ravlen::testing {
namespace {

// The serial of the fixture's clock, 5 March 2024 09:07:04.00.
const std::string kSerial = "84bfdc00";
// The control lines for a request from point 5 to a main address without a point. Each starts with
// byte 1 and ends in a single CR.
const std::string kKludges = "\x01TOPT 5\r\x01INTL 2:5020/1042 2:5020/1042\r\x01MSGID: 2:5020/1042 " + kSerial + "\r";
const std::string kTearline = "\r--- Ravlen ver " + std::string(kVersion) + "\r";

// Writes a reply from given template bytes. A test sets `error` and `point_string` before calling
// Reply(), which copies them into the request.
class ReplyTest : public RequestTest {
 protected:
  // Handles nothing: the request stands as message 1 and the reply is
  // written from a template of the given bytes.
  StoredMsg Reply(const std::string& template_bytes, const RequestSpec& spec = RequestSpec()) {
    WriteFileBytes(dir / "reply.tpl", template_bytes);
    // The folder is emptied on each call, so the reply is message 2 however often a test calls
    // this.
    std::filesystem::remove_all(dir / "netmail");
    std::filesystem::create_directory(dir / "netmail");
    PutRequest(1, spec);
    RequestContext& c = OpenAt(1);
    c.Request.SenderAddress = spec.orig;
    c.Request.RequestError = error;
    c.Request.PointString = point_string;
    EXPECT_TRUE(WriteReply(c, dir / "reply.tpl"));
    EXPECT_EQ(c.RepliesWritten, (std::unordered_set<std::int32_t>{2}));
    return ParseStored(GetMsg(2));
  }
  // Both fields keep their values between calls, so a table of cases has to set them each time.
  std::uint16_t error = 0;
  std::string point_string;
};

TEST_F(ReplyTest, HeaderKludgesAndText) {
  RequestSpec spec;
  spec.msgid = "2:345/67.5 00f1e2d3";
  point_string = kGoodLine;
  StoredMsg m = Reply("Hello @POINT,\r\n\r\nyour line @string\r\nError: [@Error]\r\n", spec);
  EXPECT_EQ(m.from, "Ravlen");
  EXPECT_EQ(m.to, "Joe User");
  EXPECT_EQ(m.subject, "Your Request has been processed");
  // The clock stands at 09:07:04, but the header shows 00 seconds.
  EXPECT_EQ(m.date_time, "05 Mar 24  09:07:00");
  EXPECT_EQ(m.orig_net, 5020);
  EXPECT_EQ(m.orig_node, 1042);
  EXPECT_EQ(m.dest_net, 5020);
  EXPECT_EQ(m.dest_node, 1042);
  EXPECT_EQ(m.reply_to, 0);
  EXPECT_EQ(m.next_reply, 0);
  EXPECT_EQ(m.cost, 0);
  EXPECT_EQ(m.times_read, 0);
  EXPECT_EQ(m.attribute, 0x0100 | 0x0080);  // Local, KillSent
  EXPECT_TRUE(m.ended);
  // Macro names match in any case of letters. With error code 0 "[@Error]" becomes "[]", and the
  // template's CR LF ends become single CRs.
  EXPECT_EQ(m.text, kKludges + "\x01REPLY: 2:345/67.5 00f1e2d3\r" +
                        "Hello Joe User,\r\ryour line " + kGoodLine + "\rError: []\r" + kTearline);
}

TEST_F(ReplyTest, AttributesAndAddressesFollowTheSettings) {
  config.KillSent = false;
  config.MainAddress = {2, 5020, 1042, 9};
  RequestSpec spec;
  spec.from = "";
  spec.orig = {2, 5020, 1042, 0};
  StoredMsg m = Reply("", spec);
  EXPECT_EQ(m.attribute, 0x0100);
  EXPECT_EQ(m.to, "");
  // The literal is split after \x01 because F is a hex digit and would be read as part of the
  // escape. Point 9 of the main address gives the FMPT line and the ".9" in MSGID; the sender's
  // point 0 gives no TOPT line.
  EXPECT_EQ(m.text, "\x01" "FMPT 9\r\x01INTL 2:5020/1042 2:5020/1042\r\x01MSGID: 2:5020/1042.9 " + kSerial +
                        "\r" + kTearline);
}

TEST_F(ReplyTest, ReplyLineOnlyFromTheRequestsMsgidLine) {
  struct Case {
    const char* name;
    std::string body;
    std::string reply;
  };
  // Only a line that starts with byte 1 and "MSGID:" in capitals counts, wherever it stands in the
  // body. What follows the colon is copied as it is, spacing included.
  const std::vector<Case> cases = {
      {"none", "Hello\rMSGID: 1:2/3 00000001\r", ""},
      {"later in the text", "Hello\r\x01MSGID: 1:2/3 0000abcd\rBye\r", "\x01REPLY: 1:2/3 0000abcd\r"},
      {"odd spacing kept", "\x01MSGID:1:2/3   x y\r", "\x01REPLY:1:2/3   x y\r"},
      {"lower case is no MSGID", "\x01msgid: 1:2/3 00000001\r", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RequestSpec spec;
    spec.body = c.body;
    EXPECT_EQ(Reply("", spec).text, kKludges + c.reply + kTearline);
  }
}

TEST_F(ReplyTest, Macros) {
  // The error code is the line number counted from 1: code 2 gives "Two @POINT".
  WriteFileBytes(dir / "errors.lst", "One\r\nTwo @POINT\r\nThree\r\n");
  EXPECT_TRUE(out.LoadErrorTexts(dir / "errors.lst"));
  struct Case {
    const char* name;
    std::string line;
    std::uint16_t error;
    std::string point_string;
    std::string from;
    std::string result;
  };
  const std::string long_from(35, 'N');
  // The results fix the order of replacement: @ERROR and @STRING come before @POINT. So "@ERROR!"
  // with code 2 becomes "Two @POINT!" and then "Two Joe!", while an "@ERROR" or "@STRING" brought
  // in by the name stays. Lines are cut at 255 bytes: 249 letters leave room for 6 of the name's
  // 35. Each control byte of the name becomes a space, since a CR would start a line of its own.
  const std::vector<Case> cases = {
      {"string in small letters at the end", "Your line: @string", 0, "Point,5,x", "Joe",
       "Your line: Point,5,x"},
      {"point then string", "Dear @Point, see @STRING.", 0, "Point,5,x", "Joe",
       "Dear Joe, see Point,5,x."},
      {"first occurrence only", "@ERROR and @error", 1, "", "Joe", "One and @error"},
      {"error of code 0 is empty", "<@ERROR>", 0, "", "Joe", "<>"},
      {"macro inside the error text", "@ERROR!", 2, "", "Joe", "Two Joe!"},
      {"earlier macro inside a later text", "@POINT", 0, "", "Me @ERROR", "Me @ERROR"},
      {"string inside the name stays", "@POINT", 0, "x", "@STRING", "@STRING"},
      {"control bytes of the name", "To: @POINT", 0, "", "Joe\r\x01MSGID: 1:1/1 1\n",
       "To: Joe  MSGID: 1:1/1 1 "},
      {"long line is cut", std::string(300, 'a'), 0, "", "Joe", std::string(255, 'a')},
      {"insert is cut", std::string(249, 'a') + "@POINT", 0, "", long_from,
       std::string(249, 'a') + std::string(6, 'N')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RequestSpec spec;
    spec.from = c.from;
    error = c.error;
    point_string = c.point_string;
    StoredMsg m = Reply(c.line + "\r\n", spec);
    EXPECT_EQ(m.text, kKludges + c.result + "\r" + kTearline);
    // The header keeps the name as it came, control bytes included; only the text has them
    // replaced.
    EXPECT_EQ(m.to, c.from.substr(0, 35));
  }
}

TEST_F(ReplyTest, NoTemplateNameWritesNoReply) {
  PutRequest(1, RequestSpec());
  RequestContext& c = OpenAt(1);
  // An empty name means that no reply is wanted: the call succeeds and the run goes on.
  EXPECT_TRUE(WriteReply(c, ""));
  EXPECT_FALSE(out.stopped());
  EXPECT_EQ(ListDirectory(dir / "netmail"), (std::vector<std::string>{"1.msg"}));
  EXPECT_TRUE(c.RepliesWritten.empty());
}

// A template cut short by a read error answers nothing: no reply is stored.
TEST_F(ReplyTest, TemplateThatCannotBeReadStopsTheRun) {
  WriteFileBytes(dir / "cut.tpl", "Hello @POINT\r\n");
  PutRequest(1, RequestSpec());
  RequestContext& c = OpenAt(1);
  console.text.clear();
  ReadFailure failure{"cut.tpl"};
  platform::SetFaultHook(&FailReadsAfterOpen, &failure);
  EXPECT_FALSE(WriteReply(c, dir / "cut.tpl"));
  platform::SetFaultHook(nullptr, nullptr);
  EXPECT_TRUE(out.stopped());
  EXPECT_EQ(console.text, (dir / "cut.tpl") + ": input/output error\nThe request stays for the next run\n"
                          "Template path is bad\n");
  area.reset();  // the run ends: the reply begun is discarded
  EXPECT_EQ(ListDirectory(dir / "netmail"), (std::vector<std::string>{"1.msg"}));
}

TEST_F(ReplyTest, MissingTemplateStopsTheRun) {
  PutRequest(1, RequestSpec());
  RequestContext& c = OpenAt(1);
  console.text.clear();
  EXPECT_FALSE(WriteReply(c, dir / "missing.tpl"));
  EXPECT_TRUE(out.stopped());
  EXPECT_EQ(console.text, (dir / "missing.tpl") + ": no such file or directory\nThe request stays for the next run\n"
                          "Template path is bad\n");
  // The area is still open here, so not even an unfinished reply is in the folder.
  EXPECT_EQ(ListDirectory(dir / "netmail"), (std::vector<std::string>{"1.msg"}));
}

}  // namespace
}  // namespace ravlen::testing
