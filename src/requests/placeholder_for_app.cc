// Placeholder until request processing lands: no request is ever found, so
// a run walks the area and reports zero requests. Removed when the real
// request operations arrive.
#include "requests/requests.h"

namespace ravlen {

bool FindNextRequest(RequestContext&) { return false; }
bool ProcessRequest(RequestContext&) { return false; }
bool WriteReply(RequestContext&, std::string_view) { return true; }

}  // namespace ravlen
