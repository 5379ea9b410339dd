#include "app/request_loop.h"

#include "msgbase/fido_msg_base.h"
#include "msgbase/msg_file_names.h"
#include "support/file_utils.h"

namespace ravlen {

namespace {

// The To name field begins at byte 36 of a stored message; the mark goes
// right behind the six characters of "RAVLEN", with its closing zero so
// that the field reads "RAVLEN - Done" whatever followed the name before.
constexpr std::int32_t kMarkOffset = 42;
constexpr char kMark[8] = {' ', '-', ' ', 'D', 'o', 'n', 'e', '\0'};
constexpr std::uint8_t kOpenReadWriteShared = 66;

std::string_view ReplyTemplate(const Configuration& config, const RequestState& request, bool ok) {
  if (!ok) return config.BadTemplate.view();
  if (request.DeleteRequested) return config.DeleteTemplate.view();
  if (request.HelpRequested) return config.HelpTemplate.view();
  return config.GoodTemplate.view();
}

}  // namespace

void MarkRequestDone(std::string_view area_path, std::int32_t number) {
  DosFile file;
  AssignName(file, MessageFileName(area_path, number).view());
  FileState().OpenMode = kOpenReadWriteShared;
  if (!ResetRetry(file, 1)) return;
  if (SeekFile(file, kMarkOffset)) BlockWriteRetry(file, kMark, sizeof(kMark));
  CloseFile(file);
}

bool RunRequestLoop(RequestContext& ctx, RunCounters& counters) {
  MsgBase& area = ctx.Area;
  while (FindNextRequest(ctx)) {
    if (ctx.Out.stopped()) return false;
    ctx.Request.RequestError = 0;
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
    if (ctx.Config.DeleteRequests) {
      area.DeleteMessage();
    } else if (auto* fido = dynamic_cast<FidoMsgBase*>(&area)) {
      MarkRequestDone(fido->AreaPath(), number);
    }
    area.SeekNext();
    ++counters.Total;
  }
  return !ctx.Out.stopped();
}

}  // namespace ravlen
