// Request processing: finding the requests to "RAVLEN" in the netmail area,
// authenticating them, validating the point string, updating the point
// segment and answering with a reply. Run control owns the context and calls
// these operations once per request (request_loop.h).
#ifndef RAVLEN_REQUESTS_REQUESTS_H_
#define RAVLEN_REQUESTS_REQUESTS_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "node/access_tables.h"
#include "node/configuration.h"
#include "node/output.h"
#include "msgbase/msg_base.h"
#include "platform/platform.h"
#include "support/fido_address.h"
#include "support/short_string.h"

namespace ravlen {

// The name that requests are addressed to.
inline constexpr std::string_view kRequestName = "RAVLEN";

// A point-list line begins with this, and so does a request's point string.
inline constexpr std::string_view kPointLinePrefix = "Point,";
// After "Point," a point string holds six fixed fields (number, system
// name, location, sysop name, phone, speed), then the flags, all split by
// ",".
inline constexpr int kPointFixedFields = 6;
// The highest point number that a point string may carry.
inline constexpr std::int32_t kHighestPointNumber = 32767;

// The number text of a line of the point segment: what stands between
// "Point," and the next "," within the line's first 255 bytes (as a line
// of the segment is held). False when the line is no point line. A
// request finds the line whose number text is its point number written in
// decimal.
bool PointLineNumber(std::string_view line, std::string_view* number);

// The state of the request being handled; reset by run control before each.
struct RequestState {
  std::uint16_t RequestError = kRequestOk;  // a RequestErrorCode
  FidoAddress SenderAddress;
  bool DeleteRequested = false;
  bool HelpRequested = false;
  String PointString;
};

// The point segment as the run holds it once it has read it: its bytes as
// a rewrite writes them (every line ended with CR LF, then a Ctrl-Z and
// what followed it, when one ended the text). Each rewrite replaces it, so
// the file is read once per run, and again only when its stamp says that
// someone else changed it.
struct SegmentImage {
  bool loaded = false;
  std::string bytes;
  std::size_t lines_end = 0;  // where the lines end (a Ctrl-Z, or the end)
  platform::FileStamp stamp;  // the file as read or written last
  std::string next;           // the next version is built here (memory kept)
};

// Everything request processing works with; owned by the run.
struct RequestContext {
  RequestContext(const Configuration& config, AccessTables& tables, Output& out, MsgBase& area,
                 platform::TextReader& segment, platform::Clock& clock)
      : Config(config), Tables(tables), Out(out), Area(area), Segment(segment), Clock(clock) {}

  const Configuration& Config;
  AccessTables& Tables;
  Output& Out;
  MsgBase& Area;
  platform::TextReader& Segment;  // the point segment as opened at start: read by the first rewrite
  platform::Clock& Clock;
  RequestState Request;
  bool ImpliesOk = false;             // result of the last CheckImplies
  std::uint32_t LastMsgIdSerial = 0;  // the serial issued last in this run
  std::unordered_set<std::int32_t> RepliesWritten;  // message numbers saved by this run
  std::uint32_t PassedOver = 0;  // messages that could not be read (said when met)
  SegmentImage SegmentHeld;  // the segment as the run holds it
  // The lines of each template, by name, read once per run.
  std::unordered_map<std::string, std::vector<std::string>> Templates;
  // A dry run handles every request as a Scan does but writes nothing: the
  // segment's new version stays in SegmentHeld, where the later requests
  // see it, and the reply is printed instead of stored.
  bool DryRun = false;
  // A stop signal ended the wait for a MSGID serial: the request at hand got
  // no reply and stays, and the run ends with its totals.
  bool StoppedWaiting = false;
};

// Moves from the area's current message to the next request and returns
// true with it current and started; false when none is left. A message that
// cannot be opened or read is named on the console and in the log, counted
// in PassedOver, and passed over.
[[nodiscard]] bool FindNextRequest(RequestContext& ctx);
// Handles the current request; true when RequestError is 0 at its end. May
// stop the run (ctx.Out.stopped()) when the segment cannot be rewritten.
[[nodiscard]] bool ProcessRequest(RequestContext& ctx);

// Point string reading and validation.
[[nodiscard]] bool ReadPointString(RequestContext& ctx);
// The point string that a request carrying the line holds: the line's
// bytes without its blanks, as many as the string takes.
String PointStringOf(std::string_view line);
// Takes a point string apart after its fixed fields: *fixed gets "Point,"
// and the fixed fields, each with the "," behind it, *speed the last fixed
// field; the flags' text is returned (empty when there is none).
String SplitFixedFields(const String& point_string, String* fixed, String* speed);
[[nodiscard]] bool ValidatePointString(RequestContext& ctx);
void TakeField(String& s, String& f);
bool CheckPhone(const Configuration& config, String& f);
bool CheckImplies(RequestContext& ctx, std::string_view flag);
void ResetImpliesState(AccessTables& tables);

// Rewrites the point segment for the current request. False when the run
// stopped because the rewrite could not be done (the old segment is intact).
[[nodiscard]] bool UpdatePointSegment(RequestContext& ctx);

// Writes the reply to the current request from the template; an empty name
// writes none. False when the run stopped: the template cannot be opened or
// read, or the reply cannot be stored (said with the file and the reason;
// the request is then to be left as it is). In a dry run the reply's To
// line and text are printed instead.
[[nodiscard]] bool WriteReply(RequestContext& ctx, std::string_view template_name);

// The next MSGID serial: eight lower-case hexadecimal digits, strictly
// increasing within a run. A stop signal while it waits for the clock stops
// the run (ctx.Out.stopped()), and the text is then empty.
ShortString<8> NewMsgIdSerial(RequestContext& ctx);

}  // namespace ravlen

#endif  // RAVLEN_REQUESTS_REQUESTS_H_
