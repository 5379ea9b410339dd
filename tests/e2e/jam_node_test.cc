// The same requests on a node whose netmail is a folder of *.MSG files, on
// one whose netmail is a JAM base and on one whose netmail is a Squish base:
// what the sysop and the point see must not differ.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <sys/stat.h>

#include "testing/requests_node.h"
#include "support/version.h"
#include "testing/jam_files.h"
#include "testing/squish_files.h"
#include "testing/other_user.h"

namespace ravlen::testing {
namespace {

// Runs the real program on freshly made nodes and compares what it leaves behind. RunOn writes the
// same requests into one of three netmail stores, scans once, then decodes the store into an
// Observed, whose replies are reduced to a form that does not depend on the store. The scenario
// test takes the *.MSG result as the reference for the other two. JamNode and SquishNode each hold
// a node with one update request; the tests built on them cover damaged bases, dry runs, repeated
// scans, refused writes and configuration mistakes.
enum class Kind { kMsg, kJam, kSquish };

// A reply as the point would read it.
struct ReplyView {
  // The addresses are kept as text such as "2:5020/1042.5", since each store splits them up in its
  // own way. An empty reply means that the message has no REPLY value.
  std::string from, to, subject, orig, dest, reply, body;
  // For MSGID only the presence is kept, not the value, so two runs may give their replies
  // different ids and still compare equal.
  bool has_msgid = false, local = false, kill_sent = false, sent = false, received = false, is_private = false;
  // The defaulted comparison takes in each field, so a field added here must be filled in all
  // three branches of RunOn; operator<< has to be extended by hand to show it.
  bool operator==(const ReplyView&) const = default;
};

// gtest finds this by argument lookup and prints both replies with it when a comparison fails,
// instead of raw bytes.
std::ostream& operator<<(std::ostream& os, const ReplyView& r) {
  return os << r.from << " -> " << r.to << " [" << r.subject << "] " << r.orig << " -> " << r.dest
            << " msgid=" << r.has_msgid << " reply=" << r.reply << " L" << r.local << " K" << r.kill_sent << " S"
            << r.sent << " R" << r.received << " P" << r.is_private << "\n"
            << r.body;
}

// Both vectors keep the order in which the store yields its messages, and they are compared as
// vectors, so a different order of replies counts as a difference.
struct Observed {
  int exit_code = 0;
  std::string console, log, segment;
  std::vector<ReplyView> replies;
  std::vector<std::string> requests_left;  // the To names of the requests still there
};

// Point 0 is the node itself and is left out: 2, 5020, 1042, 0 gives "2:5020/1042", while point 5
// gives "2:5020/1042.5". The MSG branch compares this text with what the two bases yield, so the
// form has to match theirs.
std::string Addr(std::uint16_t zone, std::uint16_t net, std::uint16_t node, std::uint16_t point) {
  std::string s = std::to_string(zone) + ":" + std::to_string(net) + "/" + std::to_string(node);
  return point != 0 ? s + "." + std::to_string(point) : s;
}

// The text's lines without the kludge lines, and the values of MSGID and REPLY.
void SplitText(const std::string& text, ReplyView* v) {
  // The fields are only added to, never reset: the JAM and Squish branches set has_msgid and reply
  // before the call, and a text without kludges leaves those values alone.
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t cr = text.find('\r', at);
    std::string line = text.substr(at, cr == std::string::npos ? std::string::npos : cr - at);
    // A last line without a CR is taken up to the end of the text. "a\rb" and "a\rb\r" therefore
    // give the same body, "a\nb\n".
    at = cr == std::string::npos ? text.size() : cr + 1;
    if (!line.empty() && line[0] == '\x01') {
      if (line.rfind("\x01MSGID: ", 0) == 0) v->has_msgid = true;
      // The value starts at 8: one byte for \x01 and seven for "REPLY: ".
      if (line.rfind("\x01REPLY: ", 0) == 0) v->reply = line.substr(8);
      continue;
    }
    v->body += line + "\n";
  }
}

// For kludges written without a colon, such as INTL, FMPT and TOPT. It takes the first match and
// returns an empty string when there is none, which callers read as "no point".
std::string ValueOf(const std::string& text, const std::string& kludge) {
  std::size_t at = text.find("\x01" + kludge + " ");
  if (at == std::string::npos) return "";
  // Skips \x01, the name and the space: 6 characters for INTL.
  at += kludge.size() + 2;
  // Without a closing CR the length is huge, and substr cuts it at the end of the text.
  return text.substr(at, text.find('\r', at) - at);
}

jamfile::Msg AsJam(const RequestSpec& spec) {
  jamfile::Msg m = jamfile::Request(spec.subject, spec.body, spec.from, Addr(spec.orig.Zone, spec.orig.Net, spec.orig.Node, spec.orig.Point), spec.to,
                                    Addr(spec.dest.Zone, spec.dest.Net, spec.dest.Node, spec.dest.Point));
  // Subfield 4 is the MSGID. It is left out when the spec has none, so that the base does not hold
  // an empty one.
  if (!spec.msgid.empty()) m.subs.push_back({4, spec.msgid});
  return m;
}

sqfile::Msg AsSquish(const RequestSpec& spec) {
  auto addr = [](const FidoAddress& a) { return sqfile::Addr{a.Zone, a.Net, a.Node, a.Point}; };
  return sqfile::Request(spec.subject, spec.body, spec.from, addr(spec.orig), spec.to, addr(spec.dest), spec.msgid);
}

Observed RunOn(Kind kind, const std::vector<RequestSpec>& requests, const std::string& extra) {
  RequestNode node;
  std::string config = "LOG " + (node / "ravlen.log") + "\r\n" + extra;
  const std::string stem = node / "netmail/netmail";
  if (kind == Kind::kJam) {
    config += "MAIL " + stem + "\r\nMAILTYPE JAM\r\n";
    jamfile::Base base;
    // Makes the numbering of the base start away from 1, so that a message's number and its place
    // in the index are not the same.
    base.base_num = 7;
    for (const RequestSpec& spec : requests) base.msgs.push_back(AsJam(spec));
    jamfile::WriteFiles(stem, base.Build());
  } else if (kind == Kind::kSquish) {
    config += "MAIL " + stem + "\r\nMAILTYPE SQUISH\r\n";
    sqfile::Base base;
    base.first_uid = 7;  // the messages before were killed long ago
    for (const RequestSpec& spec : requests) base.msgs.push_back(AsSquish(spec));
    sqfile::WriteFiles(stem, base.Build());
  } else {
    for (std::size_t i = 0; i < requests.size(); ++i) node.PutRequest(static_cast<std::int32_t>(i + 1), requests[i]);
  }
  node.SetConfig(config);
  RunResult r = node.Scan();
  Observed o;
  o.exit_code = r.exit_code;
  o.console = AfterUsing(r.err);
  o.log = node.Read("ravlen.log");
  // With no line break in the log, find gives npos, and adding 1 wraps to 0, so the text is kept
  // whole.
  o.log = o.log.substr(o.log.find('\n') + 1);  // the block's date line differs
  o.segment = node.Read("pnt.seg");
  if (kind == Kind::kJam) {
    jamfile::Decoded d = jamfile::Decode(jamfile::ReadFiles(stem));
    EXPECT_TRUE(d.ok);
    // The count of active messages in the base's header has to follow both the deleted requests
    // and the added replies.
    EXPECT_EQ(d.active, d.live.size());
    for (const jamfile::Stored& m : d.live) {
      // The index finds a message by the checksum of its recipient's name, so a wrong one would
      // hide the message from other programs.
      EXPECT_EQ(m.to_crc, jamfile::Crc(m.Find(3)));
      EXPECT_EQ(m.msg_num, m.number);
      // The sender's name tells a reply from a request, so no scenario may send a request as
      // "Ravlen". As read here, subfields 0 and 1 are the addresses, 2 and 3 the names, 4 and 5
      // MSGID and REPLY, and 6 the subject.
      if (m.Find(2) != "Ravlen") {
        o.requests_left.push_back(m.Find(3));
        continue;
      }
      ReplyView v;
      v.from = m.Find(2);
      v.to = m.Find(3);
      v.subject = m.Find(6);
      v.orig = m.Find(0);
      v.dest = m.Find(1);
      v.has_msgid = m.Find(4) != "<none>";
      v.reply = m.Find(5) == "<none>" ? "" : m.Find(5);
      EXPECT_EQ(m.msgid_crc, jamfile::Crc(m.Find(4)));
      EXPECT_NE(m.attr & jamfile::kTypeNet, 0u);
      v.local = (m.attr & jamfile::kLocal) != 0;
      v.kill_sent = (m.attr & jamfile::kKillSent) != 0;
      v.sent = (m.attr & jamfile::kSent) != 0;
      v.received = (m.attr & jamfile::kRead) != 0;
      v.is_private = (m.attr & jamfile::kPrivate) != 0;
      SplitText(m.text, &v);
      o.replies.push_back(v);
    }
  } else if (kind == Kind::kSquish) {
    sqfile::Decoded d = sqfile::Decode(sqfile::ReadFiles(stem));
    EXPECT_TRUE(d.ok) << d.why;
    EXPECT_TRUE(d.tidy);
    EXPECT_EQ(d.bad_hashes, 0u);
    EXPECT_EQ(d.blanks, 0u);
    for (const sqfile::Stored& m : d.live) {
      // The uid is held in two places, and a reply added by the scan must carry the same one in
      // both.
      EXPECT_EQ(m.uid, m.header_uid);
      if (m.from != "Ravlen") {
        o.requests_left.push_back(m.to);
        continue;
      }
      ReplyView v;
      v.from = m.from;
      v.to = m.to;
      v.subject = m.subject;
      v.orig = sqfile::Text(m.orig);
      v.dest = sqfile::Text(m.dest);
      // The kludges a tosser needs to route it, as it keeps them.
      EXPECT_EQ(m.Kludge("INTL"), sqfile::Text({m.dest.zone, m.dest.net, m.dest.node, 0}) + " " +
                                      sqfile::Text({m.orig.zone, m.orig.net, m.orig.node, 0}));
      EXPECT_EQ(m.Kludge("TOPT"), m.dest.point != 0 ? std::to_string(m.dest.point) : "<none>");
      v.has_msgid = m.Kludge("MSGID") != "<none>";
      v.reply = m.Kludge("REPLY") == "<none>" ? "" : m.Kludge("REPLY");
      v.local = (m.attr & sqfile::kLocal) != 0;
      v.kill_sent = (m.attr & sqfile::kKillSent) != 0;
      v.sent = (m.attr & sqfile::kSent) != 0;
      v.received = (m.attr & sqfile::kRead) != 0;
      v.is_private = (m.attr & sqfile::kPrivate) != 0;
      SplitText(m.text, &v);
      o.replies.push_back(v);
    }
  } else {
    for (const std::string& name : node.Netmail()) {
      StoredMsg m = ParseStored(node.Read("netmail/" + name));
      if (m.from != "Ravlen") {
        o.requests_left.push_back(m.to);
        continue;
      }
      ReplyView v;
      v.from = m.from;
      v.to = m.to;
      v.subject = m.subject;
      // The header fields used here give only net and node. The zones come from INTL and the
      // points from FMPT and TOPT, so the full addresses are put together from both. A reply
      // without INTL makes stoi throw, which fails the test.
      std::string intl = ValueOf(m.text, "INTL");
      std::uint16_t dest_zone = static_cast<std::uint16_t>(std::stoi(intl.substr(0, intl.find(':'))));
      // The origin follows the space: "2:5020/1042 2:5020/1042" is cut into two addresses, and the
      // digits before each colon are the zone.
      std::string orig_part = intl.substr(intl.find(' ') + 1);
      std::uint16_t orig_zone = static_cast<std::uint16_t>(std::stoi(orig_part.substr(0, orig_part.find(':'))));
      std::string fmpt = ValueOf(m.text, "FMPT"), topt = ValueOf(m.text, "TOPT");
      v.orig = Addr(orig_zone, m.orig_net, m.orig_node, fmpt.empty() ? 0 : static_cast<std::uint16_t>(std::stoi(fmpt)));
      v.dest = Addr(dest_zone, m.dest_net, m.dest_node, topt.empty() ? 0 : static_cast<std::uint16_t>(std::stoi(topt)));
      // The attribute bits of the *.MSG header: 0x100 local, 0x80 kill when sent, 0x08 sent, 0x04
      // received, 0x01 private.
      v.local = (m.attribute & 0x100) != 0;
      v.kill_sent = (m.attribute & 0x80) != 0;
      v.sent = (m.attribute & 0x08) != 0;
      v.received = (m.attribute & 0x04) != 0;
      v.is_private = (m.attribute & 0x01) != 0;
      // Here has_msgid and reply come from the text alone, as this format keeps them as kludge
      // lines. INTL, FMPT and TOPT are dropped from the body along with them.
      SplitText(m.text, &v);
      o.replies.push_back(v);
    }
  }
  return o;
}

// The sender defaults to point 5. The MSGID is the address plus a fixed serial, such as
// "2:5020/1042.5 1234abcd", so a reply's REPLY value is the same for each store.
RequestSpec Spec(const std::string& subject, const std::string& body, FidoAddress orig = {2, 5020, 1042, 5}) {
  RequestSpec s;
  s.subject = subject;
  s.body = body;
  s.orig = orig;
  s.msgid = std::string(Addr(orig.Zone, orig.Net, orig.Node, orig.Point)) + " 1234abcd";
  return s;
}

TEST(JamNodeTest, EveryScenarioLooksTheSameOnBothAreaTypes) {
  // The first five fields of a point string, ending in a comma, so that the phone, speed and flag
  // cases differ only in what follows.
  const std::string head = "Point,5,Five,Moscow,Joe_User,";
  struct Scenario {
    std::string name;
    std::vector<RequestSpec> requests;
    std::string extra;
  } scenarios[] = {
      {"update", {Spec("secret", "Hello\r" + kP5 + "\r--- tear\r")}, ""},
      {"delete", {Spec("-seven", "", {2, 5020, 1042, 7})}, ""},
      {"help", {Spec("HELP", "")}, ""},
      {"help with empty subject, DELETE NO", {Spec("", "")}, "DELETE NO\r\n"},
      {"update, KILLSENT NO", {Spec("secret", kP5 + "\r")}, "KILLSENT NO\r\n"},
      {"1 foreign node", {Spec("secret", kP5 + "\r", {2, 5020, 1043, 5})}, ""},
      {"2 no password", {Spec("secret", kP5 + "\r", {2, 5020, 1042, 9})}, ""},
      {"3 bad password", {Spec("secret!", kP5 + "\r")}, ""},
      {"4 no point string", {Spec("SECRET", "POINT,5,Five\r")}, ""},
      {"5 too few fields", {Spec("secret", "Point,5,Five,Moscow,Joe\r")}, ""},
      {"6 bad point", {Spec("secret", "Point,6,Five,Moscow,Joe,7-095-555-5555,9600,XA\r")}, ""},
      {"7 bad phone", {Spec("secret", head + "7-096-555-5555,9600,XA\r")}, ""},
      {"8 bad speed", {Spec("secret", head + "7-095-555-5555,2400,XA\r")}, ""},
      {"9 bad flag", {Spec("secret", head + "7-095-555-5555,9600,V32B,V32\r")}, ""},
      {"10 bad character", {Spec("secret", "Point,5,Five\tStation,Moscow,Joe,7-095-555-5555,9600,XA\r")}, ""},
      {"several, DELETE NO",
       {Spec("HELP", ""), Spec("secret", kP5 + "\r"), Spec("seven", "", {2, 5020, 1042, 7}),
        Spec("-seven", "", {2, 5020, 1042, 7})},
       "DELETE NO\r\n"},
  };
  for (const Scenario& s : scenarios) {
    SCOPED_TRACE(s.name);
    Observed msg = RunOn(Kind::kMsg, s.requests, s.extra);
    for (Kind kind : {Kind::kJam, Kind::kSquish}) {
      SCOPED_TRACE(kind == Kind::kJam ? "JAM" : "Squish");
      Observed base = RunOn(kind, s.requests, s.extra);
      EXPECT_EQ(base.exit_code, msg.exit_code);
      EXPECT_EQ(base.console, msg.console);
      EXPECT_EQ(base.log, msg.log);
      EXPECT_EQ(base.segment, msg.segment);
      EXPECT_EQ(base.replies, msg.replies);
      EXPECT_EQ(base.requests_left, msg.requests_left);
      // Asks for one reply to each request. Without this, stores that all answered nothing would
      // compare equal and pass.
      EXPECT_EQ(base.replies.size(), s.requests.size()) << msg.console << base.console;
    }
  }
}

// A JAM node with one update request, for the tests below.
struct JamNode {
  // Runs after the member initializers, so node and stem are ready. The type is written in lower
  // case here and in upper case in RunOn; both spellings must be accepted.
  JamNode() {
    jamfile::Base base;
    base.msgs.push_back(AsJam(Spec("secret", kP5 + "\r")));
    jamfile::WriteFiles(stem, base.Build());
    node.SetConfig("MAIL " + stem + "\r\nMAILTYPE jam\r\n");
  }
  RunResult Run(std::vector<std::string> args) {
    args.push_back("-cfg" + (node / "ravlen.cfg"));
    return RunProgram(RavlenBinary(), args, node.path());
  }
  // Has to stay above stem, whose initializer uses it: members are set up in the order of their
  // declaration.
  RequestNode node;
  std::string stem = node / "netmail/Netmail";
};

TEST(JamNodeTest, DamagedBaseStopsTheRunNamingTheFileAndIsLeftAlone) {
  JamNode jam;
  std::string jhr = ReadFileBytes(jam.stem + ".jhr");
  // Spoils the third byte of the "JAM" signature that opens the header file.
  jhr[2] = 'X';
  WriteFileBytes(jam.stem + ".jhr", jhr);
  for (const char* command : {"scan", "check"}) {
    SCOPED_TRACE(command);
    RunResult r = jam.Run({command});
    EXPECT_EQ(r.exit_code, 255);
    EXPECT_NE(r.err.find(jam.stem + ".jhr"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("bad signature"), std::string::npos) << r.err;
    // Also lets the second command start from the same damaged base as the first.
    EXPECT_EQ(ReadFileBytes(jam.stem + ".jhr"), jhr);
    EXPECT_EQ(jam.node.Read("pnt.seg"), kSegment);
  }
}

// A header found damaged on the walk: the base takes no reply, so the
// request waits, and the run says why and ends with 255.
TEST(JamNodeTest, DamagedHeaderOnTheWayLeavesTheRequestWaiting) {
  JamNode jam;
  jamfile::Base base;
  base.msgs.push_back(jamfile::Request("hello", "hi\r", "Ann", "2:5020/1042.3", "SysOp"));
  base.msgs.push_back(AsJam(Spec("HELP", "")));
  jamfile::Files files = base.Build();
  // The fixed header of a .jhr file takes 1024 bytes, so the first message's header starts there.
  // The base header stays intact: the base opens, and the damage is met only on reaching that
  // message.
  files.jhr[1024 + 1] = 'X';  // the first message's signature
  jamfile::WriteFiles(jam.stem, files);
  RunResult r = jam.Run({"scan"});
  EXPECT_EQ(r.exit_code, 255);
  const std::string jhr = jam.stem + ".jhr";
  // Returns the line from the given start to its line break, or an empty string when it is absent.
  // Searching within that line proves that the reason stands beside the right message and not
  // elsewhere in the output.
  auto line_of = [&r](const std::string& start) {
    std::size_t at = r.err.find(start);
    return at == std::string::npos ? std::string() : r.err.substr(at, r.err.find('\n', at) - at);
  };
  const std::string why = jhr + ": bad signature";
  EXPECT_NE(line_of("Can't read message 1: ").find(why), std::string::npos) << r.err;
  EXPECT_NE(line_of("Can't store the reply to request 2: ").find(why), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("The request stays for the next run"), std::string::npos) << r.err;
  jamfile::Files after = jamfile::ReadFiles(jam.stem);
  EXPECT_EQ(after.jhr, files.jhr);
  EXPECT_EQ(after.jdx, files.jdx);
  EXPECT_EQ(after.jdt, files.jdt);
}

TEST(JamNodeTest, DryRunAndCheckChangeNothingAndAScanAnswers) {
  JamNode jam;
  jamfile::Files before = jamfile::ReadFiles(jam.stem);
  RunResult dry = jam.Run({"scan", "-n"});
  // A dry run ends with the code the real scan gives below: 1 with this update to make, against 0
  // once nothing is left to do.
  EXPECT_EQ(dry.exit_code, 1) << dry.err;
  EXPECT_NE(dry.err.find("Reply (not sent) to Joe User, 2:5020/1042.5:"), std::string::npos) << dry.err;
  RunResult check = jam.Run({"check"});
  EXPECT_NE(check.err.find("0 error(s)"), std::string::npos) << check.err;
  jamfile::Files after = jamfile::ReadFiles(jam.stem);
  EXPECT_EQ(after.jhr, before.jhr);
  EXPECT_EQ(after.jdx, before.jdx);
  EXPECT_EQ(after.jdt, before.jdt);

  RunResult scan = jam.Run({"scan"});
  EXPECT_EQ(scan.exit_code, 1) << scan.err;
  jamfile::Decoded d = jamfile::Decode(jamfile::ReadFiles(jam.stem));
  ASSERT_TRUE(d.ok);
  ASSERT_EQ(d.live.size(), 1u);
  EXPECT_EQ(d.live[0].Find(3), "Joe User");
  // The deleted request keeps its record and the reply adds a second, while only the reply is
  // live. The count staying at 2 after another scan shows that no further reply was written.
  EXPECT_EQ(d.records, 2u);
  // Nothing left to do: a second scan answers nothing.
  RunResult again = jam.Run({"scan"});
  EXPECT_EQ(again.exit_code, 0) << again.err;
  EXPECT_EQ(jamfile::Decode(jamfile::ReadFiles(jam.stem)).records, 2u);
}

TEST(JamNodeTest, CheckTellsOfAJamBaseNamedWithoutItsType) {
  JamNode jam;
  jam.node.SetConfig("MAIL " + jam.stem + "\r\n");
  RunResult r = jam.Run({"check"});
  EXPECT_EQ(r.exit_code, 255) << r.err;
  // Named as the disk spells it ("Netmail"), not as configured.
  EXPECT_NE(r.err.find(jam.stem + ".jhr is there: for a JAM base, add MAILTYPE JAM"), std::string::npos) << r.err;
}

// A base file that the run may read but not write: the scan stops at the
// reply, naming that file and the system's reason, and writes nothing into
// the base (the request waits for the next run).
TEST(JamNodeTest, BaseFileThatCannotBeWrittenIsNamedAndNothingIsWritten) {
  RunUser user;
  std::string why;
  if (!PermissionUser(&user, &why)) GTEST_SKIP() << why;
  JamNode jam;
  // The whole node goes to the user first, so that the mode set next is the only thing that can
  // refuse the run.
  GiveTree(user, jam.node.path());
  // Reading stays allowed, so the base opens and the request is found; the refusal comes only when
  // the reply is to be stored.
  ASSERT_EQ(::chmod((jam.stem + ".jdx").c_str(), 0444), 0);
  jamfile::Files before = jamfile::ReadFiles(jam.stem);
  RunResult r = RunProgramAs(user, {"scan", "-cfg" + (jam.node / "ravlen.cfg")}, jam.node.path());
  EXPECT_EQ(r.exit_code, 255);
  EXPECT_NE(r.err.find("Can't store the reply to request 1: " + jam.stem + ".jdx: permission denied\n"),
            std::string::npos)
      << r.err;
  jamfile::Files after = jamfile::ReadFiles(jam.stem);
  EXPECT_EQ(after.jhr, before.jhr);
  EXPECT_EQ(after.jdx, before.jdx);
  EXPECT_EQ(after.jdt, before.jdt);
}

TEST(JamNodeTest, UnknownMailTypeStops) {
  JamNode jam;
  jam.node.SetConfig("MAIL " + jam.stem + "\r\nMAILTYPE hudson\r\n");
  RunResult r = jam.Run({"scan"});
  EXPECT_EQ(r.exit_code, 255);
  EXPECT_NE(r.err.find("MAILTYPE is MSG, JAM or SQUISH, not HUDSON"), std::string::npos) << r.err;
}

// A Squish node with one update request, for the tests below.
struct SquishNode {
  SquishNode() {
    sqfile::Base base;
    base.msgs.push_back(AsSquish(Spec("secret", kP5 + "\r")));
    // The files are kept as built, so that tests can compare the base with them after a run or
    // damage a copy.
    files = base.Build();
    sqfile::WriteFiles(stem, files);
    node.SetConfig("MAIL " + stem + "\r\nMAILTYPE squish\r\n");
  }
  RunResult Run(std::vector<std::string> args) {
    args.push_back("-cfg" + (node / "ravlen.cfg"));
    return RunProgram(RavlenBinary(), args, node.path());
  }
  RequestNode node;
  std::string stem = node / "netmail/Netmail";
  sqfile::Files files;
};

TEST(SquishNodeTest, DryRunAndCheckChangeNothingThenAScanAnswersOnce) {
  SquishNode sq;
  RunResult dry = sq.Run({"scan", "-n"});
  EXPECT_EQ(dry.exit_code, 1) << dry.err;
  EXPECT_NE(dry.err.find("Reply (not sent) to Joe User, 2:5020/1042.5:"), std::string::npos) << dry.err;
  RunResult check = sq.Run({"check"});
  EXPECT_NE(check.err.find("0 error(s)"), std::string::npos) << check.err;
  sqfile::Files after = sqfile::ReadFiles(sq.stem);
  // Compared with the files as the constructor wrote them, so a change by either the dry run or
  // the check would show.
  EXPECT_EQ(after.sqd, sq.files.sqd);
  EXPECT_EQ(after.sqi, sq.files.sqi);

  RunResult scan = sq.Run({"scan"});
  EXPECT_EQ(scan.exit_code, 1) << scan.err;
  sqfile::Decoded d = sqfile::Decode(sqfile::ReadFiles(sq.stem));
  ASSERT_TRUE(d.ok) << d.why;
  ASSERT_EQ(d.live.size(), 1u);
  EXPECT_EQ(d.live[0].to, "Joe User");
  EXPECT_EQ(d.free.size(), 1u);  // the request's frame
  RunResult again = sq.Run({"scan"});
  EXPECT_EQ(again.exit_code, 0) << again.err;
  // A second reply would make this 2: the reply already stored must not be taken for a request.
  EXPECT_EQ(sqfile::Decode(sqfile::ReadFiles(sq.stem)).live.size(), 1u);
  // The viewer reads it too.
  RunResult dump = RunProgram(MsgdumpBinary(), {sq.stem});
  EXPECT_EQ(dump.exit_code, 0) << dump.err;
  EXPECT_NE(dump.out.find("To:      Joe User, 2:5020/1042.5"), std::string::npos) << dump.out;
}

TEST(SquishNodeTest, DamagedBaseStopsTheRunNamingTheFileAndIsLeftAlone) {
  struct Case {
    const char* name;
    // Changes a copy of the files in memory. The index is cut to 6 bytes, half of a 12-byte entry.
    // The loop is made in the first frame, which follows the 256-byte base header: its link to the
    // next frame, 4 bytes in after the id, is set to 256, the frame's own offset.
    void (*damage)(sqfile::Files&);
    const char* file;
    const char* reason;
    bool at_open;  // else the chains are walked by the first change, after the segment's update
  } cases[] = {
      {"short index", [](sqfile::Files& f) { f.sqi.resize(6); }, ".sqi", "shorter than the message count of", true},
      {"chain loop", [](sqfile::Files& f) { f.sqd.replace(256 + 4, 4, sqfile::U32(256)); }, ".sqd",
       "a frame chain loops", false},
      {"bad frame id", [](sqfile::Files& f) { f.sqd[256] = 'X'; }, ".sqd", "a frame has a bad id", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SquishNode sq;
    sqfile::Files f = sq.files;
    c.damage(f);
    sqfile::WriteFiles(sq.stem, f);
    for (const char* command : {"scan", "check"}) {
      SCOPED_TRACE(command);
      RunResult r = sq.Run({command});
      EXPECT_EQ(r.exit_code, 255);
      EXPECT_NE(r.err.find(sq.stem + c.file + ": " + c.reason), std::string::npos) << r.err;
      sqfile::Files after = sqfile::ReadFiles(sq.stem);
      // Compared with the damaged bytes, not the good ones: the run must not try to mend the base.
      EXPECT_EQ(after.sqd, f.sqd);
      EXPECT_EQ(after.sqi, f.sqi);
      // Damage seen on opening stops the run before the point segment is touched. The chain loop
      // shows up later, so for that case the segment is not compared.
      if (c.at_open) {
        EXPECT_EQ(sq.node.Read("pnt.seg"), kSegment);
      } else {
        // The request waits for its reply (the update made again then
        // changes nothing).
        EXPECT_NE(r.err.find(std::string(command) == "scan" ? "The request stays for the next run" : "error(s)"),
                  std::string::npos) << r.err;
      }
    }
  }
}

TEST(SquishNodeTest, CheckTellsOfASquishBaseNamedWithoutItsType) {
  SquishNode sq;
  sq.node.SetConfig("MAIL " + sq.stem + "\r\n");
  RunResult r = sq.Run({"check"});
  EXPECT_EQ(r.exit_code, 255) << r.err;
  EXPECT_NE(r.err.find(" is there: for a Squish base, add MAILTYPE SQUISH"), std::string::npos) << r.err;
}

}  // namespace
}  // namespace ravlen::testing
