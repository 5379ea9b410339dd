// One run at a time per node: the lock beside the segment and on the netmail
// folder, and the stop when it stays held.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/run_control.h"
#include "testing/requests_node.h"

namespace ravlen::testing {
namespace {

std::vector<std::string> ScanArgs(const RequestNode& node) { return {"scan", "-cfg" + (node / "ravlen.cfg")}; }

// A lock that another run holds all the time: the run waits its limit (in
// fake time), then stops with 255 having touched nothing, not even the log.
TEST(RunLockTest, LockHeldByAnotherRunStopsTheRunUntouched) {
  for (bool on_netmail : {false, true}) {
    SCOPED_TRACE(on_netmail ? "netmail folder" : "lock file");
    RequestNode node;
    node.SetConfig("LOG " + (node / "ravlen.log") + "\r\n");
    node.PutRequest(1, GoodUpdate());
    const std::string request = node.Msg(1);
    platform::FileLock other;
    std::string held = on_netmail ? node / "netmail" : node / "ravlen.lck";
    ASSERT_EQ(other.TryLock(held, on_netmail).code(), platform::kErrNone);

    CaptureConsole console;
    FakeClock clock;
    int code = RunRavlen("/opt/ravlen", ScanArgs(node), console, clock);
    EXPECT_EQ(code, 255);
    EXPECT_EQ(clock.sleeps, 600u);  // 60 seconds, polled every 0.1 s
    // The path as it is on disk, whatever the configuration's letter case.
    const std::string& shown = held;
    EXPECT_NE(console.text.find("Another run is working on this node; waiting for it to end\n"
                                "Can't lock the node: " + shown + ": in use by another program\n"
                                "Another run has held it for 60 seconds; nothing was done\n"),
              std::string::npos)
        << console.text;
    EXPECT_EQ(node.Msg(1), request);
    EXPECT_EQ(node.Read("pnt.seg"), kSegment);
    EXPECT_FALSE(PathExists(node / "ravlen.log"));

    other.Release();
    CaptureConsole free_console;
    EXPECT_EQ(RunRavlen("/opt/ravlen", ScanArgs(node), free_console, clock), 1);
    EXPECT_EQ(node.Netmail(), std::vector<std::string>{"2.msg"});
  }
}

// A lock file that cannot be had in a folder that exists (here a link in its
// place, which the lock never follows) stops the run: it never goes on
// unlocked.
TEST(RunLockTest, LockFileThatCannotBeHadStopsTheRun) {
  RequestNode node;
  node.PutRequest(1, GoodUpdate());
  std::filesystem::create_symlink(node / "elsewhere", node / "ravlen.lck");
  CaptureConsole console;
  FakeClock clock;
  EXPECT_EQ(RunRavlen("/opt/ravlen", ScanArgs(node), console, clock), 255);
  EXPECT_NE(console.text.find("Can't lock the node: " + (node / "ravlen.lck") + ": too many levels of symbolic links\n"
                              "Nothing was done\n"),
            std::string::npos)
      << console.text;
  EXPECT_EQ(node.Read("pnt.seg"), kSegment);
  EXPECT_EQ(node.Netmail(), std::vector<std::string>{"1.msg"});
}

}  // namespace
}  // namespace ravlen::testing
