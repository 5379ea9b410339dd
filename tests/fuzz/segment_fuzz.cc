// The segment rewrite on any segment file. The first input byte says
// whether the request deletes (bit 0), whether new lines go to the end
// (bit 1) and which point asks (the rest); the other bytes are the segment.
// Invariant: apart from the point's own line (the first line whose number
// text is the point's), every line stays, whole and in order; the point's
// line is replaced in its place or removed, or a new one goes before the
// first point line of a greater number (or at the end); what follows a
// Ctrl-Z stays as it was.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "msgbase/msg_area_opener.h"
#include "node/access_tables.h"
#include "node/configuration.h"
#include "node/output.h"
#include "requests/requests.h"
#include "support/strings.h"

using namespace ravlen;

namespace {

// The lines of a DOS text (CR LF, CR or LF end a line; a Ctrl-Z ends the
// text) and what follows the Ctrl-Z.
struct Text {
  std::vector<std::string> lines;
  bool ctrl_z = false;
  std::string rest;
};

Text Split(std::string_view t) {
  Text text;
  std::string line;
  bool open = false;
  for (std::size_t i = 0; i < t.size(); ++i) {
    char c = t[i];
    if (c == 26) {
      text.ctrl_z = true;
      text.rest = std::string(t.substr(i + 1));
      break;
    }
    if (c == '\r' || c == '\n') {
      if (c == '\r' && i + 1 < t.size() && t[i + 1] == '\n') ++i;
      text.lines.push_back(line);
      line.clear();
      open = false;
      continue;
    }
    line.push_back(c);
    open = true;
  }
  if (open) text.lines.push_back(line);
  return text;
}

// The number text of a point line: what stands between "Point," and the
// next "," within the line's first 255 bytes.
bool PointNumberText(const std::string& line, std::string_view* number) {
  if (line.compare(0, 6, "Point,") != 0) return false;
  std::string_view text = std::string_view(line).substr(0, 255).substr(6);
  *number = text.substr(0, text.find(','));
  return true;
}

struct Node {
  Node() {
    dir = fuzz::ScratchDir() + "/segment";
    std::filesystem::create_directory(dir);
    path = dir + "/pnt.seg";
    std::filesystem::create_directory(dir + "/netmail");
    if (!CreateMsgArea("F" + dir + "/netmail", area, clock)) fuzz::Broken("no area object");
  }
  std::string dir;
  std::string path;
  fuzz::FixedClock clock;
  fuzz::NullConsole console;
  std::unique_ptr<MsgBase> area;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Node node;
  if (size == 0) return 0;
  const bool remove = (data[0] & 1) != 0;
  const std::uint16_t point = static_cast<std::uint16_t>((data[0] >> 2) % 12);
  const std::string p = std::to_string(point);
  std::string_view old_bytes = fuzz::AsText(data + 1, size - 1);
  fuzz::PutFile(node.path, old_bytes);
  for (const auto& entry : std::filesystem::directory_iterator(node.dir)) {
    if (entry.path() != node.path && entry.is_regular_file()) fuzz::Broken("a file was left", entry.path().string());
  }

  Configuration config;
  config.PointSegmentPath = node.path;
  config.UpdateAtEnd = (data[0] & 2) != 0;
  AccessTables tables;
  Output out(node.console, node.clock);
  platform::TextReader segment;
  if (!segment.Open(node.path).ok()) fuzz::Broken("the segment does not open");
  RequestContext ctx(config, tables, out, *node.area, segment, node.clock);
  ctx.Request.SenderAddress = {2, 5020, 1042, point};
  ctx.Request.DeleteRequested = remove;
  const std::string line = "Point," + p + ",Fuzz,City,Op,7-095-555-5555,9600,XA";
  if (!remove) ctx.Request.PointString = line;

  FUZZ_CHECK(UpdatePointSegment(ctx), "the rewrite failed");
  segment.Close();
  Text before = Split(old_bytes);
  Text after = Split(fuzz::GetFile(node.path));

  // Where the point's line is, and where a new one goes: before the first
  // point line of a greater number, or after the last line.
  std::size_t found = before.lines.size();
  std::size_t insertion = before.lines.size();
  for (std::size_t i = 0; i < before.lines.size() && found == before.lines.size(); ++i) {
    std::string_view number;
    if (!PointNumberText(before.lines[i], &number)) continue;
    if (number == p) {
      found = i;
    } else if (insertion == before.lines.size()) {
      std::int32_t value = 0;
      if (ParseLong(number, &value) != 0) value = 0;
      if (value > point) insertion = i;
    }
  }
  std::vector<std::string> expected = before.lines;
  if (found < expected.size()) {
    if (remove) {
      expected.erase(expected.begin() + static_cast<std::ptrdiff_t>(found));
    } else {
      expected[found] = line;
    }
  } else if (!remove) {
    std::size_t at = config.UpdateAtEnd ? expected.size() : insertion;
    expected.insert(expected.begin() + static_cast<std::ptrdiff_t>(at), line);
  }
  FUZZ_CHECK(after.lines == expected, "the lines are not the old ones with the point's line changed in its place");
  FUZZ_CHECK(after.ctrl_z == before.ctrl_z && after.rest == before.rest, "what follows the Ctrl-Z changed");
  return 0;
}
