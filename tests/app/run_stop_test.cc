// Whole runs that must stop, in process: a netmail folder that cannot be
// listed is no empty area; a log that lost lines is no success.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/run_control.h"
#include "testing/requests_node.h"

namespace ravlen::testing {
namespace {

platform::DosError FailListing(platform::FileOp op, std::string_view, void*) {
  return op == platform::FileOp::kList ? platform::kErrGeneralFailure : platform::kErrNone;
}

TEST(RunStopTest, NetmailFolderThatCannotBeListedIsAFatalStop) {
  RequestNode node;
  node.PutRequest(1, GoodUpdate());
  CaptureConsole console;
  FakeClock clock;
  platform::SetFaultHook(&FailListing, nullptr);
  int code = RunRavlen("/opt/ravlen", {"scan", "-cfg" + (node / "ravlen.cfg")}, console, clock);
  platform::SetFaultHook(nullptr, nullptr);
  EXPECT_EQ(code, 255);
  std::string netmail = node / "netmail";
  EXPECT_NE(console.text.find(netmail + ": input/output error\nMail directory is bad or missing\n"),
            std::string::npos)
      << console.text;
  EXPECT_EQ(node.Netmail(), std::vector<std::string>{"1.msg"});
  EXPECT_EQ(node.Read("pnt.seg"), kSegment);
}

}  // namespace
}  // namespace ravlen::testing
