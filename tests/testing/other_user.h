// The permission tests. Permission bits do not bind root, and CI runs the
// tests as root: there the program runs as the unprivileged user "nobody",
// on a node folder handed over to that user, so that a folder or file the
// test makes unwritable or unreadable binds the run. Where "nobody" may not
// reach the built program (a checkout in a folder of mode 0700), it runs a
// copy of it. Run as anyone else, the program runs as that user.
#ifndef RAVLEN_TESTS_TESTING_OTHER_USER_H_
#define RAVLEN_TESTS_TESTING_OTHER_USER_H_

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "testing/test_util.h"

namespace ravlen::testing {

struct RunUser {
  bool other = false;  // the program runs as another user than the tests
  uid_t uid = 0;
  gid_t gid = 0;
  std::string program;  // the program under test, where that user may run it
};

// The first folder on the way to path (path itself included when it is a
// folder) that the user may not pass through; empty when there is none. The
// mode bits decide (the user has no other groups, and ACLs are not looked at).
inline std::string FolderBarring(const RunUser& user, const std::string& path) {
  std::filesystem::path p = std::filesystem::absolute(path);
  std::string walked;
  for (const auto& part : p) {
    walked = part == "/" ? std::string("/") : (walked == "/" ? walked : walked + "/") + part.string();
    struct stat st;
    if (::stat(walked.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) break;
    mode_t bit = st.st_uid == user.uid ? S_IXUSR : st.st_gid == user.gid ? S_IXGRP : S_IXOTH;
    if ((st.st_mode & bit) == 0) return walked;
  }
  return std::string();
}

// A copy of the program in a folder of its own that every user may enter,
// made once per test process (a checkout under a home folder of mode 0700
// keeps the built program from other users); empty when none can be made.
inline std::string ReachableCopy(const std::string& program) {
  static TempDir folder;
  static std::string copy = [&] {
    std::string to = folder / std::filesystem::path(program).filename().string();
    std::error_code ec;
    std::filesystem::copy_file(program, to, std::filesystem::copy_options::overwrite_existing, ec);
    if (ec || ::chmod(folder.path().c_str(), 0755) != 0 || ::chmod(to.c_str(), 0755) != 0) return std::string();
    return to;
  }();
  return copy;
}

// Who the program runs as in a permission test, and the program it runs;
// false, with *why, when the tests run as root and there is no user
// "nobody", or "nobody" could reach neither the program nor the test's
// folders.
inline bool PermissionUser(RunUser* user, std::string* why) {
  user->uid = ::geteuid();
  user->gid = ::getegid();
  user->program = RavlenBinary();
  if (user->uid != 0) return true;
  const struct passwd* pw = ::getpwnam("nobody");
  if (pw == nullptr || pw->pw_uid == 0) {
    *why = "the tests run as root and there is no user nobody";
    return false;
  }
  user->other = true;
  user->uid = pw->pw_uid;
  user->gid = pw->pw_gid;
  if (!FolderBarring(*user, user->program).empty()) user->program = ReachableCopy(user->program);
  TempDir probe;  // where the test's node folder will be
  std::string barred = user->program.empty() ? std::string() : FolderBarring(*user, user->program);
  if (barred.empty()) barred = FolderBarring(*user, std::filesystem::path(probe.path()).parent_path().string());
  if (user->program.empty() || !barred.empty()) {
    *why = "the tests run as root, and the user nobody they run the program as cannot enter " +
           (user->program.empty() ? std::string("a copy of the program: it could not be made")
                                  : barred + ": set TMPDIR to a folder every user may enter");
    return false;
  }
  return true;
}

// Hands the folder and everything in it to the user (when that is another);
// a file that cannot be handed over fails the test.
inline void GiveTree(const RunUser& user, const std::string& root) {
  if (!user.other) return;
  auto give = [&user](const std::string& path) {
    if (::lchown(path.c_str(), user.uid, user.gid) != 0) ADD_FAILURE() << "cannot hand over " << path;
  };
  give(root);
  for (const auto& e : std::filesystem::recursive_directory_iterator(root)) give(e.path().string());
}

// RunProgram of the program under test (user.program) as the user.
inline RunResult RunProgramAs(const RunUser& user, const std::vector<std::string>& args,
                              const std::string& directory) {
  ProgramUser other{user.uid, user.gid};
  return RunProgramAs(user.other ? &other : nullptr, user.program, args, directory);
}

}  // namespace ravlen::testing

#endif  // RAVLEN_TESTS_TESTING_OTHER_USER_H_
