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
  RunResult Scan() {
    GiveTree(user_, node_.path());
    return RunProgramAs(user_, {"scan", "-cfg" + (node_ / "ravlen.cfg")}, node_.path());
  }
  void Mode(const std::string& name, mode_t mode) { ASSERT_EQ(::chmod((node_ / name).c_str(), mode), 0); }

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
  EXPECT_NE(r.err.find("Can't store the reply to request 1: "), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("/netmail): permission denied\nThe request stays for the next run\n"), std::string::npos)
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
  EXPECT_NE(r.err.find("2.msg): permission denied\nIt is passed over; the next run tries it again\n"),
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
  EXPECT_NE(r.err.find("Can't mark request 1: "), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("1.msg): permission denied\nIt will be answered again by the next run\n"), std::string::npos);
  EXPECT_NE(r.err.find("1 request(s) processed\n"), std::string::npos);
  EXPECT_EQ(node_.Msg(1), request);
  EXPECT_EQ(node_.Netmail(), (std::vector<std::string>{"1.msg", "2.msg"}));
}

}  // namespace
}  // namespace ravlen::testing
