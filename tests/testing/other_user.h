// The permission tests. Permission bits do not bind root, and CI runs the
// tests as root: there the program runs as the unprivileged user "nobody",
// on a node folder handed over to that user, so that a folder or file the
// test makes unwritable or unreadable binds the run. Run as anyone else, the
// program runs as that user.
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

// RunProgram as the user.
inline RunResult RunProgramAs(const RunUser& user, const std::string& program, const std::vector<std::string>& args,
                              const std::string& directory) {
  ProgramUser other{user.uid, user.gid};
  return RunProgramAs(user.other ? &other : nullptr, program, args, directory);
}

}  // namespace ravlen::testing

#endif  // RAVLEN_TESTS_TESTING_OTHER_USER_H_
