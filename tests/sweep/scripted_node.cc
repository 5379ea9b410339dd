/*
 * Builds a small mail node on disk from a fixed script of messages, runs the scan on it in this
 * process, in a forked child or as a separate program, and judges what is left on disk.
 * LearnBaseline comes before Inspect, for it records the correct segments, the expected replies
 * and the files of a finished node. A trial lays the node anew, runs it under a hook that acts at
 * a chosen file operation, inspects it and lets FinishWithCleanRun add a run without faults.
 * script_ and stored_ are parallel by index, so whatever adds a message pushes to both.
 */
#include "sweep/scripted_node.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <sstream>
#include <stdexcept>
#include <utility>

#include "app/run_control.h"
#include "support/file_names.h"

namespace ravlen::testing {

namespace fs = std::filesystem;

namespace {

constexpr const char* kErrors[10] = {
    "Wrong node",       "No password", "Bad password", "No point string", "Too few fields",
    "Bad point number", "Bad phone",   "Bad speed",    "Bad flag",        "Bad character",
};

// Points 3 and 7 are listed and 5 and 11 are not, so the script's changes touch lines already
// there as well as new ones.
const std::string kSegment =
    "Boss,2:5020/1042,Node,Moscow,Sysop,7-095-111-1111,33600,CM,XA\r\n"
    ";A Our points\r\n"
    "Point,3,Three,Moscow,Ann,7-095-333-3333,9600,XA\r\n"
    "Point,7,Seven,Moscow,Bob,-Unpublished-,9600,CM\r\n";

RequestSpec From(const std::string& name, std::uint16_t point, const std::string& subject,
                 const std::string& body = "") {
  RequestSpec spec;
  spec.from = name;
  spec.orig.Point = point;
  spec.subject = subject;
  spec.body = body;
  return spec;
}

// A closing separator adds no empty line: "a\nb\n" and "a\nb" both give two lines, and empty text
// gives none. The separator must not be empty, or the search would stay at the same place for
// good.
std::vector<std::string> SplitLines(const std::string& text, const std::string& end) {
  std::vector<std::string> lines;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t next = text.find(end, at);
    if (next == std::string::npos) {
      lines.push_back(text.substr(at));
      break;
    }
    lines.push_back(text.substr(at, next - at));
    at = next + end.size();
  }
  return lines;
}

platform::ClockReading StartTime() { return ScriptedNode::StartTime(); }

}  // namespace

// RunInProcess and RunInChild set their clock to this reading, so the hour at which the tests run
// does not enter the result. Programs begun by RunBinary and Start are not given it.
platform::ClockReading ScriptedNode::StartTime() { return {2024, 3, 5, 9, 7, 4, 0}; }

std::vector<std::string> ScriptedNode::TempFiles() const {
  std::vector<std::string> found;
  for (const std::string& folder : {dir_, netmail()}) {
    for (const std::string& name : ListDirectory(folder)) {
      if (IsTempName(name)) found.push_back(folder + "/" + name);
    }
  }
  return found;
}

// ---------------------------------------------------------------- findings

void Inspection::Merge(const Inspection& o) {
  // Both findings are of one node at two moments, so a fault seen in both counts once: 1 and 1
  // stay 1, where Add would make 2.
  auto keep = [](int& a, int b) { a = std::max(a, b); };
  keep(lost_requests, o.lost_requests);
  keep(lost_updates, o.lost_updates);
  keep(damaged_segment, o.damaged_segment);
  keep(broken_area, o.broken_area);
  keep(changed_messages, o.changed_messages);
  keep(stray_messages, o.stray_messages);
  keep(undone_with_success, o.undone_with_success);
  keep(lost_log_lines, o.lost_log_lines);
  keep(left_files, o.left_files);
  keep(replies_twice, o.replies_twice);
  keep(answered_waiting, o.answered_waiting);
  keep(handled, o.handled);
  for (const std::string& n : o.notes) {
    if (std::find(notes.begin(), notes.end(), n) == notes.end()) notes.push_back(n);
  }
}

// Sums over separate trials. The counts go on after the notes stop at 40, so the totals stay right
// when the text is cut.
void Inspection::Add(const Inspection& o) {
  lost_requests += o.lost_requests;
  lost_updates += o.lost_updates;
  damaged_segment += o.damaged_segment;
  broken_area += o.broken_area;
  changed_messages += o.changed_messages;
  stray_messages += o.stray_messages;
  undone_with_success += o.undone_with_success;
  lost_log_lines += o.lost_log_lines;
  left_files += o.left_files;
  replies_twice += o.replies_twice;
  answered_waiting += o.answered_waiting;
  handled += o.handled;
  for (const std::string& n : o.notes) {
    if (notes.size() < 40) notes.push_back(n);
  }
}

std::string Inspection::Describe() const {
  std::ostringstream s;
  s << "lost requests " << lost_requests << ", lost updates " << lost_updates
    << ", damaged segments " << damaged_segment << ", broken areas " << broken_area
    << ", changed messages " << changed_messages
    << ", stray messages " << stray_messages << ", work undone with exit 0 or 1 "
    << undone_with_success << ", lost log lines " << lost_log_lines << ", files left "
    << left_files << "; requests answered twice " << replies_twice;
  for (const std::string& n : notes) s << "\n  " << n;
  return s.str();
}

// The number and dates are left out and the text goes through WithoutMsgid, since these may differ
// between runs. The rest field stays in: for the *.MSG area it tells whether the text was ended,
// so a reply cut short does not match.
std::string ReplyShape(const AreaMessage& m) {
  std::ostringstream s;
  s << m.from << '|' << m.to << '|' << m.subject << '|' << m.orig << '|' << m.dest << '|' << m.attributes << '|'
    << WithoutMsgid(m.text) << '|' << m.rest;
  return s.str();
}

// ---------------------------------------------------------------- children

namespace {

// The console of a child: every write goes straight to a file.
class FileConsole : public platform::Console {
 public:
  explicit FileConsole(int fd) : fd_(fd) {}
  void Write(std::string_view text) override {
    while (!text.empty()) {
      // Nothing is buffered in the process, so text printed before a signal or _exit is already in
      // the file. One write may take fewer bytes than given, hence the loop; an error drops what
      // is left.
      ssize_t n = ::write(fd_, text.data(), text.size());
      if (n <= 0) return;
      text.remove_prefix(static_cast<std::size_t>(n));
    }
  }

 private:
  int fd_;
};

// The moment noted in the child, in a page shared with the parent.
struct SharedMoment {
  struct timespec noted;
  int set;
};
// Mapped by the first RunInChild and then kept for all later ones. While it is null, NoteMoment
// does nothing.
SharedMoment* shared_moment = nullptr;

double Seconds(const struct timespec& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9; }

}  // namespace

void NoteMoment() {
  // Only the first call in a child counts; RunInChild clears the flag before each fork.
  if (shared_moment == nullptr || shared_moment->set != 0) return;
  ::clock_gettime(CLOCK_MONOTONIC, &shared_moment->noted);
  // Set after the time is stored, so a child that ends between the two steps leaves no moment
  // rather than a half-written one.
  shared_moment->set = 1;
}

// The child works on a copy of the parent's memory: what the hook does to its context, or the run
// to the given clock, is not seen by the parent unless that memory is shared. Only the exit
// status, the console file, the shared moment and the node's files come back. If the console or
// the page cannot be had, the default ChildEnd is returned and nothing has run.
ChildEnd RunInChild(ScriptedNode& node, platform::FaultHook hook, void* context, std::string* console,
                    FakeClock* given_clock) {
  ChildEnd end;
  // Kept beside the node's folder, since Inspect reports unknown files inside it. The path goes
  // through that folder, so the node must have been laid before.
  std::string console_path = node.dir() + "/../console.txt";
  int fd = ::open(console_path.c_str(), O_CREAT | O_TRUNC | O_WRONLY | O_CLOEXEC, 0644);
  if (fd < 0) return end;
  if (shared_moment == nullptr) {
    void* page = ::mmap(nullptr, sizeof(SharedMoment), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (page == MAP_FAILED) return end;
    shared_moment = static_cast<SharedMoment*>(page);
  }
  shared_moment->set = 0;
  // Output still buffered here would be copied into the child and could be written twice.
  std::fflush(nullptr);
  pid_t pid = ::fork();
  if (pid == 0) {
    FileConsole screen(fd);
    FakeClock own;
    FakeClock& clock = given_clock != nullptr ? *given_clock : own;
    clock.reading = StartTime();
    platform::ForgetDirectoryCache();
    platform::SetFaultHook(hook, context);
    int code = RunRavlen("/usr/local/bin/ravlen", node.Params(), screen, clock);
    ::_exit(code);
  }
  ::close(fd);
  int status = 0;
  ::waitpid(pid, &status, 0);
  struct timespec now;
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  // The monotonic clock is common to both processes, so the difference is the time from the noted
  // moment until the parent had reaped the child. Without a noted moment the field keeps its
  // default.
  if (shared_moment->set != 0) end.exit_seconds = Seconds(now) - Seconds(shared_moment->noted);
  if (console != nullptr) *console = ReadFileBytes(console_path);
  if (WIFSIGNALED(status)) {
    end.signal = WTERMSIG(status);
  } else if (WIFEXITED(status)) {
    end.code = WEXITSTATUS(status);
  }
  return end;
}

// ---------------------------------------------------------------- power loss

namespace {

// Returns 0 when the path cannot be examined and then leaves *regular untouched, so callers start
// it at false. A symbolic link counts as not regular, because lstat does not follow it.
std::uint64_t InodeOf(const std::string& path, bool* regular) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) return 0;
  *regular = S_ISREG(st.st_mode);
  return static_cast<std::uint64_t>(st.st_ino);
}

}  // namespace

// What is on the disk at this point counts as flushed. Each folder, then each file in it, is
// passed through Commit as if its flush had just been announced.
DurableState::DurableState(std::vector<std::string> folders) {
  for (std::string& path : folders) folders_.push_back(Folder{std::move(path), {}});
  for (Folder& f : folders_) {
    pending_folder_ = f.path;
    Commit();
    for (const auto& [name, inode] : f.entries) {
      // Only a file is pending here, so Commit leaves the entries being walked alone; a pending
      // folder would rebuild them under this loop.
      pending_file_ = f.path + "/" + name;
      Commit();
    }
  }
}

// The descriptors stay open as long as the state lives. Were one closed earlier, a deleted file's
// inode number could pass to a new file, which would then inherit the old file's flushed bytes.
DurableState::~DurableState() {
  for (int fd : held_) ::close(fd);
}

// Applies the flush announced by the previous hook call. The hook runs before its operation, so a
// flush can be counted only when the next operation arrives; no hooked write lies between, so the
// bytes read now are those that were flushed.
void DurableState::Commit() {
  if (!pending_file_.empty()) {
    bool regular = false;
    std::uint64_t inode = InodeOf(pending_file_, &regular);
    if (inode != 0 && regular) {
      if (data_.count(inode) == 0) {
        int fd = ::open(pending_file_.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd >= 0) held_.push_back(fd);
      }
      data_[inode] = ReadFileBytes(pending_file_);
    }
    pending_file_.clear();
  }
  if (!pending_folder_.empty()) {
    for (Folder& f : folders_) {
      // Compared as text: a folder flush counts only if its path is spelled as it was given to the
      // constructor.
      if (f.path != pending_folder_) continue;
      // The list is rebuilt from nothing, so deletions and renames made before this flush become
      // lasting along with new names.
      f.entries.clear();
      for (const std::string& name : ListDirectory(f.path)) {
        bool regular = false;
        std::uint64_t inode = InodeOf(f.path + "/" + name, &regular);
        if (inode == 0 || !regular) continue;
        // Names lead to inodes and inodes to bytes, so flushed bytes survive a rename: a temporary
        // file that is written, flushed, renamed and followed by a folder flush comes back under
        // its new name with its content.
        f.entries[name] = inode;
        // A file named in a flushed folder is held, so its inode stays its own.
        if (data_.count(inode) == 0) {
          int fd = ::open((f.path + "/" + name).c_str(), O_RDONLY | O_CLOEXEC);
          if (fd >= 0) held_.push_back(fd);
          data_[inode];  // never flushed: empty
        }
      }
    }
    pending_folder_.clear();
  }
}

void DurableState::Before(platform::FileOp op, std::string_view path) {
  Commit();
  // Only noted here, for the flush has yet to happen. A sync without a path cannot be tied to a
  // file and changes nothing.
  if (op == platform::FileOp::kSync && !path.empty()) pending_file_ = std::string(path);
  if (op == platform::FileOp::kSyncDirectory) pending_folder_ = std::string(path);
}

// A flush that is still pending is not applied, as the power goes before it. The files are written
// anew and get other inodes, so data_ no longer fits the disk afterwards and this must be the
// state's last use.
void DurableState::LosePower() const {
  for (const Folder& f : folders_) {
    for (const std::string& name : ListDirectory(f.path)) {
      bool regular = false;
      if (InodeOf(f.path + "/" + name, &regular) != 0 && regular) ::unlink((f.path + "/" + name).c_str());
    }
    for (const auto& [name, inode] : f.entries) {
      // A name flushed with its folder whose bytes were not flushed comes back as an empty file,
      // not as a missing one.
      auto bytes = data_.find(inode);
      WriteFileBytes(f.path + "/" + name, bytes != data_.end() ? bytes->second : std::string());
    }
  }
}

// ---------------------------------------------------------------- faults

platform::DosError FaultPlan::Hook(platform::FileOp op, std::string_view path, void* context) {
  auto* plan = static_cast<FaultPlan*>(context);
  ++plan->seen;
  // Operations count from 1 and fail_at 0 only counts them. With fail_at 3, operations 1 and 2
  // pass and 3 fails; from 4 on they fail only if the plan is persistent.
  if (plan->fail_at == 0 || plan->seen < plan->fail_at) return platform::kErrNone;
  if (plan->seen > plan->fail_at && !plan->persistent) return platform::kErrNone;
  // Only the first failure is described; later ones of a persistent plan just raise the count.
  if (plan->failed == 0) {
    plan->first_op = op;
    plan->first_path = std::string(path);
  }
  ++plan->failed;
  return platform::DosErrorFromErrno(plan->err);
}

const char* ErrnoName(int err) {
  switch (err) {
    case EIO: return "EIO";
    case ENOSPC: return "ENOSPC";
    case EACCES: return "EACCES";
    case EMFILE: return "EMFILE";
    case EAGAIN: return "EAGAIN";
    default: return "errno";
  }
}

const char* FileOpName(platform::FileOp op) {
  using platform::FileOp;
  switch (op) {
    case FileOp::kOpen: return "open";
    case FileOp::kCreate: return "create";
    case FileOp::kRead: return "read";
    case FileOp::kWrite: return "write";
    case FileOp::kSeek: return "seek";
    case FileOp::kSize: return "size";
    case FileOp::kSync: return "sync";
    case FileOp::kClose: return "close";
    case FileOp::kDelete: return "delete";
    case FileOp::kRename: return "rename";
    case FileOp::kMakeDirectory: return "mkdir";
    case FileOp::kList: return "list";
    case FileOp::kStat: return "stat";
    case FileOp::kReadDirectory: return "getdents";
    case FileOp::kSyncDirectory: return "dirsync";
    case FileOp::kLock: return "lock";
  }
  // Reached only by a value outside the list. With no default label above, a compiler can warn
  // when a new operation has no name here.
  return "op";
}

std::string SweepScratch() { return ::access("/dev/shm", W_OK | X_OK) == 0 ? "/dev/shm" : ""; }

long SweepStride() {
#ifndef RAVLEN_SWEEP_STRIDE_DEFAULT
#define RAVLEN_SWEEP_STRIDE_DEFAULT 1
#endif
  const char* s = std::getenv("RAVLEN_SWEEP_STRIDE");
  long n = s != nullptr ? std::atol(s) : RAVLEN_SWEEP_STRIDE_DEFAULT;
  // atol gives 0 for text that is no number, so a mistyped, zero or negative value means a stride
  // of 1. A stride of 0 would keep a sweep at the same operation without end.
  return n > 0 ? n : 1;
}

// ---------------------------------------------------------------- the node

ScriptedNode::ScriptedNode(std::string root, const AreaAdapter& area, NodeOptions options)
    : root_(std::move(root)), dir_(root_ + "/node"), area_(&area), options_(options) {
  // Changes are numbered from 1 without gaps, since change n becomes bit n - 1 of the masks in
  // LearnBaseline and Inspect. The area is held by pointer and must outlive the node.
  auto add = [&](std::int32_t number, const RequestSpec& spec, bool request, int change) {
    ScriptMessage m;
    m.number = number;
    m.spec = spec;
    m.request = request;
    m.change = change;
    // Taken before the message is moved into script_ below.
    stored_.push_back(area_->Stored(m));
    script_.push_back(std::move(m));
    if (change > changes_) changes_ = change;
  };
  RequestSpec mail = From("Some Body", 0, "Hello");
  mail.to = "Sysop";
  mail.body = "Hello, Sysop!\r";
  add(1, mail, false, 0);
  RequestSpec five = From("Point Five", 5, "secret",
                          "Point,5,Five,Moscow,Joe_User,7-095-555-5555,33600,V32B,XA\r");
  five.msgid = "2:5020/1042.5 0badc0de";
  add(2, five, true, 1);
  // Change 0 on a request means that it must be answered while the segment stays as it is. That
  // covers this plea for help, message 4 with a wrong password and message 8, whose phone begins
  // 7-096 where the configuration gives 7-095.
  add(3, From("Point Nine", 9, "HELP"), true, 0);
  add(4, From("Wrong Three", 3, "nope"), true, 0);
  add(5, From("Point Three", 3, "THREE", "Point,3,Three,Moscow,Ann,7-095-333-0000,33600,V32B,XA\r"),
      true, 2);
  // Addressed to node 999, so it looks like a request but is none here: Inspect wants it back
  // unchanged.
  RequestSpec elsewhere = From("Elsewhere", 0, "secret", "Point,5,X,Y,Z,7-095-555-5555,9600,XA\r");
  elsewhere.dest.Node = 999;
  add(6, elsewhere, false, 0);
  add(7, From("Point Seven", 7, "-seven"), true, 3);
  add(8, From("Point One", 1, "one", "Point,1,One,Moscow,Al,7-096-111-1111,9600,XA\r"), true, 0);
  add(9, From("Point Eleven", 11, "eleven", "Text first.\rPoint,11,Eleven,Moscow,Eve,7-095-111-1111,9600,CM\r"),
      true, 4);
  RequestSpec far = From("Far Away", 1, "one");
  far.orig.Node = 77;
  add(10, far, true, 0);
  if (options_.long_request) {
    std::string text;
    while (text.size() < 5000) text += "A long letter to the node, line after line, before the point's line.\r";
    add(30, From("Point Twelve", 12, "twelve", text + "Point,12,Twelve,Moscow,Kim,7-095-121-2121,9600,XA\r"),
        true, changes_ + 1);
  }
  // Each takes the next free change number, so without the long request the first two are 5 and 6.
  // Messages are numbered from 11, which leaves room for 19 before the long request's 30. Every
  // extra change doubles the runs of LearnBaseline.
  for (int i = 0; i < options_.extra_updates; ++i) {
    std::string p = std::to_string(20 + i);
    add(11 + i,
        From("Point " + p, static_cast<std::uint16_t>(20 + i), "pw" + p,
             "Point," + p + ",Sys" + p + ",Moscow,Op_" + p + ",7-095-200-00" + p + ",9600,XA\r"),
        true, changes_ + 1);
  }
}

std::vector<std::string> ScriptedNode::Params() const { return {"scan", "-cfg" + dir_ + "/ravlen.cfg"}; }

void ScriptedNode::Lay() { LayOnly(std::vector<bool>(script_.size(), true)); }

// Removes the whole node first, with its log, replies and leftovers, so trials do not affect each
// other. The keep list needs one entry per scripted message, in script order.
void ScriptedNode::LayOnly(const std::vector<bool>& keep) {
  std::error_code ec;
  fs::remove_all(dir_, ec);
  fs::create_directories(dir_ + "/netmail");
  WriteFileBytes(dir_ + "/pnt.seg", kSegment);
  std::string errors;
  for (const char* text : kErrors) errors += std::string(text) + "\r\n";
  WriteFileBytes(dir_ + "/errors.lst", errors);
  WriteFileBytes(dir_ + "/good.tpl", "Your line was taken:\r\n@STRING\r\nDear @Point, [@error]\r\n");
  WriteFileBytes(dir_ + "/bad.tpl", "Sorry @POINT: @ERROR\r\nYour line: @string\r\n");
  WriteFileBytes(dir_ + "/help.tpl", "Help for @POINT\r\nSend your line to RAVLEN.\r\n");
  WriteFileBytes(dir_ + "/delete.tpl", "Removed, @point\r\n");
  // Points 11, 12 and the extra ones have their passwords in this list, the others in the
  // configuration, so both sources are used.
  std::string list = "; points with their passwords\r\n2:5020/1042.11 eleven\r\n";
  if (options_.long_request) list += "2:5020/1042.12 twelve\r\n";
  for (int i = 0; i < options_.extra_updates; ++i) {
    std::string p = std::to_string(20 + i);
    list += "2:5020/1042." + p + " pw" + p + "\r\n";
  }
  WriteFileBytes(dir_ + "/pwd.lst", list);
  std::string cfg =
      "; the sweep's node\r\n"
      "ADDRESS 2:5020/1042\r\n"
      + area_->ConfigLines(netmail()) +
      "PNTSEG " + dir_ + "/pnt.seg\r\n"
      "LOG " + dir_ + "/ravlen.log\r\n"
      "TEMPLATE_PATH " + dir_ + "\r\n"
      "ERRORSLIST errors.lst\r\n"
      "PHONE 7-095\r\n"
      "PHONENUM 11\r\n"
      "SPEED 9600 33600\r\n"
      "FLAGS CM XA V32B V32 V22\r\n"
      "IMPLIES V32B = V32 V22\r\n"
      "PASSWORD .1 one\r\n"
      "PASSWORD .3 three\r\n"
      "PASSWORD .5 Secret\r\n"
      "PASSWORD .7 seven\r\n"
      "PASSWORD_LIST " + dir_ + "/pwd.lst\r\n"
      "GOODTEMPLATE good.tpl\r\nBADTEMPLATE bad.tpl\r\nHELPTEMPLATE help.tpl\r\n"
      "DELETETEMPLATE delete.tpl\r\n";
  if (!options_.delete_requests) cfg += "DELETE NO\r\n";
  WriteFileBytes(dir_ + "/ravlen.cfg", cfg);
  std::vector<const ScriptMessage*> laid;
  for (std::size_t i = 0; i < script_.size(); ++i) {
    if (keep[i]) laid.push_back(&script_[i]);
  }
  area_->Lay(netmail(), laid);
  // The folders have just been replaced, so a listing remembered from an earlier run in this
  // process would be stale.
  platform::ForgetDirectoryCache();
}

int ScriptedNode::RunInProcess(platform::FaultHook hook, void* context, std::string* console) {
  FakeClock clock;
  clock.reading = StartTime();
  CaptureConsole screen;
  platform::ForgetDirectoryCache();
  // Set right before the run and removed right after it, so that laying and inspecting the node
  // are neither counted nor made to fail.
  platform::SetFaultHook(hook, context);
  int code = RunRavlen("/usr/local/bin/ravlen", Params(), screen, clock);
  platform::SetFaultHook(nullptr, nullptr);
  if (console != nullptr) *console = std::move(screen.text);
  return code;
}

RunResult ScriptedNode::RunBinary() const {
  const char* binary = std::getenv("RAVLEN_BINARY");
  return RunProgram(binary != nullptr ? binary : "ravlen", Params(), dir_);
}

// Adds a message that was put into the node after it was laid. Its expected reply is the one
// learned for Point Nine with the name exchanged, so LearnBaseline must have run, and a request
// must be one whose answer differs from that of message 3 in the name alone.
void ScriptedNode::AddWritten(ScriptMessage message) {
  message.late = true;
  if (message.request) {
    std::string reply = replies_.at("Point Nine");
    // The search goes on behind the inserted name; otherwise a name that itself contains "Point
    // Nine" would be replaced again and again.
    for (std::size_t at = reply.find("Point Nine"); at != std::string::npos;
         at = reply.find("Point Nine", at + message.from().size())) {
      reply.replace(at, 10, message.from());
    }
    replies_[message.from()] = reply;
  }
  stored_.push_back(area_->Stored(message));
  script_.push_back(std::move(message));
}

// Does not wait: the caller hands the result to Wait. It is -1 when the console file cannot be
// opened or the fork fails, and a program that cannot be executed ends with 127.
int ScriptedNode::Start(const std::string& console_path) const {
  const char* binary = std::getenv("RAVLEN_BINARY");
  std::string program = binary != nullptr ? binary : "ravlen";
  std::vector<std::string> params = Params();
  int fd = ::open(console_path.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0644);
  if (fd < 0) return -1;
  pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(fd, 1);
    ::dup2(fd, 2);
    std::vector<char*> argv;
    argv.push_back(program.data());
    for (std::string& p : params) argv.push_back(p.data());
    argv.push_back(nullptr);
    ::execv(program.c_str(), argv.data());
    ::_exit(127);
  }
  ::close(fd);
  return pid;
}

// Gives -1 for a process that was not started, could not be waited for or was ended by a signal. A
// process is reaped here, so each can be waited for once.
int ScriptedNode::Wait(int pid) {
  int status = 0;
  if (pid <= 0 || ::waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void ScriptedNode::LearnBaseline() {
  // A request that cannot be read is passed over and later ones go on, so
  // any subset of the changes, each applied in its order, is a correct
  // segment.
  segments_.clear();
  // With 4 changes there are 16 subsets: masks 0 to 14 run here, and the full one, 15, is the
  // clean run below.
  for (unsigned mask = 0; mask + 1 < (1u << changes_); ++mask) {
    std::vector<bool> keep(script_.size());
    for (std::size_t i = 0; i < script_.size(); ++i) {
      // Bit n - 1 stands for change n, so mask 5 keeps changes 1 and 3. Messages without a change
      // are not laid, as they do not alter the segment.
      keep[i] = script_[i].change > 0 && (mask & (1u << (script_[i].change - 1))) != 0;
    }
    LayOnly(keep);
    RunInProcess();
    // Keyed by the segment's bytes. Two subsets with equal results would share one entry and the
    // later mask would win, so every scripted change has to leave its own trace.
    segments_[ReadFileBytes(dir_ + "/pnt.seg")] = mask;
  }
  Lay();
  std::string console;
  int code = RunInProcess(nullptr, nullptr, &console);
  const unsigned all = (1u << changes_) - 1;
  segments_[ReadFileBytes(dir_ + "/pnt.seg")] = all;
  clean_log_ = ReadFileBytes(dir_ + "/ravlen.log");
  // Listed after the clean run, so the files that a run itself creates, such as the log, are
  // expected later.
  finished_files_ = ListDirectory(dir_);
  std::set<std::int32_t> originals;
  for (const ScriptMessage& m : script_) originals.insert(m.number);
  std::vector<std::string> faults;
  for (const AreaMessage& m : area_->Read(netmail(), true, &faults)) {
    // Keyed by the addressee's name, so each requester in the script needs a name of its own.
    if (originals.count(m.number) == 0) replies_[m.to] = ReplyShape(m);
  }
  // The baseline itself must pass, or every trial would be judged against
  // a wrong picture.
  Inspection clean = Inspect(code, true);
  InspectLog(console, &clean);
  // The full script changes the segment, so only exit 1 is accepted here. The handled count guards
  // against a run that passes because it did nothing.
  if (code != 1 || !clean.ok() || clean.handled == 0) {
    throw std::runtime_error("the clean run of the scripted node fails its own checks (exit " +
                             std::to_string(code) + "): " + clean.Describe() + "\n" + console);
  }
}

// With finished false the node is judged as an interrupted run may leave it: waiting requests and
// leftover files are no fault in themselves. With finished true all work must be done and no extra
// file may remain. An exit code of -1 makes no claim of success.
Inspection ScriptedNode::Inspect(int exit_code, bool finished) const {
  Inspection found;
  auto note = [&](const std::string& text) {
    if (found.notes.size() < 10) found.notes.push_back(text);
  };

  std::string seg = ReadFileBytes(dir_ + "/pnt.seg");
  auto state = segments_.find(seg);
  bool known = state != segments_.end();
  unsigned applied = known ? state->second : 0;
  if (!known) {
    ++found.damaged_segment;
    note("the segment is neither the old one nor a correctly updated one (" +
         std::to_string(seg.size()) + " bytes)");
  }

  std::vector<std::string> faults;
  std::map<std::int32_t, AreaMessage> messages;
  for (AreaMessage& m : area_->Read(netmail(), finished, &faults)) messages[m.number] = std::move(m);
  found.broken_area = static_cast<int>(faults.size());
  for (const std::string& f : faults) note(area_->Name() + " area: " + f);
  if (finished) {
    for (const std::string& name : ListDirectory(netmail())) {
      if (!area_->IsAreaFile(name)) {
        ++found.left_files;
        note("left in the netmail folder: " + name);
      }
    }
  }

  std::map<std::string, int> replies;
  std::set<std::int32_t> originals;
  for (const ScriptMessage& m : script_) originals.insert(m.number);
  for (const auto& [n, m] : messages) {
    if (originals.count(n) != 0) continue;
    auto expected = replies_.find(m.to);
    // A message whose number is not in the script must be a whole reply to a known requester; a
    // half-written one is stray and does not count as an answer.
    if (expected == replies_.end() || expected->second != ReplyShape(m)) {
      ++found.stray_messages;
      note("message " + std::to_string(n) + " is no complete reply (To \"" + m.to + "\", " +
           std::to_string(m.text.size()) + " bytes of text)");
      continue;
    }
    ++replies[m.to];
  }

  // Starts from the segment alone; the loop clears it when a request that should have been handled
  // still waits.
  bool complete = known && applied == (1u << changes_) - 1;
  for (std::size_t i = 0; i < script_.size(); ++i) {
    const ScriptMessage& m = script_[i];
    const AreaMessage& laid = stored_[i];
    auto file = messages.find(m.number);
    bool present = file != messages.end();
    const std::string which = "message " + std::to_string(m.number);
    if (!m.request) {
      if (!present || file->second != laid) {
        ++found.changed_messages;
        note(which + " (not a request) " + (present ? "changed" : "vanished"));
      }
      continue;
    }
    AreaMessage marked = laid;
    marked.to += " - Done";
    // Handled means deleted or, with DELETE NO, equal to the laid message but for " - Done" behind
    // the addressee. With DELETE YES a marked message falls to the next check and counts as
    // changed.
    bool gone = !present || (!options_.delete_requests && file->second == marked);
    if (present && !gone && file->second != laid) {
      ++found.changed_messages;
      note("request " + which + " changed but not handled");
    }
    int answers = replies.count(m.from()) != 0 ? replies.at(m.from()) : 0;
    // Counts requests, not replies: three answers to one request add 1.
    if (answers > 1) ++found.replies_twice;
    if (!gone) {
      // The next run will answer such a request again, so this count is what FinishWithCleanRun
      // allows as double replies.
      if (answers > 0) ++found.answered_waiting;
      // A late message may have come after the scan passed, so it is held against the run only
      // when the node should be finished.
      if (!m.late || finished) complete = false;
      if (finished) note("request " + which + " still waits after the run");
      continue;
    }
    ++found.handled;
    if (answers == 0) {
      ++found.lost_requests;
      note("request " + which + " (" + m.from() + ") is gone without its reply");
    }
    // Change 3 looks at bit value 4 of the mask. An unknown segment has no mask and is already
    // counted as damaged, so it is left out.
    if (m.change > 0 && known && (applied & (1u << (m.change - 1))) == 0) {
      ++found.lost_updates;
      note("request " + which + " is gone but its change is not in the segment");
    }
  }

  if (finished) {
    std::set<std::string> expected(finished_files_.begin(), finished_files_.end());
    for (const std::string& name : ListDirectory(dir_)) {
      if (expected.count(name) == 0) {
        ++found.left_files;
        note("left in the node folder: " + name);
      }
    }
  }
  // Exit 0 and 1 both claim that the work is done. On a freshly laid node even a complete run must
  // not say 0, as it changed the segment; the clean run after it may, having perhaps found nothing
  // to do. Any other code is acceptable from a disturbed run but not from the clean one.
  bool says_done = exit_code == 0 || exit_code == 1;
  if (says_done && !complete) {
    ++found.undone_with_success;
    note("exit " + std::to_string(exit_code) + " with work undone");
  } else if (says_done && !finished && exit_code == 0) {
    ++found.undone_with_success;
    note("exit 0 after changing the segment");
  } else if (finished && !says_done) {
    ++found.undone_with_success;
    note("the clean run after it ended with exit " + std::to_string(exit_code));
  }
  return found;
}

void ScriptedNode::InspectLog(const std::string& console, Inspection* found) const {
  // A log that could not be written is said on the console; the lines
  // after that are not looked for.
  std::size_t said = console.find("Can't write the log ");
  // When the message is not found, said is npos and the whole console is taken.
  std::vector<std::string> printed = SplitLines(console.substr(0, said), "\n");
  if (!printed.empty()) printed.pop_back();  // the last line may be caught between the two
  std::string log = ReadFileBytes(dir_ + "/ravlen.log");
  // The log grows from run to run, so only the last block belongs to the run whose console is
  // given.
  std::size_t block = log.rfind("-------- ");
  std::vector<std::string> logged;
  if (block != std::string::npos) logged = SplitLines(log.substr(block), "\r\n");
  if (!logged.empty()) logged.erase(logged.begin());  // the block's header line

  // What is printed before the log opens (the banner, the configuration's
  // name, the wait for the node's lock) is the console's alone: the check
  // starts at the log's first line, or at the scan when the log holds none.
  const std::string& first = logged.empty() ? std::string("Scanning NetMail directory...") : logged[0];
  std::size_t from = 0;
  while (from < printed.size() && printed[from] != first) ++from;
  // With an empty log this is no fault, as the run may have ended before the scan. Log lines that
  // the console lacks are one.
  if (from == printed.size()) {
    if (!logged.empty()) {
      ++found->lost_log_lines;
      found->notes.push_back("the log's block does not match the console: \"" + logged[0] + "\"");
    }
    return;
  }
  for (std::size_t i = from; i < printed.size(); ++i) {
    std::size_t at = i - from;
    if (at >= logged.size() || logged[at] != printed[i]) {
      // Everything from the first mismatch on counts as lost: with 10 printed lines and 7 in the
      // log it adds 3, and the note says 2 after it. Surplus log lines are not counted, since the
      // console's last line was dropped above.
      found->lost_log_lines += static_cast<int>(printed.size() - i);
      if (found->notes.size() < 10) {
        found->notes.push_back("the log lacks the printed line \"" + printed[i] + "\" and " +
                               std::to_string(printed.size() - i - 1) + " after it");
      }
      return;
    }
  }
}

// Takes the findings of the interrupted run and must follow it on the same node, without laying it
// again. Returns how many double replies were to be expected, for the caller to sum.
int ScriptedNode::FinishWithCleanRun(Inspection* found, const std::string& where) {
  // Read before Merge, which may raise the count. If one request was answered and still waiting,
  // one double reply passes and a second is reported as stray.
  const int allowed = found->answered_waiting;
  int again = RunInProcess();
  Inspection after = Inspect(again, true);
  for (std::string& n : after.notes) n = "after the clean run: " + n;
  found->Merge(after);
  if (found->replies_twice > allowed) {
    ++found->stray_messages;
    found->notes.push_back(std::to_string(found->replies_twice) + " requests answered twice, " +
                           std::to_string(allowed) + " of them answered when the run ended");
  }
  if (!found->ok()) {
    // Faults may have been counted without a note; an empty one still carries the place at which
    // the trial failed.
    if (found->notes.empty()) found->notes.push_back("");
    for (std::string& n : found->notes) n = where + ": " + n;
    if (std::getenv("RAVLEN_SWEEP_VERBOSE") != nullptr) {
      for (const std::string& n : found->notes) std::fprintf(stderr, "%s\n", n.c_str());
    }
  }
  return allowed;
}

platform::DosError KillPlan::Hook(platform::FileOp, std::string_view, void* context) {
  auto* plan = static_cast<KillPlan*>(context);
  // The signal goes out before operation kill_at is carried out, counting from 1. If it does not
  // end the process, the operation follows as usual.
  if (++plan->seen == plan->kill_at) ::kill(::getpid(), plan->signal);
  return platform::kErrNone;
}

platform::DosError PowerPlan::Hook(platform::FileOp op, std::string_view path, void* context) {
  auto* plan = static_cast<PowerPlan*>(context);
  // Must come before the loss, so that the previous operation's flush is counted and the current
  // one is not. If operation 5 is a flush, losing power at 5 drops what it would have saved, while
  // losing it at 6 keeps it.
  plan->state->Before(op, path);
  if (++plan->seen == plan->lose_at) {
    plan->state->LosePower();
    ::_exit(kPowerLost);
  }
  return platform::kErrNone;
}

}  // namespace ravlen::testing
