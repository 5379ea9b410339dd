// The fault, crash and stop-signal sweeps on a node whose netmail is a JAM
// base: the scan of a scripted base (updates, a delete, help, a bad request
// and ordinary messages) fails at every file operation once and from it on,
// is killed before every operation, is sent SIGTERM before every operation,
// and loses power before every operation (the base left as what was
// flushed); a normal run follows each trial. After every trial the base
// must be read without error, here and by the area's own reader, no request
// may be gone without its complete reply, the segment must be the old one
// or one correctly updated, the other messages must be as they were, and a
// run that left work undone must exit 255.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "app/run_control.h"
#include "msgbase/msg_area_opener.h"
#include "sweep/scripted_node.h"
#include "testing/jam_files.h"

namespace ravlen::testing {
namespace {

namespace fs = std::filesystem;

const std::string kSegment =
    "Boss,2:5020/1042,Node,Moscow,Sysop,7-095-111-1111,33600,CM,XA\r\n"
    "Point,3,Three,Moscow,Ann,7-095-333-3333,9600,XA\r\n"
    "Point,7,Seven,Moscow,Bob,-Unpublished-,9600,CM\r\n";

struct Item {
  jamfile::Msg msg;
  bool request = false;
  bool changes = false;  // an update or delete that rewrites the segment
};

std::vector<Item> Script() {
  auto req = [](const std::string& from, std::uint16_t point, const std::string& subject, const std::string& text,
                bool changes) {
    Item i;
    i.msg = jamfile::Request(subject, text, from, "2:5020/1042." + std::to_string(point));
    i.msg.subs.push_back({4, "2:5020/1042." + std::to_string(point) + " 0000000" + std::to_string(point)});
    i.request = true;
    i.changes = changes;
    return i;
  };
  auto other = [](const std::string& text) {
    Item i;
    i.msg = jamfile::Request("hello", text, "Ann", "2:5020/1042.3", "SysOp");
    return i;
  };
  return {other("first\r"),
          req("Point Five", 5, "secret", "Point,5,Five,Moscow,Joe,7-095-555-5555,33600,XA\r", true),
          other("second\r"),
          req("Point Three", 3, "three", "Point,3,Three,Moscow,Ann,7-095-333-4444,9600,XA\r", true),
          req("Point Help", 4, "help", "", false),
          req("Point Seven", 7, "-seven", "", true),
          req("Point Bad", 3, "wrong", "", false),
          other("third\r")};
}

class JamNode {
 public:
  JamNode(const std::string& root, bool delete_requests) : dir_(root + "/node"), delete_(delete_requests) {}

  std::string stem() const { return dir_ + "/netmail/base"; }

  // With a mask, only the requests whose bit is set (bit i: the i-th).
  void Lay(unsigned requests = ~0u) {
    fs::remove_all(dir_);
    fs::create_directories(dir_ + "/netmail");
    WriteFileBytes(dir_ + "/pnt.seg", kSegment);
    WriteFileBytes(dir_ + "/errors.lst", "e1\r\ne2\r\ne3\r\ne4\r\ne5\r\ne6\r\ne7\r\ne8\r\ne9\r\ne10\r\n");
    WriteFileBytes(dir_ + "/good.tpl", "Taken: @STRING\r\n");
    WriteFileBytes(dir_ + "/bad.tpl", "Refused: @ERROR\r\n");
    WriteFileBytes(dir_ + "/help.tpl", "Help for @POINT\r\n");
    WriteFileBytes(dir_ + "/delete.tpl", "Removed, @POINT\r\n");
    WriteFileBytes(dir_ + "/ravlen.cfg",
                   "ADDRESS 2:5020/1042\r\nMAIL " + stem() + "\r\nMAILTYPE JAM\r\nPNTSEG " + dir_ +
                       "/pnt.seg\r\nTEMPLATE_PATH " + dir_ + "\r\nERRORSLIST errors.lst\r\nLOG " + dir_ +
                       "/ravlen.log\r\nPHONE 7-095\r\nPHONENUM 11\r\nSPEED 9600 33600\r\nFLAGS CM XA\r\n"
                       "PASSWORD .3 three\r\nPASSWORD .5 secret\r\nPASSWORD .7 seven\r\nGOODTEMPLATE good.tpl\r\n"
                       "BADTEMPLATE bad.tpl\r\nHELPTEMPLATE help.tpl\r\nDELETETEMPLATE delete.tpl\r\n" +
                       (delete_ ? "" : "DELETE NO\r\n"));
    jamfile::Base base;
    base.base_num = 3;
    unsigned seen = 0;
    for (const Item& i : Script()) {
      if (i.request && (requests & (1u << seen++)) == 0) continue;
      base.msgs.push_back(i.msg);
    }
    jamfile::WriteFiles(stem(), base.Build());
  }

  std::vector<std::string> Params() const { return {"scan", "-cfg" + dir_ + "/ravlen.cfg"}; }

  int RunInProcess(platform::FaultHook hook = nullptr, void* context = nullptr) const {
    FakeClock clock;
    clock.reading = {2026, 12, 25, 9, 7, 4, 0};
    CaptureConsole screen;
    platform::ForgetDirectoryCache();
    platform::SetFaultHook(hook, context);
    int code = RunRavlen("/usr/local/bin/ravlen", Params(), screen, clock);
    platform::SetFaultHook(nullptr, nullptr);
    return code;
  }

  // Clean runs: the segment after any of the requests (a request may be
  // passed over and handled by a later run), and each requester's reply.
  void LearnBaseline() {
    std::size_t requests = 0;
    for (const Item& i : Script()) requests += i.request ? 1 : 0;
    const unsigned all = (1u << requests) - 1;
    for (unsigned mask = 0; mask <= all; ++mask) {
      Lay(mask);
      EXPECT_NE(RunInProcess(), 255);
      segments_.insert(ReadFileBytes(dir_ + "/pnt.seg"));
      if (mask == all) {
        for (const jamfile::Stored& m : jamfile::Decode(jamfile::ReadFiles(stem())).live) {
          if (m.Find(2) == "Ravlen") replies_[m.Find(3)] = m.text;
        }
      }
    }
    EXPECT_EQ(replies_.size(), requests);
  }

  struct Found {
    int unreadable = 0, lost = 0, bad_segment = 0, changed = 0, stray = 0, undone_ok = 0, twice = 0;
    // Requests still waiting that have their complete reply: the only ones a
    // later run may answer again (counted, not a fault).
    int answered_waiting = 0;
    std::vector<std::string> notes;
    bool ok() const { return unreadable + lost + bad_segment + changed + stray + undone_ok == 0; }
    void Add(const Found& o) {
      unreadable += o.unreadable;
      lost += o.lost;
      bad_segment += o.bad_segment;
      changed += o.changed;
      stray += o.stray;
      undone_ok += o.undone_ok;
      twice += o.twice;
      answered_waiting += o.answered_waiting;
      notes.insert(notes.end(), o.notes.begin(), o.notes.end());
    }
  };

  Found Inspect(int exit_code, bool finished) const {
    Found f;
    jamfile::Decoded d = jamfile::Decode(jamfile::ReadFiles(stem()));
    FakeClock clock;
    std::unique_ptr<MsgBase> area;
    if (!d.ok || !OpenMsgArea("J" + stem(), area, clock)) {
      ++f.unreadable;
      f.notes.push_back("the base does not read");
      return f;
    }
    CloseMsgArea(area);
    std::map<std::string, int> replies;
    std::set<std::string> waiting;
    std::multiset<std::string> others;
    for (const jamfile::Stored& m : d.live) {
      if (m.Find(2) == "Ravlen") {
        auto known = replies_.find(m.Find(3));
        if (known == replies_.end() || known->second != m.text) {
          ++f.stray;
          f.notes.push_back("a reply that is not the one a clean run writes, to " + m.Find(3));
        }
        ++replies[m.Find(3)];
      } else if (m.Find(3) == "RAVLEN") {
        waiting.insert(m.Find(2));
      } else if (m.Find(3) != "RAVLEN - Done") {
        others.insert(m.text);
      }
    }
    bool undone = false;
    for (const Item& i : Script()) {
      if (!i.request) {
        if (others.count(i.msg.text) == 0) {
          ++f.changed;
          f.notes.push_back("an ordinary message changed or vanished: " + i.msg.text);
        }
        continue;
      }
      const std::string from = i.msg.subs[0].data;
      if (waiting.count(from) != 0) {
        undone = true;
        if (replies[from] > 0) ++f.answered_waiting;
        if (finished) f.notes.push_back("still waiting after the clean run: " + from);
        if (finished) ++f.lost;
      } else if (replies[from] == 0) {
        ++f.lost;
        f.notes.push_back("a request gone without its reply: " + from);
      }
      if (replies[from] > 1) ++f.twice;
    }
    if (segments_.count(ReadFileBytes(dir_ + "/pnt.seg")) == 0) {
      ++f.bad_segment;
      f.notes.push_back("the segment is no correct one:\n" + ReadFileBytes(dir_ + "/pnt.seg"));
    }
    if (undone && (exit_code == 0 || exit_code == 1)) {
      ++f.undone_ok;
      f.notes.push_back("work left undone, yet exit code " + std::to_string(exit_code));
    }
    return f;
  }

 private:
  std::string dir_;
  bool delete_;
  std::set<std::string> segments_;
  std::map<std::string, std::string> replies_;
};

// Inspects the node after an interrupted run (exit code, or -1) and again
// after the clean run that follows it. A request may be answered twice only
// when it had its complete reply while it still waited after the first run;
// any other second answer is a fault.
JamNode::Found JudgeWithCleanRun(const JamNode& node, int code) {
  JamNode::Found found = node.Inspect(code, false);
  const int allowed = found.answered_waiting;
  int again = node.RunInProcess();
  JamNode::Found after = node.Inspect(again, true);
  found.Add(after);
  found.twice = after.twice;
  found.answered_waiting = allowed;
  if (after.twice > allowed) {
    ++found.stray;
    found.notes.push_back(std::to_string(after.twice) + " requests answered twice, " + std::to_string(allowed) +
                          " of them answered when the run ended");
  }
  return found;
}

// Runs the scan in a child that gets the signal before operation k: -1
// when the signal ended it, else its exit code.
int RunKilledAt(const JamNode& node, long k, int signal = SIGKILL) {
  std::fflush(nullptr);
  pid_t pid = ::fork();
  if (pid == 0) {
    KillPlan plan;
    plan.kill_at = k;
    plan.signal = signal;
    int code = node.RunInProcess(&KillPlan::Hook, &plan);
    ::_exit(code);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (WIFSIGNALED(status) && WTERMSIG(status) == signal) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -3;
}

// Runs the scan in a child whose power goes before operation k: the node's
// folders are left as a power loss would leave them. -1 when it went, else
// the child's exit code.
int RunPowerLostAt(const JamNode& node, const std::string& dir, long k) {
  std::fflush(nullptr);
  pid_t pid = ::fork();
  if (pid == 0) {
    DurableState state({dir, dir + "/netmail"});
    PowerPlan plan;
    plan.lose_at = k;
    plan.state = &state;
    int code = node.RunInProcess(&PowerPlan::Hook, &plan);
    ::_exit(code);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (!WIFEXITED(status)) return -3;
  return WEXITSTATUS(status) == kPowerLost ? -1 : WEXITSTATUS(status);
}

class JamSweep : public ::testing::TestWithParam<bool> {
 protected:
  TempDir root;
};

// Fails operation k (once, or every one from k on) for every k of a clean run.
void FaultSweep(const std::string& root, bool delete_requests, bool persistent, int err) {
  JamNode node(root, delete_requests);
  node.LearnBaseline();
  node.Lay();
  FaultPlan count;
  node.RunInProcess(&FaultPlan::Hook, &count);
  const long operations = count.seen;
  ASSERT_GT(operations, 20);
  JamNode::Found total;
  long trials = 0;
  const long stride = SweepStride();
  const long only = std::getenv("RAVLEN_SWEEP_ONLY") != nullptr ? std::atol(std::getenv("RAVLEN_SWEEP_ONLY")) : 0;
  for (long k = only != 0 ? only : 1; k <= (only != 0 ? only : operations); k += stride) {
    node.Lay();
    FaultPlan plan;
    plan.fail_at = k;
    plan.persistent = persistent;
    plan.err = err;
    int code = node.RunInProcess(&FaultPlan::Hook, &plan);
    JamNode::Found found = JudgeWithCleanRun(node, code);
    for (std::string& n : found.notes) {
      n = std::string(persistent ? "from " : "at ") + std::to_string(k) + " (" + FileOpName(plan.first_op) + " " +
          plan.first_path + ", " + ErrnoName(err) + "): " + n;
    }
    total.Add(found);
    ++trials;
  }
  std::printf("JAM fault sweep, requests %s, %s: %ld operations, %ld trials; %d unreadable, %d lost, "
              "%d bad segments, %d changed, %d stray, %d undone with success, %d answered twice\n",
              delete_requests ? "deleted" : "marked", persistent ? "failing from k on" : "failing once", operations,
              trials, total.unreadable, total.lost, total.bad_segment, total.changed, total.stray, total.undone_ok,
              total.twice);
  std::string notes;
  for (std::size_t i = 0; i < total.notes.size() && i < 20; ++i) notes += total.notes[i] + "\n";
  EXPECT_TRUE(total.ok()) << notes;
}

TEST_P(JamSweep, EveryOperationFailingOnceLosesNothing) { FaultSweep(root.path(), GetParam(), false, EIO); }

TEST_P(JamSweep, EveryOperationFromKOnFailingLosesNothing) { FaultSweep(root.path(), GetParam(), true, ENOSPC); }

// Killed (SIGKILL), or asked to stop (SIGTERM: the run ends after the
// request at hand), before operation k, for every k of a run.
void SignalSweep(const std::string& root, bool delete_requests, int signal) {
  JamNode node(root, delete_requests);
  node.LearnBaseline();
  JamNode::Found total;
  long trials = 0, kills = 0;
  const long stride = SweepStride();
  node.Lay();
  FaultPlan count;
  node.RunInProcess(&FaultPlan::Hook, &count);
  for (long k = 1; signal == SIGKILL || k <= count.seen; k += stride) {
    node.Lay();
    int code = RunKilledAt(node, k, signal);
    ++trials;
    ASSERT_GE(code, -1);
    if (code == -1) ++kills;
    JamNode::Found found = JudgeWithCleanRun(node, code);
    for (std::string& n : found.notes) n = std::string(strsignal(signal)) + " before " + std::to_string(k) + ": " + n;
    total.Add(found);
    if (code != -1 && signal == SIGKILL) break;  // the run completed before operation k
  }
  std::printf("JAM %s sweep, requests %s: %ld trials, %ld ended by it; %d unreadable, %d lost, %d bad segments, "
              "%d changed, %d stray, %d undone with success, %d answered twice\n",
              signal == SIGKILL ? "crash" : "stop signal", delete_requests ? "deleted" : "marked", trials, kills, total.unreadable, total.lost, total.bad_segment,
              total.changed, total.stray, total.undone_ok, total.twice);
  if (signal == SIGKILL) {
    EXPECT_GT(kills * stride, 50);
  } else {
    // A stop finishes the request at hand: none is ever answered twice.
    EXPECT_EQ(total.twice, 0);
  }
  std::string notes;
  for (std::size_t i = 0; i < total.notes.size() && i < 20; ++i) notes += total.notes[i] + "\n";
  EXPECT_TRUE(total.ok()) << notes;
}

TEST_P(JamSweep, AKillAtAnyOperationLosesNothing) { SignalSweep(root.path(), GetParam(), SIGKILL); }

TEST_P(JamSweep, AStopSignalAtAnyOperationLosesNothing) { SignalSweep(root.path(), GetParam(), SIGTERM); }

TEST_P(JamSweep, APowerLossAtAnyOperationLosesNothing) {
  JamNode node(root.path(), GetParam());
  node.LearnBaseline();
  JamNode::Found total;
  long trials = 0, losses = 0;
  const long stride = SweepStride();
  for (long k = 1;; k += stride) {
    node.Lay();
    int code = RunPowerLostAt(node, root.path() + "/node", k);
    ++trials;
    ASSERT_GE(code, -1);
    if (code == -1) ++losses;
    JamNode::Found found = JudgeWithCleanRun(node, code);
    for (std::string& n : found.notes) n = "power lost before " + std::to_string(k) + ": " + n;
    total.Add(found);
    if (code != -1) break;  // the run completed before operation k
  }
  std::printf("JAM power-loss sweep, requests %s: %ld trials, %ld power losses; %d unreadable, %d lost, "
              "%d bad segments, %d changed, %d stray, %d undone with success, %d answered twice\n",
              GetParam() ? "deleted" : "marked", trials, losses, total.unreadable, total.lost, total.bad_segment,
              total.changed, total.stray, total.undone_ok, total.twice);
  EXPECT_GT(losses * stride, 50);
  std::string notes;
  for (std::size_t i = 0; i < total.notes.size() && i < 20; ++i) notes += total.notes[i] + "\n";
  EXPECT_TRUE(total.ok()) << notes;
}

std::string ModeName(const ::testing::TestParamInfo<bool>& mode) { return mode.param ? "Deleted" : "Marked"; }

INSTANTIATE_TEST_SUITE_P(Requests, JamSweep, ::testing::Values(true, false), ModeName);

}  // namespace
}  // namespace ravlen::testing
