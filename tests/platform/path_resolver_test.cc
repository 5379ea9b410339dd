// Path resolution and the directory listing cache, on real directories.

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

#include "platform/platform.h"
#include "testing/test_util.h"

namespace ravlen::platform {
namespace {

using testing::TempDir;
using testing::WriteFileBytes;

std::string Upper(std::string s) {
  for (char& c : s) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return s;
}

struct timespec MtimeOf(const std::string& path) {
  struct stat st;
  EXPECT_EQ(::stat(path.c_str(), &st), 0);
  return st.st_mtim;
}

void SetMtime(const std::string& path, struct timespec when) {
  struct timespec times[2] = {when, when};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

// A time stamp long past: a listing read now is certain.
constexpr struct timespec kLongAgo = {1000000000, 123456789};

class PathResolverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ForgetDirectoryCache();
    ASSERT_EQ(::mkdir((dir / "SUB").c_str(), 0777), 0);
    ASSERT_EQ(::mkdir((dir / "netmail").c_str(), 0777), 0);
    WriteFileBytes(dir / "SUB/file.txt", "x");
    for (const char* name : {"abc", "Abc", "ABC", "Mixed.Msg"}) WriteFileBytes(dir / name, "");
  }
  TempDir dir;
};

TEST_F(PathResolverTest, MatchesEachComponentIgnoringCase) {
  struct Case {
    std::string in;
    std::string out;
  } cases[] = {
      {"abc", "abc"},                          // exact match wins
      {"Abc", "Abc"},
      {"aBC", "ABC"},                          // else the first in byte order
      {"MIXED.MSG", "Mixed.Msg"},              // the spelling on disk
      {"sub\\FILE.TXT", "SUB/file.txt"},       // both separators
      {"Sub/File.Txt", "SUB/file.txt"},
      {"NEW.MSG", "new.msg"},                  // missing: lower case
      {"NoSuch\\SUB\\ABC", "nosuch/sub/abc"},  // and everything after it
      {"SUB/../SUB//FILE.TXT", "SUB/../SUB//file.txt"},  // ".", "..", empty pass
      {"./ABC", "./ABC"},
      {"SUB\\", "SUB/"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ResolvePath(dir.path() + "\\" + c.in), dir.path() + "/" + c.out) << c.in;
  }
}

// Only "A" to "Z" fold, in names of any length (a listing folds and hashes
// them eight bytes at a time): bytes from 128 up and the characters beside
// the letters stay as they are.
TEST_F(PathResolverTest, OnlyAsciiLettersFoldInNamesOfAnyLength) {
  for (const char* name : {"\xC4x-Long.Name", "zz@[`{", "0123456789abcdefGHIJ"}) WriteFileBytes(dir / name, "");
  struct Case {
    std::string in;
    std::string out;
  } cases[] = {
      {"\xC4X-LONG.NAME", "\xC4x-Long.Name"},
      {"\xE4x-long.name", "\xE4x-long.name"},  // 0xE4 is no lower-case 0xC4: missing
      {"ZZ@[`{", "zz@[`{"},
      {"ZZ`[@{", "zz`[@{"},                      // "@" and "`" differ, as "[" and "{" do
      {"0123456789ABCDEFghij", "0123456789abcdefGHIJ"},
      {"0123456789ABCDEFghi", "0123456789abcdefghi"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ResolvePath(dir.path() + "\\" + c.in), dir.path() + "/" + c.out) << c.in;
  }
}

TEST_F(PathResolverTest, UpperCasedConfigurationPathFindsLowerCaseDirectories) {
  // /TMP/RAVLEN-TEST-XXXXXX/NETMAIL as a configuration word arrives.
  std::string upper = Upper(dir.path());
  for (char& c : upper) {
    if (c == '/') c = '\\';
  }
  EXPECT_EQ(ResolvePath(upper + "\\NETMAIL\\12.MSG"), dir.path() + "/netmail/12.msg");
  EXPECT_EQ(ResolvePath(upper + "\\NETMAIL\\"), dir.path() + "/netmail/");
}

TEST_F(PathResolverTest, RelativePathsStartInTheCurrentDirectory) {
  char saved[4096];
  ASSERT_NE(::getcwd(saved, sizeof saved), nullptr);
  ASSERT_EQ(::chdir(dir.path().c_str()), 0);
  std::string sub = ResolvePath("sub\\File.TXT");
  std::string drive = ResolvePath("C:\\Fido");  // a drive is just a component
  std::string empty = ResolvePath("");
  ASSERT_EQ(::chdir(saved), 0);
  EXPECT_EQ(sub, "SUB/file.txt");
  EXPECT_EQ(drive, "c:/fido");
  EXPECT_EQ(empty, "");
  EXPECT_EQ(ResolvePath("\\"), "/");
}

TEST_F(PathResolverTest, ListingStaysTrueAfterOwnChanges) {
  std::string p = dir.path() + "/";
  ASSERT_EQ(ResolvePath(p + "NEW.TXT"), p + "new.txt");  // listing now cached
  File f;
  ASSERT_EQ(f.Create(p + "NEW.TXT").code(), kErrNone);
  ASSERT_EQ(f.Close().code(), kErrNone);
  WriteFileBytes(p + "new.TXT", "");  // a second spelling appears outside
  ForgetDirectoryCache();
  EXPECT_EQ(ResolvePath(p + "NEW.txt"), p + "new.TXT");  // first in byte order

  ASSERT_EQ(DeleteFile(p + "new.TXT").code(), kErrNone);
  EXPECT_EQ(ResolvePath(p + "NEW.TXT"), p + "new.txt");
  ASSERT_EQ(RenameNoReplace(p + "new.txt", p + "Moved.TXT").code(), kErrNone);
  EXPECT_EQ(ResolvePath(p + "NEW.TXT"), p + "new.txt");
  EXPECT_EQ(ResolvePath(p + "MOVED.TXT"), p + "moved.txt");
  EXPECT_TRUE(testing::PathExists(p + "moved.txt"));
  ASSERT_EQ(MakeDirectory(p + "OUT").code(), kErrNone);
  EXPECT_EQ(ResolvePath(p + "Out\\X"), p + "out/x");
  EXPECT_TRUE(IsDirectory(p + "OUT"));
}

// Our own changes update the recorded modification time: the listing is not
// read again after them (an entry slipped in behind our back within the same
// tick therefore stays unseen until the cache is forgotten).
TEST_F(PathResolverTest, OwnChangesDoNotForceReRead) {
  std::string p = dir.path() + "/netmail";
  SetMtime(p, kLongAgo);
  ASSERT_EQ(ResolvePath(p + "/1.MSG"), p + "/1.msg");
  File f;
  ASSERT_EQ(f.Create(p + "/1.MSG").code(), kErrNone);
  EXPECT_TRUE(f.Close().ok());
  struct timespec after_create = MtimeOf(p);
  WriteFileBytes(p + "/2.MSG", "");
  SetMtime(p, after_create);
  EXPECT_EQ(ResolvePath(p + "/2.msg"), p + "/2.msg");
  ForgetDirectoryCache();
  EXPECT_EQ(ResolvePath(p + "/2.msg"), p + "/2.MSG");
}

TEST_F(PathResolverTest, OutsideChangeIsSeenWhenTheModificationTimeMoved) {
  std::string p = dir.path() + "/netmail";
  SetMtime(p, kLongAgo);
  ASSERT_EQ(ResolvePath(p + "/5.msg"), p + "/5.msg");
  WriteFileBytes(p + "/5.MSG", "");
  SetMtime(p, {kLongAgo.tv_sec + 1, 0});
  EXPECT_EQ(ResolvePath(p + "/5.msg"), p + "/5.MSG");
  // Deleted outside: the old spelling is no longer offered.
  ASSERT_EQ(::unlink((p + "/5.MSG").c_str()), 0);
  SetMtime(p, {kLongAgo.tv_sec + 2, 0});
  EXPECT_EQ(ResolvePath(p + "/5.MSG"), p + "/5.msg");
}

// A folder larger than one read of its entries is listed whole; its names
// are hashed by the first lookup after a walk, and our own changes after
// that are found too.
TEST_F(PathResolverTest, ALargeFolderIsListedWholeAndFoundAfterItsWalk) {
  std::string p = dir.path() + "/netmail";
  constexpr int kFiles = 3000;  // about 100 KB of entries
  for (int i = 1; i <= kFiles; ++i) WriteFileBytes(p + "/" + std::to_string(i) + ".Msg", "");
  SetMtime(p, kLongAgo);
  int visited = 0;
  ASSERT_EQ(ListFiles(p, [](std::string_view, void* n) { ++*static_cast<int*>(n); }, &visited).code(), kErrNone);
  EXPECT_EQ(visited, kFiles);
  EXPECT_EQ(ResolvePath(p + "/2999.MSG"), p + "/2999.Msg");
  EXPECT_EQ(ResolvePath(p + "/1.msg"), p + "/1.Msg");
  File f;
  ASSERT_EQ(f.Create(p + "/3001.MSG").code(), kErrNone);
  EXPECT_TRUE(f.Close().ok());
  ASSERT_EQ(DeleteFile(p + "/7.MSG").code(), kErrNone);
  EXPECT_EQ(ResolvePath(p + "/3001.Msg"), p + "/3001.msg");
  EXPECT_EQ(ResolvePath(p + "/7.MSG"), p + "/7.msg");  // gone: the new spelling
  visited = 0;
  ASSERT_EQ(ListFiles(p, [](std::string_view, void* n) { ++*static_cast<int*>(n); }, &visited).code(), kErrNone);
  EXPECT_EQ(visited, kFiles);
}

// A listing read while the directory had just changed may miss an entry
// added in the same clock tick: a miss reads it once more.
TEST_F(PathResolverTest, RecentListingIsReadAgainOnAMiss) {
  std::string p = dir.path() + "/netmail";
  WriteFileBytes(p + "/1.msg", "");
  ASSERT_EQ(ResolvePath(p + "/1.MSG"), p + "/1.msg");  // read at once: tentative
  struct timespec same_tick = MtimeOf(p);
  WriteFileBytes(p + "/7.MSG", "");
  SetMtime(p, same_tick);
  EXPECT_EQ(ResolvePath(p + "/7.msg"), p + "/7.MSG");
}

// A directory that may be searched but not read: names are used as given.
// Run as root (whom no mode binds), the resolution runs in a child process
// as the user "nobody", on the directory handed over to it.
TEST_F(PathResolverTest, UnreadableDirectoryTakesExactNames) {
  std::string p = dir.path() + "/SUB";
  ASSERT_EQ(::chmod(p.c_str(), 0311), 0);
  auto resolves_exactly = [&] {
    return ResolvePath(p + "/file.txt") == p + "/file.txt" && ResolvePath(p + "/FILE.TXT") == p + "/file.txt";
  };
  if (::geteuid() != 0) {
    EXPECT_TRUE(resolves_exactly());
  } else {
    const struct passwd* nobody = ::getpwnam("nobody");
    if (nobody == nullptr) GTEST_SKIP() << "the tests run as root and there is no user nobody";
    ASSERT_EQ(::chown(dir.path().c_str(), nobody->pw_uid, nobody->pw_gid), 0);
    ASSERT_EQ(::chown(p.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
    pid_t pid = ::fork();
    if (pid == 0) {
      bool ok = ::setgroups(0, nullptr) == 0 && ::setgid(nobody->pw_gid) == 0 && ::setuid(nobody->pw_uid) == 0;
      ForgetDirectoryCache();
      ::_exit(ok && resolves_exactly() ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  ::chmod(p.c_str(), 0755);
}

// The pieces of a path as written: both separators count, nothing is resolved.
// A folder whose reading fails part way tells nothing of the names in it:
// an operation on a path through it fails with that reason, and never falls
// back to another spelling (which would name another file).
TEST_F(PathResolverTest, AListingThatFailsIsAFailureNeverAnotherSpelling) {
  std::string p = dir / "netmail";
  WriteFileBytes(p + "/6.MSG", "six");
  struct FailReading {
    std::string folder;
    static DosError Hook(FileOp op, std::string_view path, void* context) {
      auto* f = static_cast<FailReading*>(context);
      return op == FileOp::kReadDirectory && path == f->folder ? kErrReadFault : kErrNone;
    }
  } fail{p};
  SetFaultHook(&FailReading::Hook, &fail);
  EXPECT_EQ(DeleteFile(p + "/6.msg").code(), kErrReadFault);
  File f;
  EXPECT_EQ(f.Create(p + "/6.msg").code(), kErrReadFault);
  EXPECT_EQ(f.Open(p + "/6.msg", 0).code(), kErrReadFault);
  int visited = 0;
  EXPECT_EQ(ListFiles(p, [](std::string_view, void* n) { ++*static_cast<int*>(n); }, &visited).code(), kErrReadFault);
  EXPECT_EQ(visited, 0);
  FindSearch search;
  FindEntry entry;
  EXPECT_EQ(search.FindFirst(p + "/*.*", kAttrArchive, &entry).code(), kErrReadFault);
  SetFaultHook(nullptr, nullptr);
  EXPECT_EQ(testing::ListDirectory(p), std::vector<std::string>{"6.MSG"});
  // Read again, the folder is what it was.
  EXPECT_EQ(DeleteListed(p + "/6.msg").code(), kErrNone);
  EXPECT_EQ(testing::ListDirectory(p), std::vector<std::string>{});
}

TEST(PathNamesTest, SplitsAtTheLastSeparatorOfEitherKind) {
  struct Case {
    const char* path;
    const char* directory;
    const char* name;
  };
  const Case cases[] = {
      {"SEGS\\POINTS.PNT", "SEGS\\", "POINTS.PNT"}, {"/srv/fido/points.pnt", "/srv/fido/", "points.pnt"},
      {"a/b\\c", "a/b\\", "c"},                   {"points.pnt", "", "points.pnt"},
      {"MAIL\\", "MAIL\\", ""},                   {"", "", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DirectoryPart(c.path), c.directory) << c.path;
    EXPECT_EQ(NamePart(c.path), c.name) << c.path;
  }
  EXPECT_EQ(WithSeparator("MAIL"), "MAIL\\");
  EXPECT_EQ(WithSeparator("MAIL/"), "MAIL/");
  EXPECT_EQ(WithSeparator(""), "");
}

}  // namespace
}  // namespace ravlen::platform
