// The dry run "Scan -N" of the built program, judged against a real run on
// a copy of the same node: the same lines and exit code, the replies the
// real run stores, the segment's change, and not one file touched.
#include <filesystem>
#include <string>
#include <vector>

#include "testing/requests_node.h"

namespace ravlen::testing {
namespace {

std::vector<std::string> Lines(const std::string& text, char end) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t at = text.find(end); at != std::string::npos; at = text.find(end, start)) {
    lines.push_back(text.substr(start, at - start));
    start = at + 1;
  }
  if (start < text.size()) lines.push_back(text.substr(start));
  return lines;
}

// A dry run's console taken apart: the lines a real run prints too, the
// replies shown (each its To line and text lines), and what follows the
// summary's segment change.
struct DryConsole {
  std::string scan;
  std::vector<std::vector<std::string>> replies;
  std::string change;
};

DryConsole Split(const std::string& err) {
  DryConsole d;
  std::vector<std::string> lines = Lines(err, '\n');
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    if (line == "Dry run: nothing is written, deleted or marked") continue;
    if (line.rfind("Reply (not sent) to ", 0) == 0) {
      std::vector<std::string> reply = {line};
      while (++i < lines.size() && !lines[i].empty()) reply.push_back(lines[i]);
      d.replies.push_back(reply);
      continue;
    }
    if (line == "The point segment would change so:") {
      for (++i; i < lines.size(); ++i) d.change += lines[i] + "\n";
      break;
    }
    d.scan += line + "\n";
  }
  return d;
}

// A stored reply as the dry run shows it: its To line and its template
// lines (the text after the MSGID and REPLY lines, up to the empty line
// before the tearline).
std::vector<std::string> Shown(const StoredMsg& m) {
  std::vector<std::string> lines = Lines(m.text, '\r');
  std::string point = "0";
  std::size_t i = 0;
  for (; i < lines.size() && lines[i].rfind("\x01MSGID: ", 0) != 0; ++i) {
    if (lines[i].rfind("\x01TOPT ", 0) == 0) point = lines[i].substr(6);
  }
  if (++i < lines.size() && lines[i].rfind("\x01REPLY", 0) == 0) ++i;
  std::vector<std::string> shown = {"Reply (not sent) to " + m.to + ", 2:5020/1042." + point + ":"};
  for (; i + 2 < lines.size(); ++i) shown.push_back("| " + lines[i]);
  return shown;
}

std::string Upper(std::string s) {
  for (char& c : s) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return s;
}

TEST(DryRunTest, ShowsWhatARealRunOnACopyDoesAndTouchesNothing) {
  for (const char* extra : {"", "DELETE NO\r\nUPDATEEND YES\r\n"}) {
    SCOPED_TRACE(extra);
    RequestNode node;
    node.SetConfig("LOG " + (node / "ravlen.log") + "\r\n" + extra);
    node.Write("ravlen.log", "an old block\r\n");
    RequestSpec help;
    help.orig.Point = 9;
    help.subject = "help";
    node.PutRequest(1, help);
    RequestSpec update = GoodUpdate();
    update.msgid = "2:5020/1042.5 0badcafe";
    node.PutRequest(2, update);
    RequestSpec bad;
    bad.orig.Point = 3;
    bad.subject = "seven";
    node.PutRequest(3, bad);
    RequestSpec del;
    del.orig.Point = 7;
    del.subject = "-Seven";
    node.PutRequest(4, del);
    // A second update from point 5 replaces the line the first one added.
    RequestSpec again;
    again.subject = "secret";
    again.body = "Point,5,Five,Moscow,Joe_User,7-095-555-5555,9600,XA\r";
    node.PutRequest(5, again);
    node.PutMsg(6, Msg(To("Sysop"), "Ordinary netmail\r"));

    TempDir copy_dir;
    std::filesystem::copy(node.path(), copy_dir.path(), std::filesystem::copy_options::recursive);
    WriteFileBytes(copy_dir / "ravlen.cfg",
                   Replace(node.Read("ravlen.cfg"), node.path(), copy_dir.path()));

    auto before = Snapshot(node.path());
    RunResult dry = RunProgram(RavlenBinary(), {"scan", "-N", "-cfg" + (node / "ravlen.cfg")},
                               node.path());
    EXPECT_EQ(Snapshot(node.path()), before);

    RunResult real = RunProgram(RavlenBinary(), {"scan", "-cfg" + (copy_dir / "ravlen.cfg")},
                                copy_dir.path());
    EXPECT_EQ(real.exit_code, 1);
    EXPECT_EQ(dry.exit_code, real.exit_code);
    EXPECT_EQ(dry.out, "");
    DryConsole d = Split(dry.err);
    // The "Using" line names the configuration as given; the other lines
    // name files as they are on disk.
    EXPECT_EQ(Replace(Replace(d.scan, Upper(node.path()), Upper(copy_dir.path())), node.path(), copy_dir.path()),
              real.err);

    // The replies, in the order the real run stored them (messages 7 on).
    ASSERT_EQ(d.replies.size(), 5u);
    for (int i = 0; i < 5; ++i) {
      StoredMsg reply = ParseStored(ReadFileBytes(copy_dir / ("netmail/" + std::to_string(7 + i) + ".msg")));
      EXPECT_EQ(d.replies[static_cast<std::size_t>(i)], Shown(reply)) << i;
    }

    const std::string seg = node / "pnt.seg";
    const std::string p5 = "Point,5,Five,Moscow,Joe_User,7-095-555-5555,9600,XA";
    // Point 7 removed, and point 5 added there and then replaced: in either
    // mode the segment ends the same.
    const std::string change =
        "@@ -1,4 +1,4 @@\n"
        " " + kSegBoss.substr(0, kSegBoss.size() - 2) + "\n"
        " ;A Our points\n"
        " " + kSegP3.substr(0, kSegP3.size() - 2) + "\n"
        "-" + kSegP7.substr(0, kSegP7.size() - 2) + "\n"
        "+" + p5 + "\n";
    EXPECT_EQ(d.change, "--- " + seg + "\n+++ " + seg + " (after the run)\n" + change);
    EXPECT_EQ(ReadFileBytes(copy_dir / "pnt.seg"), kSegBoss + kSegComment + kSegP3 + p5 + "\r\n");
  }
}

// A run that stops on a template it cannot open stops the same way dry,
// after the same lines, and shows what the requests before the stop did to
// the segment; a log that cannot be made, or a lock (here a link in place
// of the lock file, which the lock never follows), stops both at once.
TEST(DryRunTest, StopsWhereTheRealRunStops) {
  struct Case {
    const char* name;
    std::string extra;
    bool changed;
  };
  const Case cases[] = {
      {"template missing", "BADTEMPLATE gone.tpl\r\n", true},
      {"log folder missing", "LOG @D/nodir/ravlen.log\r\n", false},
      {"lock file cannot be had", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RequestNode node;
    node.SetConfig(Replace(c.extra, "@D", node.path()));
    if (std::string_view(c.name) == "lock file cannot be had") {
      std::filesystem::create_symlink(node / "errors.lst", node / "ravlen.lck");
    }
    node.PutRequest(1, GoodUpdate());
    RequestSpec bad;
    bad.subject = "wrong";
    node.PutRequest(2, bad);
    auto before = Snapshot(node.path());
    RunResult dry = RunProgram(RavlenBinary(), {"scan", "-n", "-cfg" + (node / "ravlen.cfg")}, node.path());
    EXPECT_EQ(Snapshot(node.path()), before);
    RunResult real = node.Scan();
    EXPECT_EQ(real.exit_code, 255);
    EXPECT_EQ(dry.exit_code, 255);
    DryConsole d = Split(dry.err);
    EXPECT_EQ(d.scan, real.err);
    const std::string seg = node / "pnt.seg";
    EXPECT_EQ(d.change, c.changed ? "--- " + seg + "\n+++ " + seg + " (after the run)\n"
                                    "@@ -1,4 +1,5 @@\n"
                                    " " + kSegBoss.substr(0, kSegBoss.size() - 2) + "\n"
                                    " ;A Our points\n"
                                    " " + kSegP3.substr(0, kSegP3.size() - 2) + "\n"
                                    "+" + kP5 + "\n"
                                    " " + kSegP7.substr(0, kSegP7.size() - 2) + "\n"
                                  : "");
    EXPECT_EQ(node.Read("pnt.seg") != kSegment, c.changed);  // the real run's
  }
}

// A rewrite ends every line with CR LF; the dry run says so when the
// segment's lines do not end so now, also when no line changes.
TEST(DryRunTest, TellsWhenTheLineEndsWouldChange) {
  struct Case {
    std::string segment;
    bool told;
  };
  const Case cases[] = {
      {Replace(kSegment, "\r\n", "\n"), true},
      {kSegment.substr(0, kSegment.size() - 2), true},  // the last line has no end
      {kSegment + "\x1a" + "tail\n", false},            // what follows Ctrl-Z stays as it is
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.segment));
    RequestNode node;
    node.Write("pnt.seg", c.segment);
    RequestSpec del;
    del.orig.Point = 4;  // has no line: the segment is rewritten as it is
    del.subject = "-four";
    node.SetConfig("PASSWORD .4 four\r\n");
    node.PutRequest(1, del);
    RunResult dry = RunProgram(RavlenBinary(), {"scan", "-n", "-cfg" + (node / "ravlen.cfg")}, node.path());
    EXPECT_EQ(dry.exit_code, 1);
    const std::string note = "Every line of the point segment would end with CR LF\n";
    bool told = dry.err.size() >= note.size() &&
                dry.err.compare(dry.err.size() - note.size(), note.size(), note) == 0;
    EXPECT_EQ(told, c.told);
    EXPECT_EQ(dry.err.find("would change so"), std::string::npos);
  }
}

}  // namespace
}  // namespace ravlen::testing
