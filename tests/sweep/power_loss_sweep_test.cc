// The power-loss sweep: the scripted scan runs in a child process whose
// fault hook follows what has reached the disk (DurableState). Right before
// its k-th file operation the power "goes": the node's folders are set to
// what a power loss then would leave (every entry and every byte not yet
// flushed dropped), and the child ends. A normal run follows, on that node.
// No request may be gone without its complete reply, no change lost, the
// segment must be whole, and the normal run must answer everything. A
// request can be answered twice only when the power went between its
// reply's flush and its deletion's: such requests are counted first. On
// every area type, with DELETE YES and NO.
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "sweep/scripted_node.h"

namespace ravlen::testing {
namespace {

class PowerLossSweep : public ::testing::TestWithParam<SweepCase> {
 protected:
  TempDir root{SweepScratch()};
};

TEST_P(PowerLossSweep, APowerLossAtAnyOperationLosesNothing) {
  NodeOptions options;
  options.delete_requests = GetParam().delete_requests;
  ScriptedNode node(root.path(), *GetParam().area, options);
  node.LearnBaseline();
  node.Lay();
  FaultPlan count;
  node.RunInProcess(&FaultPlan::Hook, &count);

  long moments = 0;
  int expected_twice = 0;  // answered and still waiting when the power went
  Inspection total;
  const long stride = SweepStride();
  for (long k = 1;; k += stride) {
    node.Lay();
    std::string console;
    ChildEnd end;
    {
      DurableState state({node.dir(), node.netmail()});
      PowerPlan plan{k, 0, &state};
      end = RunInChild(node, &PowerPlan::Hook, &plan, &console);
    }
    ASSERT_TRUE(end.code == kPowerLost || end.code == 0 || end.code == 1)
        << "at k " << k << ": exit " << end.code << ", signal " << end.signal << "\n" << console;
    if (end.code != kPowerLost) break;  // the run completed before operation k
    ++moments;
    Inspection after = node.Inspect(-1, false);
    expected_twice += node.FinishWithCleanRun(&after, "power lost before operation " + std::to_string(k));
    total.Add(after);
  }
  std::printf(
      "power-loss sweep, %s: %ld moments; %d lost requests, %d lost updates, %d damaged "
      "segments, %d stray messages, %d runs after it that did not finish the work; %d requests "
      "answered twice, all %d of them answered when the power went\n",
      SweepCaseName(GetParam()).c_str(), moments, total.lost_requests, total.lost_updates,
      total.damaged_segment, total.stray_messages, total.undone_with_success, total.replies_twice,
      expected_twice);
  EXPECT_GT(moments * stride, count.seen / 2);  // the sweep reached well into the run
  EXPECT_GT(total.handled, 0);
  EXPECT_TRUE(total.ok()) << total.Describe();
}

INSTANTIATE_TEST_SUITE_P(Areas, PowerLossSweep, ::testing::ValuesIn(EverySweepCase()),
                         SweepCaseNames());

}  // namespace
}  // namespace ravlen::testing
