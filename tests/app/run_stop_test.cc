// Whole runs that must stop, in process: a netmail folder that cannot be
// listed is no empty area; a log that lost lines is no success.
#include <gtest/gtest.h>

#include <stdexcept>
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

// A clock that fails as no real one does: by throwing.
class ThrowingClock : public FakeClock {
 public:
  platform::ClockReading Now() override { throw std::out_of_range("clock out of range"); }
};

// Nothing in the program throws; should anything, the run stops as on a
// fatal error, with one line, and the request it was at stays (here the
// clock is first read for the reply, after the segment was written).
TEST(RunStopTest, AnExceptionIsAFatalStop) {
  RequestNode node;
  node.PutRequest(1, GoodUpdate());
  CaptureConsole console;
  ThrowingClock clock;
  int code = RunRavlen("/opt/ravlen", {"scan", "-cfg" + (node / "ravlen.cfg")}, console, clock);
  EXPECT_EQ(code, 255);
  const std::string last = "\nInternal error: clock out of range\n";
  ASSERT_GE(console.text.size(), last.size());
  EXPECT_EQ(console.text.substr(console.text.size() - last.size()), last) << console.text;
  EXPECT_EQ(node.Netmail(), std::vector<std::string>{"1.msg"});
}

}  // namespace
}  // namespace ravlen::testing
