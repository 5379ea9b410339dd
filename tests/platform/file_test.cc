// Files by handle and by name: modes, create, renames, unique names, error
// codes and the fault hook.

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <set>
#include <cerrno>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/platform.h"
#include "testing/test_util.h"

namespace ravlen::platform {
namespace {

// A naming rule of the test's own, as a caller gives one.
std::string TokenName(std::uint32_t token) { return "t" + std::to_string(token) + ".tmp"; }

using testing::ListDirectory;
using testing::PathExists;
using testing::ReadFileBytes;
using testing::TempDir;
using testing::WriteFileBytes;

// Each test runs on a fresh fixture and so on a folder of its own. A file is named in two ways:
// `dir / name` is its path on disk, for the helpers and the system calls, and P(name) is the path
// handed to the code under test. Most checks set the one against the other, so the letter case in
// each literal matters.
class FileTest : public ::testing::Test {
 protected:
  // The cache belongs to no fixture object, so a listing left by an earlier test is dropped before
  // the first lookup here.
  void SetUp() override { ForgetDirectoryCache(); }
  // Joins with a backslash, so a path made here mixes the "/" of the temporary folder with "\\"
  // and needs both separators understood.
  std::string P(const std::string& name) const { return dir.path() + "\\" + name; }
  TempDir dir;
};

// Each row opens the same five-byte file, tries a read, goes back to the start and tries a
// one-byte write. Modes 64 and 66 must give the same access as 0 and 2.
TEST_F(FileTest, OpenModesGiveTheirAccess) {
  WriteFileBytes(dir / "data.bin", "hello");
  struct Case {
    std::uint8_t mode;
    bool can_read;
    bool can_write;
  } cases[] = {{0, true, false}, {1, false, true}, {2, true, true}, {64, true, false}, {66, true, true}};
  for (const Case& c : cases) {
    File f;
    // The mode is a std::uint8_t, which a stream would print as a character; int() makes the
    // failure message show its number.
    ASSERT_EQ(f.Open(P("DATA.BIN"), c.mode).code(), kErrNone) << int(c.mode);
    char buf[8];
    std::size_t got = 0;
    // The buffer has room for 8 bytes and the file holds 5. The count stays 5 in every row because
    // the writes below replace a byte and add none.
    EXPECT_EQ(f.Read(buf, sizeof buf, &got).ok() && got == 5, c.can_read) << int(c.mode);
    // A successful read leaves the position at 5. Without this step the write would add a sixth
    // byte, and both the count of 5 in later rows and the final "Jello" would fail.
    ASSERT_EQ(f.Seek(0).code(), kErrNone);
    EXPECT_EQ(f.Write("J", 1).ok(), c.can_write) << int(c.mode);
    EXPECT_EQ(f.Close().code(), kErrNone);
  }
  // The rows with modes 1, 2 and 66 each put "J" over the first byte, so the result is the same as
  // after one write.
  EXPECT_EQ(ReadFileBytes(dir / "data.bin"), "Jello");
  File f;
  // The file exists, so the refusal comes from the mode alone, and the File must stay closed after
  // it.
  EXPECT_EQ(f.Open(P("DATA.BIN"), 3).code(), kErrInvalidAccess);
  EXPECT_FALSE(f.is_open());
}

TEST_F(FileTest, ReadWriteSeekAndSize) {
  File f;
  ASSERT_EQ(f.Create(P("New.Bin")).code(), kErrNone);
  // No entry matches "New.Bin" in any case, so the new file gets the lower-case name.
  EXPECT_EQ(ListDirectory(dir.path()), std::vector<std::string>{"new.bin"});
  ASSERT_EQ(f.Write("0123456789", 10).code(), kErrNone);
  // A write of no bytes succeeds and moves nothing: the size below is still 10.
  ASSERT_EQ(f.Write("", 0).code(), kErrNone);
  std::int64_t size = 0;
  ASSERT_EQ(f.Size(&size).code(), kErrNone);
  EXPECT_EQ(size, 10);
  // From offset 7 of 10 there are 3 bytes left, so a request for 16 gives got == 3.
  ASSERT_EQ(f.Seek(7).code(), kErrNone);
  char buf[16];
  std::size_t got = 0;
  ASSERT_EQ(f.Read(buf, sizeof buf, &got).code(), kErrNone);  // a short read is no error
  EXPECT_EQ(std::string(buf, got), "789");
  // The end of the file is no error either; a caller learns of it only from got == 0.
  ASSERT_EQ(f.Read(buf, sizeof buf, &got).code(), kErrNone);
  EXPECT_EQ(got, 0u);
  ASSERT_EQ(f.Seek(12).code(), kErrNone);  // past the end: the gap reads as zeros
  ASSERT_EQ(f.Write("X", 1).code(), kErrNone);
  ASSERT_EQ(f.Sync().code(), kErrNone);
  ASSERT_EQ(f.Close().code(), kErrNone);
  // The explicit length 13 keeps the two NULs in the expected text: ten digits at 0 to 9, the gap
  // at 10 and 11, and "X" at 12. Built from the literal alone, the string would end at the first
  // NUL.
  EXPECT_EQ(ReadFileBytes(dir / "new.bin"), std::string("0123456789\0\0X", 13));

  // Create truncates an existing file, whatever the case of its name.
  ASSERT_EQ(f.Create(P("NEW.BIN")).code(), kErrNone);
  EXPECT_TRUE(f.Close().ok());
  EXPECT_EQ(ReadFileBytes(dir / "new.bin"), "");
  EXPECT_EQ(ListDirectory(dir.path()), std::vector<std::string>{"new.bin"});
}

// Every operation on a File that was never opened, Close included, answers kErrFileNotOpen. The
// second half shows that a move hands the open file over to its new owner.
TEST_F(FileTest, ClosedFileAndMovedFile) {
  File f;
  char c;
  std::size_t got;
  std::int64_t size;
  EXPECT_EQ(f.Read(&c, 1, &got).code(), kErrFileNotOpen);
  EXPECT_EQ(f.Write(&c, 1).code(), kErrFileNotOpen);
  EXPECT_EQ(f.Seek(0).code(), kErrFileNotOpen);
  EXPECT_EQ(f.Size(&size).code(), kErrFileNotOpen);
  EXPECT_EQ(f.Close().code(), kErrFileNotOpen);
  ASSERT_EQ(f.Create(P("a")).code(), kErrNone);
  // The write through g succeeds only if the move neither closed the file nor left it with f.
  File g = std::move(f);
  EXPECT_FALSE(f.is_open());
  EXPECT_EQ(g.Write("ab", 2).code(), kErrNone);
  EXPECT_EQ(g.Close().code(), kErrNone);
  EXPECT_EQ(ReadFileBytes(dir / "a"), "ab");
}

// On a file system that tells case apart, "1.msg" could stand beside "1.MSG", so the refusal has
// to come from a comparison that ignores case. The old file keeps its content, and a name that is
// free is created in lower case.
TEST_F(FileTest, CreateNewRefusesAnyExistingSpelling) {
  WriteFileBytes(dir / "1.MSG", "keep");
  File f;
  EXPECT_EQ(f.CreateNew(P("1.msg")).code(), kErrFileExists);
  EXPECT_EQ(ReadFileBytes(dir / "1.MSG"), "keep");
  ASSERT_EQ(f.CreateNew(P("2.MSG")).code(), kErrNone);
  EXPECT_TRUE(f.Close().ok());
  EXPECT_EQ(ListDirectory(dir.path()), (std::vector<std::string>{"1.MSG", "2.msg"}));
}

// The codes tell apart what is missing: the last component gives kErrFileNotFound, a folder on the
// way to it gives kErrPathNotFound. Creating a file or a folder needs only the parent to exist, so
// there a missing parent is the path error.
TEST_F(FileTest, ErrorCodes) {
  ASSERT_EQ(::mkdir((dir / "sub").c_str(), 0777), 0);
  File f;
  EXPECT_EQ(f.Open(P("missing.txt"), 0).code(), kErrFileNotFound);
  EXPECT_EQ(f.Open(P("nodir\\x.txt"), 0).code(), kErrPathNotFound);
  EXPECT_EQ(f.Open(P("SUB"), 0).code(), kErrAccessDenied);  // a directory
  EXPECT_EQ(f.Create(P("SUB")).code(), kErrAccessDenied);
  EXPECT_EQ(f.Create(P("nodir\\x.txt")).code(), kErrPathNotFound);
  EXPECT_EQ(DeleteFile(P("missing.txt")).code(), kErrFileNotFound);
  EXPECT_EQ(DeleteFile(P("nodir\\x.txt")).code(), kErrPathNotFound);
  EXPECT_EQ(DeleteFile(P("SUB")).code(), kErrAccessDenied);
  // "Sub" meets the existing "sub" although the spelling differs, so no second folder appears.
  EXPECT_EQ(MakeDirectory(P("Sub")).code(), kErrFileExists);
  EXPECT_EQ(MakeDirectory(P("nodir\\deeper")).code(), kErrPathNotFound);
  // The length 3 carries the NUL into the path; the literal alone would give just "x".
  EXPECT_EQ(f.Open(std::string("x\0y", 3), 0).code(), kErrPathNotFound);
  // With a real file "x" in place, a path cut off at its NUL would open it. The refusal shows that
  // the whole string is judged.
  WriteFileBytes(dir / "x", "");
  EXPECT_EQ(f.Open(dir.path() + "/x" + std::string("\0y", 2), 0).code(), kErrPathNotFound);
  // "SUB" is matched to "sub", ".." is passed on, and "X" then finds the file "x" written above.
  EXPECT_EQ(f.Open(P("SUB\\..\\X"), 0).code(), kErrNone);
  EXPECT_TRUE(f.Close().ok());
  // Root is not bound by permission bits, so this part means something only for another user.
  if (::geteuid() != 0) {
    ASSERT_EQ(::chmod((dir / "sub").c_str(), 0555), 0);
    EXPECT_EQ(f.Create(P("sub\\new")).code(), kErrAccessDenied);
    ::chmod((dir / "sub").c_str(), 0777);
  }
}

// Every failure names the file as it is on disk (its real case, "/"
// separators) and gives the system's own reason beside the MS-DOS code.
TEST_F(FileTest, FailuresNameTheFileOnDiskWithTheSystemsReason) {
  ASSERT_EQ(::mkdir((dir / "Sub").c_str(), 0777), 0);
  WriteFileBytes(dir / "Sub/Data.txt", "x");
  // The target of the link exists, so a lock that followed the link would reach a real file. The
  // row below expects the link itself to be refused.
  ASSERT_EQ(::symlink((dir / "Sub/Data.txt").c_str(), (dir / "Sub/link.lck").c_str()), 0);
  File f;
  File full;
  // /dev/full fails each write with ENOSPC, which gives a full disk without filling one. It is
  // opened to write only, so the same handle also serves the row whose read must fail.
  ASSERT_EQ(full.Open("/dev/full", 1).code(), kErrNone);
  std::vector<std::string> none;
  FileLock lock;
  struct Case {
    const char* name;
    Status status;
    FileOp op;
    DosError code;
    std::string shown;
  };
  // The operations run here, row by row, while the array is filled; the loop below only compares
  // the results. The rows that use f all fail, so it is still closed when the next one begins.
  const Case cases[] = {
      {"missing file", f.Open(P("SUB\\MISSING.TXT"), 0), FileOp::kOpen, kErrFileNotFound,
       dir / "Sub/missing.txt: no such file or directory"},
      {"missing folder", f.Create(P("SUB\\NODIR\\X.TXT")), FileOp::kCreate, kErrPathNotFound,
       dir / "Sub/nodir/x.txt: no such file or directory"},
      {"a folder opened", f.Open(P("SUB"), 0), FileOp::kOpen, kErrAccessDenied, dir / "Sub: is a directory"},
      {"an entry that exists", MakeDirectory(P("sub")), FileOp::kMakeDirectory, kErrFileExists,
       dir / "Sub: file exists"},
      {"a full disk", full.Write("x", 1), FileOp::kWrite, kErrShortWrite, "/dev/full: no space left on device"},
      {"a lock on a link", lock.TryLock(P("sub\\LINK.LCK"), false), FileOp::kLock, kErrPathNotFound,
       dir / "Sub/link.lck: too many levels of symbolic links"},
      {"a file listed", ListFiles(P("SUB\\DATA.TXT"), [](std::string_view, void*) {}, nullptr), FileOp::kList,
       kErrPathNotFound, dir / "Sub/Data.txt: not a directory"},
      {"a file read that was opened to write", [&] {
         // The lambda is called on the spot; it only gives the read a buffer and a count to write
         // to.
         std::size_t got = 0;
         char byte;
         return full.Read(&byte, 1, &got);
       }(), FileOp::kRead, kErrInvalidHandle, "/dev/full: bad file descriptor"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.status.op(), c.op);
    EXPECT_EQ(c.status.code(), c.code);
    // The text is the path on disk, then ": " and the reason. The MS-DOS code does not appear in
    // it.
    EXPECT_EQ(c.status.ToString(), c.shown);
  }
}

// The path as the program gave it is shown in brackets only where it says
// more than the path on disk: not for letter case, "\\" for "/", doubled or
// trailing separators.
TEST(StatusTest, ThePathAsGivenOnlyWhereItDiffersByMore) {
  // These rows touch no file: each Status is built from a path as given and a path on disk.
  // "NETMAIL" against "./netmail" shows that a leading "./" is no difference worth brackets, and
  // an empty given path adds none.
  struct Case {
    const char* given;
    const char* on_disk;
    std::string shown;
  };
  const Case cases[] = {
      {"/SRV/FIDO/TEMPLATES\\ERRORS.LST", "/srv/fido/templates/errors.lst", "/srv/fido/templates/errors.lst"},
      {"/srv//fido/netmail\\", "/srv/fido/netmail", "/srv/fido/netmail"},
      {"NETMAIL", "./netmail", "./netmail"},
      {"/srv/fido/POINTS.PNT", "/srv/other/points.pnt", "/srv/other/points.pnt (/srv/fido/POINTS.PNT)"},
      {"", "/srv/fido/x", "/srv/fido/x"},
  };
  for (const Case& c : cases) {
    Status s(FileOp::kOpen, c.on_disk, EIO, kErrGeneralFailure, c.given);
    EXPECT_EQ(s.ToString(), c.shown + ": input/output error") << c.given;
    // The number follows the whole shown path, brackets included: "/srv/other/points.pnt
    // (/srv/fido/POINTS.PNT):7: input/output error".
    EXPECT_EQ(s.ToString(7), c.shown + ":7: input/output error") << c.given;
  }
  // The system's words, whatever MS-DOS code stands beside them.
  const std::pair<int, const char*> reasons[] = {
      {EIO, "input/output error"}, {EROFS, "read-only file system"}, {ENOSPC, "no space left on device"},
      {EACCES, "permission denied"}, {ENOENT, "no such file or directory"}};
  for (const auto& [err, words] : reasons) {
    // Reason goes by the errno and not by the code: EROFS and EACCES both become kErrAccessDenied,
    // yet each keeps its own words.
    EXPECT_EQ(Status(FileOp::kWrite, "/x", err, DosErrorFromErrno(err)).Reason(), words);
  }
  EXPECT_TRUE(Status().ok());
  // A failure without an errno gets its reason in one of two ways: from the text given with it,
  // or, where the errno is 0, from the words of its MS-DOS code.
  EXPECT_EQ(Status(FileOp::kRead, "/x", kErrReadFault, "cut short").Reason(), "cut short");
  EXPECT_EQ(Status(FileOp::kRead, "/x", 0, kErrNotRegularFile).Reason(), "not a regular file");
}

// A failure copied, assigned or changed in its code keeps everything it
// names, apart from the original; success assigned over it leaves nothing.
TEST(StatusTest, ACopyKeepsAllItNames) {
  // The two originals cover both kinds of reason, an errno here and a text of its own in the next
  // one, so copying is checked for each.
  const Status failed(FileOp::kRead, "/srv/fido/x.msg", EIO, kErrReadFault, "X.MSG");
  const Status told(FileOp::kOpen, "/srv/fido/y", kErrNotRegularFile, "is a directory");
  Status copy = failed;
  Status assigned;
  assigned = told;
  // WithCode returns a changed copy and touches the code alone. The reason stays "input/output
  // error", since it follows the errno that was kept, and does not become the "permission denied"
  // of the new code.
  Status recoded = failed.WithCode(kErrAccessDenied);
  for (const Status* s : {&copy, &recoded}) {
    EXPECT_EQ(s->op(), FileOp::kRead);
    EXPECT_EQ(s->path(), "/srv/fido/x.msg");
    EXPECT_EQ(s->given(), "X.MSG");
    EXPECT_EQ(s->error_number(), EIO);
    EXPECT_EQ(s->ToString(), "/srv/fido/x.msg (X.MSG): input/output error");
  }
  EXPECT_EQ(copy.code(), kErrReadFault);
  EXPECT_EQ(recoded.code(), kErrAccessDenied);
  EXPECT_EQ(assigned.ToString(), "/srv/fido/y: is a directory");
  // The order matters: assigned first takes over what copy holds, then copy is overwritten with
  // success. If the two shared what they name, assigned would lose its path and reason here.
  assigned = copy;
  copy = Status();
  EXPECT_TRUE(copy.ok());
  EXPECT_EQ(copy.path(), "");
  EXPECT_EQ(copy.error_number(), 0);
  EXPECT_EQ(assigned.ToString(), failed.ToString());
  EXPECT_EQ(failed.ToString(), "/srv/fido/x.msg (X.MSG): input/output error");
}

// A write that the file size limit cuts short reports 101; the bytes that
// Errors that can clear (a busy or locked file) are sharing violations,
// which the file utilities retry; lasting refusals are access denied, which
// they never retry.
TEST(ErrnoTest, WhatCanClearIsASharingViolation) {
  for (int err : {EAGAIN, EBUSY, ETXTBSY}) EXPECT_EQ(DosErrorFromErrno(err), kErrSharingViolation) << err;
  for (int err : {EACCES, EPERM, EROFS, EISDIR}) EXPECT_EQ(DosErrorFromErrno(err), kErrAccessDenied) << err;
  // A bare code has words too, with no errno beside it.
  EXPECT_EQ(ErrorReason(kErrFileNotFound), "no such file or directory");
  EXPECT_EQ(ErrorReason(kErrAccessDenied), "permission denied");
}

// fit are written.
TEST_F(FileTest, ShortWriteIs101) {
  struct rlimit saved;
  // The limit holds for the whole process, so the old value is kept and put back before the
  // results are checked.
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  // Writing past the limit raises SIGXFSZ, which by default ends the process. With the signal
  // ignored, the write returns an error instead.
  auto old_handler = ::signal(SIGXFSZ, SIG_IGN);
  File f;
  ASSERT_EQ(f.Create(P("big")).code(), kErrNone);
  struct rlimit small = saved;
  // Only the soft limit is lowered. An unprivileged process may raise it again up to the hard
  // limit, which stays as it was.
  small.rlim_cur = 4;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  // The result is kept and not checked here, because an assertion that left the test now would
  // leave the limit at 4 bytes for all that follows. Of the ten bytes, "0123" fit.
  DosError e = f.Write("0123456789", 10).code();
  ::setrlimit(RLIMIT_FSIZE, &saved);
  ::signal(SIGXFSZ, old_handler);
  EXPECT_TRUE(f.Close().ok());
  EXPECT_EQ(e, kErrShortWrite);
  EXPECT_EQ(ReadFileBytes(dir / "big"), "0123");
}

// A refused rename must leave both files as they were, and "11.Msg" counts as taken because
// "11.MSG" exists.
TEST_F(FileTest, RenameNoReplaceNeverOverwrites) {
  WriteFileBytes(dir / "tmp1", "new");
  WriteFileBytes(dir / "11.MSG", "old");
  EXPECT_EQ(RenameNoReplace(P("TMP1"), P("11.Msg")).code(), kErrFileExists);
  EXPECT_EQ(ReadFileBytes(dir / "11.MSG"), "old");
  EXPECT_EQ(ReadFileBytes(dir / "tmp1"), "new");
  // A free target gets its name in lower case: "12.Msg" becomes "12.msg".
  ASSERT_EQ(RenameNoReplace(P("TMP1"), P("12.Msg")).code(), kErrNone);
  EXPECT_EQ(ListDirectory(dir.path()), (std::vector<std::string>{"11.MSG", "12.msg"}));
  EXPECT_EQ(ReadFileBytes(dir / "12.msg"), "new");
  // "tmp1" was moved away just above, so now the source is missing. In the next check the source
  // exists and the folder of the target does not, which is the path error.
  EXPECT_EQ(RenameNoReplace(P("TMP1"), P("13.msg")).code(), kErrFileNotFound);
  EXPECT_EQ(RenameNoReplace(P("12.msg"), P("nodir\\13.msg")).code(), kErrPathNotFound);
}

TEST_F(FileTest, RenameReplaceSwapsInTheNewFile) {
  WriteFileBytes(dir / "seg.new", "new segment");
  WriteFileBytes(dir / "Seg.Txt", "old segment");
  // The modes are set outright, so the umask has no say, and they differ, so the check below can
  // tell whose mode survived.
  ASSERT_EQ(::chmod((dir / "seg.new").c_str(), 0600), 0);
  ASSERT_EQ(::chmod((dir / "Seg.Txt").c_str(), 0664), 0);
  // The new content takes over the place of the old file: the entry keeps the spelling "Seg.Txt"
  // already on disk, not that of either argument.
  ASSERT_EQ(RenameReplace(P("SEG.NEW"), P("SEG.TXT")).code(), kErrNone);
  EXPECT_EQ(ListDirectory(dir.path()), std::vector<std::string>{"Seg.Txt"});
  EXPECT_EQ(ReadFileBytes(dir / "Seg.Txt"), "new segment");
  struct stat st;
  ASSERT_EQ(::stat((dir / "Seg.Txt").c_str(), &st), 0);
  // The mask 07777 drops the file type from st_mode and leaves the permission bits.
  EXPECT_EQ(st.st_mode & 07777, 0664u);  // the old file's permissions stay
  EXPECT_EQ(RenameReplace(P("SEG.NEW"), P("SEG.TXT")).code(), kErrFileNotFound);
  // With no target to take a spelling or a mode from, the name is made in lower case, as for a new
  // file.
  ASSERT_EQ(RenameReplace(P("seg.txt"), P("Other")).code(), kErrNone);  // no target yet
  EXPECT_EQ(ListDirectory(dir.path()), std::vector<std::string>{"other"});
}

TEST_F(FileTest, CreateUniqueFileInEachDirectoryForm) {
  ASSERT_EQ(::mkdir((dir / "mail").c_str(), 0777), 0);
  // The three ways to write the folder: with no separator at its end, with "\\" and with "/".
  const std::string forms[] = {P("MAIL"), P("MAIL\\"), dir.path() + "/mail/"};
  std::set<std::string> names;
  for (const std::string& form : forms) {
    std::string path;
    ASSERT_EQ(CreateUniqueFile(form, TokenName, &path).code(), kErrNone) << form;
    // The returned path starts with the folder just as the caller wrote it, "MAIL" staying in
    // capitals; a "\\" is added only where the form has no separator at its end.
    std::string expected_prefix = form.back() == '\\' || form.back() == '/' ? form : form + "\\";
    ASSERT_EQ(path.substr(0, expected_prefix.size()), expected_prefix);
    std::string name = path.substr(expected_prefix.size());
    EXPECT_EQ(name.find_first_of("\\/"), std::string::npos);
    EXPECT_TRUE(PathExists(dir / "mail/" + name)) << name;
    EXPECT_EQ(ReadFileBytes(dir / "mail/" + name), "");
    for (char c : name) EXPECT_FALSE(c >= 'A' && c <= 'Z') << name;
    // The ending is that of TokenName, ".tmp". The shortest name it can make, such as "t0.tmp",
    // has six characters, so taking the last four is in range.
    EXPECT_NE(name.substr(name.size() - 4), ".msg");
    names.insert(name);
  }
  // A set drops duplicates, so three names in it mean that no call returned the name of an earlier
  // one.
  EXPECT_EQ(names.size(), 3u);
  EXPECT_EQ(ListDirectory(dir / "mail").size(), 3u);

  // An empty folder means the current directory, so the test has to move into "mail". That
  // directory belongs to the process; the result is held in e and checked only after the move
  // back, so a failure cannot leave later tests in the wrong place.
  char saved[4096];
  ASSERT_NE(::getcwd(saved, sizeof saved), nullptr);
  ASSERT_EQ(::chdir((dir / "mail").c_str()), 0);
  std::string bare;
  DosError e = CreateUniqueFile("", TokenName, &bare).code();
  ASSERT_EQ(::chdir(saved), 0);
  ASSERT_EQ(e, kErrNone);
  EXPECT_EQ(bare.find_first_of("\\/"), std::string::npos);
  EXPECT_TRUE(PathExists(dir / "mail/" + bare));

  // The marker text shows that a failed call empties the path and does not leave the old value in
  // it.
  std::string none = "unchanged";
  EXPECT_EQ(CreateUniqueFile(P("NODIR"), TokenName, &none).code(), kErrPathNotFound);
  EXPECT_EQ(none, "");
}

// A free name is only a name: nothing is created, it is taken by no entry
// of the directory in any letter case, and it never looks like a message.
TEST_F(FileTest, FreeFileNameCreatesNothing) {
  ASSERT_EQ(::mkdir((dir / "mail").c_str(), 0777), 0);
  std::string path;
  ASSERT_EQ(FreeFileName(P("MAIL"), TokenName, &path).code(), kErrNone);
  std::string prefix = P("MAIL") + "\\";
  ASSERT_EQ(path.substr(0, prefix.size()), prefix);
  std::string name = path.substr(prefix.size());
  EXPECT_EQ(name.substr(name.size() - 4), ".tmp");
  EXPECT_TRUE(ListDirectory(dir / "mail").empty());
  File f;
  // CreateNew refuses a name that exists in any spelling, so its success proves the name was free.
  // A name that is merely free can be taken by someone else before it is used, which Create would
  // not notice: it truncates.
  EXPECT_EQ(f.CreateNew(path).code(), kErrNone);  // the name is free to be taken
  EXPECT_TRUE(PathExists(dir / "mail/" + name));

  std::string none = "unchanged";
  EXPECT_EQ(FreeFileName(P("NODIR"), TokenName, &none).code(), kErrPathNotFound);
  EXPECT_EQ(none, "");
}

// A probe answers whether appending would work. A missing file in an existing folder passes, and
// the listing at the end shows that "new.log" was not left behind.
TEST_F(FileTest, ProbeAppendChangesNothing) {
  WriteFileBytes(dir / "log.txt", "old\r\n");
  ASSERT_EQ(::mkdir((dir / "sub").c_str(), 0777), 0);
  struct stat before;
  ASSERT_EQ(::stat((dir / "log.txt").c_str(), &before), 0);
  EXPECT_EQ(ProbeAppend(P("LOG.TXT")).code(), kErrNone);
  EXPECT_EQ(ProbeAppend(P("new.log")).code(), kErrNone);
  EXPECT_EQ(ProbeAppend(P("NODIR\\new.log")).code(), kErrPathNotFound);
  EXPECT_EQ(ProbeAppend(P("SUB")).code(), kErrAccessDenied);
  struct stat after;
  ASSERT_EQ(::stat((dir / "log.txt").c_str(), &after), 0);
  // The nanoseconds are compared too, as the probe runs so soon after the file is written that the
  // seconds alone would hardly differ.
  EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
  EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
  EXPECT_EQ(ReadFileBytes(dir / "log.txt"), "old\r\n");
  EXPECT_EQ(ListDirectory(dir.path()), (std::vector<std::string>{"log.txt", "sub"}));
  if (::geteuid() != 0) {  // root may write anything
    ASSERT_EQ(::chmod((dir / "log.txt").c_str(), 0444), 0);
    EXPECT_EQ(ProbeAppend(P("log.txt")).code(), kErrAccessDenied);
  }
}

// What PlannedFault works from, handed over as the hook's context pointer. The plan lives in the
// test that declares it and must stay alive as long as the hook is set.
struct FaultPlan {
  int countdown;        // fail the operation when this reaches 0
  FileOp op;            // ... counting only operations of this kind
  DosError code;
  // Gets the path of each operation of the planned kind, whether it was let through or failed.
  std::vector<std::string> paths;
};

// The hook's answer decides: kErrNone lets the operation go ahead, and another code makes it fail
// with that code. Operations of other kinds pass without being counted or recorded.
DosError PlannedFault(FileOp op, std::string_view path, void* context) {
  auto* plan = static_cast<FaultPlan*>(context);
  if (op != plan->op) return kErrNone;
  plan->paths.emplace_back(path);
  // The value is compared before it is lowered, so a plan fails one operation only. From 1, the
  // first call sees 1 and passes, the second sees 0 and fails, the third sees -1 and passes.
  return plan->countdown-- == 0 ? plan->code : kErrNone;
}

// The plans are local variables of the tests, so the hook is taken away after each test; left in
// place, it would reach a plan that is gone. SetUp is inherited and still clears the directory
// cache.
class FaultHookTest : public FileTest {
 protected:
  void TearDown() override { SetFaultHook(nullptr, nullptr); }
};

TEST_F(FaultHookTest, NthOperationFailsWithoutEffect) {
  // Only writes are counted, so Create does not use up the countdown. "ab" passes, "cd" fails,
  // "ef" passes.
  FaultPlan plan{1, FileOp::kWrite, kErrAccessDenied, {}};
  SetFaultHook(PlannedFault, &plan);
  File f;
  ASSERT_EQ(f.Create(P("out")).code(), kErrNone);
  EXPECT_EQ(f.Write("ab", 2).code(), kErrNone);
  EXPECT_EQ(f.Write("cd", 2).code(), kErrAccessDenied);
  EXPECT_EQ(f.Write("ef", 2).code(), kErrNone);
  EXPECT_EQ(f.Close().code(), kErrNone);
  // The failed write neither stored its bytes nor moved the position; a moved position would leave
  // a gap of two zeros before "ef".
  EXPECT_EQ(ReadFileBytes(dir / "out"), "abef");

  FaultPlan by_name{0, FileOp::kRename, kErrAccessDenied, {}};
  SetFaultHook(PlannedFault, &by_name);
  EXPECT_EQ(RenameReplace(P("OUT"), P("moved")).code(), kErrAccessDenied);
  // For a rename the hook is asked once, with the source path as the caller gave it.
  EXPECT_EQ(by_name.paths, std::vector<std::string>{P("OUT")});
  EXPECT_EQ(ListDirectory(dir.path()), std::vector<std::string>{"out"});
  // The plan is used up, so the same rename now works. It also makes the file "moved" that the
  // deletes below need.
  EXPECT_EQ(RenameReplace(P("OUT"), P("moved")).code(), kErrNone);

  FaultPlan deletes{0, FileOp::kDelete, kErrAccessDenied, {}};
  SetFaultHook(PlannedFault, &deletes);
  EXPECT_EQ(DeleteFile(P("moved")).code(), kErrAccessDenied);
  EXPECT_EQ(DeleteFile(P("moved")).code(), kErrNone);
  EXPECT_EQ(ListDirectory(dir.path()), std::vector<std::string>{});

  FaultPlan creates{0, FileOp::kCreate, kErrDiskFull, {}};
  SetFaultHook(PlannedFault, &creates);
  std::string path;
  // The error of the first attempt comes straight back. Had the function gone on to another name,
  // the plan would have been used up and the call would have succeeded.
  EXPECT_EQ(CreateUniqueFile(dir.path(), TokenName, &path).code(), kErrDiskFull);
  EXPECT_EQ(f.Create(P("x")).code(), kErrNone);
  EXPECT_TRUE(f.Close().ok());
  EXPECT_EQ(ListDirectory(dir.path()), std::vector<std::string>{"x"});
}

// A code the hook answers reads as the system's own failure: the errno it
// stands for gives the reason, and the failure names the file on disk (a
// rename's, the file it would have made).
TEST_F(FaultHookTest, AHookAnswerReadsAsTheSystemsOwnFailure) {
  // The mixed case lets the checks tell the spelling on disk from the "DATA.BIN" that is asked
  // for.
  WriteFileBytes(dir / "Data.bin", "x");
  struct Case {
    DosError code;
    const char* reason;
  };
  // Several codes share one reason: a general failure and a read fault both read as an
  // input/output error, a full disk and a short write both as no space left.
  const Case cases[] = {
      {kErrGeneralFailure, "input/output error"}, {kErrReadFault, "input/output error"},
      {kErrDiskFull, "no space left on device"},  {kErrShortWrite, "no space left on device"},
      {kErrAccessDenied, "permission denied"},    {kErrFileNotFound, "no such file or directory"},
      {kErrSharingViolation, "device or resource busy"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    FaultPlan opens{0, FileOp::kOpen, c.code, {}};
    SetFaultHook(PlannedFault, &opens);
    File f;
    Status e = f.Open(P("DATA.BIN"), 0);
    EXPECT_EQ(e.code(), c.code);
    EXPECT_EQ(e.ToString(), dir / "Data.bin: " + c.reason);

    // The plan for opens is still set but has used up its one failure, so this open works and
    // gives the read below a file.
    ASSERT_EQ(f.Open(P("DATA.BIN"), 0).code(), kErrNone);
    FaultPlan reads{0, FileOp::kRead, c.code, {}};
    SetFaultHook(PlannedFault, &reads);
    char byte;
    std::size_t got = 0;
    EXPECT_EQ(f.Read(&byte, 1, &got).ToString(), dir / "Data.bin: " + c.reason);

    FaultPlan lists{0, FileOp::kList, c.code, {}};
    SetFaultHook(PlannedFault, &lists);
    // The folder is given with a separator at its end, and the failure names it without one.
    Status listed = ListFiles(dir.path() + "\\", [](std::string_view, void*) {}, nullptr);
    EXPECT_EQ(listed.ToString(), dir.path() + ": " + c.reason);
  }
  // A folder whose reading fails on the way to a file: the failure is that
  // folder's, never "no such file or directory".
  ForgetDirectoryCache();
  // The cache was just dropped, so the open has to read the folder to match "DATA.BIN". With a
  // listing at hand there might be no reading for the plan to fail.
  FaultPlan reading{0, FileOp::kReadDirectory, kErrReadFault, {}};
  SetFaultHook(PlannedFault, &reading);
  File g;
  Status through = g.Open(P("DATA.BIN"), 0);
  EXPECT_EQ(through.ToString(), dir.path() + ": input/output error");
  EXPECT_EQ(reading.paths, std::vector<std::string>{dir.path()});

  FaultPlan renames{0, FileOp::kRename, kErrAccessDenied, {}};
  SetFaultHook(PlannedFault, &renames);
  // No entry matches "7.MSG", so the failure shows the lower-case name the rename would have
  // created.
  EXPECT_EQ(RenameNoReplace(P("DATA.BIN"), P("7.MSG")).ToString(), dir / "7.msg: permission denied");
}

// A listed folder opens its files by their listed names, asks the hook as
// an open by the path would be asked, and names a failure (of the open, or
// of a read later) as that open would: the file on disk and the path as
// given. A name that is gone since the listing is looked up as a path is.
TEST_F(FaultHookTest, AListedFolderOpensItsFilesByTheirListedNames) {
  ASSERT_EQ(::mkdir((dir / "Mail").c_str(), 0777), 0);
  WriteFileBytes(dir / "Mail/1.msg", "one");
  WriteFileBytes(dir / "Mail/2.msg", "two");
  WriteFileBytes(dir / "Mail/3.msg", "three");
  ASSERT_EQ(::mkdir((dir / "Mail/sub").c_str(), 0777), 0);
  ListedFolder folder;
  std::set<std::string> listed;
  // The set travels through the void pointer, and the callback casts it back to add each name. The
  // subfolder is not among the names: only files are listed.
  ASSERT_EQ(folder.List(P("MAIL"), [](std::string_view name, void* out) {
              static_cast<std::set<std::string>*>(out)->emplace(name);
            }, &listed).code(), kErrNone);
  EXPECT_EQ(listed, (std::set<std::string>{"1.msg", "2.msg", "3.msg"}));
  // The folder keeps the caller's spelling with a separator added, so the given path of a file is
  // this text followed by its listed name.
  EXPECT_EQ(folder.given(), P("MAIL") + "\\");

  auto read_all = [](File& f) {
    char bytes[16];
    std::size_t got = 0;
    // ReadAt names its offset, so the whole file is read whatever the position. An EXPECT is used
    // because ASSERT_EQ returns without a value, which a lambda that returns a string cannot do.
    EXPECT_EQ(f.ReadAt(0, bytes, sizeof bytes, &got).code(), kErrNone);
    return std::string(bytes, got);
  };
  File f;
  // Starting from 1, the open of "1.msg" passes and that of "2.msg" is refused.
  FaultPlan opens{1, FileOp::kOpen, kErrAccessDenied, {}};
  SetFaultHook(PlannedFault, &opens);
  ASSERT_EQ(f.OpenInFolder(folder, "1.msg", 0).code(), kErrNone);
  EXPECT_EQ(read_all(f), "one");
  Status refused = f.OpenInFolder(folder, "2.msg", 0);
  EXPECT_EQ(refused.op(), FileOp::kOpen);
  EXPECT_EQ(refused.ToString(), dir / "Mail/2.msg: permission denied");
  EXPECT_EQ(refused.given(), P("MAIL") + "\\2.msg");
  // The hook sees the caller's spelling of the folder, while the failure text above shows the path
  // on disk.
  EXPECT_EQ(opens.paths, (std::vector<std::string>{P("MAIL") + "\\1.msg", P("MAIL") + "\\2.msg"}));

  // A read that fails names the file, and so does one on the file closed.
  ASSERT_EQ(f.OpenInFolder(folder, "2.msg", 0).code(), kErrNone);
  FaultPlan reads{0, FileOp::kRead, kErrReadFault, {}};
  SetFaultHook(PlannedFault, &reads);
  char byte;
  std::size_t got = 0;
  Status failed = f.Read(&byte, 1, &got);
  EXPECT_EQ(failed.ToString(), dir / "Mail/2.msg: input/output error");
  EXPECT_EQ(failed.given(), P("MAIL") + "\\2.msg");
  EXPECT_EQ(f.given_path(), P("MAIL") + "\\2.msg");
  SetFaultHook(nullptr, nullptr);
  EXPECT_TRUE(f.Close().ok());
  // The closed file still knows both its paths, so even this failure can say which file was meant.
  EXPECT_EQ(f.Read(&byte, 1, &got).ToString(), dir / "Mail/2.msg: bad file descriptor");

  // Changed behind the listing's back: a file removed is no file, one
  // renamed to another spelling is found by the path.
  ASSERT_EQ(::unlink((dir / "Mail/1.msg").c_str()), 0);
  // The folder object still holds the names listed earlier, so "1.msg" and "3.msg" are both out of
  // date from here on.
  ASSERT_EQ(::rename((dir / "Mail/3.msg").c_str(), (dir / "Mail/3.MSG").c_str()), 0);
  Status gone = f.OpenInFolder(folder, "1.msg", 0);
  EXPECT_EQ(gone.code(), kErrFileNotFound);
  EXPECT_EQ(gone.ToString(), dir / "Mail/1.msg: no such file or directory");
  // Nothing on disk is spelled "3.msg" any more; the lookup by path ignores case and finds
  // "3.MSG".
  ASSERT_EQ(f.OpenInFolder(folder, "3.msg", 0).code(), kErrNone);
  EXPECT_EQ(read_all(f), "three");

  // A folder never listed opens nothing by name relative to it.
  ListedFolder unlisted;
  EXPECT_FALSE(unlisted.is_listed());
  EXPECT_EQ(f.OpenInFolder(unlisted, "2.msg", 0).code(), kErrFileNotFound);
}

}  // namespace
}  // namespace ravlen::platform
