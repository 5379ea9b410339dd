/*
 * Exercises a buffered file object that keeps one window of the file in memory, checking both the
 * bytes on disk and the platform calls made to get them there. Tests open a file in a temporary
 * directory, seek, read or write through the window, then close it and compare the raw file with
 * the expected string. Where the number or the failure of system calls matters, a hook installed
 * through the fixture records each operation in a log owned by the test. The hook, the directory
 * cache and the file settings are global state, so the fixture resets them around each test.
 */
#include "support/buffered_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "testing/test_util.h"

namespace ravlen {
namespace {

using testing::ReadFileBytes;
using testing::TempDir;
using testing::WriteFileBytes;

constexpr std::uint8_t kShared = 66;

// Counts the platform's file operations; optionally fails one kind.
struct OpLog {
  // Kept in call order; an operation that is made to fail is recorded too, because the hook logs
  // before it decides.
  std::vector<platform::FileOp> ops;
  // May be switched while the hook is installed, which lets one log cover a failing call and the
  // retry that succeeds.
  bool fail = false;
  platform::FileOp fail_op = platform::FileOp::kWrite;
};

// The context is the OpLog passed to Watch. Returning 0 lets the operation go ahead, and any other
// value becomes its error.
platform::DosError LogHook(platform::FileOp op, std::string_view, void* context) {
  auto* log = static_cast<OpLog*>(context);
  log->ops.push_back(op);
  return log->fail && op == log->fail_op ? platform::kErrWriteFault : 0;
}

int Count(const OpLog& log, platform::FileOp op) {
  int n = 0;
  for (platform::FileOp o : log.ops) n += o == op;
  return n;
}

// The letters repeat after 26 bytes, which is no multiple of the 16-byte window, so bytes taken
// from a neighbouring window show up as wrong. Index 42 holds 'q', since 42 % 26 is 16. Starting
// at 'A' tells new data from old.
std::string Pattern(std::size_t n, char first = 'a') {
  std::string s(n, ' ');
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>(first + i % 26);
  return s;
}

class BufferedFileTest : public ::testing::Test {
 protected:
  // Both are shared by the whole process, so what an earlier test left behind would otherwise
  // reach this one.
  void SetUp() override {
    platform::ForgetDirectoryCache();
    FileState() = FileSettings();
  }
  // The hook holds a pointer to a log on the test's stack. Clearing it here also covers a test
  // that an ASSERT ended early.
  void TearDown() override { platform::SetFaultHook(nullptr, nullptr); }
  void Watch(OpLog* log) { platform::SetFaultHook(&LogHook, log); }

  // Returns just the bytes that arrived, so a short read shows as a shorter string while ok can
  // still be true. If the seek fails, the read is skipped and the result is empty.
  std::string Read(BufferedFile& f, std::int32_t at, std::uint16_t count, bool* ok = nullptr) {
    std::string out(count, '\0');
    std::uint16_t got = 0;
    bool r = f.Seek(at) && f.Read(out.data(), count, &got);
    if (ok != nullptr) *ok = r;
    out.resize(got);
    return out;
  }

  // Must stay declared before name_, whose initializer uses it.
  TempDir dir_;
  std::string name_ = dir_ / "1.msg";
};

// Opening for reading is one open and one read that loads the window; the
// size is asked only when the window came back full; nothing is created.
TEST_F(BufferedFileTest, OpenForReadingLoadsTheWindowWithOneRead) {
  BufferedFile f(16);
  EXPECT_FALSE(f.OpenForReading(name_));
  EXPECT_EQ(f.last_error().code(), platform::kErrFileNotFound);
  EXPECT_FALSE(FileExists(name_));

  struct Case {
    std::size_t size;
    int sizes_asked;
  };
  // With a 16-byte window, 10 bytes leave it partly empty and so show where the file ends. 16
  // bytes fill it exactly, which looks the same as the start of a 40-byte file, so the size has to
  // be asked.
  for (const Case& c : {Case{10, 0}, Case{16, 1}, Case{40, 1}}) {
    SCOPED_TRACE(c.size);
    WriteFileBytes(name_, Pattern(c.size));
    platform::ForgetDirectoryCache();
    OpLog log;
    Watch(&log);
    // From the second round on, f still has the previous file open, and opening again must work
    // without a Close.
    ASSERT_TRUE(f.OpenForReading(name_));
    // The log lives for one round, but f stays open until after the loop, so the hook must not
    // outlive it.
    platform::SetFaultHook(nullptr, nullptr);
    EXPECT_EQ(Count(log, platform::FileOp::kOpen), 1);
    EXPECT_EQ(Count(log, platform::FileOp::kRead), 1);
    EXPECT_EQ(Count(log, platform::FileOp::kSize), c.sizes_asked);
    EXPECT_EQ(f.known_size(), static_cast<std::int32_t>(c.size));
    EXPECT_EQ(f.window_count(), std::min<std::size_t>(c.size, 16));
    EXPECT_EQ(Read(f, 0, 40), Pattern(c.size));
  }
  EXPECT_TRUE(f.Close());
}

TEST_F(BufferedFileTest, OpenCreatesAMissingFileEmpty) {
  BufferedFile f(4000);
  ASSERT_TRUE(f.ok());
  ASSERT_TRUE(f.Open(name_, kShared));
  EXPECT_TRUE(f.is_open());
  EXPECT_EQ(f.known_size(), 0);
  char c;
  // Starts at a value other than 0 to prove that the read sets it, even when there is nothing to
  // read.
  std::uint16_t got = 7;
  EXPECT_TRUE(f.Read(&c, 1, &got));
  EXPECT_EQ(got, 0);
  EXPECT_TRUE(f.Close());
  EXPECT_FALSE(f.is_open());
  EXPECT_EQ(ReadFileBytes(name_), "");
}

TEST_F(BufferedFileTest, HeaderSizedWriteMakesAFileOfExactlyThatSize) {
  BufferedFile f(4000);
  ASSERT_TRUE(f.Open(name_, kShared));
  const std::string header = Pattern(190);
  // 190 bytes fit in the 4000-byte window, so none of them reach the disk before Close.
  ASSERT_TRUE(f.Write(header.data(), 190));
  EXPECT_EQ(f.GetPos(), 190);
  EXPECT_EQ(f.Size(), 0);  // still in the window
  ASSERT_TRUE(f.Close());
  EXPECT_EQ(ReadFileBytes(name_), header);
}

TEST_F(BufferedFileTest, OneByteChangeTouchesOnlyThatByte) {
  std::string content = Pattern(190);
  WriteFileBytes(name_, content);
  BufferedFile f(4000);
  ASSERT_TRUE(f.Open(name_, kShared));
  EXPECT_EQ(f.known_size(), 190);
  ASSERT_TRUE(f.Seek(42));
  ASSERT_TRUE(f.Write("!", 1));
  ASSERT_TRUE(f.Close());
  content[42] = '!';
  EXPECT_EQ(ReadFileBytes(name_), content);
}

TEST_F(BufferedFileTest, ReadStopsAtTheKnownSize) {
  WriteFileBytes(name_, Pattern(190));
  BufferedFile f(16);
  ASSERT_TRUE(f.Open(name_, kShared));
  bool ok = false;
  // 187 + 10 would end at 197, but the file ends at 190: three bytes come back, the call succeeds
  // and the position stops at 190.
  EXPECT_EQ(Read(f, 187, 10, &ok), Pattern(190).substr(187));
  EXPECT_TRUE(ok);
  EXPECT_EQ(f.GetPos(), 190);
  // Starting exactly at the end is also a success, with no bytes.
  EXPECT_EQ(Read(f, 190, 10, &ok), "");
  EXPECT_TRUE(ok);
  // Across several windows.
  EXPECT_EQ(Read(f, 5, 100, &ok), Pattern(190).substr(5, 100));
  EXPECT_TRUE(ok);
}

TEST_F(BufferedFileTest, WritesRunOnAcrossWindows) {
  // Appending past the window's end, then overwriting the middle of an
  // existing file across window borders.
  BufferedFile f(16);
  ASSERT_TRUE(f.Open(name_, kShared));
  const std::string data = Pattern(100);
  // 100 bytes take six full windows and four bytes of a seventh.
  ASSERT_TRUE(f.Write(data.data(), 100));
  ASSERT_TRUE(f.Close());
  EXPECT_EQ(ReadFileBytes(name_), data);

  ASSERT_TRUE(f.Open(name_, kShared));
  ASSERT_TRUE(f.Seek(10));
  // Covers offsets 10 to 46, so the first and the last window touched are changed in part and must
  // keep their other bytes.
  const std::string patch = Pattern(37, 'A');
  ASSERT_TRUE(f.Write(patch.data(), 37));
  ASSERT_TRUE(f.Close());
  std::string want = data;
  want.replace(10, 37, patch);
  EXPECT_EQ(ReadFileBytes(name_), want);
}

TEST_F(BufferedFileTest, CloseWithNothingWrittenWritesNothing) {
  WriteFileBytes(name_, Pattern(50));
  BufferedFile f(16);
  ASSERT_TRUE(f.Open(name_, kShared));
  OpLog log;
  Watch(&log);
  Read(f, 0, 50);
  // Going back to 20 moves the window again; as nothing in it was changed, the move must not write
  // either.
  Read(f, 20, 5);
  ASSERT_TRUE(f.Close());
  EXPECT_EQ(Count(log, platform::FileOp::kWrite), 0);
  // Shows that the hook was really counting, so the zero above means something.
  EXPECT_GT(Count(log, platform::FileOp::kRead), 0);
}

TEST_F(BufferedFileTest, WriteCoveringWholeWindowsReadsNothing) {
  WriteFileBytes(name_, Pattern(64));
  BufferedFile f(16);
  ASSERT_TRUE(f.Open(name_, kShared));
  OpLog log;
  Watch(&log);
  // 64 bytes from offset 0 replace four whole 16-byte windows. Their old contents are not needed,
  // hence no read and one write for each window.
  const std::string data = Pattern(64, 'A');
  ASSERT_TRUE(f.Write(data.data(), 64));
  ASSERT_TRUE(f.Close());
  EXPECT_EQ(Count(log, platform::FileOp::kRead), 0);
  EXPECT_EQ(Count(log, platform::FileOp::kWrite), 4);
  EXPECT_EQ(ReadFileBytes(name_), data);
}

TEST_F(BufferedFileTest, AppendingStaysInOneWindow) {
  // A seek just past the end stays inside the window (no flush); the bytes
  // it skips over read as zeros.
  BufferedFile f(16);
  ASSERT_TRUE(f.Open(name_, kShared));
  OpLog log;
  Watch(&log);
  ASSERT_TRUE(f.Write("abcd", 4));
  // Leaves a gap at offsets 4 to 7. The window then holds ten bytes, which go out in a single
  // write on Close.
  ASSERT_TRUE(f.Seek(8));
  ASSERT_TRUE(f.Write("ef", 2));
  EXPECT_EQ(Count(log, platform::FileOp::kWrite), 0);
  ASSERT_TRUE(f.Close());
  EXPECT_EQ(Count(log, platform::FileOp::kWrite), 1);
  // The length is given because the zeros inside would end a plain C string after "abcd".
  EXPECT_EQ(ReadFileBytes(name_), std::string("abcd\0\0\0\0ef", 10));
}

TEST_F(BufferedFileTest, AppendingRightAfterOpenKeepsTheFile) {
  // The window is empty at 0 and has read nothing: the bytes up to the end
  // are the file's, not the window's, and must not be written over.
  const std::string content = Pattern(190);
  WriteFileBytes(name_, content);
  BufferedFile f(4000);
  ASSERT_TRUE(f.Open(name_, kShared));
  ASSERT_TRUE(f.Seek(190));
  ASSERT_TRUE(f.Write("tail", 4));
  ASSERT_TRUE(f.Close());
  EXPECT_EQ(ReadFileBytes(name_), content + "tail");

  // The same after a seek moved the window, empty, into the middle.
  ASSERT_TRUE(f.Open(name_, kShared));
  // Places the window at 100, so the seek to 50 falls in front of it and has to move it. 194 is
  // the new end, 190 plus the four bytes of "tail".
  EXPECT_EQ(Read(f, 100, 1), content.substr(100, 1));
  ASSERT_TRUE(f.Seek(50));
  ASSERT_TRUE(f.Seek(194));
  ASSERT_TRUE(f.Write("!", 1));
  ASSERT_TRUE(f.Close());
  EXPECT_EQ(ReadFileBytes(name_), content + "tail!");
}

TEST_F(BufferedFileTest, MovingTheWindowFlushesIt) {
  BufferedFile f(16);
  ASSERT_TRUE(f.Open(name_, kShared));
  ASSERT_TRUE(f.Write("abcd", 4));
  EXPECT_EQ(ReadFileBytes(name_), "");
  // 1000 lies far outside the 16-byte window, so the four bytes are written out first. The seek
  // alone does not lengthen the file: its size stays 4 until something is written there.
  ASSERT_TRUE(f.Seek(1000));
  EXPECT_EQ(ReadFileBytes(name_), "abcd");
  EXPECT_EQ(f.known_size(), 4);
  EXPECT_EQ(f.Size(), 4);
  ASSERT_TRUE(f.Write("z", 1));
  ASSERT_TRUE(f.Close());
  // The gap from 4 to 999 is 996 zeros, and "z" lands at offset 1000.
  EXPECT_EQ(ReadFileBytes(name_), std::string("abcd") + std::string(996, '\0') + "z");
}

TEST_F(BufferedFileTest, ClosedObjectTransfersNothing) {
  BufferedFile f(16);
  char buf[4] = {};
  std::uint16_t got = 9;
  // A failed read must still set the count to 0 rather than leave the old 9 in place.
  EXPECT_FALSE(f.Read(buf, 4, &got));
  EXPECT_EQ(got, 0);
  EXPECT_FALSE(f.Write("ab", 2));
  EXPECT_FALSE(f.Seek(12));
  EXPECT_EQ(f.GetPos(), 12);  // the position is still set
  EXPECT_FALSE(f.Close());
}

TEST_F(BufferedFileTest, OpenOnAnOpenObjectClosesTheFirstFile) {
  const std::string other = dir_ / "2.msg";
  WriteFileBytes(other, "other");
  BufferedFile f(16);
  ASSERT_TRUE(f.Open(name_, kShared));
  ASSERT_TRUE(f.Write("first", 5));
  // The pending "first" has to be flushed to the old file before the new one takes over the
  // window. Both contents are five bytes long, so the read below is what shows that no old bytes
  // remain.
  ASSERT_TRUE(f.Open(other, kShared));
  EXPECT_EQ(ReadFileBytes(name_), "first");
  EXPECT_EQ(f.known_size(), 5);
  EXPECT_EQ(Read(f, 0, 16), "other");
}

TEST_F(BufferedFileTest, DestructorWritesOutTheWindow) {
  {
    BufferedFile f(16);
    ASSERT_TRUE(f.Open(name_, kShared));
    ASSERT_TRUE(f.Write("kept", 4));
  }
  EXPECT_EQ(ReadFileBytes(name_), "kept");
}

TEST_F(BufferedFileTest, FailedFlushKeepsTheFileOpenAndTheBytes) {
  BufferedFile f(16);
  ASSERT_TRUE(f.Open(name_, kShared));
  ASSERT_TRUE(f.Write("data", 4));
  OpLog log;
  // fail_op keeps its default, kWrite, so it is the flush inside Close that fails. The bytes stay
  // in the window, and the second Close can write them.
  log.fail = true;
  Watch(&log);
  EXPECT_FALSE(f.Close());
  EXPECT_TRUE(f.is_open());
  log.fail = false;
  EXPECT_TRUE(f.Close());
  EXPECT_FALSE(f.is_open());
  EXPECT_EQ(ReadFileBytes(name_), "data");
}

// A close that fails still gives the file up: the next Open works, and the
// bytes written before it reached the file.
TEST_F(BufferedFileTest, FailedCloseLeavesTheFileClosed) {
  BufferedFile f(16);
  ASSERT_TRUE(f.Open(name_, kShared));
  ASSERT_TRUE(f.Write("data", 4));
  OpLog log;
  log.fail = true;
  // The flush gets through and the close itself fails, so unlike a failed flush there is nothing
  // left to retry.
  log.fail_op = platform::FileOp::kClose;
  Watch(&log);
  EXPECT_FALSE(f.Close());
  EXPECT_FALSE(f.is_open());
  EXPECT_EQ(ReadFileBytes(name_), "data");
  log.fail = false;
  ASSERT_TRUE(f.Open(name_, kShared));
  EXPECT_EQ(Read(f, 0, 16), "data");
  EXPECT_TRUE(f.Close());
}

TEST_F(BufferedFileTest, FileShortenedBehindItsBackFailsInsteadOfLooping) {
  WriteFileBytes(name_, Pattern(100));
  BufferedFile f(16);
  ASSERT_TRUE(f.Open(name_, kShared));
  // The object still takes the size to be the 100 bytes it saw at Open. Offset 50 now has nothing
  // behind it, and a loop waiting for those bytes would never advance.
  std::filesystem::resize_file(name_, 10);
  bool ok = true;
  EXPECT_EQ(Read(f, 50, 10, &ok), "");
  EXPECT_FALSE(ok);
  ASSERT_TRUE(f.Seek(50));
  EXPECT_FALSE(f.Write("abcd", 4));
  // Bytes still there are read as ever; the read then fails at the new end.
  EXPECT_EQ(Read(f, 4, 10, &ok), Pattern(10).substr(4));
  // Ten bytes were asked for from offset 4 and six arrived before the new end at 10. That is an
  // error, as the known size promised more.
  EXPECT_FALSE(ok);
}

TEST_F(BufferedFileTest, WindowOfNoBytesFailsInsteadOfLooping) {
  BufferedFile f(0);
  ASSERT_TRUE(f.ok());
  ASSERT_TRUE(f.Open(name_, kShared));
  // No byte fits into an empty window, so the write has to give up instead of trying the next
  // window forever.
  EXPECT_FALSE(f.Write("ab", 2));
}

TEST_F(BufferedFileTest, OpenFailsInAMissingDirectory) {
  BufferedFile f(16);
  // Open creates a missing file but not a missing directory.
  EXPECT_FALSE(f.Open(dir_ / "missing/1.msg", kShared));
  EXPECT_FALSE(f.is_open());
}

// Random seeks, reads and writes against a plain string holding what the
// file should hold, for several window sizes.
TEST_F(BufferedFileTest, AgreesWithAPlainModel) {
  // Sizes 1 and 3 make nearly all transfers cross window borders, while 4000 starts with the whole
  // 300-byte file inside one window.
  for (int size : {1, 3, 16, 190, 4000}) {
    SCOPED_TRACE(size);
    const auto window = static_cast<std::uint16_t>(size);
    std::string model = Pattern(300);
    WriteFileBytes(name_, model);
    BufferedFile f(window);
    ASSERT_TRUE(f.Open(name_, kShared));
    // Seeded from the window size, so a failing step comes back on the next run.
    std::mt19937 rng(window);
    for (int step = 0; step < 1500; ++step) {
      // The + 1 lets a step start exactly at the end, which makes a write an append but never
      // leaves a gap.
      auto at = static_cast<std::int32_t>(rng() % (model.size() + 1));
      auto count = static_cast<std::uint16_t>(rng() % 60);
      if (rng() % 2 == 0) {
        std::string data = Pattern(count, static_cast<char>('A' + step % 26));
        ASSERT_TRUE(f.Seek(at));
        ASSERT_TRUE(f.Write(data.data(), count));
        // A write of 20 bytes at 300 grows a 300-byte model to 320 before the replace.
        if (model.size() < at + data.size()) model.resize(at + data.size());
        model.replace(static_cast<std::size_t>(at), data.size(), data);
        ASSERT_EQ(f.GetPos(), at + count);
      } else {
        // Taken before the read, which may itself change the known size. Appended bytes still in
        // the window are not part of that size, so a read reaching past it may come back short;
        // below it the full count is required.
        const bool below_known = at + count <= f.known_size();
        bool ok = false;
        std::string got = Read(f, at, count, &ok);
        ASSERT_TRUE(ok) << "step " << step;
        ASSERT_EQ(got, model.substr(static_cast<std::size_t>(at), got.size())) << "step " << step;
        if (below_known) {
          ASSERT_EQ(got.size(), count) << "step " << step;
        }
      }
    }
    ASSERT_TRUE(f.Close());
    EXPECT_EQ(ReadFileBytes(name_), model);
  }
}

}  // namespace
}  // namespace ravlen
