// The system clock, the screen console, the stop signals and the program's
// own path.

#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <string>

#include "platform/platform.h"

namespace ravlen::platform {

namespace {

// Local time from the real-time clock, with hundredths of a second.
class SystemClockImpl : public Clock {
 public:
  ClockReading Now() override {
    struct timespec now;
    ::clock_gettime(CLOCK_REALTIME, &now);
    struct tm local;
    ClockReading reading;
    if (::localtime_r(&now.tv_sec, &local) == nullptr) return reading;
    reading.year = static_cast<std::uint16_t>(local.tm_year + 1900);
    reading.month = static_cast<std::uint8_t>(local.tm_mon + 1);
    reading.day = static_cast<std::uint8_t>(local.tm_mday);
    reading.hour = static_cast<std::uint8_t>(local.tm_hour);
    reading.minute = static_cast<std::uint8_t>(local.tm_min);
    // A leap second reads as the last second of its minute.
    reading.second = static_cast<std::uint8_t>(local.tm_sec > 59 ? 59 : local.tm_sec);
    reading.hundredths = static_cast<std::uint8_t>(now.tv_nsec / 10000000);
    return reading;
  }

  // Sleeps until the clock has moved on by that many hundredths: to the
  // start of the n-th hundredth after the current one, resuming after
  // signals. A caller waiting for the next hundredth so waits no longer
  // than the rest of the current one.
  void SleepHundredths(unsigned hundredths) override {
    if (hundredths == 0) return;
    struct timespec now;
    ::clock_gettime(CLOCK_REALTIME, &now);
    constexpr long kHundredthNs = 10000000L;
    long long total = (now.tv_nsec / kHundredthNs + static_cast<long long>(hundredths)) * kHundredthNs;
    struct timespec until;
    until.tv_sec = now.tv_sec + static_cast<time_t>(total / 1000000000LL);
    until.tv_nsec = static_cast<long>(total % 1000000000LL);
    // A stop asked for ends the wait at once: whoever waits looks at it next.
    while (::clock_nanosleep(CLOCK_REALTIME, TIMER_ABSTIME, &until, nullptr) == EINTR) {
      if (StopSignal() != 0) return;
    }
  }
};

// A descriptor written directly (no stream buffer in between).
class DescriptorConsole : public Console {
 public:
  explicit DescriptorConsole(int fd) : fd_(fd) {}
  void Write(std::string_view text) override {
    while (!text.empty()) {
      ssize_t n = ::write(fd_, text.data(), text.size());
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return;
      text.remove_prefix(static_cast<std::size_t>(n));
    }
  }

 private:
  int fd_;
};

}  // namespace

Clock& SystemClock() {
  static SystemClockImpl clock;
  return clock;
}

Console& ScreenConsole() {
  static DescriptorConsole console(2);
  return console;
}

Console& StandardOutput() {
  static DescriptorConsole console(1);
  return console;
}

void PrepareProcess() {
  // A console whose reader has gone makes writes fail (and be ignored)
  // instead of ending the run half-way through a request.
  ::signal(SIGPIPE, SIG_IGN);
  // Descriptors 0 to 2 must be taken before any file is opened, or a file
  // could become the console and receive its text.
  for (;;) {
    int fd = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    if (fd < 0) break;
    if (fd > 2) {
      ::close(fd);
      break;
    }
    // A descriptor below 3 that was closed now points at /dev/null; keep it
    // open across exec too.
    ::fcntl(fd, F_SETFD, 0);
  }
}

namespace {

constexpr int kStopSignals[] = {SIGTERM, SIGINT, SIGHUP};
volatile std::sig_atomic_t stop_signal = 0;
bool stop_handlers_installed = false;
struct sigaction previous_actions[3];

extern "C" void NoteStopSignal(int signal) {
  if (stop_signal == 0) stop_signal = signal;
}

}  // namespace

// The handler only notes the signal; system calls it interrupts are
// restarted (SA_RESTART), so a request being written goes on to its end. A
// signal that the process was started ignoring (nohup, a background job of
// a shell) stays ignored.
StopSignals::StopSignals() {
  stop_signal = 0;
  struct sigaction action = {};
  action.sa_handler = NoteStopSignal;
  action.sa_flags = SA_RESTART;
  ::sigemptyset(&action.sa_mask);
  for (int i = 0; i < 3; ++i) {
    ::sigaction(kStopSignals[i], nullptr, &previous_actions[i]);
    if (previous_actions[i].sa_handler == SIG_IGN) continue;
    ::sigaction(kStopSignals[i], &action, nullptr);
  }
  stop_handlers_installed = true;
}

StopSignals::~StopSignals() {
  for (int i = 0; i < 3; ++i) ::sigaction(kStopSignals[i], &previous_actions[i], nullptr);
  stop_handlers_installed = false;
  stop_signal = 0;
}

int StopSignal() { return stop_handlers_installed ? static_cast<int>(stop_signal) : 0; }

std::string SignalName(int signal) {
  switch (signal) {
    case SIGTERM:
      return "SIGTERM";
    case SIGINT:
      return "SIGINT";
    case SIGHUP:
      return "SIGHUP";
    default:
      return "signal " + std::to_string(signal);
  }
}

std::string ProgramPath() {
  std::string path(256, '\0');
  for (;;) {
    ssize_t n = ::readlink("/proc/self/exe", path.data(), path.size());
    if (n < 0) return std::string();
    if (static_cast<std::size_t>(n) < path.size()) {
      path.resize(static_cast<std::size_t>(n));
      return path;
    }
    path.resize(path.size() * 2);
  }
}

}  // namespace ravlen::platform
