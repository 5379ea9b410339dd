#include "app/request_loop.h"

#include <string>

#include "platform/platform.h"
#include "support/file_names.h"
#include "support/strings.h"

namespace ravlen {

namespace {

// Prints and logs that the answered request number is still there.
void SayNotDone(RequestContext& ctx, std::int32_t number, bool deleting, const platform::Status& failure) {
  std::string line = deleting ? "Can't delete request " : "Can't mark request ";
  line += LongToStr(number).view();
  line += ": ";
  line += FileProblem(failure);
  ctx.Out.PrintLine(line);
  ctx.Out.PrintLine("It will be answered again by the next run");
}

std::string_view ReplyTemplate(const Configuration& config, const RequestState& request, bool ok) {
  if (!ok) return config.BadTemplate.view();
  if (request.DeleteRequested) return config.DeleteTemplate.view();
  if (request.HelpRequested) return config.HelpTemplate.view();
  return config.GoodTemplate.view();
}

}  // namespace

bool RunRequestLoop(RequestContext& ctx, RunCounters& counters) {
  MsgBase& area = ctx.Area;
  while (FindNextRequest(ctx)) {
    if (ctx.Out.stopped()) return false;
    // A stop asked for is taken here, between requests: the request before
    // has its reply and is deleted or marked, this one is not touched.
    if (int signal = platform::StopSignal(); signal != 0) {
      ctx.Out.PrintLine("Stopped by " + platform::SignalName(signal) +
                        "; the requests left wait for the next run");
      counters.LeftUndone = true;
      return true;
    }
    ctx.Request.RequestError = kRequestOk;
    ctx.Request.PointString.Clear();
    std::int32_t number = area.GetCurrent();

    bool ok = ProcessRequest(ctx);
    if (ctx.Out.stopped()) return false;
    if (ok) {
      if (!ctx.Request.HelpRequested) counters.Changed = true;
      ++counters.Good;
    } else {
      ++counters.Bad;
    }
    if (!WriteReply(ctx, ReplyTemplate(ctx.Config, ctx.Request, ok))) {
      if (!ctx.StoppedWaiting) return false;
      // Unanswered, the request is not counted: it stays for the next run,
      // while a change it made to the segment stands.
      --(ok ? counters.Good : counters.Bad);
      counters.LeftUndone = true;
      return true;
    }
    if (ctx.Out.stopped()) return false;

    // The reply is durable now, and nothing but the request's deletion (or
    // mark) comes before the request is gone: a kill in between is the only
    // way to answer it twice. The reply moved the area; select the request
    // again.
    area.SetCurrent(number);
    // A dry run leaves the request as it is.
    const bool deleting = ctx.Config.DeleteRequests;
    platform::Status code;
    if (!ctx.DryRun) {
      code = deleting ? area.DeleteMessage()
                      : area.MarkDone(number, static_cast<std::uint16_t>(kRequestName.size()));
    }
    if (!code.ok()) {
      SayNotDone(ctx, number, deleting, code);
      counters.LeftUndone = true;
    }
    area.SeekNext();
    ++counters.Total;
  }
  // A message passed over unread may have been a request left waiting.
  if (ctx.PassedOver != 0) counters.LeftUndone = true;
  return !ctx.Out.stopped();
}

}  // namespace ravlen
