// Shared test helpers: scratch directories, whole-file access, a fake clock
// and a console that records what it is given.
#ifndef RAVLEN_TESTS_TESTING_TEST_UTIL_H_
#define RAVLEN_TESTS_TESTING_TEST_UTIL_H_

#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"

namespace ravlen::testing {

// A fresh directory under parent (empty: the temporary folder, $TMPDIR, else
// /tmp), removed with everything in it when the object goes.
class TempDir {
 public:
  explicit TempDir(const std::string& parent = "");
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  // path() + "/" + name
  std::string operator/(std::string_view name) const;

 private:
  std::string path_;
};

// Whole-file helpers on host paths (they bypass the platform layer).
void WriteFileBytes(const std::string& path, std::string_view bytes);
std::string ReadFileBytes(const std::string& path);
bool PathExists(const std::string& path);
// Sorted names of a host directory, without "." and "..".
std::vector<std::string> ListDirectory(const std::string& path);

// The text with every occurrence of from replaced by to.
std::string Replace(std::string text, const std::string& from, const std::string& to);
// The first executable of that name in PATH, then in /usr/sbin and /sbin
// (where daemons live, outside a plain user's PATH); empty when none.
std::string FindProgram(const std::string& name);

// A clock that says what the test sets; each SleepHundredths advances it.
class FakeClock : public platform::Clock {
 public:
  platform::ClockReading reading;
  unsigned sleeps = 0;
  platform::ClockReading Now() override { return reading; }
  void SleepHundredths(unsigned hundredths) override;
  // Moves the reading on by the given hundredths (calendar-correct).
  void Advance(unsigned hundredths);
};

// A console that collects everything written to it.
class CaptureConsole : public platform::Console {
 public:
  std::string text;
  void Write(std::string_view s) override { text.append(s); }
};

// Result of running a program: exit code and what it wrote.
struct RunResult {
  int exit_code = -1;  // -1 when it did not exit by itself
  bool timed_out = false;
  std::string out;
  std::string err;
};
// Runs the program with the arguments in the directory (empty: current). A
// program still running after timeout_seconds is killed (timed_out).
RunResult RunProgram(const std::string& program, const std::vector<std::string>& args,
                     const std::string& directory = "", int timeout_seconds = 60);
// Another user a program may run as (the tests then run as root).
struct ProgramUser {
  unsigned uid = 0;
  unsigned gid = 0;
};
// RunProgram as the user (with no supplementary groups); as the tests' own
// user when user is null.
RunResult RunProgramAs(const ProgramUser* user, const std::string& program, const std::vector<std::string>& args,
                       const std::string& directory = "", int timeout_seconds = 60);

// A fault hook (platform::SetFaultHook, context a ReadFailure) that fails
// every read with 30 from the moment a file whose path holds `name` opens.
struct ReadFailure {
  std::string name;
  bool armed = false;
};
platform::DosError FailReadsAfterOpen(platform::FileOp op, std::string_view path, void* context);

// The built ravlen program ($RAVLEN_BINARY, which the build sets).
std::string RavlenBinary();
// The built msgdump, which the build puts beside it.
std::string MsgdumpBinary();

}  // namespace ravlen::testing

#endif  // RAVLEN_TESTS_TESTING_TEST_UTIL_H_
