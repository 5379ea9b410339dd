// Rewriting the point segment for an accepted request: the point's line is
// replaced, inserted or removed.
//
// The new segment is written completely to a fresh file in the segment's
// directory, flushed to the disk, and then renamed over the old file in one
// step. Whatever fails on the way, the old segment stays as it was, the
// fresh file is removed, and the run stops with a message that names the
// file and the reason; the request is then neither answered nor deleted, so
// the next run takes it again.

#include <string>

#include "requests/requests.h"
#include "support/strings.h"

namespace ravlen {

namespace {

constexpr std::string_view kPointLinePrefix = "Point,";
constexpr std::size_t kLineField = 255;  // a line's field, for its number text
constexpr char kCtrlZ = 26;

// The number text of a point line: what stands between "Point," and the
// next ","; empty when the line is no point line.
bool PointLineNumber(const std::string& line, std::string_view* number) {
  std::string_view text(line);
  if (text.substr(0, kPointLinePrefix.size()) != kPointLinePrefix) return false;
  text = text.substr(0, kLineField).substr(kPointLinePrefix.size());
  *number = text.substr(0, text.find(','));
  return true;
}

// Where the segment's lines are: the directory part of its path (up to and
// including its last separator), empty for the current directory.
std::string_view DirectoryOf(std::string_view path) {
  std::size_t slash = path.find_last_of("\\/");
  return slash == std::string_view::npos ? std::string_view() : path.substr(0, slash + 1);
}

const char* ReasonText(platform::DosError e) {
  switch (e) {
    case platform::kErrFileNotFound:
      return "file not found";
    case platform::kErrPathNotFound:
      return "path not found";
    case platform::kErrTooManyOpenFiles:
      return "too many open files";
    case platform::kErrAccessDenied:
      return "access denied";
    case platform::kErrNoMemory:
      return "not enough memory";
    case platform::kErrNotSameDevice:
      return "not the same device";
    case platform::kErrWriteFault:
      return "write fault";
    case platform::kErrReadFault:
      return "read fault";
    case platform::kErrSharingViolation:
      return "sharing violation";
    case platform::kErrDiskFull:
    case platform::kErrShortWrite:
      return "disk full";
    case platform::kErrFileExists:
      return "file exists";
    default:
      return "error";
  }
}

// Prints and logs why the segment could not be rewritten, naming the file
// and the reason, and stops the run.
bool Refuse(RequestContext& ctx, std::string_view what, platform::DosError e, bool unchanged) {
  std::string line = "Can't update point segment ";
  line += ctx.Config.PointSegmentPath.view();
  line += ": ";
  line += what;
  line += " (";
  line += ReasonText(e);
  line += ", code ";
  line += LongToStr(e).view();
  line += ")";
  ctx.Out.PrintLine(line);
  ctx.Out.PrintLine(unchanged ? "The point segment is unchanged; the request stays for the next run"
                              : "The request stays for the next run");
  ctx.Out.StopRun();
  return false;
}

// The outcome of the first pass over the segment.
struct SegmentScan {
  std::size_t lines = 0;
  bool ctrl_z = false;
  std::size_t found_line = 0;      // the point's line, 0 when it has none
  std::size_t insertion_line = 0;  // first point line of a greater number, 0 if none
};

SegmentScan ScanSegment(platform::TextReader& segment, std::string_view p,
                        std::uint16_t point) {
  SegmentScan scan;
  std::string line;
  segment.Rewind();
  while (segment.ReadLine(&line)) {
    ++scan.lines;
    std::string_view number;
    if (scan.found_line != 0 || !PointLineNumber(line, &number)) continue;
    if (number == p) {
      scan.found_line = scan.lines;
    } else if (scan.insertion_line == 0) {
      std::int32_t value = 0;
      if (ParseLong(number, &value) != 0) value = 0;
      if (value > point) scan.insertion_line = scan.lines;
    }
  }
  scan.ctrl_z = segment.saw_ctrl_z();
  return scan;
}

}  // namespace

bool UpdatePointSegment(RequestContext& ctx) {
  const RequestState& request = ctx.Request;
  platform::TextReader& segment = ctx.Segment;
  std::string_view path = ctx.Config.PointSegmentPath.view();
  std::uint16_t point = request.SenderAddress.Point;
  String p = LongToStr(point);
  bool update = !request.DeleteRequested;

  SegmentScan scan = ScanSegment(segment, p.view(), point);
  bool insert_before = update && scan.found_line == 0 && !ctx.Config.UpdateAtEnd &&
                       scan.insertion_line != 0;
  bool append = update && scan.found_line == 0 && !insert_before;

  std::string temp;
  platform::DosError e = platform::CreateUniqueFile(DirectoryOf(path), &temp);
  if (e != platform::kErrNone) {
    segment.Rewind();
    std::string what = "can't create a new file in ";
    what += DirectoryOf(path).empty() ? std::string_view("the current directory") : DirectoryOf(path);
    return Refuse(ctx, what, e, true);
  }
  // Every later failure leaves the old segment in place and the new file gone.
  auto discard = [&](std::string what, platform::DosError code) {
    platform::DeleteFile(temp);
    segment.Rewind();
    return Refuse(ctx, what, code, true);
  };
  const std::string cant_write = "can't write the new segment " + temp;

  platform::TextWriter out;
  e = out.Create(temp);
  if (e != platform::kErrNone) return discard(cant_write, e);

  std::string line;
  std::size_t number = 0;
  segment.Rewind();
  while (segment.ReadLine(&line)) {
    ++number;
    if (number == scan.found_line) {
      if (update) out.WriteLine(request.PointString.view());
      continue;
    }
    if (insert_before && number == scan.insertion_line) out.WriteLine(request.PointString.view());
    out.WriteLine(line);  // whole, whatever its length
  }
  if (append) out.WriteLine(request.PointString.view());
  // A read that fails half-way looks like the end of the text: both passes
  // must have seen the same lines, or the new file would lack some.
  if (number != scan.lines || segment.saw_ctrl_z() != scan.ctrl_z) {
    out.Close();
    return discard("can't read it to its end", platform::kErrReadFault);
  }
  if (scan.ctrl_z) out.Write(std::string_view(&kCtrlZ, 1));

  e = out.Sync();
  if (e == platform::kErrNone) e = out.Close();
  if (e != platform::kErrNone) {
    if (out.is_open()) out.Close();
    return discard(cant_write, e);
  }
  e = platform::RenameReplace(temp, path);
  if (e != platform::kErrNone) return discard("can't replace it by " + temp, e);

  // The new segment is in place; the next request reads it from its start.
  e = segment.Open(path);
  if (e != platform::kErrNone) return Refuse(ctx, "can't open it again after the update", e, false);

  if (request.DeleteRequested) ctx.Out.PrintLine("Point string has been removed");
  ctx.Out.PrintLine("PointSegment has been updated successfully ");
  ctx.Out.PrintLine("");
  return true;
}

}  // namespace ravlen
