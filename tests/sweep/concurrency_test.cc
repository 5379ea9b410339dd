// Runs against each other: two runs of the built program started at once on
// one node, and a writer (as a tosser would be) adding requests and other
// messages at the next free numbers while a run saves its replies. No update
// may be lost, no request answered twice, and no message overwritten.
#include <dirent.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "sweep/scripted_node.h"

namespace ravlen::testing {
namespace {

long Rounds(long plain) {
  long stride = SweepStride();
  return plain / stride > 3 ? plain / stride : 3;
}

TEST(Concurrency, TwoRunsAtOnceLoseNothingAndAnswerOnce) {
  TempDir root{SweepScratch()};
  NodeOptions options;
  options.extra_updates = 2;
  ScriptedNode node(root.path(), AreaNamed("Msg"), options);
  node.LearnBaseline();
  const long rounds = Rounds(40);
  Inspection total;
  int both_worked = 0;
  for (long round = 0; round < rounds; ++round) {
    node.Lay();
    int first = node.Start(root / "first.txt");
    int second = node.Start(root / "second.txt");
    int a = ScriptedNode::Wait(first);
    int b = ScriptedNode::Wait(second);
    ASSERT_TRUE(a >= 0 && b >= 0) << "a run did not end by itself";
    // One of them did the work (exit 1); the other found nothing left, or
    // gave up waiting for the first with exit code 255 having touched
    // nothing.
    Inspection found = node.Inspect(a == 1 || b == 1 ? 1 : (a == 255 ? b : a), true);
    if ((a != 1 && b != 1) || (a == 255 && b == 255)) {
      ++found.undone_with_success;
      found.notes.push_back("exit codes " + std::to_string(a) + " and " + std::to_string(b));
    }
    if (found.replies_twice > 0) found.notes.push_back("a request was answered twice");
    if (a == 1 && b == 1) ++both_worked;
    if (!found.ok() || found.replies_twice > 0) {
      for (std::string& n : found.notes) n = "round " + std::to_string(round) + ": " + n;
    }
    total.Add(found);
  }
  std::printf("two runs at once: %ld pairs; %d lost requests, %d lost updates, %d answered twice, "
              "%d pairs in which both runs changed the segment\n",
              rounds, total.lost_requests, total.lost_updates, total.replies_twice, both_worked);
  EXPECT_TRUE(total.ok()) << total.Describe();
  EXPECT_EQ(total.replies_twice, 0) << total.Describe();
}

// The highest message number in the folder (host names, any case).
std::int32_t HighestNumber(const std::string& dir) {
  std::int32_t highest = 0;
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) return 0;
  while (dirent* e = ::readdir(d)) {
    std::string name = e->d_name;
    std::size_t dot = name.find('.');
    if (dot == 0 || dot == std::string::npos) continue;
    std::int32_t n = std::atoi(name.substr(0, dot).c_str());
    if (n > highest) highest = n;
  }
  ::closedir(d);
  return highest;
}

// Writes the message at the next free number, as a tosser does: the name is
// taken only if no file has it, and the whole message goes in one write.
// *taken counts the numbers found taken in between (by the run's replies).
std::int32_t WriteAtNextFree(const std::string& dir, const std::string& bytes, long* taken) {
  for (std::int32_t n = HighestNumber(dir) + 1;; ++n) {
    std::string path = dir + "/" + std::to_string(n) + ".msg";
    int fd = ::open(path.c_str(), O_CREAT | O_EXCL | O_WRONLY, 0644);
    if (fd < 0) {
      ++*taken;
      if (errno == EEXIST) continue;
      return 0;
    }
    bool whole = ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    return ::close(fd) == 0 && whole ? n : 0;
  }
}

TEST(Concurrency, AWriterAddingMessagesDuringARunLosesNothing) {
  TempDir root{SweepScratch()};
  NodeOptions options;
  options.extra_updates = 2;
  ScriptedNode node(root.path(), AreaNamed("Msg"), options);
  node.LearnBaseline();
  const long rounds = Rounds(10);
  Inspection total;
  long written = 0;
  long taken = 0;
  for (long round = 0; round < rounds; ++round) {
    node.Lay();
    ScriptedNode copy = node;
    int run = copy.Start(root / "run.txt");
    int done = -1;
    for (int i = 0; i < 120; ++i) {
      RequestSpec spec;
      spec.from = "Writer " + std::to_string(round) + "-" + std::to_string(i);
      spec.orig.Point = 9;
      ScriptMessage m;
      m.request = i % 2 == 0;
      if (m.request) {
        spec.subject = "HELP";
      } else {
        spec.to = "Sysop";
        spec.subject = "News";
        spec.body = "A message from the tosser.\r";
      }
      m.spec = spec;
      m.number = WriteAtNextFree(copy.netmail(), RequestBytes(spec), &taken);
      ASSERT_GT(m.number, 0) << "the writer could not write";
      copy.AddWritten(m);
      ++written;
      int status = 0;
      if (::waitpid(run, &status, WNOHANG) == run) {
        done = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        break;
      }
      std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    if (done == -1) done = ScriptedNode::Wait(run);
    Inspection found = copy.Inspect(done, false);
    // A clean run answers what the writer added too late.
    int again = copy.RunInProcess();
    found.Merge(copy.Inspect(again, true));
    if (found.replies_twice > 0) found.notes.push_back("a request was answered twice");
    if (!found.ok() || found.replies_twice > 0) {
      for (std::string& n : found.notes) n = "round " + std::to_string(round) + ": " + n;
    }
    total.Add(found);
  }
  std::printf("writer during a run: %ld runs, %ld messages written, %ld numbers found taken by "
              "the run; %d lost requests, %d lost updates, %d messages changed or overwritten, "
              "%d answered twice\n",
              rounds, written, taken, total.lost_requests, total.lost_updates,
              total.changed_messages, total.replies_twice);
  EXPECT_TRUE(total.ok()) << total.Describe();
  EXPECT_EQ(total.replies_twice, 0) << total.Describe();
}

}  // namespace
}  // namespace ravlen::testing
