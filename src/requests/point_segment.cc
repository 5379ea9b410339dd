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
#include "support/file_names.h"
#include "support/strings.h"

namespace ravlen {

namespace {

constexpr std::string_view kPointLinePrefix = "Point,";
constexpr std::size_t kLineField = 255;  // a line's field, for its number text
constexpr char kCtrlZ = 26;

// The number text of a point line: what stands between "Point," and the
// next ","; empty when the line is no point line.
bool PointLineNumber(std::string_view line, std::string_view* number) {
  std::string_view text = line;
  if (text.substr(0, kPointLinePrefix.size()) != kPointLinePrefix) return false;
  text = text.substr(0, kLineField).substr(kPointLinePrefix.size());
  *number = text.substr(0, text.find(','));
  return true;
}

// Prints and logs why the segment could not be rewritten, naming the file
// and the reason, and stops the run.
bool Refuse(RequestContext& ctx, std::string_view what, platform::DosError e, bool unchanged) {
  std::string line = "Can't update point segment ";
  line += ctx.Config.PointSegmentPath.view();
  line += ": ";
  line += what;
  line += " (";
  line += platform::DosErrorText(e);
  line += ", code ";
  line += LongToStr(e).view();
  line += ")";
  ctx.Out.PrintLine(line);
  ctx.Out.PrintLine(unchanged ? "The point segment is unchanged; the request stays for the next run"
                              : "The request stays for the next run");
  ctx.Out.StopRun();
  return false;
}

// The segment as read, its lines ended with CR LF, and where the point's
// line and the insertion place lie in it.
struct SegmentCopy {
  static constexpr std::size_t kNone = static_cast<std::size_t>(-1);
  explicit SegmentCopy(std::string& storage) : text(storage) { text.clear(); }
  std::string& text;
  bool ctrl_z = false;
  std::string after_ctrl_z;  // whatever follows a Ctrl-Z, kept as it stands
  std::size_t found_begin = kNone;  // the point's line, [found_begin, found_end)
  std::size_t found_end = kNone;
  std::size_t insertion = kNone;    // first point line of a greater number
};

// Reads the whole segment once. Only the first line whose number text is p
// counts as the point's line; until it is met, the first point line whose
// number is greater than the point's is the insertion place.
platform::DosError ReadSegment(platform::TextReader& segment, std::string_view p,
                               std::uint16_t point, SegmentCopy* copy) {
  std::string_view line;
  if (platform::DosError e = segment.Rewind(); e != platform::kErrNone) return e;
  while (segment.ReadLine(&line)) {
    std::size_t begin = copy->text.size();
    copy->text.append(line);  // whole, whatever its length
    copy->text.append("\r\n");
    std::string_view number;
    if (copy->found_begin != SegmentCopy::kNone || !PointLineNumber(line, &number)) continue;
    if (number == p) {
      copy->found_begin = begin;
      copy->found_end = copy->text.size();
    } else if (copy->insertion == SegmentCopy::kNone) {
      std::int32_t value = 0;
      if (ParseLong(number, &value) != 0) value = 0;
      if (value > point) copy->insertion = begin;
    }
  }
  copy->ctrl_z = segment.saw_ctrl_z();
  if (segment.read_error() != platform::kErrNone) return segment.read_error();
  return segment.ReadRest(&copy->after_ctrl_z);
}

void ReportUpdated(RequestContext& ctx) {
  if (ctx.Request.DeleteRequested) ctx.Out.PrintLine("Point string has been removed");
  ctx.Out.PrintLine("PointSegment has been updated successfully ");
  ctx.Out.PrintLine("");
}

}  // namespace

bool UpdatePointSegment(RequestContext& ctx) {
  const RequestState& request = ctx.Request;
  platform::TextReader& segment = ctx.Segment;
  std::string_view path = ctx.Config.PointSegmentPath.view();
  std::uint16_t point = request.SenderAddress.Point;
  String p = LongToStr(point);
  bool update = !request.DeleteRequested;

  // The point's line is replaced (update) or dropped (delete); a new line
  // goes before the insertion place, or after the last line.
  SegmentCopy copy(ctx.SegmentText);  // its memory is kept from one rewrite to the next
  platform::DosError e = ReadSegment(segment, p.view(), point, &copy);
  if (e != platform::kErrNone) {
    segment.Rewind();
    return Refuse(ctx, "can't read it to its end", e, true);
  }
  bool found = copy.found_begin != SegmentCopy::kNone;
  std::size_t cut_begin = copy.text.size();  // the new text replaces [cut_begin, cut_end)
  std::size_t cut_end = cut_begin;
  if (found) {
    cut_begin = copy.found_begin;
    cut_end = copy.found_end;
  } else if (update && !ctx.Config.UpdateAtEnd && copy.insertion != SegmentCopy::kNone) {
    cut_begin = cut_end = copy.insertion;
  }
  std::string_view text(copy.text);

  if (ctx.DryRun) {
    // Nothing is written: the requests after this one read the new text
    // from memory, as they would read the rewritten file.
    std::string next(text.substr(0, cut_begin));
    if (update) next.append(request.PointString.view()).append("\r\n");
    next.append(text.substr(cut_end));
    if (copy.ctrl_z) next.append(1, kCtrlZ).append(copy.after_ctrl_z);
    segment.OpenText(std::move(next));
    ReportUpdated(ctx);
    return true;
  }

  std::string temp;
  e = platform::CreateUniqueFile(platform::DirectoryPart(path), TempName, &temp);
  if (e != platform::kErrNone) {
    segment.Rewind();
    std::string what = "can't create a new file in ";
    what += platform::DirectoryPart(path).empty() ? std::string_view("the current directory") : platform::DirectoryPart(path);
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

  out.Write(text.substr(0, cut_begin));
  if (update) out.WriteLine(request.PointString.view());
  out.Write(text.substr(cut_end));
  if (copy.ctrl_z) {
    out.Write(std::string_view(&kCtrlZ, 1));
    out.Write(copy.after_ctrl_z);
  }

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

  ReportUpdated(ctx);
  return true;
}

}  // namespace ravlen
