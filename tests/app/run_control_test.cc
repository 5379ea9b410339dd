/*
 * Checks how a run settles on its configuration file and reads its command line. ProgramConfigPath
 * works on the text of the program's path alone, while DefaultConfigPath also looks on disk and
 * falls back to the system folder. ParseCommandLine then works on a CommandLine that already holds
 * a default path, which a -cfg word replaces.
 */
#include "app/run_control.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "testing/test_util.h"

namespace ravlen {
namespace {

TEST(ProgramConfigPathTest, ProgramDirectory) {
  struct Case {
    const char* program;
    const char* config;
  };
  // The name is cut after the last separator of either kind: "/opt/a/b\ravlen" keeps "/opt/a/b\".
  // Without a separator the bare file name is left.
  const Case cases[] = {
      {"/usr/local/bin/ravlen", "/usr/local/bin/ravlen.cfg"},
      {"C:\\FIDO\\RAVLEN.EXE", "C:\\FIDO\\ravlen.cfg"},
      {"/opt/a\\b/ravlen", "/opt/a\\b/ravlen.cfg"},
      {"/opt/a/b\\ravlen", "/opt/a/b\\ravlen.cfg"},
      {"ravlen", "ravlen.cfg"},
      {"", "ravlen.cfg"},
      {"/ravlen", "/ravlen.cfg"},
  };
  for (const Case& c : cases) EXPECT_EQ(ProgramConfigPath(c.program), c.config) << c.program;
}

TEST(DefaultConfigPathTest, BesideTheProgramElseTheSystemFolder) {
  testing::TempDir dir;
  const std::string program = dir / "ravlen";
  EXPECT_EQ(DefaultConfigPath(program, "/etc/ftn"), "/etc/ftn/ravlen.cfg");
  EXPECT_EQ(DefaultConfigPath(program, "/etc/ftn/"), "/etc/ftn/ravlen.cfg");
  // A folder of that name is no configuration file.
  std::filesystem::create_directory(dir / "ravlen.cfg");
  EXPECT_EQ(DefaultConfigPath(program, "/etc/ftn"), "/etc/ftn/ravlen.cfg");
  // The folder goes first, so that only the upper-case file made next can be what is found.
  std::filesystem::remove(dir / "ravlen.cfg");
  testing::WriteFileBytes(dir / "RAVLEN.CFG", "");
  // The file is found in another letter case, yet the path comes back with the lower-case name.
  // Being there is enough, as the file is empty.
  EXPECT_EQ(DefaultConfigPath(program, "/etc/ftn"), dir / "ravlen.cfg");
}

TEST(ParseCommandLineTest, Words) {
  struct Case {
    std::vector<std::string> params;
    bool scan;
    bool quiet;
    const char* path;
    bool check = false;
    bool dry = false;
  };
  // Words count only as a whole, in any letter case, so "SCANNER" and "-QUIET" do nothing. "-cfg"
  // is a prefix: the rest of the word becomes the path in upper case, the last one wins, and a
  // bare "-CFG" leaves the path empty.
  const Case cases[] = {
      {{}, false, false, "DEFAULT"},
      {{"scan"}, true, false, "DEFAULT"},
      {{"sCaN", "-q"}, true, true, "DEFAULT"},
      {{"SCANNER", "-QUIET", "Q", "/scan"}, false, false, "DEFAULT"},
      {{"-cfg/etc/Fido/ravlen.cfg"}, false, false, "/ETC/FIDO/RAVLEN.CFG"},
      {{"-Cfgfirst.cfg", "scan", "-CFGsecond.cfg"}, true, false, "SECOND.CFG"},
      {{"-CFG"}, false, false, ""},
      {{"-CF", "-cfgx y"}, false, false, "X Y"},
      {{"cHeCk", "-cfgx"}, false, false, "X", true},
      {{"-n", "scan"}, true, false, "DEFAULT", false, true},
      {{"scan", "-N-", "-NO", "checker"}, true, false, "DEFAULT"},
  };
  for (const Case& c : cases) {
    CommandLine line;
    // Unlike the flags, the path is not reset by a reading, so "DEFAULT" must survive when no -cfg
    // word is given.
    line.ConfigPath = "DEFAULT";
    line.Quiet = true;  // every reading starts from false
    line.CheckRequested = true;
    line.DryRun = true;
    ParseCommandLine(c.params, line);
    EXPECT_EQ(line.ScanRequested, c.scan);
    EXPECT_EQ(line.Quiet, c.quiet);
    EXPECT_EQ(line.ConfigPath, c.path);
    EXPECT_EQ(line.CheckRequested, c.check);
    EXPECT_EQ(line.DryRun, c.dry);
  }
}

}  // namespace
}  // namespace ravlen
