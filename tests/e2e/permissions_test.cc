// What a run does where permissions refuse it: as root the program runs as
// "nobody" (other_user.h), so that the modes set here bind it.
#include <sys/stat.h>

#include <string>
#include <vector>

#include "testing/other_user.h"
#include "testing/requests_node.h"

namespace ravlen::testing {
namespace {

RequestSpec Help() {
  RequestSpec spec;
  spec.subject = "HELP";
  return spec;
}

class PermissionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    if (!PermissionUser(&user_, &why)) GTEST_SKIP() << why;
  }
  RunResult Scan(bool dry = false) { return Scan(node_, dry); }
  RunResult Scan(const RequestNode& node, bool dry) {
    GiveTree(user_, node.path());
    std::vector<std::string> args = {"scan", "-cfg" + (node / "ravlen.cfg")};
    if (dry) args.push_back("-n");
    return RunProgramAs(user_, args, node.path());
  }
  void Mode(const std::string& name, mode_t mode) { Mode(node_, name, mode); }
  static void Mode(const RequestNode& node, const std::string& name, mode_t mode) {
    ASSERT_EQ(::chmod((node / name).c_str(), mode), 0);
  }

  RunUser user_;
  RequestNode node_;
};

// A netmail folder the run may not write: no reply can be stored, so the run
// stops with 255 before the request is deleted; the next run answers it.
TEST_F(PermissionTest, UnwritableNetmailFolderKeepsTheRequest) {
  node_.PutRequest(1, Help());
  const std::string request = node_.Msg(1);
  GiveTree(user_, node_.path());
  Mode("netmail", 0555);
  RunResult r = Scan();
  Mode("netmail", 0755);
  EXPECT_EQ(r.exit_code, 255);
  EXPECT_NE(r.err.find("Can't store the reply to request 1: " + (node_ / "netmail") +
                       ": permission denied\nThe request stays for the next run\n"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(r.err.find("request(s) processed"), std::string::npos);
  EXPECT_EQ(node_.Netmail(), std::vector<std::string>{"1.msg"});
  EXPECT_EQ(node_.Msg(1), request);

  RunResult later = Scan();
  EXPECT_EQ(later.exit_code, 0) << later.err;
  EXPECT_EQ(node_.Netmail(), std::vector<std::string>{"2.msg"});
}

// A message the run may not read is named and passed over (the run ends with
// 255); one it may read but not write is read all the same, answered and
// deleted.
TEST_F(PermissionTest, UnreadableMessageIsPassedOverAndAReadOnlyOneIsAnswered) {
  node_.PutRequest(1, Help());
  node_.PutRequest(2, Help());
  node_.PutRequest(3, Help());
  GiveTree(user_, node_.path());
  Mode("netmail/2.msg", 0);
  Mode("netmail/3.msg", 0444);
  RunResult r = Scan();
  EXPECT_EQ(r.exit_code, 255);
  EXPECT_NE(r.err.find("Can't read message 2: " + (node_ / "netmail/2.msg") +
                       ": permission denied\nIt is passed over; the next run tries it again\n"),
            std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("2 request(s) processed\n"), std::string::npos) << r.err;
  EXPECT_EQ(node_.Netmail(), (std::vector<std::string>{"2.msg", "4.msg", "5.msg"}));
}

// A request kept with DELETE NO that may not be written cannot be marked:
// said, with exit code 255 (the next run answers it again).
TEST_F(PermissionTest, RequestThatCannotBeMarkedIsSaid) {
  node_.SetConfig("DELETE NO\r\n");
  node_.PutRequest(1, Help());
  const std::string request = node_.Msg(1);
  GiveTree(user_, node_.path());
  Mode("netmail/1.msg", 0444);
  RunResult r = Scan();
  EXPECT_EQ(r.exit_code, 255);
  EXPECT_NE(r.err.find("Can't mark request 1: " + (node_ / "netmail/1.msg") +
                       ": permission denied\nIt will be answered again by the next run\n"),
            std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("1 request(s) processed\n"), std::string::npos);
  EXPECT_EQ(node_.Msg(1), request);
  EXPECT_EQ(node_.Netmail(), (std::vector<std::string>{"1.msg", "2.msg"}));
}

// Where a scan cannot write the node, a dry run, which writes nothing,
// stops at the same place with the same lines and the same exit code: the
// lock file cannot be made, the segment's new file cannot be made, a reply
// cannot be stored.
TEST_F(PermissionTest, DryRunStopsWhereTheScanCannotWrite) {
  struct Case {
    const char* name;
    const char* folder;  // made unwritable
    bool lock_file;      // the lock file exists
    RequestSpec request;
    std::string said;    // the scan's line, "@D" the node folder on disk
  };
  const Case cases[] = {
      {"no lock file can be made", ".", false, GoodUpdate(),
       "Can't lock the node: @D/ravlen.lck: permission denied\nNothing was done\n"},
      {"no new segment can be made", ".", true, GoodUpdate(),
       "Can't update point segment: can't create its new file: @D: permission denied\n"},
      {"no reply can be stored", "netmail", false, Help(),
       "Can't store the reply to request 1: @D/netmail: permission denied\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RequestNode node;
    node.PutRequest(1, c.request);
    if (c.lock_file) node.Write("ravlen.lck", "");
    GiveTree(user_, node.path());
    Mode(node, c.folder, 0555);
    RunResult dry = Scan(node, true);
    RunResult real = Scan(node, false);
    Mode(node, c.folder, 0755);
    EXPECT_EQ(real.exit_code, 255);
    EXPECT_EQ(dry.exit_code, 255);
    const std::string said = Replace(c.said, "@D", node.path());
    EXPECT_NE(real.err.find(said), std::string::npos) << real.err;
    EXPECT_EQ(Replace(dry.err, "Dry run: nothing is written, deleted or marked\n", ""), real.err);
    EXPECT_EQ(node.Netmail(), std::vector<std::string>{"1.msg"});
  }
}

}  // namespace
}  // namespace ravlen::testing
