// The signal sweep: the scripted scan runs in a child process that is sent
// SIGTERM (and SIGINT, SIGHUP) right before its k-th file operation, then
// while it waits for another run's lock and while it waits for the next
// MSGID serial. The run must end by itself within a second, with exit code
// 255 when it left work, having lost nothing and answered nothing twice, with
// no temporary file left and its log closed; a normal run then finishes the
// work. On every area type, with DELETE YES and NO.
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "sweep/scripted_node.h"

namespace ravlen::testing {
namespace {

struct SignalPlan {
  long signal_at = 0;  // the operation before which the signal comes (0: none)
  int signal = SIGTERM;
  long seen = 0;
  std::string lock_path;  // when set: the signal comes at the second try of this lock
  int lock_tries = 0;
  static platform::DosError Hook(platform::FileOp op, std::string_view path, void* context) {
    auto* plan = static_cast<SignalPlan*>(context);
    bool now = ++plan->seen == plan->signal_at;
    if (!plan->lock_path.empty() && op == platform::FileOp::kOpen && path == plan->lock_path) {
      now = ++plan->lock_tries == 2;
    }
    if (now) {
      NoteMoment();
      ::kill(::getpid(), plan->signal);
    }
    return platform::kErrNone;
  }
};

// A clock whose first sleep (a wait for the next serial: the script's
// replies all fall in one hundredth) brings the signal.
class SignallingClock : public FakeClock {
 public:
  int signal = SIGTERM;
  void SleepHundredths(unsigned hundredths) override {
    if (sleeps == 0) {
      NoteMoment();
      ::kill(::getpid(), signal);
    }
    FakeClock::SleepHundredths(hundredths);
  }
};

bool EndsWith(const std::string& s, const std::string& end) {
  return s.size() >= end.size() && s.compare(s.size() - end.size(), end.size(), end) == 0;
}

struct Totals {
  long signals = 0;
  long stopped = 0;     // runs that ended with 255 (the others had finished)
  double slowest = 0;   // seconds from a signal to the end of its run
  Inspection found;
};

// One trial: the run with the plan, judged, then a normal run.
void Trial(ScriptedNode& node, SignalPlan plan, SignallingClock* clock, const std::string& where, Totals* t) {
  node.Lay();
  platform::FileLock other;
  if (!plan.lock_path.empty()) {
    EXPECT_EQ(other.TryLock(plan.lock_path, false), platform::kErrNone);
  }
  std::string console;
  ChildEnd end = RunInChild(node, &SignalPlan::Hook, &plan, &console, clock);
  other.Release();
  Inspection after;
  if (end.signal != 0) {
    ++after.undone_with_success;
    after.notes.push_back("ended by signal " + std::to_string(end.signal));
  } else {
    after = node.Inspect(end.code, false);
    node.InspectLog(console, &after);
  }
  if (end.code == 255) ++t->stopped;
  if (end.exit_seconds > t->slowest) t->slowest = end.exit_seconds;
  if (end.exit_seconds >= 1.0) {
    ++after.undone_with_success;
    after.notes.push_back("ended " + std::to_string(end.exit_seconds) + " s after the signal");
  }
  if (after.answered_waiting > 0) {
    ++after.stray_messages;
    after.notes.push_back(std::to_string(after.answered_waiting) + " requests answered but left waiting");
  }
  for (const std::string& file : node.TempFiles()) {
    ++after.left_files;
    after.notes.push_back("left behind: " + file);
  }
  if (console.find("Stopped by ") != std::string::npos) {
    std::string log = ReadFileBytes(node.dir() + "/ravlen.log");
    if (!log.empty() && !EndsWith(log, "\r\n\r\n")) {
      ++after.lost_log_lines;
      after.notes.push_back("the log was not closed");
    }
  }
  ++t->signals;
  // A request left waiting with its reply is a fault of its own (above), so
  // no request may be answered twice.
  node.FinishWithCleanRun(&after, where);
  t->found.Add(after);
}

class SignalSweep : public ::testing::TestWithParam<SweepCase> {
 protected:
  TempDir root{SweepScratch()};
};

TEST_P(SignalSweep, AStopAtAnyMomentEndsInOrder) {
  NodeOptions options;
  options.delete_requests = GetParam().delete_requests;
  ScriptedNode node(root.path(), *GetParam().area, options);
  node.LearnBaseline();
  node.Lay();
  SignalPlan count;
  node.RunInProcess(&SignalPlan::Hook, &count);
  const long operations = count.seen;

  Totals t;
  const long stride = SweepStride();
  const int signals[] = {SIGTERM, SIGINT, SIGHUP};
  // SIGTERM before every operation; SIGINT and SIGHUP before every third,
  // each from another start.
  for (int i = 0; i < 3; ++i) {
    const long step = i == 0 ? stride : 3 * stride;
    for (long k = 1 + i; k <= operations; k += step) {
      SignalPlan plan;
      plan.signal_at = k;
      plan.signal = signals[i];
      Trial(node, plan, nullptr, platform::SignalName(signals[i]) + " before operation " + std::to_string(k), &t);
    }
    SignalPlan lock;
    lock.signal = signals[i];
    lock.lock_path = node.dir() + "/ravlen.lck";
    Trial(node, lock, nullptr, platform::SignalName(signals[i]) + " while waiting for the lock", &t);
    SignalPlan none;
    SignallingClock clock;
    clock.signal = signals[i];
    Trial(node, none, &clock, platform::SignalName(signals[i]) + " while waiting for a serial", &t);
  }
  std::printf(
      "signal sweep, %s: %ld operations in a run, %ld signals, %ld runs stopped with 255, "
      "slowest end %.3f s after its signal; %d lost requests, %d lost updates, %d answered twice "
      "or left answered, %d runs that left work undone with exit 0 or 1 or ended late, %d files "
      "left, %d lost log lines\n",
      SweepCaseName(GetParam()).c_str(), operations, t.signals, t.stopped, t.slowest,
      t.found.lost_requests, t.found.lost_updates, t.found.stray_messages, t.found.undone_with_success,
      t.found.left_files, t.found.lost_log_lines);
  EXPECT_GT(t.stopped, 0);
  EXPECT_TRUE(t.found.ok()) << t.found.Describe();
  EXPECT_EQ(t.found.replies_twice, 0);
}

INSTANTIATE_TEST_SUITE_P(Areas, SignalSweep, ::testing::ValuesIn(EverySweepCase()),
                         SweepCaseNames());

}  // namespace
}  // namespace ravlen::testing
