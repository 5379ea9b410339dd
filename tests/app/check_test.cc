// Check on files that open but cannot be read to their end.
#include "app/check.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "node/output.h"
#include "support/file_names.h"
#include "support/strings.h"
#include "testing/test_util.h"

namespace ravlen {
namespace {

using testing::CaptureConsole;
using testing::FakeClock;
using testing::TempDir;
using testing::WriteFileBytes;

// Fails the first read after the named file (in any letter case, as the
// configuration upper-cases it) was opened.
struct ReadFault {
  // Compared as a whole path with both sides put through UpperCase, so letter case does not
  // matter, but a bare file name would not match. An empty path can arm the fault only on an open
  // whose path is empty too.
  std::string path;
  // Set by a matching open and cleared by the read that fails, so each open of the file costs one
  // failed read at most.
  bool armed = false;
};

// The context must point to a live ReadFault. Only the open is matched by path: once armed, the
// next read fails whatever file it is on, so this works for files that are read straight after
// they are opened.
platform::DosError FailReadAfterOpen(platform::FileOp op, std::string_view path, void* context) {
  auto* fault = static_cast<ReadFault*>(context);
  if (op == platform::FileOp::kOpen && UpperCase(path) == UpperCase(fault->path)) fault->armed = true;
  if (op == platform::FileOp::kRead && fault->armed) {
    // Disarmed before the error goes back; otherwise reads of other files later in the check would
    // fail as well, and the error could be blamed on the wrong file.
    fault->armed = false;
    return platform::kErrReadFault;
  }
  return platform::kErrNone;
}

TEST(CheckReadTest, AFileCutByAReadErrorIsAnError) {
  TempDir dir;
  std::filesystem::create_directory(dir / "netmail");
  WriteFileBytes(dir / "netmail/1.msg", "x");
  WriteFileBytes(dir / "pnt.seg", "Boss,2:5020/1042\r\n");
  std::string errors;
  for (int i = 0; i < 10; ++i) errors += "text\r\n";
  WriteFileBytes(dir / "errors.lst", errors);
  WriteFileBytes(dir / "t.tpl", "@STRING @ERROR\r\n");
  WriteFileBytes(dir / "pw.lst", "; no passwords yet\r\n");
  // ERRORSLIST and the templates are given as bare names and TEMPLATE_PATH names the folder that
  // holds them; the other files are given by full path.
  WriteFileBytes(dir / "ravlen.cfg",
                 "ADDRESS 2:5020/1042\r\nPHONENUM 7\r\nMAIL " + (dir / "netmail") + "\r\nPNTSEG " +
                     (dir / "pnt.seg") + "\r\nTEMPLATE_PATH " + dir.path() +
                     "\r\nERRORSLIST errors.lst\r\nGOODTEMPLATE t.tpl\r\nBADTEMPLATE t.tpl\r\n"
                     "HELPTEMPLATE t.tpl\r\nDELETETEMPLATE t.tpl\r\nPASSWORD_LIST " + (dir / "pw.lst") + "\r\n");
  struct Case {
    std::string file;  // the file whose reading fails
    std::string shown;
  };
  // The first case names no file and is the control: with the same files and no fault the check
  // must come out clean, so the errors in the other cases come from the failed read alone.
  const Case cases[] = {
      {"", "0 error(s), 0 warning(s)\n"},
      {dir / "ravlen.cfg", "Error: " + (dir / "ravlen.cfg") + ":1: input/output error; can't be read to its end\n"},
      {dir / "pw.lst", "Error: " + (dir / "pw.lst") + ":1: input/output error; can't be read to its end\n"},
      {dir / "pnt.seg", "Error: " + (dir / "pnt.seg") + ":1: input/output error; can't be read to its end\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    // Console, clock and fault are new for each case, so text shown for one file cannot satisfy
    // the search made for the next.
    CaptureConsole console;
    FakeClock clock;
    Output out(console, clock);
    ReadFault fault{c.file};
    platform::SetFaultHook(&FailReadAfterOpen, &fault);
    int code = RunCheck(String(dir / "ravlen.cfg"), out, clock);
    // The hook holds a pointer to this iteration's fault, so it has to be taken out before the
    // loop body ends.
    platform::SetFaultHook(nullptr, nullptr);
    EXPECT_EQ(code, c.file.empty() ? kCheckClean : kCheckErrors);
    EXPECT_NE(console.text.find(c.shown), std::string::npos) << console.text;
  }
}

// A scan makes files in the segment's folder and in the netmail folder.
platform::DosError DenyNewFiles(platform::FileOp op, std::string_view, void*) {
  // Neither path nor context is looked at: every create is refused, so one run meets the failure
  // in both folders, while opens and reads of existing files go through.
  return op == platform::FileOp::kCreate ? platform::kErrAccessDenied : platform::kErrNone;
}

TEST(CheckReadTest, FoldersAScanCannotWriteAreErrors) {
  TempDir dir;
  std::filesystem::create_directory(dir / "netmail");
  WriteFileBytes(dir / "netmail/1.msg", "x");
  WriteFileBytes(dir / "pnt.seg", "");
  // The order of these lines matters to the texts expected below: MAIL is the third line and
  // PNTSEG the fourth, which gives the ":3" and ":4" after the configuration's name.
  WriteFileBytes(dir / "ravlen.cfg", "ADDRESS 2:5020/1042\r\nPHONENUM 7\r\nMAIL " + (dir / "netmail") +
                                         "\r\nPNTSEG " + (dir / "pnt.seg") + "\r\n");
  CaptureConsole console;
  FakeClock clock;
  Output out(console, clock);
  platform::SetFaultHook(&DenyNewFiles, nullptr);
  int code = RunCheck(String(dir / "ravlen.cfg"), out, clock);
  platform::SetFaultHook(nullptr, nullptr);
  EXPECT_EQ(code, kCheckErrors);
  // Each names the folder as it is on disk, and the line that names it.
  const std::string cfg = dir / "ravlen.cfg";
  EXPECT_NE(console.text.find("Error: " + dir.path() +
                              ": permission denied; no new file can be made in its folder, so a scan stops "
                              "at the first update; PNTSEG at " + cfg + ":4 names the point segment\n"),
            std::string::npos)
      << console.text;
  EXPECT_NE(console.text.find("Error: " + (dir / "netmail") +
                              ": permission denied; no message can be made in the netmail folder, so a scan "
                              "stops at the first reply; MAIL at " + cfg + ":3 names the netmail folder\n"),
            std::string::npos)
      << console.text;
}

}  // namespace
}  // namespace ravlen
