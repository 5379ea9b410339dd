// A real tosser on both sides of a scan: crashmail's crashwrite writes
// inbound packets with requests from several points, "crashmail TOSS" puts
// them into the *.MSG netmail area, ravlen answers them there, and
// "crashmail SCAN" packs the replies into the points' outbound packets, which
// are read back here. Skipped where crashmail is not installed.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/version.h"
#include "testing/ftn_packet.h"
#include "testing/test_util.h"

namespace ravlen {
namespace {

namespace fs = std::filesystem;
using testing::ReadFileBytes;
using testing::RunProgram;
using testing::RunResult;
using testing::TempDir;
using testing::WriteFileBytes;
using testing::FindProgram;
using testing::Replace;

using testing::packet::Kludge;
using testing::packet::PackedMessage;
using testing::packet::Packet;
using testing::packet::ReadPacket;

// ---------------------------------------------------------------- the node

struct Request {
  // Also the key under which the test files each request's MSGID, so two requests must not share a
  // point.
  std::uint16_t point;
  std::string name;
  std::string subject;
  std::string text;
  std::string reply_says;  // a line the reply's text must hold
};

// The steps depend on each other: WriteInbound fills the inbound directory, Crashmail("TOSS")
// turns the packets into netmail, the ravlen scan answers that netmail, and Crashmail("SCAN")
// packs the answers. All of it happens under dir_, which SetUp lays out as a small node.
class CrashmailTest : public ::testing::Test {
 protected:
  void SetUp() override {
    crashmail_ = FindProgram("crashmail");
    crashwrite_ = FindProgram("crashwrite");
    if (crashmail_.empty() || crashwrite_.empty()) {
      GTEST_SKIP() << "crashmail is not installed (Debian: apt-get install crashmail); "
                      "the test with a real tosser is skipped";
    }
    const fs::path example = RAVLEN_EXAMPLE_NODE;
    // These are copies because the scan rewrites points.pnt; the example node must stay as it is.
    for (const char* name : {"points.pnt", "passwd.lst"}) fs::copy_file(example / name, dir_ / name);
    fs::copy(example / "templates", dir_ / "templates");
    // "written" takes crashwrite's raw output, while "inbound" holds only the renamed packets that
    // the tosser is to find.
    for (const char* sub : {"netmail", "bad", "inbound", "outbound", "tmp", "pkt", "written"}) {
      fs::create_directory(dir_ / sub);
    }
    // The example's paths start with /srv/fido; pointing them at the scratch directory makes
    // ravlen work on the same netmail directory as the tosser.
    WriteFileBytes(dir_ / "ravlen.cfg",
                   Replace(ReadFileBytes(example / "ravlen.cfg"), "/srv/fido", dir_.path()));
    const std::string d = dir_.path();
    // The NETMAIL area is the directory that ravlen scans. BAD has a directory of its own, so the
    // test can tell a rejected message from a tossed one.
    WriteFileBytes(dir_ / "crashmail.prefs",
                   "SYSOP \"Node Sysop\"\n"
                   "LOGFILE \"" + d + "/crashmail.log\"\n"
                   "LOGLEVEL 3\n"
                   "DUPEFILE \"" + d + "/dupes\" 200\n"
                   "DUPEMODE BAD\n"
                   "DEFAULTZONE 2\n"
                   "INBOUND \"" + d + "/inbound\"\n"
                   "OUTBOUND \"" + d + "/outbound\"\n"
                   "TEMPDIR \"" + d + "/tmp\"\n"
                   "CREATEPKTDIR \"" + d + "/pkt\"\n"
                   "PACKETDIR \"" + d + "/outbound\"\n"
                   "STATSFILE \"" + d + "/stats\"\n"
                   "AKA 2:999/100.0\n"
                   "ROUTE \"2:999/100.*\" \"2:999/100.*\" 2:999/100.0\n"
                   "NETMAIL \"NETMAIL\" 2:999/100.0 MSG \"" + d + "/netmail\"\n"
                   "AREA \"BAD\" 2:999/100.0 MSG \"" + d + "/bad\"\n");
  }

  RunResult Crashmail(const std::string& command) {
    return RunProgram(crashmail_, {"SETTINGS", dir_ / "crashmail.prefs", command}, dir_.path());
  }

  // Writes the request as an inbound packet of its own; returns its MSGID line.
  std::string WriteInbound(const Request& r, int n) {
    const std::string from = "2:999/100." + std::to_string(r.point);
    const std::string text_file = dir_ / ("request" + std::to_string(n) + ".txt");
    WriteFileBytes(text_file, r.text);
    const std::string out = dir_ / ("written/" + std::to_string(n));
    // An empty directory for each request means that the one file found in it must be the packet
    // just written, whatever crashwrite called it.
    fs::create_directory(out);
    RunResult w = RunProgram(crashwrite_, {"DIR", out, "FROMNAME", r.name, "FROMADDR", from, "TONAME",
                                           "RAVLEN", "TOADDR", "2:999/100", "SUBJECT", r.subject,
                                           "TEXT", text_file});
    EXPECT_EQ(w.exit_code, 0) << w.out << w.err;
    std::vector<std::string> written = testing::ListDirectory(out);
    EXPECT_EQ(written.size(), 1u);
    // EXPECT lets the function run on, so this return keeps written[0] from being read out of an
    // empty list. The caller stops on the empty string.
    if (written.size() != 1) return "";
    Packet p = ReadPacket(out + "/" + written[0]);
    EXPECT_TRUE(p.complete);
    EXPECT_EQ(p.messages.size(), 1u);
    if (p.messages.size() != 1) return "";
    // Packets written within one second share a name: each gets its own here.
    char name[32];
    // The number comes from n, so names stay distinct: request 0 becomes 00000100.pkt and request
    // 3 becomes 00000103.pkt.
    std::snprintf(name, sizeof name, "%08x.pkt", 0x100 + n);
    fs::copy_file(out + "/" + written[0], dir_ / (std::string("inbound/") + name));
    return Kludge(p.messages[0].text, "MSGID");
  }

  TempDir dir_;
  std::string crashmail_, crashwrite_;
};

TEST_F(CrashmailTest, RepliesReachEveryRequesterThroughTheTosser) {
  // Three of these are good (an update, a deletion, a help request) and one has a wrong password.
  // Eve's line is sent with blanks after the commas and is expected back without them. Her request
  // must stay first, since the segment check below uses requests[0].
  const std::vector<Request> requests = {
      {5, "Eve Echo", "Echo",
       "Hello,\r\nPoint, 5, Echo_Station, Moscow, Eve_Echo, 7-095-555-0155, 14400, XA, V32B\r\n",
       "Point,5,Echo_Station,Moscow,Eve_Echo,7-095-555-0155,14400,XA,V32B"},
      {3, "Boris Lem", "-bravo", "Please remove my line.\r\n",
       "your line has been removed from the point segment of 2:999/100."},
      {2, "Dora Delta", "help", "How does this work?\r\n",
       "message to RAVLEN at 2:999/100 with your password as its subject and"},
      {1, "Anna Point", "Beta",
       "Point,1,Annas_Den,Moscow,Anna_Point,7-095-555-0111,9600,XA,CM\r\n", "    Wrong password"},
  };
  std::map<std::uint16_t, std::string> msgids;
  for (std::size_t i = 0; i < requests.size(); ++i) {
    msgids[requests[i].point] = WriteInbound(requests[i], static_cast<int>(i));
    ASSERT_FALSE(msgids[requests[i].point].empty());
  }

  RunResult toss = Crashmail("TOSS");
  ASSERT_EQ(toss.exit_code, 0) << toss.out << toss.err;
  // In a *.MSG area each message is a file, so the count of files is the count of tossed requests.
  ASSERT_EQ(testing::ListDirectory(dir_ / "netmail").size(), requests.size()) << toss.out;
  ASSERT_TRUE(testing::ListDirectory(dir_ / "bad").empty()) << toss.out;

  // Taken before the scan, which changes this file; the expected segment is built from it.
  const std::string original = ReadFileBytes(dir_ / "points.pnt");
  RunResult scan = RunProgram(testing::RavlenBinary(), {"Scan", "-Cfg" + (dir_ / "ravlen.cfg")}, dir_.path());
  // Exit code 1 is the expected result of this scan, which changed the segment, and not a failure.
  ASSERT_EQ(scan.exit_code, 1) << scan.err;
  EXPECT_NE(scan.err.find("4 request(s) processed\n3 good request(s) processed\n"
                          "1 bad request(s) processed\nPointSegment has been changed\n"),
            std::string::npos)
      << scan.err;

  RunResult pack = Crashmail("SCAN");
  ASSERT_EQ(pack.exit_code, 0) << pack.out << pack.err;

  // Outbound for the points of 2:999/100 (net 999 = 03e7, node 100 = 0064).
  const std::string points_out = dir_ / "outbound/03e70064.pnt";
  std::vector<std::string> files = testing::ListDirectory(points_out);
  ASSERT_EQ(files.size(), requests.size()) << pack.out;
  for (const Request& r : requests) {
    SCOPED_TRACE(r.name);
    char name[32];
    // The file name is the point number as eight hex digits: point 5 gives 00000005.out.
    std::snprintf(name, sizeof name, "%08x.out", r.point);
    Packet p = ReadPacket(points_out + "/" + name);
    ASSERT_TRUE(p.complete);
    EXPECT_EQ(p.orig_zone, 2);
    EXPECT_EQ(p.orig_net, 999);
    EXPECT_EQ(p.orig_node, 100);
    EXPECT_EQ(p.orig_point, 0);
    EXPECT_EQ(p.dest_zone, 2);
    EXPECT_EQ(p.dest_net, 999);
    EXPECT_EQ(p.dest_node, 100);
    EXPECT_EQ(p.dest_point, r.point);
    ASSERT_EQ(p.messages.size(), 1u);
    const PackedMessage& m = p.messages[0];
    EXPECT_EQ(m.from, "Ravlen");
    EXPECT_EQ(m.to, r.name);
    EXPECT_EQ(m.subject, "Your Request has been processed");
    EXPECT_EQ(m.orig_net, 999);
    EXPECT_EQ(m.orig_node, 100);
    EXPECT_EQ(m.dest_net, 999);
    EXPECT_EQ(m.dest_node, 100);
    EXPECT_EQ(Kludge(m.text, "INTL"), "\x01INTL 2:999/100 2:999/100");
    // INTL carries no point numbers, so the addressee's point travels in TOPT. The sender is the
    // node itself, point 0, and so FMPT must be absent.
    EXPECT_EQ(Kludge(m.text, "TOPT"), "\x01TOPT " + std::to_string(r.point));
    EXPECT_EQ(Kludge(m.text, "FMPT"), "");
    // One SOH, the 17 characters of "MSGID: 2:999/100 " and an 8-digit serial make 26. Searching
    // with the address included also proves that the ID bears the node's address; a missing line
    // would give size 0.
    EXPECT_TRUE(Kludge(m.text, "MSGID: 2:999/100 ").size() == 1 + 17 + 8) << Kludge(m.text, "MSGID");
    // The reply must quote the request's ID unchanged, so only the word at the front differs.
    EXPECT_EQ(Kludge(m.text, "REPLY"), Replace(msgids[r.point], "MSGID", "REPLY"));
    EXPECT_NE(m.text.find("\rHello " + r.name + ",\r"), std::string::npos) << m.text;
    // With a CR on both sides the text must be a whole line of the reply, not part of a longer
    // one.
    EXPECT_NE(m.text.find("\r" + r.reply_says + "\r"), std::string::npos) << m.text;
    EXPECT_NE(m.text.find("\r\r--- Ravlen ver " + std::string(kVersion) + "\r"), std::string::npos) << m.text;
  }

  // Point 3's line is gone, point 5's stands before point 7's, the rest
  // stays (the segment is written with CR LF line ends).
  std::string expected = Replace(original, "\r\n", "\n");
  expected = Replace(expected, "Point,3,Lem_Station,Moscow,Boris_Lem,7-095-555-0133,14400,XA,V32B\n", "");
  // Puts Eve's new line directly before point 7's, where the segment's order by point number wants
  // it.
  expected = Replace(expected, "Point,7,", requests[0].reply_says + "\nPoint,7,");
  // If neither replacement found its text, expected would still equal the original and the last
  // check would pass on an untouched segment.
  ASSERT_NE(expected, Replace(original, "\r\n", "\n"));
  // Compares the whole file, so it also shows that the request with the wrong password changed
  // nothing.
  EXPECT_EQ(ReadFileBytes(dir_ / "points.pnt"), Replace(expected, "\n", "\r\n"));
}

}  // namespace
}  // namespace ravlen
