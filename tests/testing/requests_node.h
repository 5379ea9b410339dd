// A node for the end-to-end request tests: configuration, templates, errors
// list, point segment and netmail folder in a scratch directory, and the
// built program run on it.
#ifndef RAVLEN_TESTS_TESTING_REQUESTS_NODE_H_
#define RAVLEN_TESTS_TESTING_REQUESTS_NODE_H_

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "testing/request_messages.h"
#include "testing/test_util.h"

namespace ravlen::testing {

inline constexpr const char* kNodeErrors[10] = {
    "Wrong node",       "No password", "Bad password", "No point string", "Too few fields",
    "Bad point number", "Bad phone",   "Bad speed",    "Bad flag",        "Bad character",
};

inline const std::string kSegBoss = "Boss,2:5020/1042,Node,Moscow,Sysop,7-095-111-1111,33600,CM,XA\r\n";
inline const std::string kSegComment = ";A Our points\r\n";
inline const std::string kSegP3 = "Point,3,Three,Moscow,Ann,7-095-333-3333,9600,XA\r\n";
inline const std::string kSegP7 = "Point,7,Seven,Moscow,Bob,-Unpublished-,9600,CM\r\n";
inline const std::string kSegment = kSegBoss + kSegComment + kSegP3 + kSegP7;

// The point string of a good update from point 5, and its line in the text.
inline const std::string kP5 = "Point,5,Five,Moscow,Joe_User,7-095-555-5555,33600,V32B,XA";

// A good update request from point 5: its password and its line.
inline RequestSpec GoodUpdate() {
  RequestSpec spec;
  spec.subject = "secret";
  spec.body = kP5 + "\r";
  return spec;
}

class RequestNode {
 public:
  RequestNode() {
    std::filesystem::create_directory(dir_ / "netmail");
    Write("pnt.seg", kSegment);
    std::string errors;
    for (const char* text : kNodeErrors) errors += std::string(text) + "\r\n";
    Write("errors.lst", errors);
    Write("good.tpl", "Your line was taken:\r\n@STRING\r\nDear @Point, [@error]\r\n");
    Write("bad.tpl", "Sorry @POINT: @ERROR\r\nYour line: @string\r\n");
    Write("help.tpl", "Help for @POINT\r\n");
    Write("delete.tpl", "Removed, @point\r\n");
    SetConfig();
  }

  const std::string& path() const { return dir_.path(); }
  std::string operator/(const std::string& name) const { return dir_ / name; }
  void Write(const std::string& name, const std::string& bytes) { WriteFileBytes(dir_ / name, bytes); }
  std::string Read(const std::string& name) const { return ReadFileBytes(dir_ / name); }

  // The node's configuration with the extra lines at its end (the templates
  // left out when without_templates).
  void SetConfig(const std::string& extra = "", bool with_templates = true) {
    std::string cfg =
        "ADDRESS 2:5020/1042\r\n"
        "MAIL " + dir_.path() + "/netmail\r\n"
        "PNTSEG " + dir_.path() + "/pnt.seg\r\n"
        "TEMPLATE_PATH " + dir_.path() + "\r\n"
        "ERRORSLIST errors.lst\r\n"
        "PHONE 7-095\r\n"
        "PHONENUM 11\r\n"
        "SPEED 9600 33600\r\n"
        "FLAGS CM XA V32B V32 V22\r\n"
        "IMPLIES V32B = V32 V22\r\n"
        "PASSWORD .3 three\r\n"
        "PASSWORD .5 Secret\r\n"
        "PASSWORD .7 seven\r\n";
    if (with_templates) {
      cfg += "GOODTEMPLATE good.tpl\r\nBADTEMPLATE bad.tpl\r\nHELPTEMPLATE help.tpl\r\n"
             "DELETETEMPLATE delete.tpl\r\n";
    }
    Write("ravlen.cfg", cfg + extra);
  }

  void PutMsg(std::int32_t n, const std::string& bytes) {
    Write("netmail/" + std::to_string(n) + ".msg", bytes);
  }
  void PutRequest(std::int32_t n, const RequestSpec& spec) { PutMsg(n, RequestBytes(spec)); }
  std::vector<std::string> Netmail() const { return ListDirectory(dir_ / "netmail"); }
  std::string Msg(std::int32_t n) const { return Read("netmail/" + std::to_string(n) + ".msg"); }
  StoredMsg Stored(std::int32_t n) const { return ParseStored(Msg(n)); }

  RunResult Scan() { return RunProgram(RavlenBinary(), {"scan", "-cfg" + (dir_ / "ravlen.cfg")}, dir_.path()); }

 private:
  TempDir dir_;
};

// Every file and folder under the directory: its bytes (empty for a folder)
// and its modification time in nanoseconds.
inline std::map<std::string, std::pair<std::string, std::int64_t>> Snapshot(const std::string& dir) {
  std::map<std::string, std::pair<std::string, std::int64_t>> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir)) {
    struct stat st;
    EXPECT_EQ(::stat(entry.path().c_str(), &st), 0);
    std::int64_t mtime = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    files[entry.path()] = {entry.is_regular_file() ? ReadFileBytes(entry.path()) : "", mtime};
  }
  return files;
}

// The console of a scan from "Scanning" on: what the requests printed, then
// the summary.
inline std::string ScanConsole(const std::string& requests, int total, int good, int bad,
                               bool changed) {
  return "Scanning NetMail directory...\n\n" + requests + std::to_string(total) +
         " request(s) processed\n" + std::to_string(good) + " good request(s) processed\n" +
         std::to_string(bad) + " bad request(s) processed\n" +
         (changed ? "PointSegment has been changed\n" : "");
}

// The console output after the "Using ..." line.
inline std::string AfterUsing(const std::string& err) {
  std::size_t at = err.find("Scanning NetMail directory...");
  return at == std::string::npos ? err : err.substr(at);
}

}  // namespace ravlen::testing

#endif  // RAVLEN_TESTS_TESTING_REQUESTS_NODE_H_
