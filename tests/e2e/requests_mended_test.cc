// What the program does where a careless implementation would loop, lose the
// segment, let a name inject kludges or hand out equal MSGID serials.
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "testing/other_user.h"
#include "testing/requests_node.h"

namespace ravlen::testing {
namespace {

TEST(RequestsMendedTest, ForgedRequestFromTheNameItselfIsAnsweredOnce) {
  // From "RAVLEN" at the main address: its reply goes to "RAVLEN" at the
  // main address, which is what a request looks like.
  RequestNode node;
  RequestSpec spec;
  spec.from = "RAVLEN";
  spec.orig = {2, 5020, 1042, 0};
  spec.subject = "help";
  node.PutRequest(1, spec);
  RunResult r = node.Scan();
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(AfterUsing(r.err),
            ScanConsole("Processing request from - RAVLEN, 2:5020/1042\nHelp requested\n\n", 1, 1, 0, false));
  ASSERT_EQ(node.Netmail(), (std::vector<std::string>{"2.msg"}));
  EXPECT_EQ(node.Stored(2).to, "RAVLEN");

  // A later run does take it, once, as its author (whoever that was) asked.
  RunResult again = node.Scan();
  EXPECT_NE(again.err.find("1 request(s) processed\n"), std::string::npos);
  EXPECT_EQ(node.Netmail(), (std::vector<std::string>{"3.msg"}));
}

// A segment folder the run may not write (as root the program runs as
// "nobody", other_user.h). Without a lock file there the run cannot lock the
// node and stops before it touches anything; with one (left by an earlier
// run) it gets as far as the rewrite, which it refuses, keeping the segment
// and the request. Writable again, the folder lets the next run do the work.
TEST(RequestsMendedTest, SegmentThatCannotBeRewrittenStaysAndTheRequestWaits) {
  RunUser user;
  std::string why;
  if (!PermissionUser(&user, &why)) GTEST_SKIP() << why;
  RequestNode node;
  std::filesystem::create_directory(node / "seg");
  node.Write("seg/pnt.seg", kSegment);
  node.SetConfig("PNTSEG " + (node / "seg/pnt.seg") + "\r\n");
  RequestSpec spec = GoodUpdate();
  node.PutRequest(1, spec);
  const std::string request = node.Msg(1);
  auto scan = [&] {
    GiveTree(user, node.path());
    return RunProgramAs(user, {"scan", "-cfg" + (node / "ravlen.cfg")}, node.path());
  };
  for (bool lock_file : {false, true}) {
    SCOPED_TRACE(lock_file ? "with a lock file" : "without a lock file");
    if (lock_file) node.Write("seg/ravlen.lck", "");
    GiveTree(user, node.path());
    ::chmod((node / "seg").c_str(), 0555);
    RunResult r = scan();
    ::chmod((node / "seg").c_str(), 0755);
    EXPECT_EQ(r.exit_code, 255);
    if (lock_file) {
      EXPECT_NE(r.err.find("Can't update point segment: can't create its new file: " + (node / "seg") +
                           ": permission denied\n"),
                std::string::npos)
          << r.err;
    } else {
      EXPECT_NE(r.err.find("Can't lock the node: " + (node / "seg/ravlen.lck") +
                           ": permission denied\nNothing was done\n"),
                std::string::npos)
          << r.err;
      EXPECT_EQ(r.err.find("Scanning"), std::string::npos);
    }
    EXPECT_EQ(r.err.find("request(s) processed"), std::string::npos);
    EXPECT_EQ(node.Read("seg/pnt.seg"), kSegment);
    EXPECT_EQ(ListDirectory(node / "seg"),
              lock_file ? (std::vector<std::string>{"pnt.seg", "ravlen.lck"}) : std::vector<std::string>{"pnt.seg"});
    EXPECT_EQ(node.Netmail(), (std::vector<std::string>{"1.msg"}));
    EXPECT_EQ(node.Msg(1), request);
  }

  RunResult later = scan();  // the directory is writable again
  EXPECT_EQ(later.exit_code, 1) << later.err;
  EXPECT_EQ(node.Read("seg/pnt.seg"), kSegBoss + kSegComment + kSegP3 + kP5 + "\r\n" + kSegP7);
}

TEST(RequestsMendedTest, RewriteTouchesNoOtherFileOfTheSysop) {
  RequestNode node;
  node.Write("pnt.se", "the sysop's own notes\r\n");
  RequestSpec spec = GoodUpdate();
  node.PutRequest(1, spec);
  RunResult r = node.Scan();
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(node.Read("pnt.se"), "the sysop's own notes\r\n");
  EXPECT_EQ(ListDirectory(node.path()),
            (std::vector<std::string>{"bad.tpl", "delete.tpl", "errors.lst", "good.tpl", "help.tpl", "netmail",
                                      "pnt.se", "pnt.seg", "ravlen.cfg", "ravlen.lck"}));
}

TEST(RequestsMendedTest, NameCannotStartALineOfTheReply) {
  RequestNode node;
  RequestSpec spec;
  spec.from = "Joe\r\x01MSGID: 6:6/6 bad\r";
  spec.subject = "HELP";
  node.PutRequest(1, spec);
  RunResult r = node.Scan();
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_NE(r.err.find("Processing request from - Joe  MSGID: 6:6/6 bad , 2:5020/1042.5\n"), std::string::npos);
  StoredMsg m = node.Stored(2);
  EXPECT_EQ(m.to, spec.from);  // the header keeps the name as it came
  EXPECT_NE(m.text.find("\rHelp for Joe  MSGID: 6:6/6 bad \r"), std::string::npos);
  EXPECT_EQ(m.text.find("\x01MSGID"), m.text.rfind("\x01MSGID"));
}

TEST(RequestsMendedTest, SerialsOfOneRunIncrease) {
  RequestNode node;
  const int kRequests = 8;
  for (int n = 1; n <= kRequests; ++n) {
    RequestSpec spec;
    spec.subject = "HELP";
    node.PutRequest(n, spec);
  }
  RunResult r = node.Scan();
  EXPECT_EQ(r.exit_code, 0);
  std::vector<std::string> serials;
  for (int n = kRequests + 1; n <= 2 * kRequests; ++n) {
    std::smatch m;
    std::string text = node.Stored(n).text;
    ASSERT_TRUE(std::regex_search(text, m, std::regex("\x01MSGID: 2:5020/1042 ([0-9a-f]{8})\r"))) << text;
    serials.push_back(m[1].str());
  }
  for (std::size_t i = 1; i < serials.size(); ++i) EXPECT_LT(serials[i - 1], serials[i]);
}

// A log on a full disk: the requests are answered and the segment changes,
// but a run whose log lost lines cannot end as a success, least of all a
// quiet one, which says nothing on the console.
TEST(RequestsMendedTest, LogOnAFullDiskEndsTheRunWith255) {
  for (bool quiet : {true, false}) {
    SCOPED_TRACE(quiet ? "quiet" : "not quiet");
    RequestNode node;
    node.SetConfig("LOG /dev/full\r\n");
    node.PutRequest(1, GoodUpdate());
    std::vector<std::string> args = {"scan", "-cfg" + (node / "ravlen.cfg")};
    if (quiet) args.push_back("-q");
    RunResult r = RunProgram(RavlenBinary(), args, node.path());
    EXPECT_EQ(r.exit_code, 255) << r.err;
    EXPECT_NE(node.Read("pnt.seg"), kSegment);  // the update was made
    EXPECT_EQ(node.Netmail().size(), 1u);       // the reply; the request is gone
    EXPECT_EQ(r.err.find("Can't write the log: /dev/full: no space left on device") != std::string::npos,
              !quiet)
        << r.err;
  }
}

}  // namespace
}  // namespace ravlen::testing
