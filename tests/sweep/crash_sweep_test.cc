// The crash sweep: the scripted scan runs in a child process that is killed
// (SIGKILL) right before its k-th file operation, for every k until a run
// completes; then a normal run follows. After the kill no request may be
// gone without its complete reply, no change may be lost, the segment and
// the other messages must be whole, and every line printed before the kill
// must be in the log; after the normal run every request is answered and no
// temporary file is left. On every area type, with DELETE YES and NO.
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "sweep/scripted_node.h"

namespace ravlen::testing {
namespace {

// Runs the scan in a child killed before operation k. Returns -1 when the
// child was killed, else its exit code; *console gets what it printed.
int RunKilledAt(ScriptedNode& node, long k, std::string* console) {
  KillPlan plan;
  plan.kill_at = k;
  ChildEnd end = RunInChild(node, &KillPlan::Hook, &plan, console);
  if (end.signal == SIGKILL) return -1;
  return end.signal != 0 ? -3 : end.code;
}

class CrashSweep : public ::testing::TestWithParam<SweepCase> {
 protected:
  TempDir root{SweepScratch()};
};

TEST_P(CrashSweep, AKillAtAnyOperationLosesNothing) {
  NodeOptions options;
  options.delete_requests = GetParam().delete_requests;
  ScriptedNode node(root.path(), *GetParam().area, options);
  node.LearnBaseline();
  node.Lay();
  FaultPlan count;
  node.RunInProcess(&FaultPlan::Hook, &count);

  long trials = 0;
  long kills = 0;
  int expected_twice = 0;
  Inspection total;
  const long stride = SweepStride();
  for (long k = 1;; k += stride) {
    node.Lay();
    std::string console;
    int code = RunKilledAt(node, k, &console);
    ++trials;
    ASSERT_GE(code, -1) << "the child at k " << k << " failed to start or died otherwise";
    if (code == -1) ++kills;
    Inspection after = node.Inspect(code, false);
    node.InspectLog(console, &after);
    // Only a request answered and not yet deleted or marked when the kill
    // came can be answered twice.
    expected_twice += node.FinishWithCleanRun(&after, "killed before operation " + std::to_string(k));
    total.Add(after);
    if (code != -1) break;  // the run completed before operation k
  }
  std::printf(
      "crash sweep, %s: %ld trials, %ld kills; %d lost requests, %d lost updates, "
      "%d runs that left work undone with exit 0 or 1, %d lost log lines, %d files left, "
      "%d requests answered twice, all %d of them answered when the kill came\n",
      SweepCaseName(GetParam()).c_str(), trials, kills, total.lost_requests, total.lost_updates,
      total.undone_with_success, total.lost_log_lines, total.left_files, total.replies_twice,
      expected_twice);
  EXPECT_GT(kills * stride, count.seen / 2);  // the sweep reached well into the run
  EXPECT_TRUE(total.ok()) << total.Describe();
}

INSTANTIATE_TEST_SUITE_P(Areas, CrashSweep, ::testing::ValuesIn(EverySweepCase()),
                         SweepCaseNames());

}  // namespace
}  // namespace ravlen::testing
