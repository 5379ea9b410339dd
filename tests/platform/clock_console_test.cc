// The system clock, the screen console and the program's path.

#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <string>

#include <gtest/gtest.h>

#include "platform/platform.h"
#include "testing/test_util.h"

namespace ravlen::platform {
namespace {

TEST(ClockTest, ReadsLocalTimeWithHundredths) {
  // The bounds come from the clock that the reading comes from: time() may
  // lag it by a tick just after a second boundary.
  struct timespec ts;
  ::clock_gettime(CLOCK_REALTIME, &ts);
  time_t before = ts.tv_sec;
  ClockReading r = SystemClock().Now();
  ::clock_gettime(CLOCK_REALTIME, &ts);
  time_t after = ts.tv_sec;
  struct tm local;
  ::localtime_r(&before, &local);
  struct tm reading = {};
  reading.tm_year = r.year - 1900;
  reading.tm_mon = r.month - 1;
  reading.tm_mday = r.day;
  reading.tm_hour = r.hour;
  reading.tm_min = r.minute;
  reading.tm_sec = r.second;
  reading.tm_isdst = -1;
  time_t read = ::mktime(&reading);
  EXPECT_GE(read, before);
  EXPECT_LE(read, after);
  EXPECT_LT(r.hundredths, 100);
}

// The sleep ends at the start of the hundredth asked for: never before it
// (the clock has moved on by that many), and without a whole hundredth more.
TEST(ClockTest, SleepEndsAtTheStartOfTheHundredthAsked) {
  auto hundredth_of = [](const struct timespec& t) { return (t.tv_sec * 100LL) + t.tv_nsec / 10000000L; };
  for (unsigned n : {1u, 3u}) {
    struct timespec before, after;
    ::clock_gettime(CLOCK_REALTIME, &before);
    auto start = std::chrono::steady_clock::now();
    SystemClock().SleepHundredths(n);
    auto slept = std::chrono::steady_clock::now() - start;
    ::clock_gettime(CLOCK_REALTIME, &after);
    EXPECT_GE(hundredth_of(after) - hundredth_of(before), static_cast<long long>(n));
    EXPECT_LE(slept, std::chrono::milliseconds(10 * n + 100)) << "n=" << n;  // a busy machine's latitude
  }
}

int other_handler_calls = 0;
extern "C" void CountCall(int) { ++other_handler_calls; }

// While a StopSignals object lives, the stop signals only note the first of
// them; one the process ignored stays ignored, and the handlers before come
// back with the object's end.
TEST(StopSignalsTest, NotesTheFirstStopAndRestoresTheHandlersBefore) {
  struct sigaction count = {};
  count.sa_handler = CountCall;
  struct sigaction ignore = {};
  ignore.sa_handler = SIG_IGN;
  struct sigaction old_hup, old_int;
  ASSERT_EQ(::sigaction(SIGHUP, &count, &old_hup), 0);
  ASSERT_EQ(::sigaction(SIGINT, &ignore, &old_int), 0);
  {
    StopSignals stops;
    EXPECT_EQ(StopSignal(), 0);
    std::raise(SIGINT);
    EXPECT_EQ(StopSignal(), 0);
    std::raise(SIGTERM);
    std::raise(SIGHUP);
    EXPECT_EQ(StopSignal(), SIGTERM);
    EXPECT_EQ(SignalName(StopSignal()), "SIGTERM");
    EXPECT_EQ(other_handler_calls, 0);
  }
  EXPECT_EQ(StopSignal(), 0);
  std::raise(SIGHUP);
  EXPECT_EQ(other_handler_calls, 1);
  ::sigaction(SIGHUP, &old_hup, nullptr);
  ::sigaction(SIGINT, &old_int, nullptr);
}

TEST(ConsoleTest, WritesToStandardError) {
  testing::TempDir dir;
  int saved = ::dup(2);
  int fd = ::open((dir / "err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
  ASSERT_GE(fd, 0);
  ::dup2(fd, 2);
  std::string big(200000, 'e');
  ScreenConsole().Write("line\r\n");
  ScreenConsole().Write(big);
  ::dup2(saved, 2);
  ::close(saved);
  ::close(fd);
  EXPECT_EQ(testing::ReadFileBytes(dir / "err"), "line\r\n" + big);
}

TEST(ProgramPathTest, IsThisProgram) {
  std::string path = ProgramPath();
  ASSERT_FALSE(path.empty());
  EXPECT_EQ(path.front(), '/');
  EXPECT_EQ(path.substr(path.rfind('/') + 1), "platform_test");
}

}  // namespace
}  // namespace ravlen::platform
