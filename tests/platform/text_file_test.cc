// DOS text files: line ends, Ctrl-Z, long lines, rewinding, CR LF output.

#include <sys/stat.h>

#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/platform.h"
#include "testing/test_util.h"

namespace ravlen::platform {
namespace {

using testing::ReadFileBytes;
using testing::TempDir;
using testing::WriteFileBytes;

using Lines = std::vector<std::string>;

class TextFileTest : public ::testing::Test {
 protected:
  void TearDown() override { SetFaultHook(nullptr, nullptr); }

  // Every line of a file holding `bytes`; *ctrl_z tells whether a Ctrl-Z
  // ended it.
  Lines ReadAll(const std::string& bytes, bool* ctrl_z = nullptr) {
    WriteFileBytes(dir / "t.txt", bytes);
    TextReader reader;
    EXPECT_EQ(reader.Open(dir.path() + "\\T.TXT").code(), kErrNone);
    Lines lines;
    std::string line;
    while (reader.ReadLine(&line)) lines.push_back(line);
    EXPECT_TRUE(reader.AtEnd());
    EXPECT_FALSE(reader.ReadLine(&line));
    if (ctrl_z != nullptr) *ctrl_z = reader.saw_ctrl_z();
    return lines;
  }

  TempDir dir;
};

TEST_F(TextFileTest, LineEndsAndCtrlZ) {
  struct Case {
    std::string bytes;
    Lines lines;
    bool ctrl_z;
  } cases[] = {
      {"a\r\nb\rc\nd", {"a", "b", "c", "d"}, false},  // no end on the last line
      {"a\r\n\r\nb\r\n", {"a", "", "b"}, false},
      {"\r\r\n\n", {"", "", ""}, false},
      {"", {}, false},
      {"a\r\n\x1a" "after", {"a"}, true},
      {"x\x1ay\r\n", {"x"}, true},
      {"\x1a", {}, true},
      {std::string("a\0b\r\n", 5), {std::string("a\0b", 3)}, false},
  };
  for (const Case& c : cases) {
    bool ctrl_z = false;
    EXPECT_EQ(ReadAll(c.bytes, &ctrl_z), c.lines) << ::testing::PrintToString(c.bytes);
    EXPECT_EQ(ctrl_z, c.ctrl_z) << ::testing::PrintToString(c.bytes);
  }
}

TEST_F(TextFileTest, LongLinesComeBackWhole) {
  std::string long_line(100000, 'x');
  EXPECT_EQ(ReadAll(long_line + "\r\nend"), (Lines{long_line, "end"}));
  // A CR LF split between two reads of the file is one line end.
  for (std::size_t length : {65535u, 65536u, 131071u}) {
    std::string line(length, 'y');
    EXPECT_EQ(ReadAll(line + "\r\nnext\r\n"), (Lines{line, "next"})) << length;
  }
}

TEST_F(TextFileTest, BinaryGarbageIsReadToTheEnd) {
  std::mt19937 random(7);
  std::string bytes(300000, '\0');
  for (char& c : bytes) c = static_cast<char>(random() % 256);
  for (char& c : bytes) {
    if (c == 26) c = 'z';  // read it all, not only up to the first Ctrl-Z
  }
  std::size_t total = 0;
  for (const std::string& line : ReadAll(bytes)) total += line.size();
  std::size_t ends = 0;
  for (char c : bytes) ends += (c == '\r' || c == '\n');
  EXPECT_EQ(total, bytes.size() - ends);
}

TEST_F(TextFileTest, RewindAndErrors) {
  WriteFileBytes(dir / "t.txt", "one\r\ntwo\r\n\x1a");
  TextReader reader;
  std::string line;
  EXPECT_EQ(reader.Open(dir.path() + "/missing.txt").code(), kErrFileNotFound);
  EXPECT_FALSE(reader.ReadLine(&line));
  EXPECT_EQ(reader.Rewind().code(), kErrFileNotOpen);
  ASSERT_EQ(reader.Open(dir.path() + "/T.txt").code(), kErrNone);
  ASSERT_TRUE(reader.ReadLine(&line));
  ASSERT_TRUE(reader.ReadLine(&line));
  EXPECT_EQ(line, "two");
  EXPECT_TRUE(reader.AtEnd());
  EXPECT_TRUE(reader.saw_ctrl_z());
  ASSERT_EQ(reader.Rewind().code(), kErrNone);
  EXPECT_FALSE(reader.saw_ctrl_z());
  EXPECT_FALSE(reader.AtEnd());
  ASSERT_TRUE(reader.ReadLine(&line));
  EXPECT_EQ(line, "one");
  reader.Close();
  EXPECT_FALSE(reader.is_open());
}

// Only a regular file is a text file: a FIFO is refused at once (its open
// does not wait for a writer), and so are a directory and a device.
TEST_F(TextFileTest, OnlyARegularFileOpens) {
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  ASSERT_EQ(::mkdir((dir / "sub").c_str(), 0700), 0);
  TextReader reader;
  EXPECT_EQ(reader.Open(dir.path() + "/FIFO").code(), kErrNotRegularFile);
  EXPECT_FALSE(reader.is_open());
  EXPECT_EQ(reader.Open(dir.path() + "/sub").code(), kErrNotRegularFile);
  EXPECT_EQ(reader.Open("/dev/null").code(), kErrNotRegularFile);
  // Files in general still open whatever they are, a directory aside.
  File f;
  EXPECT_EQ(f.Open("/dev/null", 1).code(), kErrNone);
  EXPECT_EQ(f.Open(dir / "sub", 0).code(), kErrAccessDenied);
}

// A read that fails ends the text there, and the reader says why, so that
// a caller copying the file can tell a cut from the real end.
TEST_F(TextFileTest, AFailedReadEndsTheTextWithItsError) {
  std::string bytes;
  for (int i = 0; i < 3000; ++i) bytes += "Point," + std::to_string(i) + ",a_line_of_some_length\r\n";
  ASSERT_GT(bytes.size(), 64u * 1024u);  // more than one buffer load
  WriteFileBytes(dir / "t.txt", bytes);
  struct Plan {
    int reads = 0;
  } plan;
  auto second_read_fails = [](FileOp op, std::string_view, void* context) -> DosError {
    if (op != FileOp::kRead) return kErrNone;
    return ++static_cast<Plan*>(context)->reads == 2 ? kErrReadFault : kErrNone;
  };
  TextReader reader;
  ASSERT_EQ(reader.Open(dir / "t.txt").code(), kErrNone);
  SetFaultHook(second_read_fails, &plan);
  int lines = 0;
  std::string line;
  while (reader.ReadLine(&line)) ++lines;
  SetFaultHook(nullptr, nullptr);
  EXPECT_GT(lines, 0);
  EXPECT_LT(lines, 3000);
  EXPECT_EQ(reader.read_error().code(), kErrReadFault);

  ASSERT_EQ(reader.Rewind().code(), kErrNone);
  EXPECT_EQ(reader.read_error().code(), kErrNone);
  lines = 0;
  while (reader.ReadLine(&line)) ++lines;
  EXPECT_EQ(lines, 3000);
  EXPECT_EQ(reader.read_error().code(), kErrNone);
}

TEST_F(TextFileTest, WriterUsesCrLfAndAppends) {
  TextWriter writer;
  ASSERT_EQ(writer.Create(dir.path() + "\\LOG.TXT").code(), kErrNone);
  ASSERT_EQ(writer.WriteLine("first").code(), kErrNone);
  ASSERT_EQ(writer.Write("par").code(), kErrNone);
  ASSERT_EQ(writer.WriteLine("tial").code(), kErrNone);
  ASSERT_EQ(writer.Sync().code(), kErrNone);
  EXPECT_EQ(ReadFileBytes(dir / "log.txt"), "first\r\npartial\r\n");  // out after Sync
  ASSERT_EQ(writer.Close().code(), kErrNone);

  ASSERT_EQ(writer.OpenAppend(dir.path() + "\\Log.Txt").code(), kErrNone);
  std::string big(100000, 'b');
  ASSERT_EQ(writer.WriteLine(big).code(), kErrNone);
  ASSERT_EQ(writer.WriteLine("").code(), kErrNone);
  ASSERT_EQ(writer.Close().code(), kErrNone);
  EXPECT_EQ(ReadFileBytes(dir / "log.txt"), "first\r\npartial\r\n" + big + "\r\n\r\n");

  EXPECT_EQ(writer.OpenAppend(dir.path() + "/missing.txt").code(), kErrFileNotFound);
  EXPECT_FALSE(writer.is_open());
  EXPECT_EQ(writer.WriteLine("x").code(), kErrFileNotOpen);
  EXPECT_FALSE(testing::PathExists(dir / "missing.txt"));
}

DosError FailWrites(FileOp op, std::string_view, void*) {
  return op == FileOp::kWrite ? kErrShortWrite : kErrNone;
}

TEST_F(TextFileTest, CloseReportsTheFirstWriteError) {
  TextWriter writer;
  ASSERT_EQ(writer.Create(dir.path() + "/out.txt").code(), kErrNone);
  ASSERT_EQ(writer.WriteLine("kept in the buffer").code(), kErrNone);
  SetFaultHook(FailWrites, nullptr);
  EXPECT_EQ(writer.Close().code(), kErrShortWrite);
  SetFaultHook(nullptr, nullptr);
  EXPECT_FALSE(writer.is_open());
  EXPECT_EQ(ReadFileBytes(dir / "out.txt"), "");
  ASSERT_EQ(writer.Create(dir.path() + "/out.txt").code(), kErrNone);  // a new file starts clean
  ASSERT_EQ(writer.WriteLine("ok").code(), kErrNone);
  EXPECT_EQ(writer.Close().code(), kErrNone);
  EXPECT_EQ(ReadFileBytes(dir / "out.txt"), "ok\r\n");
}

}  // namespace
}  // namespace ravlen::platform
