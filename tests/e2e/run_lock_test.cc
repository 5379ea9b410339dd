// One run at a time per node, as the built program shows it.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "e2e/requests_node.h"

namespace ravlen::testing {
namespace {

// The built program waits for a run that holds the lock and goes on when it
// ends; the update it makes starts from the segment as the other run left it.
TEST(RunLockTest, SecondRunWaitsAndStartsFromTheSegmentAsLeft) {
  RequestNode node;
  node.PutRequest(1, GoodUpdate());
  platform::FileLock other;
  ASSERT_EQ(other.TryLock(node / "ravlen.lck", false), platform::kErrNone);
  RunResult r;
  auto started = std::chrono::steady_clock::now();
  std::thread run([&] { r = node.Scan(); });
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  // What the other run leaves behind: a segment with one more line.
  node.Write("pnt.seg", kSegment + "Point,9,Nine,Moscow,Ivan,-Unpublished-,9600\r\n");
  other.Release();
  run.join();
  EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(300));
  EXPECT_EQ(r.exit_code, 1) << r.err;
  EXPECT_NE(r.err.find("Another run is working on this node; waiting for it to end\n"), std::string::npos);
  EXPECT_EQ(node.Read("pnt.seg"), kSegBoss + kSegComment + kSegP3 + kP5 + "\r\n" + kSegP7 +
                                      "Point,9,Nine,Moscow,Ivan,-Unpublished-,9600\r\n");
}

}  // namespace
}  // namespace ravlen::testing
