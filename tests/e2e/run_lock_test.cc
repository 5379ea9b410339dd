// One run at a time per node, as the built program shows it.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "testing/requests_node.h"

namespace ravlen::testing {
namespace {

// The built program waits for a run that holds the lock and goes on when it
// ends; the update it makes starts from the segment as the other run left it.
TEST(RunLockTest, SecondRunWaitsAndStartsFromTheSegmentAsLeft) {
  RequestNode node;
  node.PutRequest(1, GoodUpdate());
  platform::FileLock other;
  ASSERT_EQ(other.TryLock(node / "ravlen.lck", false).code(), platform::kErrNone);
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

// A stop asked for while the run waits for another run's lock ends it at
// once, having done nothing.
TEST(RunLockTest, AStopWhileWaitingForTheLockEndsTheRunAtOnce) {
  for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(signal);
    RequestNode node;
    node.PutRequest(1, GoodUpdate());
    platform::FileLock other;
    ASSERT_EQ(other.TryLock(node / "ravlen.lck", false).code(), platform::kErrNone);
    const std::string console = node / "console.txt";
    int fd = ::open(console.c_str(), O_CREAT | O_TRUNC | O_WRONLY | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    std::string program = RavlenBinary();
    std::string cfg = "-cfg" + (node / "ravlen.cfg");
    pid_t pid = ::fork();
    if (pid == 0) {
      ::dup2(fd, 2);
      char* argv[] = {program.data(), const_cast<char*>("scan"), cfg.data(), nullptr};
      ::execv(program.c_str(), argv);
      ::_exit(127);
    }
    ::close(fd);
    for (int i = 0; i < 500 && ReadFileBytes(console).find("waiting for it to end") == std::string::npos; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    auto asked = std::chrono::steady_clock::now();
    ::kill(pid, signal);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::seconds(1));
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 255);
    const std::string err = ReadFileBytes(console);
    EXPECT_NE(err.find("Stopped by " + platform::SignalName(signal) +
                       " while waiting for the node's lock; nothing was done\n"),
              std::string::npos)
        << err;
    EXPECT_EQ(node.Netmail(), std::vector<std::string>{"1.msg"});
    EXPECT_EQ(node.Read("pnt.seg"), kSegment);
  }
}

// The temporary files of a killed run (a reply being written in the netmail
// folder, a segment being rewritten beside it) are removed by the next run,
// and only those: other files keep their names, however alike.
TEST(RunLockTest, LeftoversOfAKilledRunAreRemoved) {
  RequestNode node;
  node.PutRequest(1, GoodUpdate());
  node.Write("netmail/ravlen0badf00d.tmp", "half a reply");
  node.Write("ravlenDEADBEEF.TMP", "half a segment");
  node.Write("ravlen-notes.tmp", "the sysop's");
  node.Write("netmail/ravlen0badf00d.tmp.keep", "the sysop's");
  RunResult r = node.Scan();
  EXPECT_EQ(r.exit_code, 1) << r.err;
  EXPECT_NE(r.err.find("/ravlen0badf00d.tmp, left by an earlier run\n"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("/ravlenDEADBEEF.TMP, left by an earlier run\n"), std::string::npos) << r.err;
  EXPECT_EQ(node.Netmail(), (std::vector<std::string>{"2.msg", "ravlen0badf00d.tmp.keep"}));
  EXPECT_FALSE(PathExists(node / "ravlenDEADBEEF.TMP"));
  EXPECT_TRUE(PathExists(node / "ravlen-notes.tmp"));
}

}  // namespace
}  // namespace ravlen::testing
