// hpt, the tosser of most Linux nodes, on both sides of a scan, for each
// kind of netmail base (*.MSG, JAM, Squish): packets from points, written
// here, are tossed by "hpt toss" into the node's netmail area; ravlen answers
// them there; "hpt pack" packs the replies into the points' outbound
// packets, which are read back here. The base is judged after each step by
// smapi_list, which reads it through smapi, hpt's own message-base library.
//
// hpt and smapi_list are built by the ctest fixture hpt_build into the
// prefix that RAVLEN_HPT_PREFIX names; where they could not be built, the
// tests skip with the fixture's reason.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "support/version.h"
#include "testing/ftn_packet.h"
#include "testing/test_util.h"

namespace ravlen {
namespace {

namespace fs = std::filesystem;
using testing::ReadFileBytes;
using testing::Replace;
using testing::RunProgram;
using testing::RunResult;
using testing::TempDir;
using testing::WriteFileBytes;
using testing::packet::Kludge;
using testing::packet::Packet;
using testing::packet::PackedMessage;
using testing::packet::ReadPacket;

// ------------------------------------------------------------ the base as smapi reads it

struct Listed {
  unsigned long number = 0;
  std::uint32_t attr = 0;
  std::string from, to, subject, orig, dest, ctrl, text;
};

struct Listing {
  bool whole = false;  // the area opened and every message was read, without an error
  std::vector<Listed> messages;
  std::string output;  // smapi_list's own lines, for the failure messages
};

std::string Unescape(const std::string& s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\\' && i + 3 < s.size() && s[i + 1] == 'x') {
      out.push_back(static_cast<char>(std::stoi(s.substr(i + 2, 2), nullptr, 16)));
      i += 3;
    } else {
      out.push_back(s[i]);
    }
  }
  return out;
}

std::vector<std::string> Split(const std::string& s, char by) {
  std::vector<std::string> parts;
  std::size_t at = 0;
  for (std::size_t next; (next = s.find(by, at)) != std::string::npos; at = next + 1) parts.push_back(s.substr(at, next - at));
  if (at < s.size()) parts.push_back(s.substr(at));
  return parts;
}

Listing ParseListing(const RunResult& run) {
  Listing l;
  l.output = run.out + run.err;
  bool ended = false, errors = false;
  for (const std::string& line : Split(run.out, '\n')) {
    std::vector<std::string> f = Split(line, '\t');
    if (f.empty()) continue;
    if (f[0] == "error") errors = true;
    if (f[0] == "end") ended = f.size() >= 3 && f[2] == "errors=0";
    if (f[0] != "msg" || f.size() < 2) continue;
    Listed m;
    m.number = std::stoul(f[1]);
    for (std::size_t i = 2; i < f.size(); ++i) {
      const std::size_t eq = f[i].find('=');
      const std::string key = f[i].substr(0, eq), value = Unescape(f[i].substr(eq + 1));
      if (key == "attr") m.attr = static_cast<std::uint32_t>(std::stoul(value, nullptr, 16));
      if (key == "from") m.from = value;
      if (key == "to") m.to = value;
      if (key == "subj") m.subject = value;
      if (key == "orig") m.orig = value;
      if (key == "dest") m.dest = value;
      if (key == "ctrl") m.ctrl = value;
      if (key == "text") m.text = value;
    }
    l.messages.push_back(m);
  }
  l.whole = run.exit_code == 0 && ended && !errors;
  return l;
}

// The control information's line that begins with SOH and the word (up to
// the next SOH or CR), or empty.
std::string CtrlLine(const std::string& ctrl, const std::string& word) {
  const std::size_t at = ctrl.find("\x01" + word);
  if (at == std::string::npos) return "";
  return ctrl.substr(at, ctrl.find_first_of("\x01\r", at + 1) - at);
}

// ------------------------------------------------------------ the node

constexpr std::uint32_t kAttrKillSent = 0x0080, kAttrLocal = 0x0100, kAttrSent = 0x0008;

struct BaseKind {
  const char* name;       // the test's name
  const char* hpt_type;   // hpt's -b
  const char* mail_type;  // ravlen's MAILTYPE; empty for the default (*.MSG)
  const char* lister;     // smapi_list's type
};

const BaseKind kBaseKinds[] = {
    {"Msg", "Msg", "", "msg"},
    {"Jam", "Jam", "JAM", "jam"},
    {"Squish", "Squish", "SQUISH", "squish"},
};

void PrintTo(const BaseKind& kind, std::ostream* os) { *os << kind.name; }

struct Request {
  std::uint16_t point;
  std::string name, subject, text;
  std::string reply_says;  // a line the reply's text must hold
};

class HptTest : public ::testing::TestWithParam<BaseKind> {
 protected:
  void SetUp() override {
    const char* prefix = std::getenv("RAVLEN_HPT_PREFIX");
    if (prefix == nullptr || *prefix == '\0') {
      GTEST_SKIP() << "RAVLEN_HPT_PREFIX is not set (ctest sets it, after its fixture hpt_build has built "
                      "hpt); the tests with hpt are skipped";
    }
    prefix_ = prefix;
    if (!testing::PathExists(prefix_ + "/bin/hpt") || !testing::PathExists(prefix_ + "/bin/smapi_list")) {
      std::string why = testing::PathExists(prefix_ + "/.missing")
                            ? ReadFileBytes(prefix_ + "/.missing")
                            : "hpt and smapi_list are not built in " + prefix_;
      while (!why.empty() && why.back() == '\n') why.pop_back();
      GTEST_SKIP() << why << "; the tests with hpt are skipped";
    }
    const BaseKind& kind = GetParam();
    const fs::path example = RAVLEN_EXAMPLE_NODE;
    for (const char* name : {"points.pnt", "passwd.lst"}) fs::copy_file(example / name, dir_ / name);
    fs::copy(example / "templates", dir_ / "templates");
    for (const char* sub : {"inbound", "unsecure", "local", "outbound", "tmpin", "tmpout", "log", "dupes", "msgb",
                            "netmail"}) {
      fs::create_directory(dir_ / sub);
    }
    base_ = std::string(kind.mail_type).empty() ? dir_ / "netmail" : dir_ / "netmail/netmail";
    const std::string d = dir_.path();
    WriteFileBytes(dir_ / "hpt.cfg",
                   "Address 2:999/100\nSysop Node Sysop\n"
                   "Inbound " + d + "/unsecure\nProtInbound " + d + "/inbound\nLocalInbound " + d + "/local\n"
                   "Outbound " + d + "/outbound\nTempInbound " + d + "/tmpin\nTempOutbound " + d + "/tmpout\n"
                   "LogFileDir " + d + "/log\nDupeHistoryDir " + d + "/dupes\nMsgBaseDir " + d + "/msgb\n"
                   "LogLevels 0-9A-Z\n"
                   "NetmailArea NETMAIL " + base_ + " -b " + kind.hpt_type + "\n"
                   "BadArea BAD " + d + "/msgb/bad -b Msg\nDupeArea DUPE " + d + "/msgb/dupe -b Msg\n"
                   // The node's points have no link of their own: their netmail goes to them directly.
                   "Route normal noroute 2:999/100.*\n");
    WriteRavlenConfig(/*delete_requests=*/false);
    if (std::string(kind.mail_type) == "SQUISH") SkipUnlessSquishIsKnown();
  }

  // ravlen.cfg: the example node's, with the base and DELETE NO unless
  // delete_requests.
  void WriteRavlenConfig(bool delete_requests) {
    std::string cfg = Replace(ReadFileBytes(std::string(RAVLEN_EXAMPLE_NODE) + "/ravlen.cfg"), "/srv/fido", dir_.path());
    if (!std::string(GetParam().mail_type).empty()) {
      cfg += "\r\nMail " + base_ + "\r\nMailType " + GetParam().mail_type + "\r\n";
    }
    if (!delete_requests) cfg += "\r\nDelete No\r\n";
    WriteFileBytes(dir_ / "ravlen.cfg", cfg);
  }

  // A ravlen that does not know MAILTYPE SQUISH says so at that line in Check.
  void SkipUnlessSquishIsKnown() {
    const std::vector<std::string> lines = Split(Replace(ReadFileBytes(dir_ / "ravlen.cfg"), "\r\n", "\n"), '\n');
    std::size_t at = 0;
    while (at < lines.size() && lines[at] != "MailType SQUISH") ++at;
    ASSERT_LT(at, lines.size());
    RunResult check = RunProgram(testing::RavlenBinary(), {"Check", "-Cfg" + (dir_ / "ravlen.cfg")}, dir_.path());
    const std::string said = dir_ / ("ravlen.cfg:" + std::to_string(at + 1) + ":");
    for (const std::string& line : Split(check.err, '\n')) {
      if (line.rfind("Error: ", 0) == 0 && line.find(said) != std::string::npos) {
        GTEST_SKIP() << "this ravlen does not know MAILTYPE SQUISH (Check: \"" << line
                     << "\"); the Squish case with hpt is skipped";
      }
    }
  }

  RunResult Hpt(const std::string& command) {
    return RunProgram(prefix_ + "/bin/hpt", {"-c", dir_ / "hpt.cfg", command}, dir_.path());
  }
  RunResult Scan() {
    return RunProgram(testing::RavlenBinary(), {"Scan", "-Cfg" + (dir_ / "ravlen.cfg")}, dir_.path());
  }
  Listing List() { return ParseListing(RunProgram(prefix_ + "/bin/smapi_list", {GetParam().lister, base_})); }

  // Writes the request as an inbound packet of its own; returns its MSGID line.
  std::string Inbound(const Request& r) {
    char serial[16], name[32];
    std::snprintf(serial, sizeof serial, "5a%06x", ++packets_);
    std::snprintf(name, sizeof name, "%08x.pkt", packets_);
    testing::packet::PointNetmail m;
    m.zone = 2, m.net = 999, m.node = 100, m.point = r.point;
    m.from = r.name, m.to = "RAVLEN", m.subject = r.subject, m.msgid_serial = serial, m.text = r.text;
    WriteFileBytes(dir_ / ("inbound/" + std::string(name)), testing::packet::PointPacket(m));
    return "\x01MSGID: 2:999/100." + std::to_string(r.point) + " " + serial;
  }

  // Tosses the inbound packets; every one is taken and nothing goes bad.
  void Toss() {
    RunResult toss = Hpt("toss");
    ASSERT_EQ(toss.exit_code, 0) << toss.out << toss.err << Log();
    ASSERT_TRUE(testing::ListDirectory(dir_ / "inbound").empty()) << Log();
    ASSERT_FALSE(testing::PathExists(dir_ / "msgb/bad") && !testing::ListDirectory(dir_ / "msgb/bad").empty()) << Log();
  }

  // Packs the netmail; the messages of the points' outbound packets by
  // point, which are taken out of the outbound.
  std::map<std::uint16_t, std::vector<PackedMessage>> Pack() {
    RunResult pack = Hpt("pack");
    EXPECT_EQ(pack.exit_code, 0) << pack.out << pack.err << Log();
    std::map<std::uint16_t, std::vector<PackedMessage>> by_point;
    // Outbound for the points of 2:999/100 (net 999 = 03e7, node 100 = 0064).
    const std::string points_out = dir_ / "outbound/03e70064.pnt";
    if (!testing::PathExists(points_out)) return by_point;
    for (const std::string& file : testing::ListDirectory(points_out)) {
      SCOPED_TRACE(file);
      Packet p = ReadPacket(points_out + "/" + file);
      EXPECT_TRUE(p.complete);
      EXPECT_EQ(file, std::string(8 - std::to_string(p.dest_point).size(), '0') + std::to_string(p.dest_point) + ".out");
      EXPECT_EQ(p.orig_zone, 2);
      EXPECT_EQ(p.orig_net, 999);
      EXPECT_EQ(p.orig_node, 100);
      EXPECT_EQ(p.orig_point, 0);
      EXPECT_EQ(p.dest_zone, 2);
      EXPECT_EQ(p.dest_net, 999);
      EXPECT_EQ(p.dest_node, 100);
      for (const PackedMessage& m : p.messages) by_point[p.dest_point].push_back(m);
      fs::remove(points_out + "/" + file);
    }
    return by_point;
  }

  // Every request has its one reply in its point's packet.
  void ExpectRepliesPacked(const std::map<std::uint16_t, std::vector<PackedMessage>>& packed,
                           const std::vector<Request>& requests, const std::vector<std::string>& msgids) {
    std::size_t count = 0;
    for (const auto& [point, messages] : packed) count += messages.size();
    EXPECT_EQ(count, requests.size());
    for (std::size_t i = 0; i < requests.size(); ++i) {
      const Request& r = requests[i];
      SCOPED_TRACE(r.name);
      auto it = packed.find(r.point);
      ASSERT_NE(it, packed.end()) << "no packet for point " << r.point;
      const PackedMessage* reply = nullptr;
      for (const PackedMessage& m : it->second) {
        if (Kludge(m.text, "REPLY") == Replace(msgids[i], "MSGID", "REPLY")) reply = &m;
      }
      ASSERT_NE(reply, nullptr) << "no reply with REPLY to " << msgids[i].substr(1);
      const PackedMessage& m = *reply;
      EXPECT_EQ(m.from, "Ravlen");
      EXPECT_EQ(m.to, r.name);
      EXPECT_EQ(m.subject, "Your Request has been processed");
      EXPECT_EQ(m.orig_net, 999);
      EXPECT_EQ(m.orig_node, 100);
      EXPECT_EQ(m.dest_net, 999);
      EXPECT_EQ(m.dest_node, 100);
      EXPECT_EQ(Kludge(m.text, "INTL"), "\x01INTL 2:999/100 2:999/100");
      EXPECT_EQ(Kludge(m.text, "TOPT"), "\x01TOPT " + std::to_string(r.point));
      EXPECT_EQ(Kludge(m.text, "FMPT"), "");
      EXPECT_EQ(Kludge(m.text, "MSGID: 2:999/100 ").size(), 1u + 17 + 8) << Kludge(m.text, "MSGID");
      EXPECT_NE(m.text.find("\rHello " + r.name + ",\r"), std::string::npos) << m.text;
      EXPECT_NE(m.text.find("\r" + r.reply_says + "\r"), std::string::npos) << m.text;
      EXPECT_NE(m.text.find("\r\r--- Ravlen ver " + std::string(kVersion) + "\r"), std::string::npos) << m.text;
    }
  }

  std::string Log() { return "\nhpt's log:\n" + ReadFileBytes(dir_ / "log/hpt.log"); }

  TempDir dir_;
  std::string prefix_, base_;
  int packets_ = 0;
};

const std::string kEveLine = "Point,5,Echo_Station,Moscow,Eve_Echo,7-095-555-0155,14400,XA,V32B";
const std::string kEveNewLine = "Point,5,Echo_Station,Moscow,Eve_Echo,7-095-555-0155,9600,XA";
const std::string kHelpSays = "message to RAVLEN at 2:999/100 with your password as its subject and";

TEST_P(HptTest, RepliesReachTheirPointsAndTheBaseStaysWhole) {
  // Round one, DELETE NO: an update, a deletion, help and a wrong password.
  const std::vector<Request> first = {
      {5, "Eve Echo", "Echo", "Hello,\r" + kEveLine + "\r", kEveLine},
      {3, "Boris Lem", "-bravo", "Please remove my line.\r",
       "your line has been removed from the point segment of 2:999/100."},
      {2, "Dora Delta", "help", "How does this work?\r", kHelpSays},
      {1, "Anna Point", "Beta", "Point,1,Annas_Den,Moscow,Anna_Point,7-095-555-0111,9600,XA,CM\r", "    Wrong password"},
  };
  std::vector<std::string> msgids;
  for (const Request& r : first) msgids.push_back(Inbound(r));
  ASSERT_NO_FATAL_FAILURE(Toss());
  Listing tossed = List();
  ASSERT_TRUE(tossed.whole) << tossed.output;
  ASSERT_EQ(tossed.messages.size(), first.size()) << tossed.output;

  RunResult scan = Scan();
  ASSERT_EQ(scan.exit_code, 1) << scan.err;
  EXPECT_NE(scan.err.find("4 request(s) processed\n3 good request(s) processed\n1 bad request(s) processed\n"),
            std::string::npos)
      << scan.err;

  // smapi reads every reply and every marked request, with their fields.
  Listing answered = List();
  ASSERT_TRUE(answered.whole) << answered.output;
  std::map<std::string, const Listed*> replies;
  int marked = 0;
  for (const Listed& m : answered.messages) {
    if (m.from == "Ravlen") {
      replies[m.to] = &m;
    } else {
      EXPECT_EQ(m.to, "RAVLEN - Done") << m.from;
      ++marked;
    }
  }
  EXPECT_EQ(marked, 4);
  ASSERT_EQ(replies.size(), first.size()) << answered.output;
  for (std::size_t i = 0; i < first.size(); ++i) {
    SCOPED_TRACE(first[i].name);
    const Listed* m = replies[first[i].name];
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->subject, "Your Request has been processed");
    EXPECT_EQ(m->orig, "2:999/100.0");
    EXPECT_EQ(m->dest, "2:999/100." + std::to_string(first[i].point));
    EXPECT_EQ(m->attr & (kAttrLocal | kAttrKillSent | kAttrSent), kAttrLocal | kAttrKillSent);
    EXPECT_EQ(CtrlLine(m->ctrl, "REPLY"), Replace(msgids[i], "MSGID", "REPLY"));
    EXPECT_EQ(CtrlLine(m->ctrl, "MSGID").size(), 1u + 17 + 8) << CtrlLine(m->ctrl, "MSGID");
    EXPECT_NE(m->text.find("\r" + first[i].reply_says + "\r"), std::string::npos) << m->text;
  }

  ExpectRepliesPacked(Pack(), first, msgids);
  // The KillSent replies are gone after their export; the marked requests
  // stay, and are never found again.
  Listing packed = List();
  ASSERT_TRUE(packed.whole) << packed.output;
  EXPECT_EQ(packed.messages.size(), first.size()) << packed.output;
  for (const Listed& m : packed.messages) EXPECT_EQ(m.to, "RAVLEN - Done") << m.from;
  RunResult idle = Scan();
  EXPECT_EQ(idle.exit_code, 0) << idle.err;
  EXPECT_NE(idle.err.find("\n0 request(s) processed\n"), std::string::npos) << idle.err;

  // Round two into the same base, the requests deleted this time.
  WriteRavlenConfig(/*delete_requests=*/true);
  const std::vector<Request> second = {
      {2, "Dora Delta", "help", "And once more?\r", kHelpSays},
      {5, "Eve Echo", "Echo", kEveNewLine + "\r", kEveNewLine},
  };
  msgids.clear();
  for (const Request& r : second) msgids.push_back(Inbound(r));
  ASSERT_NO_FATAL_FAILURE(Toss());
  RunResult again = Scan();
  ASSERT_EQ(again.exit_code, 1) << again.err;
  EXPECT_NE(again.err.find("2 request(s) processed\n2 good request(s) processed\n0 bad request(s) processed\n"),
            std::string::npos)
      << again.err;
  ExpectRepliesPacked(Pack(), second, msgids);
  Listing last = List();
  ASSERT_TRUE(last.whole) << last.output;
  EXPECT_EQ(last.messages.size(), first.size()) << last.output;
  for (const Listed& m : last.messages) EXPECT_EQ(m.to, "RAVLEN - Done") << m.from;

  const std::string segment = ReadFileBytes(dir_ / "points.pnt");
  EXPECT_NE(segment.find("\r\n" + kEveNewLine + "\r\n"), std::string::npos) << segment;
  EXPECT_EQ(segment.find("Point,3,"), std::string::npos) << segment;
}

// hpt tosses into the base while a scan answers: every request is there
// once and answered once, and the base reads whole.
TEST_P(HptTest, TossingWhileAScanAnswersLosesNothing) {
  constexpr int kFirst = 15, kAll = 40;
  std::vector<Request> requests;
  std::vector<std::string> msgids;
  for (int n = 0; n < kAll; ++n) {
    if (n == kFirst) {
      ASSERT_NO_FATAL_FAILURE(Toss());
    }
    requests.push_back({static_cast<std::uint16_t>(1 + n % 9), "Point " + std::to_string(n), "help", "How?\r", kHelpSays});
    msgids.push_back(Inbound(requests.back()));
  }
  auto toss = std::async(std::launch::async, [this] { return Hpt("toss"); });
  RunResult scan = Scan();
  RunResult tossed = toss.get();
  EXPECT_EQ(tossed.exit_code, 0) << tossed.out << tossed.err << Log();
  EXPECT_EQ(scan.exit_code, 0) << scan.err;
  ASSERT_TRUE(testing::ListDirectory(dir_ / "inbound").empty()) << Log();
  RunResult rest = Scan();
  EXPECT_EQ(rest.exit_code, 0) << rest.err;

  // smapi's JAM code writes the base header from the copy it read before it
  // took the lock, after it has let the lock go: a message that ravlen added
  // in between is then missing from the header's count, and smapi's next
  // reader sees the base without the last messages until a close of smapi's
  // own sets the count again. Those it sees must be right.
  Listing seen = List();
  ASSERT_TRUE(seen.whole) << seen.output;
  Listing l = List();
  ASSERT_TRUE(l.whole) << l.output;
  if (std::string(GetParam().name) == "Jam") {
    ASSERT_LE(seen.messages.size(), l.messages.size());
    if (seen.messages.size() < l.messages.size()) {
      std::printf("smapi saw %zu of the %zu messages before it set the JAM base header's count again\n",
                  seen.messages.size(), l.messages.size());
    }
  } else {
    EXPECT_EQ(seen.messages.size(), l.messages.size());
  }
  for (std::size_t i = 0; i < seen.messages.size() && i < l.messages.size(); ++i) {
    EXPECT_EQ(seen.messages[i].number, l.messages[i].number);
    EXPECT_EQ(seen.messages[i].from + " -> " + seen.messages[i].to, l.messages[i].from + " -> " + l.messages[i].to);
  }
  std::map<std::string, int> asked, answered;
  for (const Listed& m : l.messages) {
    if (m.from == "Ravlen") {
      ++answered[m.to];
    } else {
      EXPECT_EQ(m.to, "RAVLEN - Done") << m.from;
      ++asked[m.from];
    }
  }
  // smapi's *.MSG writer lists the folder and then opens the next number
  // with O_CREAT | O_TRUNC, without a lock: a reply that ravlen made under
  // that number in between (its rename never replaces a file) is written
  // over by the tossed message. No writer can be safe beside it, so there a
  // reply may be missing, and is counted; none may be there twice.
  const bool overwrites = std::string(GetParam().name) == "Msg";
  std::vector<Request> kept;
  std::vector<std::string> kept_msgids;
  int overwritten = 0;
  EXPECT_EQ(asked.size(), static_cast<std::size_t>(kAll));
  for (std::size_t i = 0; i < requests.size(); ++i) {
    const Request& r = requests[i];
    EXPECT_EQ(asked[r.name], 1) << r.name;
    if (overwrites && answered[r.name] == 0) {
      ++overwritten;
      continue;
    }
    EXPECT_EQ(answered[r.name], 1) << r.name;
    kept.push_back(r);
    kept_msgids.push_back(msgids[i]);
  }
  if (overwritten > 0) std::printf("hpt's toss wrote over %d of ravlen's %d replies\n", overwritten, kAll);
  ExpectRepliesPacked(Pack(), kept, kept_msgids);
}

INSTANTIATE_TEST_SUITE_P(Bases, HptTest, ::testing::ValuesIn(kBaseKinds),
                         [](const ::testing::TestParamInfo<BaseKind>& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace ravlen
