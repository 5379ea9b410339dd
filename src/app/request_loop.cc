#include "app/request_loop.h"


namespace ravlen {

namespace {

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
    if (!WriteReply(ctx, ReplyTemplate(ctx.Config, ctx.Request, ok))) return false;
    if (ctx.Out.stopped()) return false;

    // The reply moved the area; select the request again.
    area.SetCurrent(number);
    if (ctx.DryRun) {
      // A dry run leaves the request as it is.
    } else if (ctx.Config.DeleteRequests) {
      area.DeleteMessage();
    } else {
      area.MarkDone(number, static_cast<std::uint16_t>(kRequestName.size()));
    }
    area.SeekNext();
    ++counters.Total;
  }
  return !ctx.Out.stopped();
}

}  // namespace ravlen
