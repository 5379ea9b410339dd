// A node with a scripted scan for the fault, crash, signal, power-loss and
// concurrency sweeps: several updates, a delete, a help request, bad
// requests and ordinary messages in the netmail area, a password list and a
// log. The area is of any type an AreaAdapter lays out and reads back. The
// node is laid out afresh for every trial at the same path, so that a clean
// run and a disturbed run can be compared field by field. Inspect() checks
// the invariants that must hold after any run, however it ended.
#ifndef RAVLEN_TESTS_SWEEP_SCRIPTED_NODE_H_
#define RAVLEN_TESTS_SWEEP_SCRIPTED_NODE_H_

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "sweep/area_adapter.h"
#include "testing/request_messages.h"
#include "testing/test_util.h"

namespace ravlen::testing {

struct NodeOptions {
  bool delete_requests = true;  // false: "DELETE NO", handled requests are marked
  int extra_updates = 0;        // more update requests (points 20, 21, ...; at most 8 changes in all)
  bool long_request = false;    // an update from point 12 whose line follows 5,000 bytes of text
};

// What one inspection found. Every count but the last two is a fault.
struct Inspection {
  int lost_requests = 0;    // a request gone (deleted or marked) without its complete reply
  int lost_updates = 0;     // a request gone whose change is not in the segment
  int damaged_segment = 0;  // the segment is neither the old one nor a correctly updated one
  int broken_area = 0;      // the area is not whole (AreaAdapter::Read's faults)
  int changed_messages = 0; // a message other than a handled request changed or vanished
  int stray_messages = 0;   // a message that is no complete reply to a request
  int undone_with_success = 0;  // exit 0 or 1 with work undone (or the wrong code)
  int lost_log_lines = 0;   // lines printed but not in the log (see InspectLog)
  int left_files = 0;       // temporary or unknown files left (a fault after a clean run)
  int replies_twice = 0;    // requests answered more than once (counted, not a fault)
  int answered_waiting = 0; // requests still waiting that have their complete reply (not a fault)
  int handled = 0;          // requests gone, with their replies
  std::vector<std::string> notes;  // one line per fault, for the test's message
  bool ok() const {
    return lost_requests + lost_updates + damaged_segment + broken_area + changed_messages + stray_messages +
               undone_with_success + lost_log_lines + left_files ==
           0;
  }
  // Sums the counts of another trial.
  void Add(const Inspection& o);
  // Joins a later inspection of the same trial: each count is the larger of
  // the two, so a fault still visible after the clean run counts once.
  void Merge(const Inspection& o);
  std::string Describe() const;
};

class ScriptedNode {
 public:
  // The node lives in root + "/node", its area (of the adapter's type, which
  // must outlive the node) in its folder "netmail"; root must exist.
  ScriptedNode(std::string root, const AreaAdapter& area, NodeOptions options = {});

  // Lays out the node afresh (the folder is removed first); with a filter,
  // only the messages it accepts (by index in script()).
  void Lay();
  void LayOnly(const std::vector<bool>& keep);

  // Runs "ravlen scan" in this process with the fault hook set for the run.
  // The console text goes to *console when it is given.
  int RunInProcess(platform::FaultHook hook = nullptr, void* context = nullptr,
                   std::string* console = nullptr);
  // Runs the built program (RAVLEN_BINARY) on the node.
  RunResult RunBinary() const;
  // The program's command line (without the program's name).
  std::vector<std::string> Params() const;

  // Learns what clean runs give: the segment after each number of changes,
  // the reply to each request, the log and the files of a finished run.
  // Lays out the node several times; call it first.
  void LearnBaseline();

  // Checks the invariants of the node as it stands. exit_code is the code of
  // the run that left it (-1: killed). finished: the run is the last one, so
  // every request must be handled and nothing left behind.
  Inspection Inspect(int exit_code, bool finished) const;
  // Checks that every line the run printed, but the last one, is in the log
  // (console is what the run printed), up to where the run said that the
  // log could not be written.
  void InspectLog(const std::string& console, Inspection* found) const;
  // After a trial whose inspection is *found (Inspect of the interrupted
  // run), runs the node once more, cleanly, and merges what that shows. A
  // request may be answered twice only when it had its complete reply while
  // it still waited after the trial; a second answer beyond those is a
  // fault. When the trial shows a fault, each note is prefixed with where
  // (the moment of the trial). Returns how many second answers were allowed.
  int FinishWithCleanRun(Inspection* found, const std::string& where);

  const std::vector<ScriptMessage>& script() const { return script_; }
  const std::string& dir() const { return dir_; }
  std::string netmail() const { return dir_ + "/netmail"; }
  int changes() const { return changes_; }
  const std::string& clean_log() const { return clean_log_; }

  // Adds a message that another program wrote into the area after Lay();
  // a help request gets the reply that a help request of the script got,
  // with its own name. Call after LearnBaseline().
  void AddWritten(ScriptMessage message);

  // Starts the built program (RAVLEN_BINARY) on the node without waiting;
  // its console goes to console_path. Wait() returns its exit code (-1 when
  // it did not exit by itself).
  int Start(const std::string& console_path) const;
  static int Wait(int pid);

  // The temporary files (ravlen<8 hex>.tmp) in the node's folders.
  std::vector<std::string> TempFiles() const;
  // The script's start time, which the runs' fake clocks read.
  static platform::ClockReading StartTime();

 private:
  std::string root_;
  std::string dir_;
  const AreaAdapter* area_;
  NodeOptions options_;
  std::vector<ScriptMessage> script_;
  std::vector<AreaMessage> stored_;               // script_[i] as Lay() stores it
  int changes_ = 0;
  std::map<std::string, unsigned> segments_;      // correct segment -> the changes in it (bits)
  std::map<std::string, std::string> replies_;    // From name -> ReplyShape of its reply
  std::vector<std::string> finished_files_;       // node folder after a clean run
  std::string clean_log_;
};

// What a clean run's reply must repeat: every field but the number, the
// MSGID and the dates, the text without its MSGID line.
std::string ReplyShape(const AreaMessage& m);

// A fault plan for the platform hook: operation k (counted from 1) fails,
// and with persistent every one after it too. Counts the operations seen.
struct FaultPlan {
  long fail_at = 0;          // 0: nothing fails
  bool persistent = false;
  int err = 0;               // the errno whose code is returned
  long seen = 0;
  long failed = 0;
  platform::FileOp first_op{};
  std::string first_path;
  static platform::DosError Hook(platform::FileOp op, std::string_view path, void* context);
};

// A plan for the platform hook that sends the process a signal (SIGKILL
// unless said otherwise) right before operation kill_at (counted from 1).
struct KillPlan {
  long kill_at = 0;
  long seen = 0;
  int signal = SIGKILL;
  static platform::DosError Hook(platform::FileOp op, std::string_view path, void* context);
};

// How a run in a child process ended.
struct ChildEnd {
  int code = -1;    // the exit code, -1 when a signal ended it
  int signal = 0;   // that signal
  double exit_seconds = 0;  // from the moment the hook noted (ChildClock) to the child's end
};
// Runs the scripted scan in a forked child with the hook set; its console
// goes straight to a file (what it printed before an end survives it) and
// then to *console. The child may call NoteMoment() (from its hook) to time
// its end from there.
// The run's clock is a FakeClock at the script's time unless one is given.
ChildEnd RunInChild(ScriptedNode& node, platform::FaultHook hook, void* context, std::string* console,
                    FakeClock* clock = nullptr);
void NoteMoment();

// What a power loss would leave of the node's folders, kept up to date from
// the fault hook: the bytes of each file as last flushed (File::Sync), and
// the entries of each folder as last flushed (SyncDirectory). Files are
// told apart by inode, and every file it has seen is held open, so that no
// inode is reused within the run.
class DurableState {
 public:
  // Takes what is on the disk in the folders now as durable.
  explicit DurableState(std::vector<std::string> folders);
  ~DurableState();
  // Called from the hook before each operation: the flush asked for by the
  // operation before has been done.
  void Before(platform::FileOp op, std::string_view path);
  // Replaces the folders' files by what a power loss now would leave:
  // entries not flushed are dropped, and so are bytes not flushed (a file
  // never flushed is empty), the worst that can happen.
  void LosePower() const;

 private:
  void Commit();
  struct Folder {
    std::string path;
    std::map<std::string, std::uint64_t> entries;  // name -> inode
  };
  std::vector<Folder> folders_;
  std::map<std::uint64_t, std::string> data_;  // inode -> bytes flushed
  std::vector<int> held_;
  std::string pending_file_;
  std::string pending_folder_;
};

// The exit code of a child whose power went (PowerPlan).
inline constexpr int kPowerLost = 99;

// A plan for the platform hook that keeps state up to date and, right
// before operation lose_at (counted from 1), leaves the folders as a power
// loss would and ends the process with kPowerLost.
struct PowerPlan {
  long lose_at = 0;
  long seen = 0;
  DurableState* state = nullptr;
  static platform::DosError Hook(platform::FileOp op, std::string_view path, void* context);
};

// The errno values the sweeps fail operations with.
// EAGAIN is an error that clears: retried, it lets the run go on.
inline constexpr int kSweepErrnos[] = {EIO, ENOSPC, EACCES, EMFILE, EAGAIN};
const char* ErrnoName(int err);
const char* FileOpName(platform::FileOp op);

// Where the sweeps' nodes live: /dev/shm when it can be written, else ""
// (TempDir's default). The trials' thousands of flushes then cost nothing;
// what a flush makes durable is followed by DurableState, not the disk.
std::string SweepScratch();

// The sweep's step: the RAVLEN_SWEEP_STRIDE environment value when set, else
// the build's (1, every k; 2 in the sanitizer build, a reduced sweep).
long SweepStride();

}  // namespace ravlen::testing

#endif  // RAVLEN_TESTS_SWEEP_SCRIPTED_NODE_H_
