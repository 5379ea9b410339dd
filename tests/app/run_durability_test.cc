// Whole runs in process, watched through the fault hook: the order in which
// a request's reply and its deletion (or mark) reach the disk, the stops
// that SIGTERM, SIGINT and SIGHUP ask for, and the folders that fail to list
// or stat on the way.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include "app/run_control.h"
#include "testing/requests_node.h"

namespace ravlen::testing {
namespace {

using platform::FileOp;

struct Op {
  FileOp op;
  std::string path;
};

// Records every operation of the platform layer.
struct Recorder {
  std::vector<Op> ops;
  static platform::DosError Hook(FileOp op, std::string_view path, void* context) {
    static_cast<Recorder*>(context)->ops.push_back({op, std::string(path)});
    return platform::kErrNone;
  }
};

int Scan(RequestNode& node, CaptureConsole& console, platform::Clock& clock,
         platform::FaultHook hook = nullptr, void* context = nullptr) {
  platform::ForgetDirectoryCache();
  platform::SetFaultHook(hook, context);
  int code = RunRavlen("/opt/ravlen", {"scan", "-cfg" + (node / "ravlen.cfg")}, console, clock);
  platform::SetFaultHook(nullptr, nullptr);
  return code;
}

bool EndsWith(const std::string& s, const std::string& end) {
  return s.size() >= end.size() && s.compare(s.size() - end.size(), end.size(), end) == 0;
}

// From the reply's rename on, nothing reaches the system before the request
// is gone but the flush of the netmail folder: the reply's data was flushed
// before the rename, and the segment's folder before the reply was begun.
TEST(RunDurabilityTest, AReplyIsDurableBeforeItsRequestGoesAndNothingElseComesBetween) {
  for (bool deleting : {true, false}) {
    SCOPED_TRACE(deleting ? "deleted" : "marked");
    RequestNode node;
    node.SetConfig("LOG " + (node / "ravlen.log") + "\r\n" + (deleting ? "" : "DELETE NO\r\n"));
    node.PutRequest(1, GoodUpdate());
    CaptureConsole console;
    FakeClock clock;
    Recorder rec;
    ASSERT_EQ(Scan(node, console, clock, &Recorder::Hook, &rec), 1) << console.text;

    // Program paths come as the configuration spells them (upper case, "\\").
    auto is_request = [](const std::string& path) {
      return path.size() >= 6 && (path.compare(path.size() - 6, 6, "\\1.MSG") == 0 ||
                                  path.compare(path.size() - 6, 6, "\\1.msg") == 0);
    };
    std::size_t seg_rename = 0, seg_flush = 0, reply_sync = 0, reply_rename = 0, folder_flush = 0, done = 0;
    for (std::size_t i = 0; i < rec.ops.size(); ++i) {
      const Op& o = rec.ops[i];
      if (o.op == FileOp::kRename && o.path.find("NETMAIL") == std::string::npos) seg_rename = i;
      if (o.op == FileOp::kSyncDirectory && o.path == node.path()) seg_flush = i;
      if (o.op == FileOp::kSync && o.path.find("/netmail/ravlen") != std::string::npos) reply_sync = i;
      if (o.op == FileOp::kRename && o.path.find("NETMAIL") != std::string::npos) reply_rename = i;
      if (o.op == FileOp::kSyncDirectory && o.path == node / "netmail" && folder_flush == 0) folder_flush = i;
      if ((o.op == FileOp::kDelete || o.op == FileOp::kOpen) && is_request(o.path) && reply_rename != 0 && done == 0) {
        done = i;
      }
    }
    ASSERT_NE(done, 0u) << "the request was never deleted or marked";
    EXPECT_LT(seg_rename, seg_flush);
    EXPECT_LT(seg_flush, reply_sync);
    EXPECT_LT(reply_sync, reply_rename);
    EXPECT_EQ(folder_flush, reply_rename + 1);
    EXPECT_EQ(done, folder_flush + 1);
    if (!deleting) {
      // The mark is written and flushed before the file is let go.
      ASSERT_GE(rec.ops.size(), done + 4);
      EXPECT_EQ(rec.ops[done + 2].op, FileOp::kWrite);
      EXPECT_EQ(rec.ops[done + 3].op, FileOp::kSync);
    } else {
      // The deletion itself is flushed before the run ends.
      bool flushed = false;
      for (std::size_t i = done + 1; i < rec.ops.size(); ++i) {
        flushed = flushed || (rec.ops[i].op == FileOp::kSyncDirectory && rec.ops[i].path == node / "netmail");
      }
      EXPECT_TRUE(flushed);
    }
    // The log is flushed last of all.
    EXPECT_EQ(rec.ops[rec.ops.size() - 2].op, FileOp::kSync);
    EXPECT_EQ(rec.ops[rec.ops.size() - 2].path, node / "ravlen.log");
  }
}

// A flush that fails is no success: of the reply's data or its folder (the
// request stays), of the segment's folder (not answered), or of the netmail
// folder after the last deletion.
TEST(RunDurabilityTest, AFailedFlushStopsTheRunAndLeavesTheRequest) {
  struct Case {
    const char* name;
    FileOp op;
    const char* path_part;  // the flush whose path holds this fails
    const char* said;       // what is said of it, "@D" the node folder on disk
    bool request_stays;
  };
  const Case cases[] = {
      {"reply data", FileOp::kSync, "/netmail/ravlen", "Can't store the reply to request 1: @D/netmail/ravlen", true},
      {"reply folder", FileOp::kSyncDirectory, "/netmail",
       "Can't store the reply to request 1: @D/netmail: input/output error\n", true},
      {"segment folder", FileOp::kSyncDirectory, "",
       "Can't update point segment: can't flush its folder: @D: input/output error\n", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RequestNode node;
    std::string said = c.said;
    said.replace(said.find("@D"), 2, node.path());
    node.PutRequest(1, GoodUpdate());
    struct Plan {
      const Case* c;
      std::string node;
      static platform::DosError Hook(FileOp op, std::string_view path, void* context) {
        auto* p = static_cast<Plan*>(context);
        bool match = std::string(p->c->path_part).empty() ? path == p->node
                                                           : path.find(p->c->path_part) != std::string_view::npos;
        return op == p->c->op && match ? platform::kErrWriteFault : platform::kErrNone;
      }
    } plan{&c, node.path()};
    CaptureConsole console;
    FakeClock clock;
    EXPECT_EQ(Scan(node, console, clock, &Plan::Hook, &plan), 255) << console.text;
    EXPECT_NE(console.text.find(said), std::string::npos) << console.text;
    EXPECT_TRUE(PathExists(node / "netmail/1.msg"));
    // The next run answers it.
    CaptureConsole again;
    EXPECT_EQ(Scan(node, again, clock), 1) << again.text;
    EXPECT_FALSE(PathExists(node / "netmail/1.msg"));
  }
}

// Raises the signal before the n-th operation of the given kind.
struct SignalAt {
  FileOp op;
  int countdown;
  int signal;
  static platform::DosError Hook(FileOp op, std::string_view, void* context) {
    auto* s = static_cast<SignalAt*>(context);
    if (op == s->op && s->countdown-- == 0) std::raise(s->signal);
    return platform::kErrNone;
  }
};

// A node with a log and two requests: an update (1.msg), then a help
// request from point 7 (2.msg).
void PutUpdateAndHelp(RequestNode& node) {
  node.SetConfig("LOG " + (node / "ravlen.log") + "\r\n");
  node.PutRequest(1, GoodUpdate());
  RequestSpec help;
  help.orig.Point = 7;
  help.subject = "HELP";
  node.PutRequest(2, help);
}

// A stop signal during a request lets it finish (reply, deletion) and stops
// the run before the next: a line says why, the log is closed, exit 255.
TEST(RunDurabilityTest, AStopSignalFinishesTheRequestAtHandThenStops) {
  for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(signal);
    RequestNode node;
    PutUpdateAndHelp(node);
    const std::string second = node.Msg(2);
    CaptureConsole console;
    FakeClock clock;
    SignalAt plan{FileOp::kRename, 1, signal};  // the first reply's rename
    EXPECT_EQ(Scan(node, console, clock, &SignalAt::Hook, &plan), 255) << console.text;
    const std::string why = "Stopped by " + platform::SignalName(signal) + "; the requests left wait for the next run\n";
    EXPECT_NE(console.text.find(why), std::string::npos) << console.text;
    EXPECT_EQ(node.Netmail(), (std::vector<std::string>{"2.msg", "3.msg"}));
    EXPECT_EQ(node.Msg(2), second);
    EXPECT_EQ(node.Stored(3).to, "Joe User");
    std::string log = node.Read("ravlen.log");
    EXPECT_TRUE(EndsWith(log, "\r\n\r\n")) << log;  // closed, with its closing empty line
    // The stop is not left behind: the next run answers the rest.
    CaptureConsole again;
    EXPECT_EQ(Scan(node, again, clock), 0) << again.text;
    EXPECT_EQ(node.Netmail(), (std::vector<std::string>{"3.msg", "4.msg"}));
  }
}

// A clock that does not move on, and asks for a stop when slept on. A run
// that waited on past the stop would wait for ever: after kPatience sleeps
// the clock moves on, so that such a run ends and the test fails.
class StuckClock : public FakeClock {
 public:
  static constexpr unsigned kPatience = 100;
  void SleepHundredths(unsigned hundredths) override {
    std::raise(SIGTERM);
    if (sleeps < kPatience) {
      ++sleeps;
    } else {
      FakeClock::SleepHundredths(hundredths);
    }
  }
};

// Two replies in one hundredth: the second waits for the next serial, and a
// stop ends that wait at once, before anything of the reply is written. The
// run ends as after any stop: the unanswered request is not counted, the
// totals are printed and logged, the exit code is 255.
TEST(RunDurabilityTest, AStopWhileWaitingForASerialEndsTheRunAtOnce) {
  RequestNode node;
  PutUpdateAndHelp(node);
  CaptureConsole console;
  StuckClock clock;
  EXPECT_EQ(Scan(node, console, clock), 255) << console.text;
  EXPECT_EQ(clock.sleeps, 1u);
  const std::string end =
      "Help requested\n\n"
      "Stopped by SIGTERM while waiting for the next MSGID serial; the request stays for the next run\n"
      "1 request(s) processed\n1 good request(s) processed\n0 bad request(s) processed\n"
      "PointSegment has been changed\n";
  EXPECT_TRUE(EndsWith(console.text, end)) << console.text;
  EXPECT_EQ(node.Netmail(), (std::vector<std::string>{"2.msg", "3.msg"}));
  std::string log = node.Read("ravlen.log");
  EXPECT_NE(log.find("1 request(s) processed\r\n"), std::string::npos) << log;
  EXPECT_TRUE(EndsWith(log, "PointSegment has been changed\r\n\r\n")) << log;
  // The next run answers the request that stayed.
  CaptureConsole again;
  FakeClock moving;
  EXPECT_EQ(Scan(node, again, moving), 0) << again.text;
  EXPECT_NE(again.text.find("1 request(s) processed\n1 good"), std::string::npos) << again.text;
}

// A netmail folder whose reading fails part way is no shorter area: the run
// stops with the reason and touches nothing.
TEST(RunDurabilityTest, ANetmailFolderThatFailsToReadIsAFatalStop) {
  RequestNode node;
  node.PutRequest(1, GoodUpdate());
  struct FailNetmailRead {
    std::string netmail;
    static platform::DosError Hook(FileOp op, std::string_view path, void* context) {
      auto* f = static_cast<FailNetmailRead*>(context);
      return op == FileOp::kReadDirectory && path == f->netmail ? platform::kErrReadFault : platform::kErrNone;
    }
  } fail{node / "netmail"};
  CaptureConsole console;
  FakeClock clock;
  EXPECT_EQ(Scan(node, console, clock, &FailNetmailRead::Hook, &fail), 255) << console.text;
  EXPECT_NE(console.text.find(node / "netmail" + ": input/output error\nMail directory is bad or missing\n"),
            std::string::npos)
      << console.text;
  EXPECT_EQ(node.Netmail(), std::vector<std::string>{"1.msg"});
  EXPECT_EQ(node.Read("pnt.seg"), kSegment);
}

// The search for an earlier run's temporary files that fails is said; it
// costs the run nothing else.
TEST(RunDurabilityTest, ASearchForLeftoversThatFailsIsSaid) {
  RequestNode node;
  RequestSpec help;
  help.subject = "HELP";
  node.PutRequest(1, help);
  // The search in the segment's folder (named by its path on disk) fails.
  struct FailNodeRead {
    std::string folder;
    static platform::DosError Hook(FileOp op, std::string_view path, void* context) {
      auto* f = static_cast<FailNodeRead*>(context);
      return op == FileOp::kList && path.substr(0, f->folder.size()) == f->folder ? platform::kErrReadFault
                                                                                  : platform::kErrNone;
    }
  } fail{node.path() + "/"};
  CaptureConsole console;
  FakeClock clock;
  EXPECT_EQ(Scan(node, console, clock, &FailNodeRead::Hook, &fail), 0) << console.text;
  EXPECT_NE(console.text.find("Can't look for temporary files left by an earlier run: "), std::string::npos)
      << console.text;
  EXPECT_NE(console.text.find(": input/output error\n"), std::string::npos) << console.text;
  EXPECT_EQ(node.Netmail(), std::vector<std::string>{"2.msg"});
}

// The log is flushed at the end of a run that changed anything (a request
// answered, even with help only; a leftover file removed), and of a run that
// stopped; a run that found nothing to do leaves it to the system.
TEST(RunDurabilityTest, TheLogIsFlushedByEveryRunThatChangedSomething) {
  enum Node { kNothing, kOrdinaryMessage, kHelpRequest, kLeftover, kBrokenErrorsList };
  const struct {
    Node node;
    int code;
    bool flushed;
  } cases[] = {
      {kNothing, 0, false},       {kOrdinaryMessage, 0, false}, {kHelpRequest, 0, true},
      {kLeftover, 0, true},       {kBrokenErrorsList, 255, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.node));
    RequestNode node;
    node.SetConfig("LOG " + (node / "ravlen.log") + "\r\n");
    RequestSpec message;
    if (c.node == kOrdinaryMessage) {
      message.to = "Sysop";
      node.PutRequest(1, message);
    }
    if (c.node == kHelpRequest) {
      message.subject = "HELP";
      node.PutRequest(1, message);
    }
    if (c.node == kLeftover) node.Write("netmail/ravlen0000abcd.tmp", "cut short");
    if (c.node == kBrokenErrorsList) std::filesystem::remove(node / "errors.lst");
    CaptureConsole console;
    FakeClock clock;
    Recorder rec;
    ASSERT_EQ(Scan(node, console, clock, &Recorder::Hook, &rec), c.code) << console.text;
    bool flushed = false;
    for (const Op& o : rec.ops) flushed |= o.op == FileOp::kSync && EndsWith(o.path, "/ravlen.log");
    EXPECT_EQ(flushed, c.flushed) << console.text;
    if (c.node != kBrokenErrorsList) {
      EXPECT_NE(node.Read("ravlen.log").find(" request(s) processed"), std::string::npos);
    }
  }
}

// Once the new segment is in place, the run holds it: a look at the file
// that fails afterwards stops the run, and loses no update made before.
TEST(RunDurabilityTest, AStatFailingAfterTheSegmentsRenameLosesNoUpdate) {
  RequestNode node;
  node.PutRequest(1, GoodUpdate());
  RequestSpec three;
  three.orig.Point = 3;
  three.subject = "three";
  three.body = "Point,3,Three,Moscow,Ann,7-095-333-0000,9600,XA\r";
  node.PutRequest(2, three);
  struct FailStatAfterRename {
    bool renamed = false;
    bool failed = false;
    static platform::DosError Hook(FileOp op, std::string_view path, void* context) {
      auto* f = static_cast<FailStatAfterRename*>(context);
      if (op == FileOp::kRename && path.find("/netmail/") == std::string_view::npos) f->renamed = true;
      if (op == FileOp::kStat && f->renamed && !f->failed) {
        f->failed = true;
        return platform::kErrGeneralFailure;
      }
      return platform::kErrNone;
    }
  } fail;
  CaptureConsole console;
  FakeClock clock;
  int code = Scan(node, console, clock, &FailStatAfterRename::Hook, &fail);
  EXPECT_TRUE(fail.failed);
  CaptureConsole again;
  EXPECT_EQ(Scan(node, again, clock), code == 255 ? 1 : 0) << console.text << again.text;
  // Both changes are in the segment, whatever the first run made of the stat.
  const std::string seg = node.Read("pnt.seg");
  EXPECT_NE(seg.find(kP5), std::string::npos) << seg;
  EXPECT_NE(seg.find("Point,3,Three,Moscow,Ann,7-095-333-0000,9600,XA\r\n"), std::string::npos) << seg;
}

}  // namespace
}  // namespace ravlen::testing
