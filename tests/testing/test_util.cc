/*
 * Backs the tests with scratch directories, whole-file access on host paths, a clock moved by
 * hand, a runner for child programs and a hook that injects read errors. The two run functions
 * share one path: fork, redirect output to temporary files, poll until the child ends or its time
 * is up, then read the files back into the result. Setup calls that fail in the parent throw,
 * while failures in the child before the program starts show up as exit codes. The fault hook
 * keeps its state in the caller's context object, so a test must keep that object alive while the
 * hook is set.
 */
#include "testing/test_util.h"

#include <signal.h>
#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace ravlen::testing {

namespace fs = std::filesystem;

TempDir::TempDir(const std::string& parent) {
  // mkdtemp writes the chosen name over the six X characters in place, so the template has to be a
  // mutable string.
  std::string tmpl = ((parent.empty() ? fs::temp_directory_path() : fs::path(parent)) / "ravlen-test-XXXXXX").string();
  char* made = ::mkdtemp(tmpl.data());
  if (made == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = made;
}

TempDir::~TempDir() {
  std::error_code ec;
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  fs::remove_all(path_, ec);
}

std::string TempDir::operator/(std::string_view name) const {
  return path_ + "/" + std::string(name);
}

void WriteFileBytes(const std::string& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

bool PathExists(const std::string& path) {
  std::error_code ec;
  return fs::exists(path, ec);
}

std::vector<std::string> ListDirectory(const std::string& path) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(path)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

void FakeClock::SleepHundredths(unsigned hundredths) {
  ++sleeps;
  // A sleep of zero still moves the clock by one hundredth, so a loop that waits for time to pass
  // makes progress.
  Advance(hundredths == 0 ? 1 : hundredths);
}

void FakeClock::Advance(unsigned hundredths) {
  std::tm t{};
  t.tm_year = reading.year - 1900;
  t.tm_mon = reading.month - 1;
  t.tm_mday = reading.day;
  t.tm_hour = reading.hour;
  t.tm_min = reading.minute;
  t.tm_sec = reading.second;
  unsigned total = reading.hundredths + hundredths;
  // Seconds may go past 59 here; timegm carries them on through minutes, days and years. From
  // 23:59:59.80, advancing 50 gives total 130: one second is added, the date rolls over to
  // 00:00:00 and 30 hundredths remain.
  t.tm_sec += static_cast<int>(total / 100);
  time_t secs = timegm(&t);
  std::tm out{};
  gmtime_r(&secs, &out);
  reading.year = static_cast<std::uint16_t>(out.tm_year + 1900);
  reading.month = static_cast<std::uint8_t>(out.tm_mon + 1);
  reading.day = static_cast<std::uint8_t>(out.tm_mday);
  reading.hour = static_cast<std::uint8_t>(out.tm_hour);
  reading.minute = static_cast<std::uint8_t>(out.tm_min);
  reading.second = static_cast<std::uint8_t>(out.tm_sec);
  reading.hundredths = static_cast<std::uint8_t>(total % 100);
}

static std::string SlurpFd(int fd) {
  std::string s;
  char buf[4096];
  ssize_t n;
  while ((n = ::read(fd, buf, sizeof buf)) > 0) s.append(buf, static_cast<std::size_t>(n));
  return s;
}

RunResult RunProgram(const std::string& program, const std::vector<std::string>& args,
                     const std::string& directory, int timeout_seconds) {
  return RunProgramAs(nullptr, program, args, directory, timeout_seconds);
}

RunResult RunProgramAs(const ProgramUser* user, const std::string& program, const std::vector<std::string>& args,
                       const std::string& directory, int timeout_seconds) {
  RunResult result;
  // Files, unlike pipes, don't fill up and block a child that writes a lot while the parent only
  // polls for its end.
  std::string out_tmpl = (fs::temp_directory_path() / "ravlen-out-XXXXXX").string();
  std::string err_tmpl = (fs::temp_directory_path() / "ravlen-err-XXXXXX").string();
  int out_fd = ::mkstemp(out_tmpl.data());
  int err_fd = ::mkstemp(err_tmpl.data());
  if (out_fd < 0 || err_fd < 0) throw std::runtime_error("mkstemp failed");
  pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    ::dup2(out_fd, 1);
    ::dup2(err_fd, 2);
    // Groups are changed before the user ID, because once root is given up the process may no
    // longer change them.
    if (user != nullptr && (::setgroups(0, nullptr) != 0 || ::setgid(user->gid) != 0 || ::setuid(user->uid) != 0)) {
      ::_exit(126);
    }
    // This comes after the change of user, so that user needs access to the directory. A relative
    // program path is resolved from here too.
    if (!directory.empty() && ::chdir(directory.c_str()) != 0) ::_exit(127);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(program.c_str(), argv.data());
    ::_exit(127);
  }
  int status = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeout_seconds);
  for (;;) {
    pid_t done = ::waitpid(pid, &status, WNOHANG);
    if (done == pid) break;
    if (done < 0 && errno != EINTR) throw std::runtime_error("waitpid failed");
    // Checked only after waitpid, so a child that has already ended is not reported as timed out.
    // After the kill, the blocking wait reaps the child.
    if (std::chrono::steady_clock::now() >= deadline) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      result.timed_out = true;
      break;
    }
    ::usleep(2000);
  }
  // A child ended by a signal also gives -1, with timed_out left false.
  result.exit_code = !result.timed_out && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  ::lseek(out_fd, 0, SEEK_SET);
  ::lseek(err_fd, 0, SEEK_SET);
  // The child's descriptors share their file offset with these, so without the rewind reading
  // would start where the child stopped writing.
  result.out = SlurpFd(out_fd);
  result.err = SlurpFd(err_fd);
  ::close(out_fd);
  ::close(err_fd);
  ::unlink(out_tmpl.c_str());
  ::unlink(err_tmpl.c_str());
  return result;
}

platform::DosError FailReadsAfterOpen(platform::FileOp op, std::string_view path, void* context) {
  auto* f = static_cast<ReadFailure*>(context);
  // Once armed it stays so, and from then on reads of other files fail as well; the open itself
  // succeeds.
  if (op == platform::FileOp::kOpen && path.find(f->name) != std::string_view::npos) f->armed = true;
  return op == platform::FileOp::kRead && f->armed ? platform::kErrReadFault : platform::kErrNone;
}

std::string RavlenBinary() {
  const char* path = std::getenv("RAVLEN_BINARY");
  return path != nullptr ? path : "ravlen";
}

std::string MsgdumpBinary() {
  std::string ravlen = RavlenBinary();
  std::size_t slash = ravlen.rfind('/');
  // "build/ravlen" gives "build/msgdump"; a name without a slash gives plain "msgdump".
  return (slash == std::string::npos ? std::string() : ravlen.substr(0, slash + 1)) + "msgdump";
}

std::string Replace(std::string text, const std::string& from, const std::string& to) {
  // The search resumes after the inserted text, so replacing "a" with "aa" ends instead of
  // matching its own output.
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

std::string FindProgram(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::string dirs = std::string(path != nullptr ? path : "/usr/bin:/bin") + ":/usr/sbin:/sbin";
  std::size_t start = 0;
  while (start <= dirs.size()) {
    std::size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    std::string candidate = dirs.substr(start, end - start) + "/" + name;
    // Empty PATH entries are skipped, not taken as the current directory.
    if (end > start && ::access(candidate.c_str(), X_OK) == 0) return candidate;
    start = end + 1;
  }
  return "";
}

}  // namespace ravlen::testing
