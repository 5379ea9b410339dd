// The program's run as a user sees it: console text, exit code, and the files
// left behind, on node directories made by each test.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "support/version.h"
#include "testing/msg_fixture.h"
#include "testing/test_util.h"

namespace ravlen {
namespace {

using testing::ReadFileBytes;
using testing::RavlenBinary;
using testing::RunProgram;
using testing::RunResult;
using testing::TempDir;
using testing::WriteFileBytes;
using testing::Replace;

// Starts the built program, and msgdump, as child processes and compares what they print, mostly
// byte for byte, together with the exit code and the files left behind. Node supplies a working
// directory without a configuration; a test writes one, usually Node::Config with a line added,
// and scans. Expected console text is put together from kBanner, the "Using" line and either
// kEmptyScan or the lines of a fatal stop. Quiet runs show the banner alone, while the log gets
// its lines in either mode.
const std::string kBanner =
    "Ravlen ver " + std::string(kVersion) + "\n"
    "Point segment keeper for FidoNet nodes, by the Ravlen developers\n"
    "Bug reports and ideas: " + std::string(kHomepage) + "/issues\n"
    "\n";

// Shown in two ways: behind the banner on standard error when no command is given, and by itself
// on standard output for --help.
const std::string kUsage =
    "Format: Ravlen [Scan [-N] | Check] [-CfgAnother.cfg] [-Q]\n"
    "Scan            - start working\n"
    "Check           - check the setup, change nothing\n"
    "-N              - with Scan: a dry run, show what Scan would do\n"
    "-CfgAnother.cfg - supplying another .cfg file\n"
    "-Q              - Quiet mode\n"
    "--help          - this text, on standard output\n"
    "--version       - the version, on standard output\n"
    "Default .cfg file: ravlen.cfg beside the program, if there is one,\n"
    "                   else " + std::string(kSystemConfigDir) + "/ravlen.cfg\n"
    "\n";

// The log holds the same lines with CR LF, so a change here is felt by the log tests as well.
const char kEmptyScan[] =
    "Scanning NetMail directory...\n"
    "\n"
    "0 request(s) processed\n"
    "0 good request(s) processed\n"
    "0 bad request(s) processed\n";

// A node directory: netmail folder, point segment, errors list and a
// configuration naming them. In configuration texts "@D" stands for the
// directory.
class Node {
 public:
  // Writes no ravlen.cfg: tests supply their own, or none at all to see how the run ends without
  // it. The netmail folder stays empty, so a scan that gets through counts 0 requests.
  Node() {
    std::filesystem::create_directory(dir_ / "netmail");
    Write("pnt.seg", "Point,1,Joe,Moscow,Joe_User,7-095-1234567,9600,XA\r\n");
    Write("errors.lst", "Wrong node\r\nNo password\r\nBad password\r\n");
  }
  const std::string& path() const { return dir_.path(); }
  std::string operator/(const std::string& name) const { return dir_ / name; }
  // "@D" is replaced in whatever file is written, which is why Config can be static and know
  // nothing of the directory.
  void Write(const std::string& name, const std::string& bytes) {
    WriteFileBytes(dir_ / name, Replace(bytes, "@D", dir_.path()));
  }

  // The configuration of a working node, with CR LF line ends.
  static std::string Config(const std::string& extra = "") {
    return "; node configuration\r\n"
           "ADDRESS 2:5020/1042\r\n"
           "MAIL @D/netmail\r\n"
           "PNTSEG @D/pnt.seg\r\n"
           "TEMPLATE_PATH @D\r\n"
           "ERRORSLIST errors.lst\r\n"
           "PHONENUM 7\r\n" +
           extra;
  }
  // Runs "scan" on the named configuration file.
  RunResult Scan(const std::string& cfg_name, std::vector<std::string> more = {}) {
    // The file name is joined to the -cfg word in one argument; as a separate word it would not be
    // taken as the name.
    std::vector<std::string> args = {"scan", "-cfg" + (dir_ / cfg_name)};
    args.insert(args.end(), more.begin(), more.end());
    return RunProgram(RavlenBinary(), args, dir_.path());
  }
  // What "Using ..." shows for a configuration named on the command line.
  std::string Using(const std::string& cfg_name) const {
    return "Using " + (dir_ / cfg_name) + " config file\n";
  }

 private:
  TempDir dir_;
};

TEST(UsageTest, WithoutScan) {
  // The command must match as a whole, so "scanner", "SCAN-" and "/scan" do not count. Without a
  // command -q hides nothing, and a missing configuration file is not even noticed.
  const std::vector<std::vector<std::string>> cases = {
      {}, {"hello"}, {"-q"}, {"-Q", "-cfg/no/such/file.cfg"}, {"scanner", "SCAN-", "/scan"}};
  TempDir dir;
  for (const auto& args : cases) {
    RunResult r = RunProgram(RavlenBinary(), args, dir.path());
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, std::string(kBanner) + kUsage);
  }
  // The directory was the working directory of the runs, so this shows that they created nothing
  // there.
  EXPECT_TRUE(testing::ListDirectory(dir.path()).empty());
}

// GNU style: the text on standard output, nothing on standard error, exit
// 0, whatever else the line says; the first of the two words wins.
TEST(UsageTest, HelpAndVersionOnStandardOutput) {
  // The number is written out here, unlike in kBanner, so this text has to change together with
  // the program's version.
  const std::string version =
      "Ravlen ver 0.53\nPoint segment keeper for FidoNet nodes, by the Ravlen developers\n";
  struct Case {
    std::vector<std::string> args;
    std::string out;
  };
  // Letter case does not matter, and neither do the words around: "scan" does not start, and its
  // missing configuration file brings no error. In the last case --Version stands before --help
  // and wins.
  const Case cases[] = {
      {{"--help"}, kUsage},
      {{"--HELP", "scan", "-cfg/no/such.cfg"}, kUsage},
      {{"--version"}, version},
      {{"check", "--Version", "--help"}, version},
  };
  TempDir dir;
  for (const Case& c : cases) {
    RunResult r = RunProgram(RavlenBinary(), c.args, dir.path());
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, "");
  }
  EXPECT_TRUE(testing::ListDirectory(dir.path()).empty());
}

// The viewer answers the two words as the program does; without them a word
// that names no folder is still an error on standard error.
TEST(UsageTest, MsgdumpHelpAndVersionOnStandardOutput) {
  const std::string usage =
      "usage: msgdump <directory | JAM base | Squish base> [--from NAME]\n"
      "Shows the messages of a *.MSG netmail folder, a JAM base or a Squish base\n"
      "(named without its extension), or only those from NAME.\n"
      "--help     - this text, on standard output\n"
      "--version  - the version, on standard output\n";
  const std::string version = "msgdump, Ravlen ver " + std::string(kVersion) + "\n";
  struct Case {
    std::vector<std::string> args;
    int exit_code;
    std::string out;
    std::string err;
  };
  // A missing folder is an error in the last case alone; with --Version behind it the same folder
  // is not looked at, and the exit code is 0.
  const Case cases[] = {
      {{"--help"}, 0, usage, ""},
      {{"/no/such/folder", "--Version"}, 0, version, ""},
      {{"--version", "--help"}, 0, version, ""},
      {{"/no/such/folder"}, 1, "", "msgdump: /no/such/folder: no such file or directory\n"},
  };
  TempDir dir;
  for (const Case& c : cases) {
    RunResult r = RunProgram(testing::MsgdumpBinary(), c.args, dir.path());
    EXPECT_EQ(r.exit_code, c.exit_code) << c.args[0];
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
  }
}

// Dates are shown year first, whatever form the message holds them in.
TEST(UsageTest, MsgdumpShowsDatesYearFirst) {
  struct Case {
    std::string stored, shown;
  };
  // The stored year has two digits and the century is worked out: 27 becomes 2027, 89 becomes
  // 1989. The third form starts with the weekday and has no seconds.
  const Case cases[] = {
      {"02 Jan 27  12:00:00", "Date:    2027-01-02 12:00\n"},
      {"06 Sep 89  19:34:00", "Date:    1989-09-06 19:34\n"},
      {"Sat  2 Jan 27 08:05", "Date:    2027-01-02 08:05\n"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    std::filesystem::create_directory(dir / "netmail");
    testing::MsgFields f;
    f.from = "Ravlen";
    f.date_time = c.stored;
    testing::WriteFileBytes(dir / "netmail/1.msg", testing::MsgBytes(f, "Hello\r"));
    RunResult r = RunProgram(testing::MsgdumpBinary(), {dir / "netmail"}, dir.path());
    EXPECT_EQ(r.exit_code, 0);
    // Searches instead of comparing, since the date is one line among others that msgdump prints.
    EXPECT_NE(r.out.find(c.shown), std::string::npos) << r.out;
  }
}

TEST(ScanTest, EmptyAreaWithWordsInAnyCase) {
  Node node;
  node.Write("ravlen.cfg", Node::Config());
  // The command and the -cfg word may come in either order and any letter case, and the unknown
  // "-x" is passed over without a message.
  const std::vector<std::vector<std::string>> cases = {
      {"scan", "-cfg" + (node / "ravlen.cfg")},
      {"-CFG" + (node / "ravlen.cfg"), "SCAN"},
      {"ScAn", "-cFg" + (node / "ravlen.cfg"), "-x"},
  };
  for (const auto& args : cases) {
    RunResult r = RunProgram(RavlenBinary(), args, node.path());
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, kBanner + node.Using("ravlen.cfg") + kEmptyScan);
  }
}

TEST(ScanTest, SecondCfgWordWins) {
  Node node;
  // Reading this file would stop the run with a syntax error, so the clean result below proves
  // that the first -cfg word is dropped and not merely read before the second.
  node.Write("bad.cfg", "NOT A KEYWORD\r\n");
  node.Write("good.cfg", Node::Config());
  RunResult r = RunProgram(RavlenBinary(),
                           {"-cfg" + (node / "bad.cfg"), "scan", "-Cfg" + (node / "good.cfg")},
                           node.path());
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.err, kBanner + node.Using("good.cfg") + kEmptyScan);
}

TEST(ScanTest, DefaultConfigBesideTheProgram) {
  Node node;
  // The program is copied because the default configuration is looked for beside the program file,
  // and the folder of the real one is not the test's to write in.
  std::filesystem::copy_file(RavlenBinary(), node / "ravlen");
  node.Write("ravlen.cfg", Node::Config());
  // Starting in "/" makes sure that the file is found by the program's place and not by the
  // working directory.
  RunResult r = RunProgram(node / "ravlen", {"Scan"}, "/");
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.err, kBanner + ("Using " + (node / "ravlen.cfg") + " config file\n") + kEmptyScan);
}

TEST(ScanTest, ConfigWithLfLineEnds) {
  Node node;
  // The line ends are changed before Write fills in "@D". The log below must still have CR LF: its
  // line ends do not follow those of the configuration.
  node.Write("ravlen.cfg", Replace(Node::Config("LOG @D/ravlen.log\r\n"), "\r\n", "\n"));
  RunResult r = node.Scan("ravlen.cfg");
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.err, kBanner + node.Using("ravlen.cfg") + kEmptyScan);
  EXPECT_NE(ReadFileBytes(node / "ravlen.log").find("0 bad request(s) processed\r\n\r\n"),
            std::string::npos);
}

TEST(FatalTest, EveryStopFromFiles) {
  struct Case {
    const char* name;
    std::string cfg;  // empty: no configuration file at all
    const char* shown;
  };
  const Case cases[] = {
      {"no configuration", "", "@D/ravlen.cfg: no such file or directory\nRavlen.cfg is missing\n"},
      {"no netmail folder", Node::Config("MAIL @D/nowhere\r\n"),
       "@D/nowhere: no such file or directory\nMail directory is bad or missing\n"},
      {"no point segment", Node::Config("PNTSEG @D/none.seg\r\n"),
       "@D/none.seg: no such file or directory\nPoint Segment is missing\n"},
      {"no point segment named", Node::Config("PNTSEG\r\n"), "Point Segment is missing\n"},
      {"bad address", Node::Config("ADDRESS 2:50x0/1\r\n"), "Main Address is bad or missing\n"},
      {"empty address", Node::Config("ADDRESS 0:0/1\r\n"), "Main Address is bad or missing\n"},
      {"bad point number", Node::Config("PASSWORD 5 SECRET\r\n"), "Point Number is bad\n"},
      {"bad phone digits", Node::Config("PHONENUM seven\r\n"), "Number of Phone digits is bad\n"},
      {"zero phone digits", Node::Config("PHONENUM 0\r\n"), "Number of Phone digits is bad\n"},
      {"phone digits before address", "MAIL x\r\n", "Number of Phone digits is bad\n"},
      {"log folder missing", Node::Config("LOG @D/nodir/ravlen.log\r\n"),
       "@D/nodir/ravlen.log: no such file or directory\nCan't create Log file\n"},
      {"no password list", Node::Config("PASSWORD_LIST @D/none.lst\r\n"),
       "@D/none.lst: no such file or directory\nPassword list not found\n"},
      {"no errors list named", "ADDRESS 2:5020/1042\r\nPHONENUM 7\r\n", "Errors list not found\n"},
      {"errors list names a folder", Node::Config("ERRORSLIST\r\n"), "@D/: is a directory\nErrors list not found\n"},
      {"no errors list file", Node::Config("ERRORSLIST none.lst\r\n"),
       "@D/none.lst: no such file or directory\nErrors list not found\n"},
      {"syntax error", Node::Config("\r\nPHONE 7-095-\r\nFLAG XA\r\n"),
       "Unknown keyword \"FLAG\"\n.Cfg syntax error in line 10\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Node node;
    if (!c.cfg.empty()) node.Write("ravlen.cfg", c.cfg);
    RunResult r = node.Scan("ravlen.cfg");
    EXPECT_EQ(r.exit_code, 255);
    EXPECT_EQ(r.out, "");
    // The "Using" line appears once the file has been opened, so a missing configuration has none.
    std::string using_line = c.cfg.empty() ? "" : node.Using("ravlen.cfg");
    // In the texts "@D" is the node folder as on disk: every line names
    // files so, whatever the configuration's letter case.
    EXPECT_EQ(r.err, kBanner + using_line + Replace(c.shown, "@D", node.path()));

    // Quiet mode hides the reason for the stop as well; the exit code is then the one sign of it
    // on the caller's side.
    RunResult quiet = node.Scan("ravlen.cfg", {"-q"});
    EXPECT_EQ(quiet.exit_code, 255);
    EXPECT_EQ(quiet.err, kBanner);
  }
}

// A FIFO (or anything else but a regular file) where a text file belongs
// stops the run at once instead of waiting for a writer.
TEST(FatalTest, FifoInPlaceOfATextFile) {
  Node node;
  // Nobody opens the other end, so a program that simply opened this for reading would wait and
  // the test would hang.
  ASSERT_EQ(::mkfifo((node / "pnt.fifo").c_str(), 0600), 0);
  node.Write("ravlen.cfg", Node::Config("PNTSEG @D/pnt.fifo\r\n"));
  RunResult r = node.Scan("ravlen.cfg");
  EXPECT_EQ(r.exit_code, 255);
  EXPECT_EQ(r.err, kBanner + node.Using("ravlen.cfg") + (node / "pnt.fifo") +
                       ": not a regular file\nPoint Segment is missing\n");
}

TEST(FatalTest, EmptyCfgWord) {
  Node node;
  RunResult r = RunProgram(RavlenBinary(), {"scan", "-cfg"}, node.path());
  EXPECT_EQ(r.exit_code, 255);
  // An empty name leaves no path to show, so the closing line stands without the "no such file"
  // line that a named file gets.
  EXPECT_EQ(r.err, std::string(kBanner) + "Ravlen.cfg is missing\n");
}

// The header line of a run's block in the log.
const std::regex kLogHeader("-------- (\\d\\d)-(\\d\\d)-(\\d{4}) ([ \\d]\\d):(\\d\\d):(\\d\\d)\r\n");

TEST(LogTest, OneBlockPerRunQuietOrNot) {
  Node node;
  node.Write("ravlen.cfg", Node::Config("LOG @D/ravlen.log\r\n"));
  RunResult loud = node.Scan("ravlen.cfg");
  EXPECT_EQ(loud.exit_code, 0);
  EXPECT_EQ(loud.err, kBanner + node.Using("ravlen.cfg") + kEmptyScan);
  // The second run is silent on the console but must add a block to the log just like the first.
  RunResult quiet = node.Scan("ravlen.cfg", {"-Q"});
  EXPECT_EQ(quiet.exit_code, 0);
  EXPECT_EQ(quiet.err, kBanner);

  const std::string block =
      "Scanning NetMail directory...\r\n"
      "\r\n"
      "0 request(s) processed\r\n"
      "0 good request(s) processed\r\n"
      "0 bad request(s) processed\r\n"
      "\r\n";
  std::string log = ReadFileBytes(node / "ravlen.log");
  std::smatch m;
  for (int run = 0; run < 2; ++run) {
    // match_continuous ties the match to the start of the text, so anything between two blocks, or
    // before the first, fails here.
    ASSERT_TRUE(std::regex_search(log, m, kLogHeader, std::regex_constants::match_continuous)) << log;
    EXPECT_EQ(std::stoi(m[6].str()) % 2, 0);  // DOS time: even seconds
    // The second group is the month, as the order is day first. From the 13th of a month on,
    // swapped fields would give a number above 12 and be noticed.
    int month = std::stoi(m[2].str());
    EXPECT_TRUE(month >= 1 && month <= 12);
    // The match holds iterators into log, so its groups must be read before log is assigned;
    // afterwards they point into text that is gone.
    log = log.substr(static_cast<std::size_t>(m.length(0)));
    ASSERT_EQ(log.substr(0, block.size()), block);
    log = log.substr(block.size());
  }
  // Header and block were cut off twice, so whatever is left would be more than one block per run.
  EXPECT_EQ(log, "");
}

TEST(LogTest, FatalLineIsLast) {
  Node node;
  node.Write("ravlen.log", "earlier block\r\n");
  // The second ERRORSLIST overrides the good one and names a file that does not exist; the log is
  // already open when this is found, so the reason can be written to it.
  node.Write("ravlen.cfg", Node::Config("LOG @D/ravlen.log\r\nERRORSLIST gone.lst\r\n"));
  RunResult r = node.Scan("ravlen.cfg", {"-q"});
  EXPECT_EQ(r.exit_code, 255);
  EXPECT_EQ(r.err, kBanner);
  std::string log = ReadFileBytes(node / "ravlen.log");
  // The 15 bytes are "earlier block" with its CR LF: a run adds to an existing log and does not
  // start it afresh.
  ASSERT_EQ(log.substr(0, 15), "earlier block\r\n");
  log = log.substr(15);
  std::smatch m;
  ASSERT_TRUE(std::regex_search(log, m, kLogHeader, std::regex_constants::match_continuous)) << log;
  // Compares the whole rest, so the log must end with the fatal line, without the empty line that
  // closes the block of a finished run. Quiet mode does not keep these lines out of the log.
  EXPECT_EQ(log.substr(static_cast<std::size_t>(m.length(0))),
            node.path() + "/gone.lst: no such file or directory\r\n"
            "Errors list not found\r\n");
}

TEST(LogTest, SyntaxErrorNeverReachesTheLog) {
  Node node;
  // LOG stands before the faulty line, and still no log file may appear: the log is not opened
  // until the whole configuration has been read.
  node.Write("ravlen.cfg", "LOG @D/ravlen.log\r\nBOGUS\r\n");
  RunResult r = node.Scan("ravlen.cfg");
  EXPECT_EQ(r.exit_code, 255);
  EXPECT_EQ(r.err, kBanner + node.Using("ravlen.cfg") + "Unknown keyword \"BOGUS\"\n.Cfg syntax error in line 2\n");
  EXPECT_FALSE(testing::PathExists(node / "ravlen.log"));
}

// Runs "scan" on the node's ravlen.cfg with standard error either a pipe
// whose reader has gone or closed; returns the exit code.
int ScanWithDeadConsole(const Node& node, bool closed) {
  int fds[2];
  // -1 is no exit code a child can return, so a failed setup is not taken for a result.
  if (::pipe(fds) != 0) return -1;
  // Both strings are made before the fork, so the child has nothing to allocate between fork and
  // exec.
  std::string program = RavlenBinary();
  std::string cfg = "-cfg" + (node / "ravlen.cfg");
  pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);  // nobody reads the console
    // With descriptor 2 closed, the system gives that number to a file opened later if the lower
    // ones are taken. This could be the log, and console text written to 2 would then land in it.
    if (closed) {
      ::close(2);
    } else {
      ::dup2(fds[1], 2);
    }
    ::close(fds[1]);
    // 127 stands for a child that never got as far as running the program, since a run that
    // reached its end gives 0 here.
    if (::chdir(node.path().c_str()) != 0) ::_exit(127);
    ::execl(program.c_str(), program.c_str(), "scan", cfg.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(fds[0]);
  ::close(fds[1]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  // A child killed by a signal gives 128 plus its number, as in a shell: a death by SIGPIPE,
  // signal 13, would come back as 141 and not as 0.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Console writes that fail are ignored: the run goes on to its end, and a
// closed standard error never makes the log (or any other file) the console.
TEST(ScanTest, DeadConsoleDoesNotStopTheRun) {
  for (bool closed : {false, true}) {
    SCOPED_TRACE(closed ? "closed" : "pipe without reader");
    Node node;
    node.Write("ravlen.cfg", Node::Config("LOG @D/ravlen.log\r\n"));
    EXPECT_EQ(ScanWithDeadConsole(node, closed), 0);
    std::string log = ReadFileBytes(node / "ravlen.log");
    // The header is 30 bytes long: 9 for the dashes and a space, 10 for the date, 1 for a space, 8
    // for the time and 2 for CR LF.
    EXPECT_TRUE(std::regex_match(log.substr(0, 30), std::regex("-------- \\d\\d-\\d\\d-\\d{4} [ \\d]\\d:\\d\\d:\\d\\d\r\n")))
        << log;
    EXPECT_NE(log.find(Replace(kEmptyScan, "\n", "\r\n")), std::string::npos) << log;
    // The banner belongs to the console alone, so finding it here would mean that the log had
    // taken the place of standard error.
    EXPECT_EQ(log.find("Ravlen ver"), std::string::npos) << log;
  }
}

}  // namespace
}  // namespace ravlen
