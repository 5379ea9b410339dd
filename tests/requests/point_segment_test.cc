/*
 * Checks how UpdatePointSegment() rewrites a segment of "Point," lines, what it prints and what it
 * leaves in the folder. A test writes the segment's bytes, opens a request context, sets the
 * sender's address with a new line or the delete flag, runs the update and compares the file byte
 * for byte. Tests of a second request go on with the same context instead of calling Update()
 * again, since Update() would write the segment anew and hide what the run still holds. The
 * failure test injects one file error per case through the platform's fault hook.
 */
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "testing/request_fixture.h"

namespace ravlen::testing {
namespace {

const std::string kBoss = "Boss,2:5020/1042\r\n";
const std::string kP1 = "Point,1,One,Moscow,Joe,-Unpublished-,9600,XA\r\n";
const std::string kP3 = "Point,3,Three,Moscow,Joe,-Unpublished-,9600,XA\r\n";
const std::string kP7 = "Point,7,Seven,Moscow,Joe,-Unpublished-,9600,XA\r\n";

// Sets up one update on a segment of given bytes. The fixture supplies the folder, the console and
// the context; the helpers here build the request and the line it should produce.
class SegmentTest : public RequestTest {
 protected:
  // Runs the update for point p (an update unless del) on the segment bytes.
  bool Update(const std::string& bytes, std::uint16_t p, bool del = false) {
    // The segment must be on disk before Open() builds the context that will read it.
    Segment(bytes);
    RequestContext& c = Open();
    c.Request.SenderAddress = {2, 5020, 1042, p};
    c.Request.DeleteRequested = del;
    // A removal gets no point string: the line to remove is found by the point number in the
    // sender's address alone.
    if (!del) c.Request.PointString = "Point," + std::to_string(p) + ",New";
    // Cleared after Open(), so that a test compares only what the update itself prints.
    console.text.clear();
    return UpdatePointSegment(c);
  }
  // The line the update should store: the request's point string plus CR LF. For point 5 that is
  // "Point,5,New" and a line end.
  std::string New(std::uint16_t p) const { return "Point," + std::to_string(p) + ",New\r\n"; }
  // The segment's directory holds only what the test put there.
  void ExpectNoStrayFiles(const std::vector<std::string>& more = {}) {
    std::vector<std::string> expected = {"errors.lst", "netmail", "pnt.seg"};
    expected.insert(expected.end(), more.begin(), more.end());
    // The vectors are compared element by element, and names from `more` were added at the back,
    // so the list has to be sorted first.
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(ListDirectory(dir.path()), expected);
  }
};

TEST_F(SegmentTest, ReplacesInsertsAppendsAndRemoves) {
  // The blank line between points 3 and 7 shows where an insert lands: directly before the first
  // larger number, so point 5 comes after the blank line, not right behind point 3.
  const std::string seg = kBoss + "; comment\r\n" + kP1 + kP3 + "\r\n" + kP7;
  struct Case {
    const char* name;
    std::uint16_t point;
    bool del;
    bool at_end;
    std::string result;
  };
  // UpdateAtEnd moves only a new line: with it point 5 goes behind 7, but an existing point 3 is
  // still replaced where it stands. Removing point 4, which has no line, succeeds and leaves the
  // bytes as they were.
  const std::vector<Case> cases = {
      {"insert in order", 5, false, false, kBoss + "; comment\r\n" + kP1 + kP3 + "\r\n" + New(5) + kP7},
      {"insert at the end", 5, false, true, seg + New(5)},
      {"append past the last", 9, false, false, seg + New(9)},
      {"insert before the first", 0, false, false, kBoss + "; comment\r\n" + New(0) + kP1 + kP3 + "\r\n" + kP7},
      {"replace in place", 3, false, false, kBoss + "; comment\r\n" + kP1 + New(3) + "\r\n" + kP7},
      {"replace in place at the end", 3, false, true, kBoss + "; comment\r\n" + kP1 + New(3) + "\r\n" + kP7},
      {"remove", 3, true, false, kBoss + "; comment\r\n" + kP1 + "\r\n" + kP7},
      {"remove a missing line", 4, true, false, seg},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    config.UpdateAtEnd = c.at_end;
    EXPECT_TRUE(Update(seg, c.point, c.del));
    EXPECT_EQ(SegmentBytes(), c.result);
    // The removal message is expected even when there was no line to remove.
    EXPECT_EQ(console.text, std::string(c.del ? "Point string has been removed\n" : "") +
                                "PointSegment has been updated successfully \n\n");
    ExpectNoStrayFiles();
  }
}

TEST_F(SegmentTest, PointLinesAreKnownByTheirFirstSixCharactersAndNumberText) {
  struct Case {
    const char* name;
    std::string seg;
    std::uint16_t point;
    std::string result;
  };
  // Lines that are not recognised as the same point are kept, and a new line is added. In the
  // unordered segment 7, 1, 3, point 5 goes before 7, the first larger number met; the lines are
  // not sorted. "Point,7" without a second comma still counts as 7, so point 3 goes before it.
  const std::vector<Case> cases = {
      {"only the first of two lines", kP3 + "Point,3,Again\r\n", 3, New(3) + "Point,3,Again\r\n"},
      {"capitals are no point line", "POINT,3,Caps\r\n", 3, "POINT,3,Caps\r\n" + New(3)},
      {"05 is not point 5", "Point,05,Zero\r\n", 5, "Point,05,Zero\r\n" + New(5)},
      {"number text without comma", "Point,7\r\n", 3, New(3) + "Point,7\r\n"},
      {"no number text", "Point,\r\nPoint,x,y\r\n", 3, "Point,\r\nPoint,x,y\r\n" + New(3)},
      {"unordered segment", kP7 + kP1 + kP3, 5, New(5) + kP7 + kP1 + kP3},
      {"empty file", "", 5, New(5)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(Update(c.seg, c.point));
    EXPECT_EQ(SegmentBytes(), c.result);
  }
}

TEST_F(SegmentTest, OddLinesAreCarriedOverWhole) {
  std::string binary;
  // LF, CR and Ctrl-Z are left out because they would end the line or the text; the other 253 byte
  // values, NUL included, must survive unchanged.
  for (int b = 0; b < 256; ++b) {
    if (b != 10 && b != 13 && b != 26) binary += static_cast<char>(b);
  }
  // Both lines are longer than 255 bytes, so a cut at that length would show in the result.
  const std::string long_line = "; " + std::string(300, 'L');
  const std::string long_point = "Point,3," + std::string(400, 'P');
  struct Case {
    const char* name;
    std::string seg;
    std::string result;
  };
  // Every line is written back with CR LF, whether it ended in a single CR, a single LF or
  // nothing. A new line always goes before the Ctrl-Z: after "; x" without an end, the CR LF is
  // added first, then point 5, then the Ctrl-Z.
  const std::vector<Case> cases = {
      {"binary line", binary + "\r\n" + kP7, binary + "\r\n" + New(5) + kP7},
      {"lines of 300 and 400 bytes", long_line + "\r\n" + long_point + "\r\n",
       long_line + "\r\n" + long_point + "\r\n" + New(5)},
      {"no final line end", kP1 + "Point,9,Last", kP1 + New(5) + "Point,9,Last\r\n"},
      {"single CR and LF line ends", "; a\r; b\n" + kP7, "; a\r\n; b\r\n" + New(5) + kP7},
      {"Ctrl-Z at the end", kP1 + kP7 + "\x1a", kP1 + New(5) + kP7 + "\x1a"},
      {"Ctrl-Z after a line without end", kP1 + "; x\x1a", kP1 + "; x\r\n" + New(5) + "\x1a"},
      // The text ends at a Ctrl-Z; what another tool appended after it is
      // kept behind it as it stands.
      {"bytes after a Ctrl-Z", kP1 + "; x\x1a tail\r\n" + kP7, kP1 + "; x\r\n" + New(5) + "\x1a tail\r\n" + kP7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(Update(c.seg, 5));
    EXPECT_EQ(SegmentBytes(), c.result);
  }
}

TEST_F(SegmentTest, NextRequestReadsTheNewSegment) {
  // Leaves boss, 3, 7. The second update must start from that result: were it to use the bytes
  // from before the first one, the line of point 3 would be lost.
  EXPECT_TRUE(Update(kBoss + kP7, 3));
  context->Request.SenderAddress.Point = 5;
  context->Request.PointString = "Point,5,New";
  EXPECT_TRUE(UpdatePointSegment(*context));
  EXPECT_EQ(SegmentBytes(), kBoss + New(3) + New(5) + kP7);
}

// A segment behind a symbolic link (absolute, relative, or a chain of them)
// is rewritten in the folder of the file the link names and renamed over
// that file: the links stay, and the next request reads the new lines.
TEST_F(SegmentTest, SegmentBehindALinkIsRewrittenInPlace) {
  std::filesystem::create_directory(dir / "real");
  for (const char* link : {"absolute", "relative", "chain"}) {
    SCOPED_TRACE(link);
    // Removes the link itself, not the file it names. Both names must be free, because
    // create_symlink() fails on an existing one; on the first pass there is nothing to remove,
    // which is no error.
    std::filesystem::remove(dir / "pnt.seg");
    std::filesystem::remove(dir / "hop");
    WriteFileBytes(dir / "real/points.pnt", kBoss + kP3);
    if (std::string(link) == "absolute") {
      std::filesystem::create_symlink(dir / "real/points.pnt", dir / "pnt.seg");
    } else if (std::string(link) == "relative") {
      // A relative target counts from the folder of the link, not from the current directory.
      std::filesystem::create_symlink("real/points.pnt", dir / "pnt.seg");
    } else {
      std::filesystem::create_symlink("real/points.pnt", dir / "hop");
      std::filesystem::create_symlink("hop", dir / "pnt.seg");
    }
    // The links were changed through std::filesystem, past the platform layer, so its directory
    // cache is dropped before the segment is opened.
    platform::ForgetDirectoryCache();
    RequestContext& c = Open();
    c.Request.SenderAddress = {2, 5020, 1042, 5};
    c.Request.PointString = "Point,5,New";
    ASSERT_TRUE(UpdatePointSegment(c)) << console.text;
    EXPECT_TRUE(std::filesystem::is_symlink(dir / "pnt.seg"));
    EXPECT_EQ(ReadFileBytes(dir / "real/points.pnt"), kBoss + kP3 + New(5));
    // A single name here means that the new file was renamed over the old one and not left beside
    // it.
    EXPECT_EQ(ListDirectory(dir / "real"), std::vector<std::string>{"points.pnt"});
    c.Request.SenderAddress = {2, 5020, 1042, 3};
    // PointString still holds the line of point 5, yet point 3 is the one removed: a removal goes
    // by the address.
    c.Request.DeleteRequested = true;
    ASSERT_TRUE(UpdatePointSegment(c));
    EXPECT_EQ(ReadFileBytes(dir / "real/points.pnt"), kBoss + New(5));
  }
}

TEST_F(SegmentTest, NeverOverwritesAFileOfTheOldTemporaryName) {
  WriteFileBytes(dir / "pnt.se", "the sysop's own file");
  EXPECT_TRUE(Update(kBoss, 5));
  EXPECT_EQ(ReadFileBytes(dir / "pnt.se"), "the sysop's own file");
  ExpectNoStrayFiles({"pnt.se"});
}

// Fails the n-th call of one file operation while it is installed.
struct Fault {
  // `nth` counts from 1 and only calls of `op` are counted, in `seen`. The match is exact, so
  // later calls of the same operation succeed again.
  platform::FileOp op;
  int nth;
  platform::DosError code;
  int seen = 0;
  static platform::DosError Hook(platform::FileOp op, std::string_view, void* context) {
    auto* f = static_cast<Fault*>(context);
    if (op != f->op) return platform::kErrNone;
    return ++f->seen == f->nth ? f->code : platform::kErrNone;
  }
};

TEST_F(SegmentTest, AFailedRewriteKeepsTheOldSegmentAndStopsTheRun) {
  using platform::FileOp;
  // Each failure names the file it concerns: the segment's folder (no new
  // file), the new file (ravlen*.tmp), or the segment itself (read, or
  // replaced).
  struct Case {
    const char* name;
    Fault fault;
    const char* what;
    std::string file;  // the start of the path named
    const char* reason;
  };
  const std::string folder = dir.path();
  const std::string temp = dir / "ravlen";
  const std::string segment_file = dir / "pnt.seg";
  // A path with a colon behind it must match whole. The new file's name is known only by its
  // start, so `temp` has none.
  const std::vector<Case> cases = {
      {"new file cannot be made", {FileOp::kCreate, 1, platform::kErrAccessDenied},
       "can't create its new file", folder + ":", "permission denied"},
      {"write fails", {FileOp::kWrite, 1, platform::kErrDiskFull}, "can't write its new file", temp,
       "no space left on device"},
      {"sync fails", {FileOp::kSync, 1, platform::kErrWriteFault}, "can't write its new file", temp,
       "input/output error"},
      {"close fails", {FileOp::kClose, 1, platform::kErrWriteFault}, "can't write its new file", temp,
       "input/output error"},
      {"replace fails", {FileOp::kRename, 1, platform::kErrAccessDenied}, "can't put its new file in its place",
       segment_file + ":", "permission denied"},
      {"first pass cannot read", {FileOp::kRead, 1, platform::kErrReadFault}, "can't read it to its end",
       segment_file + ":", "input/output error"},
      {"reading fails half-way", {FileOp::kRead, 2, platform::kErrReadFault}, "can't read it to its end",
       segment_file + ":", "input/output error"},
  };
  const std::string seg = kBoss + kP3 + std::string(300, 'x') + "\r\n" + kP7;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Segment(seg);
    RequestContext& cx = Open();
    // Each case needs its own Output, because the failure leaves it stopped and the next case
    // would otherwise begin with a stopped run.
    Output fresh(console, clock);
    RequestContext run(config, tables, fresh, *area, segment, clock);
    run.Request.SenderAddress = {2, 5020, 1042, 5};
    run.Request.PointString = "Point,5,New";
    console.text.clear();
    // The hook counts in `seen`, so it works on a copy and the table stays const.
    Fault fault = c.fault;
    // Installed only around the update, so that calls made while setting up are not counted
    // towards `nth`.
    platform::SetFaultHook(&Fault::Hook, &fault);
    bool ok = UpdatePointSegment(run);
    platform::SetFaultHook(nullptr, nullptr);
    // Shows that the planned failure was really reached; without this a case could test nothing.
    EXPECT_GE(fault.seen, fault.nth);
    EXPECT_FALSE(ok);
    EXPECT_TRUE(fresh.stopped());
    EXPECT_EQ(SegmentBytes(), seg);
    ExpectNoStrayFiles();
    const std::string first = console.text.substr(0, console.text.find('\n'));
    // rfind() with position 0 can match only at the start, so this checks a prefix. The reason is
    // then what follows the last ": ", such as "permission denied".
    EXPECT_EQ(first.rfind("Can't update point segment: " + std::string(c.what) + ": " + c.file, 0), 0u) << first;
    EXPECT_EQ(first.substr(first.rfind(": ") + 2), c.reason) << first;
    EXPECT_NE(console.text.find("The point segment is unchanged"), std::string::npos);
    EXPECT_EQ(console.text.find("updated successfully"), std::string::npos);
    // What the run holds is the old segment, or nothing (to be read afresh).
    if (run.SegmentHeld.loaded) {
      EXPECT_EQ(run.SegmentHeld.bytes, seg);
    }
    (void)cx;
  }
}

// The run holds the segment it wrote; a file that someone else has changed
// since (here: replaced, with a line more) is read again, so their change
// stays.
TEST_F(SegmentTest, SegmentChangedBySomeoneElseIsReadAgain) {
  EXPECT_TRUE(Update(kBoss + kP7, 3));
  ASSERT_EQ(SegmentBytes(), kBoss + New(3) + kP7);
  WriteFileBytes(dir / "pnt.seg.new", kBoss + New(3) + "; added by the sysop\r\n" + kP7);
  // The rename puts a different file under the segment's name, as an editor that saves through a
  // new file does.
  ASSERT_EQ(::rename((dir / "pnt.seg.new").c_str(), (dir / "pnt.seg").c_str()), 0);
  platform::ForgetDirectoryCache();
  context->Request.SenderAddress.Point = 5;
  context->Request.PointString = "Point,5,New";
  EXPECT_TRUE(UpdatePointSegment(*context));
  // Point 5 goes directly before 7, and so behind the added comment line.
  EXPECT_EQ(SegmentBytes(), kBoss + New(3) + "; added by the sysop\r\n" + New(5) + kP7);
}

}  // namespace
}  // namespace ravlen::testing
