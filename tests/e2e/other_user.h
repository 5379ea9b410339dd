// The permission tests. Permission bits do not bind root, and CI runs the
// tests as root: there the program runs as the unprivileged user "nobody",
// on a node folder handed over to that user, so that a folder or file the
// test makes unwritable or unreadable binds the run. Run as anyone else, the
// program runs as that user.
#ifndef RAVLEN_TESTS_E2E_OTHER_USER_H_
#define RAVLEN_TESTS_E2E_OTHER_USER_H_

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "testing/test_util.h"

namespace ravlen::testing {

struct RunUser {
  bool other = false;  // the program runs as another user than the tests
  uid_t uid = 0;
  gid_t gid = 0;
};

// Who the program runs as in a permission test; false when the tests run as
// root and there is no user "nobody".
inline bool PermissionUser(RunUser* user) {
  user->uid = ::geteuid();
  user->gid = ::getegid();
  if (user->uid != 0) return true;
  const struct passwd* pw = ::getpwnam("nobody");
  if (pw == nullptr || pw->pw_uid == 0) return false;
  user->other = true;
  user->uid = pw->pw_uid;
  user->gid = pw->pw_gid;
  return true;
}

// Hands the folder and everything in it to the user (when that is another).
inline void GiveTree(const RunUser& user, const std::string& root) {
  if (!user.other) return;
  ::lchown(root.c_str(), user.uid, user.gid);
  for (const auto& e : std::filesystem::recursive_directory_iterator(root)) {
    ::lchown(e.path().c_str(), user.uid, user.gid);
  }
}

// RunProgram as the user.
inline RunResult RunProgramAs(const RunUser& user, const std::string& program, const std::vector<std::string>& args,
                              const std::string& directory) {
  RunResult result;
  char out_tmpl[] = "/tmp/ravlen-out-XXXXXX";
  char err_tmpl[] = "/tmp/ravlen-err-XXXXXX";
  int out_fd = ::mkstemp(out_tmpl);
  int err_fd = ::mkstemp(err_tmpl);
  pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(out_fd, 1);
    ::dup2(err_fd, 2);
    if (user.other && (::setgroups(0, nullptr) != 0 || ::setgid(user.gid) != 0 || ::setuid(user.uid) != 0)) {
      ::_exit(126);
    }
    if (!directory.empty() && ::chdir(directory.c_str()) != 0) ::_exit(127);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(program.c_str(), argv.data());
    ::_exit(127);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  auto slurp = [](int fd) {
    std::string s;
    char buf[4096];
    ::lseek(fd, 0, SEEK_SET);
    for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) s.append(buf, static_cast<std::size_t>(n));
    ::close(fd);
    return s;
  };
  result.out = slurp(out_fd);
  result.err = slurp(err_fd);
  ::unlink(out_tmpl);
  ::unlink(err_tmpl);
  return result;
}

}  // namespace ravlen::testing

#endif  // RAVLEN_TESTS_E2E_OTHER_USER_H_
