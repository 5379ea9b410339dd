// A dry run beside the node's lock and the files an earlier run left.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/run_control.h"
#include "testing/requests_node.h"
#include "support/file_names.h"

namespace ravlen::testing {
namespace {

// A dry run writes nothing: it does not wait for a run that holds the
// node's lock, makes no lock file, and leaves the temporary file of a killed
// run where it is; the scan after it removes that file.
TEST(DryRunNodeTest, TakesNoLockAndLeavesAnEarlierRunsFiles) {
  RequestNode node;
  node.PutRequest(1, GoodUpdate());
  const std::string leftover = node / ("netmail/" + TempName(0x1234abcd));
  WriteFileBytes(leftover, "half a reply");
  platform::FileLock other;
  ASSERT_EQ(other.TryLock(node / "netmail", true).code(), platform::kErrNone);

  auto before = Snapshot(node.path());
  CaptureConsole console;
  FakeClock clock;
  EXPECT_EQ(RunRavlen("/opt/ravlen", {"scan", "-n", "-cfg" + (node / "ravlen.cfg")}, console, clock), 1);
  EXPECT_EQ(clock.sleeps, 0u);
  EXPECT_EQ(console.text.find("Another run"), std::string::npos) << console.text;
  EXPECT_NE(console.text.find("+" + kP5 + "\n"), std::string::npos) << console.text;
  EXPECT_EQ(Snapshot(node.path()), before);  // no lock file, the leftover kept
  EXPECT_FALSE(PathExists(node / "ravlen.lck"));

  other.Release();
  CaptureConsole scan_console;
  EXPECT_EQ(RunRavlen("/opt/ravlen", {"scan", "-cfg" + (node / "ravlen.cfg")}, scan_console, clock), 1);
  EXPECT_FALSE(PathExists(leftover));
  EXPECT_EQ(node.Netmail(), std::vector<std::string>{"2.msg"});
}

}  // namespace
}  // namespace ravlen::testing
