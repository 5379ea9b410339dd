// Rewriting the point segment for an accepted request: the point's line is
// replaced, inserted or removed.
//
// The run holds the segment in memory once it has read it (SegmentImage).
// The new segment is built there and written completely, with one write, to
// a fresh file in the segment's directory, flushed to the disk, and then
// renamed over the old file in one step, and the directory is flushed. From
// the rename on, the run's image is the segment, whatever a later look at
// the file says. Whatever fails before it, the old segment stays as it was, the
// fresh file is removed, and the run stops with a message that names the
// file and the reason; the request is then neither answered nor deleted, so
// the next run takes it again.

#include <string>

#include "requests/requests.h"
#include "support/file_names.h"
#include "support/strings.h"

namespace ravlen {

namespace {

constexpr std::size_t kLineField = 255;  // a line's field, for its number text

// Prints and logs why the segment could not be rewritten (what was being
// done, then the failure's file and reason), and stops the run.
bool Refuse(RequestContext& ctx, std::string_view what, const platform::Status& e, bool unchanged) {
  std::string line = "Can't update point segment: ";
  line += what;
  line += ": ";
  line += FileProblem(e);
  ctx.Out.PrintLine(line);
  ctx.Out.PrintLine(unchanged ? "The point segment is unchanged; the request stays for the next run"
                              : "The request stays for the next run");
  ctx.Out.StopRun();
  return false;
}

// Reads the whole segment into the image: every line ended with CR LF and,
// when a Ctrl-Z ended the text, the Ctrl-Z and whatever follows it as it
// stands. The caller has the reader at the start of the file.
platform::Status LoadSegment(platform::TextReader& segment, SegmentImage* image) {
  image->loaded = false;
  image->bytes.clear();
  std::string_view line;
  while (segment.ReadLine(&line)) {
    image->bytes.append(line);  // whole, whatever its length
    image->bytes.append("\r\n");
  }
  if (!segment.read_error().ok()) return segment.read_error();
  image->lines_end = image->bytes.size();
  if (segment.saw_ctrl_z()) {
    std::string rest;
    if (platform::Status e = segment.ReadRest(&rest); !e.ok()) return e;
    image->bytes.push_back(platform::kCtrlZ);
    image->bytes.append(rest);
  }
  image->loaded = true;
  return platform::Status();
}

// Where the point's line and the insertion place lie in the lines: only the
// first line whose number text is p counts as the point's line; until it is
// met, the first point line whose number is greater than the point's is the
// insertion place.
struct Places {
  static constexpr std::size_t kNone = static_cast<std::size_t>(-1);
  std::size_t found_begin = kNone;  // the point's line, [found_begin, found_end)
  std::size_t found_end = kNone;
  std::size_t insertion = kNone;    // first point line of a greater number
};

Places Locate(std::string_view lines, std::string_view p, std::uint16_t point) {
  Places places;
  for (std::size_t begin = 0; begin < lines.size();) {
    // Every line ends with CR LF, and no line holds a CR or LF of its own.
    std::size_t lf = lines.find('\n', begin);
    std::size_t end = lf == std::string_view::npos ? lines.size() : lf + 1;
    std::string_view line = lines.substr(begin, end - begin - (lf == std::string_view::npos ? 0 : 2));
    std::string_view number;
    if (PointLineNumber(line, &number)) {
      if (number == p) {
        places.found_begin = begin;
        places.found_end = end;
        break;
      }
      if (places.insertion == Places::kNone) {
        std::int32_t value = 0;
        if (ParseLong(number, &value) != 0) value = 0;
        if (value > point) places.insertion = begin;
      }
    }
    begin = end;
  }
  return places;
}

void ReportUpdated(RequestContext& ctx) {
  if (ctx.Request.DeleteRequested) ctx.Out.PrintLine("Point string has been removed");
  ctx.Out.PrintLine("PointSegment has been updated successfully ");
  ctx.Out.PrintLine("");
}

}  // namespace

bool PointLineNumber(std::string_view line, std::string_view* number) {
  std::string_view text = line;
  if (text.substr(0, kPointLinePrefix.size()) != kPointLinePrefix) return false;
  text = text.substr(0, kLineField).substr(kPointLinePrefix.size());
  *number = text.substr(0, text.find(','));
  return true;
}

bool UpdatePointSegment(RequestContext& ctx) {
  const RequestState& request = ctx.Request;
  platform::TextReader& segment = ctx.Segment;
  SegmentImage& image = ctx.SegmentHeld;
  std::string_view path = ctx.Config.PointSegmentPath.view();
  std::uint16_t point = request.SenderAddress.Point;
  String p = LongToStr(point);
  bool update = !request.DeleteRequested;

  // The segment is read from the file once; a file that someone else has
  // changed since is read again. A dry run's image holds changes that the
  // file never gets, so it is never read again.
  platform::FileStamp now;
  platform::Status e = platform::StampOf(path, &now);
  if (e.ok() && (!image.loaded || (!ctx.DryRun && now != image.stamp))) {
    e = image.loaded ? segment.Open(path) : segment.Rewind();
    if (e.ok()) e = LoadSegment(segment, &image);
    image.stamp = now;
  }
  if (!e.ok()) {
    image.loaded = false;  // read afresh (from the start) should it be asked again
    return Refuse(ctx, "can't read it to its end", e, true);
  }

  // The point's line is replaced (update) or dropped (delete); a new line
  // goes before the insertion place, or after the last line.
  const std::string_view bytes(image.bytes);
  const Places places = Locate(bytes.substr(0, image.lines_end), p.view(), point);
  std::size_t cut_begin = image.lines_end;  // the new text replaces [cut_begin, cut_end)
  std::size_t cut_end = cut_begin;
  if (places.found_begin != Places::kNone) {
    cut_begin = places.found_begin;
    cut_end = places.found_end;
  } else if (update && !ctx.Config.UpdateAtEnd && places.insertion != Places::kNone) {
    cut_begin = cut_end = places.insertion;
  }
  std::string& next = image.next;
  next.assign(bytes.substr(0, cut_begin));
  if (update) {
    next.append(request.PointString.view());
    next.append("\r\n");
  }
  const std::size_t next_lines_end = next.size() + (image.lines_end - cut_end);
  next.append(bytes.substr(cut_end));

  // A segment kept behind a symbolic link is rewritten where the file it
  // names lies, and renamed over that file: the link stays a link.
  const std::string target = platform::LinkTarget(path);
  if (ctx.DryRun) {
    // Where a scan could not make the new file, the dry run stops as it would.
    e = platform::ProbeCreate(platform::DirectoryPart(target));
    if (!e.ok()) return Refuse(ctx, "can't create its new file", e, true);
    // Nothing is written: the requests after this one see the new segment
    // in the image, as they would see the rewritten file.
    image.bytes.swap(next);
    image.lines_end = next_lines_end;
    ReportUpdated(ctx);
    return true;
  }

  // The new file is made once and written with one write.
  std::string temp;
  platform::File out;
  e = out.CreateUnique(platform::DirectoryPart(target), TempName, &temp);
  if (!e.ok()) return Refuse(ctx, "can't create its new file", e, true);
  // Every later failure leaves the old segment in place and the new file
  // gone. Its close and delete cannot change that the run stops with the
  // old segment, which the line says; a new file that cannot be deleted
  // is left under its temporary name.
  auto discard = [&](std::string_view what, const platform::Status& code) {
    if (out.is_open()) out.Close().IgnoreError();
    platform::DeleteFile(temp).IgnoreError();
    return Refuse(ctx, what, code, true);
  };
  // The new file's stamp is taken while it is open: the rename keeps it, so
  // no look at the file after the rename can make the run doubt its image.
  platform::FileStamp written;
  e = out.Write(next.data(), next.size());
  if (e.ok()) e = out.Sync();
  if (e.ok()) e = out.Stamp(&written);
  if (e.ok()) e = out.Close();
  if (!e.ok()) return discard("can't write its new file", e);
  e = platform::RenameReplace(temp, target);
  if (!e.ok()) return discard("can't put its new file in its place", e);

  // The new segment is in place, and is what the run holds now.
  image.bytes.swap(next);
  image.lines_end = next_lines_end;
  image.stamp = written;
  // Until its folder is flushed, a power loss could bring the old one back:
  // the request is not answered before that.
  const std::string_view folder = platform::DirectoryPart(target);
  if (e = platform::SyncDirectory(folder); !e.ok()) return Refuse(ctx, "can't flush its folder", e, false);

  ReportUpdated(ctx);
  return true;
}

}  // namespace ravlen
