// Finding the requests in the netmail area and authenticating their senders.

#include <string>

#include "requests/request_text.h"
#include "requests/requests.h"
#include "support/file_names.h"
#include "support/strings.h"

namespace ravlen {

bool FindNextRequest(RequestContext& ctx) {
  MsgBase& area = ctx.Area;
  while (area.SeekFound()) {
    // A reply written by this run is never a request, whatever its header
    // says: one forged request would otherwise answer itself without end.
    if (ctx.RepliesWritten.empty() || ctx.RepliesWritten.count(area.GetCurrent()) == 0) {
      // The destination of a message to "RAVLEN" is asked (a *.MSG area
      // reads the text's kludges for it, a JAM base its header); the text
      // of a request is read here, so that a failure to read it passes the
      // request over. No other text is read.
      platform::Status e = area.StartMessage();
      bool request = false;
      if (e.ok() && area.IsTo(kRequestName)) {
        FidoAddress dest = area.GetDest();
        e = area.ReadError();
        request = e.ok() && SameAddress(dest, ctx.Config.MainAddress);
        if (request) {
          area.RewindText();
          e = area.ReadError();
          request = e.ok();
        }
      }
      if (!e.ok()) {
        // It may be a request: said, passed over, and left for the next run.
        ctx.Out.PrintLine("Can't read message " + std::string(LongToStr(area.GetCurrent()).view()) + ": " +
                          FileProblem(e));
        ctx.Out.PrintLine("It is passed over; the next run tries it again");
        ++ctx.PassedOver;
      } else if (request) {
        return true;
      }
    }
    area.SeekNext();
  }
  return false;
}

bool ProcessRequest(RequestContext& ctx) {
  MsgBase& area = ctx.Area;
  RequestState& request = ctx.Request;
  Output& out = ctx.Out;

  FidoAddress orig = area.GetOrig();
  MsgName from = area.GetFrom();
  out.PrintText("Processing request from - ");
  out.PrintText(BlankControlBytes<35>(from.view()).view());
  out.PrintText(", ");
  out.PrintLine(FormatAddress(orig).view());

  request.SenderAddress = orig;
  request.DeleteRequested = false;
  request.HelpRequested = false;
  String subject = UpperCase(area.GetSubject().view());

  // The order of the checks is fixed: node, help, password entry, password,
  // delete form.
  if (orig.Node != ctx.Config.MainAddress.Node) {
    request.RequestError = kErrForeignNode;
  } else if (subject == "HELP" || subject.empty()) {
    request.HelpRequested = true;
    out.PrintLine("Help requested");
    out.PrintLine("");
  } else {
    PasswordEntry key;
    key.PointNumber = orig.Point;
    int index = 0;
    if (!ctx.Tables.Passwords.Search(key, &index)) {
      request.RequestError = kErrNoPassword;
    } else {
      String password = ctx.Tables.Passwords.At(index).Password;
      String delete_form("-");
      delete_form += password.view();
      if (subject == password) {
        if (!ReadPointString(ctx)) {
          request.RequestError = kErrNoPointString;
        } else if (ValidatePointString(ctx)) {
          if (!UpdatePointSegment(ctx)) return false;  // the run stopped
        }
      } else if (subject == delete_form) {
        request.DeleteRequested = true;
        if (!UpdatePointSegment(ctx)) return false;  // the run stopped
      } else {
        request.RequestError = kErrBadPassword;
      }
    }
  }

  if (request.RequestError != kRequestOk) {
    out.PrintRequestError(request.RequestError);
    return false;
  }
  return true;
}

}  // namespace ravlen
