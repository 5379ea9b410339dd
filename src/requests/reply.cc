// The reply to a request: a netmail message from "Ravlen" to the requester,
// its text taken from a template with the macros replaced.

#include <string>

#include "requests/request_text.h"
#include "requests/requests.h"
#include "support/date_time.h"
#include "support/strings.h"
#include "support/version.h"

namespace ravlen {

namespace {

constexpr std::uint8_t kNetmail = 2;
constexpr char kSoh = 1;
constexpr std::string_view kReplyFrom = "Ravlen";
constexpr std::string_view kReplySubject = "Your Request has been processed";
constexpr std::string_view kTearlineStart = "--- Ravlen ver ";
constexpr std::uint16_t kKludgeLineLimit = 250;

// Replaces the first occurrence of the macro, in any letter case, by the
// text; the characters around it keep their case.
void ReplaceMacro(String& line, std::string_view macro, std::string_view text) {
  String upper = UpperCase(line.view());
  std::size_t at = upper.view().find(macro);
  if (at == std::string_view::npos) return;
  String result(line.view().substr(0, at));
  result += text;
  result += line.view().substr(at + macro.size());
  line = result;
}

// The request's MSGID line with "MSGID" turned into "REPLY"; false when the
// request has none.
bool MakeReplyLine(MsgBase& area, String* reply) {
  area.RewindText();
  for (;;) {
    String line = area.ReadLine(kKludgeLineLimit);
    std::string_view text = line.view();
    if (text.size() >= 6 && text[0] == kSoh && text.substr(1, 5) == "MSGID") {
      *reply = "\x01REPLY";
      *reply += text.substr(6);
      return true;
    }
    if (area.EndOfText()) return false;
  }
}

// The template's lines with their macros replaced, as the reply's text
// holds them; false at the template's end.
struct TemplateLines {
  platform::TextReader& file;
  ErrorText error_text;
  std::string_view point_string;
  std::string_view requester;
  std::string raw;

  bool Next(String* line) {
    if (!file.ReadLine(&raw)) return false;
    *line = raw;
    ReplaceMacro(*line, "@ERROR", error_text.view());
    ReplaceMacro(*line, "@STRING", point_string);
    ReplaceMacro(*line, "@POINT", requester);
    return true;
  }
};

// A dry run's reply: the To line and the text the reply would carry.
void ShowReply(RequestContext& ctx, std::string_view requester, TemplateLines& lines) {
  String to("Reply (not sent) to ");
  to += requester;
  to += ", ";
  to += FormatAddress(ctx.Request.SenderAddress).view();
  to += ":";
  ctx.Out.PrintLine(to.view());
  String line;
  while (lines.Next(&line)) {
    String shown("| ");
    shown += BlankControlBytes<255>(line.view()).view();
    ctx.Out.PrintLine(shown.view());
  }
  ctx.Out.PrintLine("");
}

}  // namespace

bool WriteReply(RequestContext& ctx, std::string_view template_name) {
  if (template_name.empty()) return true;  // no reply for this case
  platform::TextReader template_file;
  if (template_file.Open(template_name) != platform::kErrNone) {
    ctx.Out.RaiseFatal(FatalError::kTemplatePath);
    return false;
  }

  MsgBase& area = ctx.Area;
  const RequestState& request = ctx.Request;
  MsgName requester = area.GetFrom();
  // Inserted into the text, the name must not start a line of its own.
  MsgName requester_in_text = BlankControlBytes<35>(requester.view());
  // Code 0 has no text: "@ERROR" then becomes the empty text.
  TemplateLines lines{template_file, ctx.Out.GetErrorText(request.RequestError),
                      request.PointString.view(), requester_in_text.view(), {}};
  if (ctx.DryRun) {
    ShowReply(ctx, requester_in_text.view(), lines);
    return true;
  }
  String reply_line;
  bool has_reply_line = MakeReplyLine(area, &reply_line);

  String msgid_line("\x01MSGID: ");
  msgid_line += FormatAddress(ctx.Config.MainAddress).view();
  msgid_line += " ";
  msgid_line += NewMsgIdSerial(ctx).view();

  // From here on the request can no longer be read.
  area.SetMailType(kNetmail);
  area.StartNewMessage();
  area.SetFrom(kReplyFrom);
  area.SetTo(requester.view());
  area.SetSubject(kReplySubject);
  area.SetDate(PackedDateText(CurrentPackedTime(ctx.Clock)).view());
  area.SetTime(PackedTimeText(CurrentPackedTime(ctx.Clock)).view());
  area.SetReplyTo(0);
  area.SetOrig(ctx.Config.MainAddress);
  area.SetDest(request.SenderAddress);
  area.WriteLine(msgid_line.view());
  if (has_reply_line) area.WriteLine(reply_line.view());
  area.SetReceived(false);
  area.SetLocal(true);
  area.SetSent(false);
  if (ctx.Config.KillSent) area.SetKillSent(true);

  String line;
  while (lines.Next(&line)) area.WriteLine(line.view());
  area.WriteLine("");
  String tearline(kTearlineStart);
  tearline += kVersion;
  area.WriteLine(tearline.view());
  area.SaveMessage();
  ctx.RepliesWritten.insert(area.GetCurrent());
  template_file.Close();
  return true;
}

}  // namespace ravlen
