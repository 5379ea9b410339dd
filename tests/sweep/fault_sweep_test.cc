// The fault sweep: the scripted scan is run once for every k, with the k-th
// file operation of the platform layer failing (once, or from k on, as on a
// full disk), until a run completes without reaching k, on every area type
// with DELETE YES and NO. After every run the node must hold no lost
// request, no lost update, an intact segment, a whole area and untouched
// messages, and a run that left work undone must have said so with exit
// code 255; a clean run after it must finish the work.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "sweep/scripted_node.h"

namespace ravlen::testing {
namespace {

struct SweepTotals {
  long trials = 0;
  long operations_failed = 0;
  long fatal_stops = 0;
  Inspection found;
};

// Sweeps k over the scan of the node with one kind of fault; returns the
// number of operations of a clean run.
long Sweep(ScriptedNode& node, bool persistent, int err, long first, long stride,
           SweepTotals* totals) {
  node.Lay();
  FaultPlan count;
  node.RunInProcess(&FaultPlan::Hook, &count);
  for (long k = first;; k += stride) {
    node.Lay();
    FaultPlan plan;
    plan.fail_at = k;
    plan.persistent = persistent;
    plan.err = err;
    std::string console;
    int code = node.RunInProcess(&FaultPlan::Hook, &plan, &console);
    ++totals->trials;
    totals->operations_failed += plan.failed;
    if (code == 255) ++totals->fatal_stops;

    Inspection after = node.Inspect(code, false);
    if (code != 255) node.InspectLog(console, &after);
    node.FinishWithCleanRun(&after, std::string(persistent ? "from" : "at") + " operation " + std::to_string(k) +
                                        " (" + FileOpName(plan.first_op) + " " + plan.first_path + ", " +
                                        ErrnoName(err) + "), exit " + std::to_string(code));
    totals->found.Add(after);
    if (plan.failed == 0) break;  // the run completed without reaching k
  }
  return count.seen;
}

void Report(const char* name, const SweepTotals& t, long operations) {
  std::printf(
      "%s: %ld operations in a clean run, %ld trials, %ld operations failed, %ld fatal stops; "
      "%d lost requests, %d lost updates, %d runs that left work undone with exit 0 or 1, "
      "%d requests answered twice\n",
      name, operations, t.trials, t.operations_failed, t.fatal_stops, t.found.lost_requests,
      t.found.lost_updates, t.found.undone_with_success, t.found.replies_twice);
}

class FaultSweep : public ::testing::TestWithParam<SweepCase> {
 protected:
  TempDir root{SweepScratch()};
};

// Each errno fails the operations k = first, first + stride, ...; with a
// stride above 1 the errnos start at different k, so that together they
// still cover many operations.
TEST_P(FaultSweep, EveryOperationFailingOnceLosesNothing) {
  NodeOptions options;
  options.delete_requests = GetParam().delete_requests;
  options.long_request = true;  // reads that fail past its first window
  ScriptedNode node(root.path(), *GetParam().area, options);
  node.LearnBaseline();
  SweepTotals totals;
  long stride = SweepStride();
  long operations = 0;
  long first = 1;
  std::string stops;
  for (int err : kSweepErrnos) {
    long before = totals.fatal_stops;
    operations = Sweep(node, false, err, first, stride, &totals);
    first = first % stride + 1;
    stops += std::string(stops.empty() ? "" : ", ") + ErrnoName(err) + " " +
             std::to_string(totals.fatal_stops - before);
  }
  std::printf("fatal stops by errno: %s\n", stops.c_str());
  Report(("fault sweep, one failure, " + SweepCaseName(GetParam())).c_str(), totals, operations);
  EXPECT_TRUE(totals.found.ok()) << totals.found.Describe();
  EXPECT_GT(totals.found.handled, 0);
}

TEST_P(FaultSweep, EveryOperationFromKOnFailingLosesNothing) {
  NodeOptions options;
  options.delete_requests = GetParam().delete_requests;
  ScriptedNode node(root.path(), *GetParam().area, options);
  node.LearnBaseline();
  SweepTotals totals;
  long operations = Sweep(node, true, ENOSPC, 1, SweepStride(), &totals);
  Report(("fault sweep, full disk, " + SweepCaseName(GetParam())).c_str(), totals, operations);
  EXPECT_TRUE(totals.found.ok()) << totals.found.Describe();
}

INSTANTIATE_TEST_SUITE_P(Areas, FaultSweep, ::testing::ValuesIn(EverySweepCase()),
                         SweepCaseNames());

// Another program takes the number of a reply a moment before its rename
// into the *.MSG folder: the hook makes that message, then lets the rename
// go on.
struct TakeNumber {
  int rename_at = 0;  // the n-th rename into the netmail folder
  int renames = 0;
  std::string netmail;
  std::string bytes;  // the other program's message
  std::int32_t taken = 0;
  static platform::DosError Hook(platform::FileOp op, std::string_view path, void* context) {
    auto* t = static_cast<TakeNumber*>(context);
    std::string folded(path);
    for (char& c : folded) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (op != platform::FileOp::kRename || folded.find("netmail") == std::string::npos) return platform::kErrNone;
    if (++t->renames != t->rename_at) return platform::kErrNone;
    std::int32_t highest = 0;
    for (const std::string& name : ListDirectory(t->netmail)) highest = std::max(highest, std::atoi(name.c_str()));
    t->taken = highest + 1;
    WriteFileBytes(t->netmail + "/" + std::to_string(t->taken) + ".msg", t->bytes);
    return platform::kErrNone;
  }
};

class MsgNumberTaken : public ::testing::TestWithParam<bool> {
 protected:
  TempDir root{SweepScratch()};
};

TEST_P(MsgNumberTaken, AReplysNumberTakenAMomentBeforeItsRenameIsPassedBy) {
  NodeOptions options;
  options.delete_requests = GetParam();
  ScriptedNode node(root.path(), AreaNamed("Msg"), options);
  node.LearnBaseline();
  Inspection total;
  int trials = 0;
  for (int r = 1;; ++r) {
    node.Lay();
    TakeNumber take{r, 0, node.netmail(), RequestBytes(node.script()[0].spec), 0};
    int code = node.RunInProcess(&TakeNumber::Hook, &take);
    if (take.taken == 0) break;  // fewer replies than r
    ++trials;
    // Judged with the other program's message as one that must stay untouched.
    ScriptedNode judge = node;
    ScriptMessage other;
    other.number = take.taken;
    other.spec = node.script()[0].spec;
    judge.AddWritten(other);
    Inspection after = judge.Inspect(code, false);
    after.Merge(judge.Inspect(judge.RunInProcess(), true));
    if (code != 1) {
      ++after.undone_with_success;
      after.notes.push_back("the run with number " + std::to_string(take.taken) + " taken ended with " +
                            std::to_string(code));
    }
    total.Add(after);
  }
  std::printf("numbers taken before a reply's rename: %d trials; %d lost requests, %d changed messages, "
              "%d answered twice\n",
              trials, total.lost_requests, total.changed_messages, total.replies_twice);
  EXPECT_GE(trials, 8);
  EXPECT_TRUE(total.ok()) << total.Describe();
  EXPECT_EQ(total.replies_twice, 0);
}

std::string ModeName(const ::testing::TestParamInfo<bool>& mode) {
  return mode.param ? "Deleted" : "Marked";
}

INSTANTIATE_TEST_SUITE_P(Requests, MsgNumberTaken, ::testing::Values(true, false), ModeName);

}  // namespace
}  // namespace ravlen::testing
