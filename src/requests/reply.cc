// The reply to a request: a netmail message from "Ravlen" to the requester,
// its text taken from a template with the macros replaced.

#include <string>
#include <vector>

#include "msgbase/msg_layout.h"
#include "msgbase/jam_format.h"
#include "msgbase/squish_format.h"
#include "requests/request_text.h"
#include "requests/requests.h"
#include "support/date_time.h"
#include "support/file_names.h"
#include "support/strings.h"
#include "support/version.h"

namespace ravlen {

namespace {

constexpr std::uint8_t kNetmail = 2;
constexpr std::string_view kReplyFrom = "Ravlen";
constexpr std::string_view kReplySubject = "Your Request has been processed";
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
    if (text.size() >= 6 && text[0] == msg_layout::kSoh && text.substr(1, 5) == "MSGID") {
      reply->Clear();
      *reply += msg_layout::kSoh;
      *reply += "REPLY";
      *reply += text.substr(6);
      return true;
    }
    if (area.EndOfText()) return false;
  }
}

// Whether a reply could be stored, changing nothing: a new file in the
// netmail folder, or appends to the three files of a JAM base or the two of
// a Squish base.
platform::Status ProbeReplyStore(const Configuration& config) {
  if (config.MailType == NetmailType::kSquish) {
    for (std::string_view ext : {squish::kDataExt, squish::kIndexExt}) {
      if (platform::Status e = platform::ProbeAppend(config.NetmailPath + std::string(ext)); !e.ok()) return e;
    }
    return {};
  }
  if (config.MailType != NetmailType::kJam) return platform::ProbeCreate(config.NetmailPath);
  for (std::string_view ext : {jam::kTextExt, jam::kHeaderExt, jam::kIndexExt}) {
    if (platform::Status e = platform::ProbeAppend(config.NetmailPath + std::string(ext)); !e.ok()) return e;
  }
  return {};
}

// The macros of the reply's text and what replaces them.
struct Macros {
  ErrorText error_text;
  std::string_view point_string;
  std::string_view requester;

  // A template line with its macros replaced, as the reply's text holds it.
  String Apply(const std::string& raw) const {
    String line(raw);
    ReplaceMacro(line, "@ERROR", error_text.view());
    ReplaceMacro(line, "@STRING", point_string);
    ReplaceMacro(line, "@POINT", requester);
    return line;
  }
};

// A dry run's reply: the To line and the text the reply would carry.
void ShowReply(RequestContext& ctx, std::string_view requester, const std::vector<std::string>& lines,
               const Macros& macros) {
  String to("Reply (not sent) to ");
  to += requester;
  to += ", ";
  to += FormatAddress(ctx.Request.SenderAddress).view();
  to += ":";
  ctx.Out.PrintLine(to.view());
  for (const std::string& raw : lines) {
    String shown("| ");
    shown += BlankControlBytes<255>(macros.Apply(raw).view()).view();
    ctx.Out.PrintLine(shown.view());
  }
  ctx.Out.PrintLine("");
}

// Prints and logs that the reply to request number could not be stored,
// naming the file and the reason, and stops the run before the request is
// deleted or marked.
bool ReplyNotStored(RequestContext& ctx, std::int32_t number, const platform::Status& failure) {
  std::string line = "Can't store the reply to request ";
  line += LongToStr(number).view();
  line += ": ";
  line += FileProblem(failure);
  ctx.Out.PrintLine(line);
  ctx.Out.PrintLine("The request stays for the next run");
  ctx.Out.StopRun();
  return false;
}

// A template that cannot be read stops the run before the request is
// answered: its failure, that the request stays, then the fatal text.
std::nullptr_t TemplateNotRead(RequestContext& ctx, const platform::Status& failure) {
  ctx.Out.PrintLine(FileProblem(failure));
  ctx.Out.PrintLine("The request stays for the next run");
  ctx.Out.RaiseFatal(FatalError::kTemplatePath);
  return nullptr;
}

// The lines of the template, read from its file the first time the run
// needs it; null when it cannot be read whole (the run is stopped then).
const std::vector<std::string>* TemplateLines(RequestContext& ctx, std::string_view template_name) {
  std::string name(template_name);
  auto known = ctx.Templates.find(name);
  if (known != ctx.Templates.end()) return &known->second;
  platform::TextReader template_file;
  if (platform::Status e = template_file.Open(template_name); !e.ok()) return TemplateNotRead(ctx, e);
  std::vector<std::string> lines;
  // A template cut short by a read error answers nothing.
  if (platform::Status e = template_file.ReadAllLines(&lines); !e.ok()) return TemplateNotRead(ctx, e);
  template_file.Close();
  return &ctx.Templates.emplace(std::move(name), std::move(lines)).first->second;
}

}  // namespace

bool WriteReply(RequestContext& ctx, std::string_view template_name) {
  if (template_name.empty()) return true;  // no reply for this case
  const std::vector<std::string>* template_lines = TemplateLines(ctx, template_name);
  if (template_lines == nullptr) return false;

  MsgBase& area = ctx.Area;
  const RequestState& request = ctx.Request;
  const std::int32_t request_number = area.GetCurrent();
  MsgName requester = area.GetFrom();
  // Inserted into the text, the name must not start a line of its own.
  MsgName requester_in_text = BlankControlBytes<35>(requester.view());
  // Code 0 has no text: "@ERROR" then becomes the empty text.
  const Macros macros{ctx.Out.GetErrorText(request.RequestError), request.PointString.view(),
                      requester_in_text.view()};
  if (ctx.DryRun) {
    // Where a scan could not store the reply, the dry run stops as it would.
    if (platform::Status e = ProbeReplyStore(ctx.Config); !e.ok()) return ReplyNotStored(ctx, request_number, e);
    ShowReply(ctx, requester_in_text.view(), *template_lines, macros);
    return true;
  }
  String reply_line;
  bool has_reply_line = MakeReplyLine(area, &reply_line);

  String msgid_line;
  msgid_line += msg_layout::kSoh;
  msgid_line += "MSGID: ";
  msgid_line += FormatAddress(ctx.Config.MainAddress).view();
  msgid_line += " ";
  msgid_line += NewMsgIdSerial(ctx).view();
  if (ctx.StoppedWaiting) return false;  // stopped while waiting for the serial

  // From here on the request can no longer be read.
  area.SetMailType(kNetmail);
  if (platform::Status e = area.StartNewMessage(); !e.ok()) return ReplyNotStored(ctx, request_number, e);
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

  for (const std::string& raw : *template_lines) area.WriteLine(macros.Apply(raw).view());
  area.WriteLine("");
  String tearline("--- ");
  tearline += kVersionLine;
  area.WriteLine(tearline.view());
  if (platform::Status e = area.SaveMessage(); !e.ok()) return ReplyNotStored(ctx, request_number, e);
  ctx.RepliesWritten.insert(area.GetCurrent());
  return true;
}

}  // namespace ravlen
