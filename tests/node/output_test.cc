/*
 * Tests the object that all of a run's messages pass through on their way to the screen and the
 * log file. Pieces are gathered until PrintLine ends the line, which then goes to the console and,
 * while a log is open, to the log with "\r\n" at its end. OpenLog adds a dated header behind what
 * the file already holds. A fatal error prints its text as a last line and leaves the object
 * stopped. The same class loads the numbered error texts, and a failure there is fatal too.
 */
#include "node/output.h"

#include <gtest/gtest.h>

#include <string>

#include "testing/test_util.h"

namespace ravlen {
namespace {

using testing::CaptureConsole;
using testing::FailReadsAfterOpen;
using testing::FakeClock;
using testing::ReadFailure;
using testing::ReadFileBytes;
using testing::TempDir;
using testing::WriteFileBytes;

class OutputTest : public ::testing::Test {
 protected:
  OutputTest() {
    // The odd second shows the stamp's precision: 7 is written as 06.
    clock_.reading = {2024, 3, 7, 9, 5, 7, 55};
  }
  TempDir dir_;
  CaptureConsole console_;
  FakeClock clock_;
};

TEST_F(OutputTest, PiecesMakeOneLine) {
  Output out(console_, clock_);
  out.PrintNumber(0);
  out.PrintText(" and ");
  out.PrintNumber(65535);
  out.PrintLine("!");
  out.PrintLine("");
  EXPECT_EQ(console_.text, "0 and 65535!\n\n");
}

TEST_F(OutputTest, LogBlock) {
  std::string log = dir_ / "ravlen.log";
  WriteFileBytes(log, "old block\r\n");
  {
    Output out(console_, clock_);
    // Quiet keeps printed lines off the screen but not out of the log. WriteScreen is the reverse:
    // it reaches the screen even now and leaves the log alone.
    out.SetQuiet(true);
    out.PrintLine("before the log");
    ASSERT_TRUE(out.OpenLog(log));
    out.PrintNumber(3);
    out.PrintLine(" request(s) processed");
    out.WriteScreen("banner\n");
    // Closing writes the empty line that ends the block, so a line printed later is not in the
    // file.
    out.CloseLog();
    out.PrintLine("after the log");
  }
  EXPECT_EQ(console_.text, "banner\n");
  // The stamp has the clock's time at two-second precision.
  EXPECT_EQ(ReadFileBytes(log),
            "old block\r\n"
            "-------- 07-03-2024  9:05:06\r\n"
            "3 request(s) processed\r\n"
            "\r\n");
}

TEST_F(OutputTest, NewLogAndFatalLineLast) {
  std::string log = dir_ / "new.log";
  {
    Output out(console_, clock_);
    ASSERT_TRUE(out.OpenLog(log));
    out.PrintLine("Scanning");
    out.RaiseFatal(FatalError::kTemplatePath);
    EXPECT_TRUE(out.stopped());
  }
  EXPECT_EQ(console_.text, "Scanning\nTemplate path is bad\n");
  // CloseLog is not called here, and the block ends without an empty line.
  EXPECT_EQ(ReadFileBytes(log), "-------- 07-03-2024  9:05:06\r\nScanning\r\nTemplate path is bad\r\n");
}

// Each line is in the log file as soon as it is printed, not when the log
// closes: a run killed later leaves every line it printed.
TEST_F(OutputTest, EveryLineReachesTheLogWhenPrinted) {
  std::string log = dir_ / "ravlen.log";
  Output out(console_, clock_);
  ASSERT_TRUE(out.OpenLog(log));
  const std::string header = "-------- 07-03-2024  9:05:06\r\n";
  // The file is read while out is still alive, so nothing here can come from closing the log.
  EXPECT_EQ(ReadFileBytes(log), header);
  out.PrintNumber(1);
  out.PrintLine(" request(s) processed");
  EXPECT_EQ(ReadFileBytes(log), header + "1 request(s) processed\r\n");
  out.RaiseFatal(FatalError::kTemplatePath);
  EXPECT_EQ(ReadFileBytes(log), header + "1 request(s) processed\r\nTemplate path is bad\r\n");
}

platform::DosError FailWrites(platform::FileOp op, std::string_view, void*) {
  // Just the writes fail. The hook is set after OpenLog, so the header is already in the file.
  return op == platform::FileOp::kWrite ? platform::kErrWriteFault : platform::kErrNone;
}

// A log that cannot be written is said once on the console; the run's
// output goes on there.
TEST_F(OutputTest, FailedLogWriteIsSaidOnce) {
  std::string log = dir_ / "ravlen.log";
  Output out(console_, clock_);
  ASSERT_TRUE(out.OpenLog(log));
  platform::SetFaultHook(&FailWrites, nullptr);
  out.PrintLine("one");
  out.PrintLine("two");
  out.CloseLog();
  platform::SetFaultHook(nullptr, nullptr);
  // A line goes to the screen before the log, so the complaint stands behind "one". Neither "two"
  // nor CloseLog repeats it.
  EXPECT_EQ(console_.text, "one\nCan't write the log: " + log + ": input/output error\ntwo\n");
  EXPECT_EQ(ReadFileBytes(log), "-------- 07-03-2024  9:05:06\r\n");
}

TEST_F(OutputTest, LogThatCannotBeCreated) {
  Output out(console_, clock_);
  EXPECT_FALSE(out.OpenLog(dir_ / "missing/ravlen.log"));
  EXPECT_TRUE(out.stopped());
  EXPECT_FALSE(out.log_open());
  EXPECT_EQ(console_.text, (dir_ / "missing/ravlen.log") + ": no such file or directory\nCan't create Log file\n");

  CaptureConsole quiet_console;
  Output quiet(quiet_console, clock_);
  quiet.SetQuiet(true);
  EXPECT_FALSE(quiet.OpenLog(dir_ / "missing/ravlen.log"));
  // Quiet silences even the fatal message, so a caller has to go by the return value or stopped().
  EXPECT_EQ(quiet_console.text, "");
}

TEST_F(OutputTest, ErrorTexts) {
  std::string list = dir_ / "errors.lst";
  WriteFileBytes(list, "one\r\n  two, indented\r\n" + std::string(50, 'x') + "\r\n");
  Output out(console_, clock_);
  ASSERT_TRUE(out.LoadErrorTexts(list));
  EXPECT_EQ(out.GetErrorText(2), "  two, indented");
  // Texts are cut to 40 characters, and numbers count from 1. Numbers with no text, 0 and 11 here,
  // give an empty string.
  EXPECT_EQ(out.GetErrorText(3), std::string(40, 'x'));
  EXPECT_EQ(out.GetErrorText(0), "");
  EXPECT_EQ(out.GetErrorText(11), "");
  out.PrintRequestError(1);
  out.PrintRequestError(5);  // beyond the file's three lines
  // An empty line follows each error text. Text 5 is empty itself, so it prints two line ends.
  EXPECT_EQ(console_.text, "one\n\n\n\n");

  std::string twelve;
  for (int i = 1; i <= 12; ++i) twelve += "text " + std::to_string(i) + "\n";
  WriteFileBytes(list, twelve);
  Output again(console_, clock_);
  // Twelve lines are more than the numbers used, yet the list loads without an error.
  ASSERT_TRUE(again.LoadErrorTexts(list));
  EXPECT_EQ(again.GetErrorText(10), "text 10");

  // Long lines, NUL bytes and a last line without its end.
  WriteFileBytes(list, std::string(100000, 'y') + "\r\n" + std::string("a\0b\r\n\xff\x1a", 7) + "z");
  Output odd(console_, clock_);
  ASSERT_TRUE(odd.LoadErrorTexts(list));
  EXPECT_EQ(odd.GetErrorText(1), std::string(40, 'y'));
  EXPECT_EQ(odd.GetErrorText(2).view(), std::string_view("a\0b", 3));
  EXPECT_EQ(odd.GetErrorText(3), "\xff");
  EXPECT_EQ(odd.GetErrorText(4), "");  // the text ends at the Ctrl-Z
}

TEST_F(OutputTest, ErrorsListThatCannotBeRead) {
  WriteFileBytes(dir_ / "errors.lst", "Wrong node\r\nNo password\r\n");
  ReadFailure failure{"errors.lst"};
  platform::SetFaultHook(&FailReadsAfterOpen, &failure);
  Output out(console_, clock_);
  // The file exists and opens; only reading it fails. This has to be told apart from an empty
  // list.
  EXPECT_FALSE(out.LoadErrorTexts(dir_ / "errors.lst"));
  platform::SetFaultHook(nullptr, nullptr);
  EXPECT_TRUE(out.stopped());
  EXPECT_EQ(console_.text, (dir_ / "errors.lst") + ": input/output error\nErrors list not found\n");
}

TEST_F(OutputTest, MissingErrorsList) {
  Output out(console_, clock_);
  EXPECT_FALSE(out.LoadErrorTexts(dir_ / "none.lst"));
  EXPECT_TRUE(out.stopped());
  EXPECT_EQ(console_.text, (dir_ / "none.lst") + ": no such file or directory\nErrors list not found\n");
}

}  // namespace
}  // namespace ravlen
