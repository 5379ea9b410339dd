/*
 * Tests the helpers for finding, reading, writing and extending files by name, and the retrying
 * operations on a DosFile variable. Files are set up and inspected with plain test helpers in a
 * temporary directory, so the code under test is not used to check itself. For retries and call
 * counts, a hook fed by a FaultPlan refuses a set number of operations and records what was
 * attempted. A DosFile follows a fixed order: AssignName, ResetRetry, block operations, then
 * CloseFile.
 */
#include "support/file_utils.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "testing/test_util.h"

namespace ravlen {
namespace {

using testing::ListDirectory;
using testing::PathExists;
using testing::ReadFileBytes;
using testing::TempDir;
using testing::WriteFileBytes;

// Counts the file operations of the platform layer and fails the first
// `fail_count` of one kind with `fail_code`.
struct FaultPlan {
  platform::FileOp op = platform::FileOp::kOpen;
  // Counts down as the hook refuses operations; at 0 everything passes.
  int fail_count = 0;
  platform::DosError fail_code = 0;
  // Holds refused attempts as well, so counting one kind gives the number of tries.
  std::vector<platform::FileOp> seen;
};

// Operations other than plan->op are recorded but never refused. With fail_count at 2, the first
// two matching calls get fail_code and the third goes through.
platform::DosError Hook(platform::FileOp op, std::string_view, void* context) {
  auto* plan = static_cast<FaultPlan*>(context);
  plan->seen.push_back(op);
  if (op == plan->op && plan->fail_count > 0) {
    --plan->fail_count;
    return plan->fail_code;
  }
  return 0;
}

int Count(const FaultPlan& plan, platform::FileOp op) {
  int n = 0;
  for (platform::FileOp o : plan.seen) n += o == op;
  return n;
}

class FileUtilsTest : public ::testing::Test {
 protected:
  // The directory cache and settings such as ShareRetryCount are global, so each test starts from
  // fresh ones.
  void SetUp() override {
    platform::ForgetDirectoryCache();
    FileState() = FileSettings();
  }
  // The plan lives on the test's stack, so the hook must not keep pointing to it.
  void TearDown() override { platform::SetFaultHook(nullptr, nullptr); }
  void Watch(FaultPlan* plan) { platform::SetFaultHook(&Hook, plan); }

  TempDir dir_;
};

TEST_F(FileUtilsTest, SettingsStartAsOnDos) {
  FileSettings s;
  EXPECT_EQ(s.ShareRetryCount, 150);
}

TEST_F(FileUtilsTest, FileExistsFindsFilesButNotDirectories) {
  WriteFileBytes(dir_ / "plain.txt", "x");
  WriteFileBytes(dir_ / ".hidden", "x");
  WriteFileBytes(dir_ / "locked.txt", "x");
  ::chmod((dir_ / "locked.txt").c_str(), 0444);
  std::filesystem::create_directory(dir_ / "sub");

  EXPECT_TRUE(FileExists(dir_ / "plain.txt"));
  // Names are matched without regard to case, as are the wildcard patterns below.
  EXPECT_TRUE(FileExists(dir_ / "PLAIN.TXT"));
  EXPECT_TRUE(FileExists(dir_ / ".hidden"));
  // A file that may not be written still exists.
  EXPECT_TRUE(FileExists(dir_ / "locked.txt"));
  EXPECT_TRUE(FileExists(dir_ / "*.TXT"));
  EXPECT_TRUE(FileExists(dir_ / "pl?in.*"));
  EXPECT_FALSE(FileExists(dir_ / "sub"));
  // The one name matching "s*" is the directory, which does not count as a file.
  EXPECT_FALSE(FileExists(dir_ / "s*"));
  EXPECT_FALSE(FileExists(dir_ / "missing.txt"));
  EXPECT_FALSE(FileExists(dir_ / "missing/plain.txt"));
  EXPECT_FALSE(FileExists(""));
}

TEST_F(FileUtilsTest, EntryExistsAndSizesSeeDirectoriesToo) {
  std::filesystem::create_directory(dir_ / "empty");
  WriteFileBytes(dir_ / "five.bin", "12345");

  EXPECT_TRUE(EntryExists(dir_ / "empty\\*.*"));  // its own dot entries match
  EXPECT_TRUE(EntryExists(dir_ / "empty"));
  EXPECT_FALSE(EntryExists(dir_ / "missing\\*.*"));
  EXPECT_EQ(FileSizeByName(dir_ / "five.bin"), 5);
  EXPECT_EQ(FileSizeByName(dir_ / "FIVE.BIN"), 5);
  // A missing file gives -1, which keeps it apart from an empty one.
  EXPECT_EQ(FileSizeByName(dir_ / "missing.bin"), -1);
}

TEST_F(FileUtilsTest, DirectoryExists) {
  std::filesystem::create_directory(dir_ / "mail");
  WriteFileBytes(dir_ / "file", "x");
  // Both kinds of separator are accepted at the end of the name.
  EXPECT_TRUE(DirectoryExists(dir_.path() + "\\"));
  EXPECT_TRUE(DirectoryExists(dir_ / "MAIL\\"));
  EXPECT_TRUE(DirectoryExists(dir_ / "mail/"));
  EXPECT_FALSE(DirectoryExists(dir_ / "missing\\"));
  // The name exists, but as a file, so the trailing separator does not make it a directory.
  EXPECT_FALSE(DirectoryExists(dir_ / "file\\"));
}

TEST_F(FileUtilsTest, ReadFileBlock) {
  const std::string name = dir_ / "data.bin";
  WriteFileBytes(name, "0123456789");
  char buf[8] = {};

  // The count comes before the position: four bytes from offset 3 are "3456".
  EXPECT_TRUE(ReadFileBlock(name, buf, 4, 3).ok());
  EXPECT_EQ(std::string(buf, 4), "3456");

  // Shorter than position + count: the bytes there are, and no error.
  std::fill(buf, buf + 8, '-');
  // Three bytes remain from offset 7. The dashes show that the rest of the buffer is left
  // untouched.
  EXPECT_TRUE(ReadFileBlock(name, buf, 8, 7).ok());
  EXPECT_EQ(std::string(buf, 8), "789-----");

  // The operation's own code, beside the system's reason and the file.
  platform::Status missing = ReadFileBlock(dir_ / "MISSING.BIN", buf, 4, 0);
  EXPECT_EQ(missing.code(), kErrReadMissing);
  // The message names the file in lower case although it was asked for in upper case.
  EXPECT_EQ(missing.ToString(), dir_ / "missing.bin" + ": no such file or directory");
  EXPECT_FALSE(PathExists(dir_ / "missing.bin"));
}

TEST_F(FileUtilsTest, WriteFileBlockAtCreatesAndNeverShortens) {
  const std::string name = dir_ / "block.bin";
  // The file is new and the write starts at offset 3, so the three bytes before it read as zeros.
  EXPECT_TRUE(WriteFileBlockAt(name, "AB", 2, 3).ok());
  EXPECT_EQ(ReadFileBytes(name), std::string("\0\0\0AB", 5));

  WriteFileBytes(name, "0123456789");
  EXPECT_TRUE(WriteFileBlockAt(name, "xy", 2, 4).ok());
  EXPECT_EQ(ReadFileBytes(name), "0123xy6789");
  // With a count of 0 a null pointer is allowed, and an existing file keeps its contents.
  EXPECT_TRUE(WriteFileBlock(name, nullptr, 0).ok());
  EXPECT_EQ(ReadFileBytes(name), "0123xy6789");
  // Writes from offset 0 and replaces one byte; the nine behind it stay.
  EXPECT_EQ(WriteFileBlock(name, "Z", 1).code(), 0);
  EXPECT_EQ(ReadFileBytes(name), "Z123xy6789");

  // Writing no bytes still creates a file that was missing.
  EXPECT_EQ(WriteFileBlock(dir_ / "new.bin", nullptr, 0).code(), 0);
  EXPECT_TRUE(PathExists(dir_ / "new.bin"));
  EXPECT_EQ(ReadFileBytes(dir_ / "new.bin"), "");

  EXPECT_NE(WriteFileBlock(dir_ / "missing/x.bin", "x", 1).code(), 0);
  std::filesystem::create_directory(dir_ / "sub");
  EXPECT_NE(WriteFileBlock(dir_ / "sub", "x", 1).code(), 0);  // a directory is not truncated
  EXPECT_TRUE(std::filesystem::is_directory(dir_ / "sub"));
}

TEST_F(FileUtilsTest, WriteFileBlockAtKeepsTheCaseOfAnExistingName) {
  WriteFileBytes(dir_ / "LastRead", "ab");
  // The write must reach the existing "LastRead" and not create a second file beside it under the
  // other spelling.
  EXPECT_EQ(WriteFileBlockAt(dir_ / "LASTREAD", "X", 1, 1).code(), 0);
  EXPECT_EQ(ListDirectory(dir_.path()), std::vector<std::string>{"LastRead"});
  EXPECT_EQ(ReadFileBytes(dir_ / "LastRead"), "aX");
}

TEST_F(FileUtilsTest, ExtendFileAppendsZeroBlocks) {
  const std::string name = dir_ / "lastread";
  WriteFileBytes(name, "");
  FaultPlan plan;
  Watch(&plan);
  // The second argument is the size wanted at the end, not the number of bytes to add.
  EXPECT_EQ(ExtendFile(name, 8000 + 8000 + 1).code(), 0);
  platform::SetFaultHook(nullptr, nullptr);
  EXPECT_EQ(Count(plan, platform::FileOp::kWrite), 3);  // 8000, 8000, then 1
  EXPECT_EQ(ReadFileBytes(name), std::string(16001, '\0'));

  WriteFileBytes(name, "abc");
  // Three bytes are there already, so three zeros are appended.
  EXPECT_EQ(ExtendFile(name, 6).code(), 0);
  EXPECT_EQ(ReadFileBytes(name), std::string("abc\0\0\0", 6));
  EXPECT_EQ(ExtendFile(name, 2).code(), 0);  // never shortened
  EXPECT_EQ(ReadFileBytes(name), std::string("abc\0\0\0", 6));

  // A missing file is created first, but a missing directory makes the call fail.
  EXPECT_EQ(ExtendFile(dir_ / "fresh", 8000).code(), 0);
  EXPECT_EQ(ReadFileBytes(dir_ / "fresh"), std::string(8000, '\0'));
  EXPECT_NE(ExtendFile(dir_ / "missing/fresh", 10).code(), 0);
}

TEST_F(FileUtilsTest, TempFileNameGivesAFreeNameAndLeavesNoFile) {
  const String name = TempFileName(dir_.path());
  ASSERT_FALSE(name.empty());
  EXPECT_EQ(name.view().substr(0, dir_.path().size()), dir_.path());
  // The name is free but nothing reserves it; the caller still has to create the file.
  EXPECT_FALSE(FileExists(name));
  EXPECT_TRUE(ListDirectory(dir_.path()).empty());

  // A separator already at the end is not doubled.
  const String again = TempFileName(dir_.path() + "\\");
  EXPECT_EQ(again.view().substr(0, dir_.path().size() + 1), dir_.path() + "\\");
  EXPECT_EQ(again.view().find("\\\\"), std::string_view::npos);

  // An empty name is how failure is reported.
  EXPECT_TRUE(TempFileName(dir_ / "missing").empty());
}

TEST_F(FileUtilsTest, TempFileNameOfTheEmptyDirectoryIsABareName) {
  const auto cwd = std::filesystem::current_path();
  std::filesystem::current_path(dir_.path());
  const String name = TempFileName("");
  // Restored before the first check, so a failing ASSERT cannot leave the whole test process in
  // the temporary directory.
  std::filesystem::current_path(cwd);
  ASSERT_FALSE(name.empty());
  EXPECT_EQ(name.view().find_first_of("\\/"), std::string_view::npos);
  EXPECT_TRUE(ListDirectory(dir_.path()).empty());
}

TEST_F(FileUtilsTest, MakePathCreatesEveryLevel) {
  // New directories get lower-case names, whatever the case asked for.
  EXPECT_TRUE(MakePath(dir_ / "A\\B"));
  EXPECT_TRUE(std::filesystem::is_directory(dir_ / "a/b"));
  EXPECT_TRUE(MakePath(dir_ / "FIDO/NET/MAIL/"));
  EXPECT_TRUE(std::filesystem::is_directory(dir_ / "fido/net/mail"));
  // Listing the parent afterwards shows that no second "b" was made.
  EXPECT_TRUE(MakePath(dir_ / "a\\b\\"));  // exists: nothing to do
  EXPECT_EQ(ListDirectory(dir_ / "a"), std::vector<std::string>{"b"});

  WriteFileBytes(dir_ / "file", "x");
  // A file in the middle of the path stops the call, and the file must survive it.
  EXPECT_FALSE(MakePath(dir_ / "file\\sub"));
  EXPECT_EQ(ReadFileBytes(dir_ / "file"), "x");
}

TEST_F(FileUtilsTest, RetriesConflictsUpToShareRetryCount) {
  const std::string name = dir_ / "shared.bin";
  WriteFileBytes(name, "abc");
  DosFile f;
  ASSERT_TRUE(AssignName(f, name).ok());

  FaultPlan plan;
  plan.op = platform::FileOp::kOpen;
  plan.fail_code = platform::kErrSharingViolation;
  plan.fail_count = 149;  // the 150th attempt gets through
  Watch(&plan);
  EXPECT_TRUE(ResetRetry(f, kOpenReadWrite).ok());
  EXPECT_EQ(Count(plan, platform::FileOp::kOpen), 150);

  // Assigning in place keeps the address the hook holds and clears the recorded operations, so
  // each count starts at zero.
  plan = FaultPlan();
  plan.op = platform::FileOp::kOpen;
  plan.fail_code = platform::kErrSharingViolation;
  plan.fail_count = 1000;
  // More refusals than the limit: the call gives up after 150 attempts in total, the first
  // included, and returns the last code. f is still open from the success above, which a reset
  // permits.
  EXPECT_EQ(ResetRetry(f, kOpenReadWrite).code(), platform::kErrSharingViolation);
  EXPECT_EQ(Count(plan, platform::FileOp::kOpen), 150);

  // A lock conflict clears too; a lasting refusal (access denied, which
  // EACCES, EPERM and EROFS are) or any other code is not retried.
  plan = FaultPlan();
  plan.op = platform::FileOp::kOpen;
  plan.fail_code = platform::kErrLockViolation;
  plan.fail_count = 2;
  EXPECT_TRUE(ResetRetry(f, kOpenReadWrite).ok());
  // Two refusals and the attempt that succeeds.
  EXPECT_EQ(Count(plan, platform::FileOp::kOpen), 3);
  for (platform::DosError lasting : {platform::kErrAccessDenied, platform::kErrFileNotFound, platform::kErrReadFault}) {
    plan = FaultPlan();
    plan.op = platform::FileOp::kOpen;
    plan.fail_code = lasting;
    plan.fail_count = 1;
    EXPECT_EQ(ResetRetry(f, kOpenReadWrite).code(), lasting);
    EXPECT_EQ(Count(plan, platform::FileOp::kOpen), 1);
  }

  // The resets in the loop failed, so the file has to be opened again before the block operations.
  // The plan's single refusal is used up by then.
  ASSERT_TRUE(ResetRetry(f, kOpenReadWrite).ok());
  plan = FaultPlan();
  plan.op = platform::FileOp::kWrite;
  plan.fail_code = platform::kErrSharingViolation;
  plan.fail_count = 3;
  // Three refusals make four attempts, yet the data is written once, as the read below confirms.
  EXPECT_TRUE(BlockWriteRetry(f, "XY", 2).ok());
  EXPECT_EQ(Count(plan, platform::FileOp::kWrite), 4);
  plan = FaultPlan();
  plan.op = platform::FileOp::kRead;
  plan.fail_code = platform::kErrSharingViolation;
  plan.fail_count = 2;
  // The write left the position at 2; the read has to start from the beginning to see "XY"
  // followed by the old "c".
  ASSERT_TRUE(SeekFile(f, 0).ok());
  char buf[4] = {};
  std::uint16_t got = 0;
  EXPECT_TRUE(BlockReadRetry(f, buf, 4, &got).ok());
  EXPECT_EQ(Count(plan, platform::FileOp::kRead), 3);
  EXPECT_EQ(std::string(buf, got), "XYc");
  EXPECT_TRUE(CloseFile(f).ok());
}

TEST_F(FileUtilsTest, BlockIoOnAFileVariable) {
  const std::string name = dir_ / "var.bin";
  WriteFileBytes(name, "abcdef");
  DosFile f;
  ASSERT_TRUE(AssignName(f, name).ok());
  ASSERT_TRUE(ResetRetry(f, kOpenReadWrite).ok());
  std::int32_t size = -1;
  EXPECT_TRUE(FileSizeOf(f, &size).ok());
  EXPECT_EQ(size, 6);
  ASSERT_TRUE(SeekFile(f, 4).ok());
  char buf[8];
  std::uint16_t got = 99;
  // Two bytes remain from offset 4 of 6, and got tells the caller how many of the eight arrived.
  EXPECT_TRUE(BlockReadRetry(f, buf, 8, &got).ok());  // a short read is no error
  EXPECT_EQ(got, 2);
  EXPECT_TRUE(BlockWriteRetry(f, "", 0).ok());
  EXPECT_TRUE(CloseFile(f).ok());
  EXPECT_EQ(ReadFileBytes(name), "abcdef");

  // On a closed file variable every operation fails with "file not open".
  EXPECT_EQ(BlockReadRetry(f, buf, 1, &got).code(), platform::kErrFileNotOpen);
  EXPECT_EQ(BlockWriteRetry(f, "x", 1).code(), platform::kErrFileNotOpen);
  EXPECT_EQ(FileSizeOf(f, &size).code(), platform::kErrFileNotOpen);
  // The failed call replaced the earlier 6 with -1, so an old size cannot be mistaken for a
  // current one.
  EXPECT_EQ(size, -1);

  // The open's mode gives the access: read-only, then read and write.
  ASSERT_TRUE(ResetRetry(f, kOpenReadShared).ok());
  EXPECT_FALSE(BlockWriteRetry(f, "x", 1).ok());
  // Resetting the open variable is enough to change its mode; no CloseFile is needed in between.
  ASSERT_TRUE(ResetRetry(f, kOpenReadWriteShared).ok());
  EXPECT_TRUE(BlockWriteRetry(f, "x", 1).ok());
  EXPECT_TRUE(CloseFile(f).ok());
  EXPECT_EQ(ReadFileBytes(name), "xbcdef");

  DosFile missing;
  ASSERT_TRUE(AssignName(missing, dir_ / "missing.bin").ok());
  // ResetRetry opens existing files and does not create one.
  EXPECT_EQ(ResetRetry(missing, kOpenReadWrite).code(), platform::kErrFileNotFound);
}

TEST_F(FileUtilsTest, PendingErrorIsReportedByTheNextAssignNameOfItsVariable) {
  DosFile f;
  EXPECT_EQ(SeekFile(f, 0).code(), platform::kErrFileNotOpen);  // not open: the error stays pending
  DosFile g;
  EXPECT_TRUE(AssignName(g, dir_ / "x").ok());  // another variable's failure is not its own
  // The earlier seek's error is handed over with its operation and reason, then dropped, which is
  // why the same call succeeds the second time.
  platform::Status pending = AssignName(f, dir_ / "x");
  EXPECT_EQ(pending.code(), platform::kErrFileNotOpen);
  EXPECT_EQ(pending.op(), platform::FileOp::kSeek);
  EXPECT_EQ(pending.Reason(), "bad file descriptor");
  EXPECT_TRUE(AssignName(f, dir_ / "x").ok());  // it was discarded
}

}  // namespace
}  // namespace ravlen
