// The request loop of a "Scan" run.
#ifndef RAVLEN_APP_REQUEST_LOOP_H_
#define RAVLEN_APP_REQUEST_LOOP_H_

#include <cstdint>
#include <string_view>

#include "requests/requests.h"

namespace ravlen {

struct RunCounters {
  std::uint16_t Total = 0;
  std::uint16_t Good = 0;
  std::uint16_t Bad = 0;
  bool Changed = false;  // a successful request other than help was handled
  // An answered request could not be deleted or marked (it will be answered
  // again by the next run), or a message could not be read (it may be a
  // request left waiting): this run ends with the fatal exit code.
  bool LeftUndone = false;
};

// Walks the open area from its first message, handling every request:
// process, reply, then delete or mark it. False when the run stopped. A stop
// signal (platform::StopSignal) ends the walk before the next request, with
// a line that says so and LeftUndone set.
[[nodiscard]] bool RunRequestLoop(RequestContext& ctx, RunCounters& counters);

}  // namespace ravlen

#endif  // RAVLEN_APP_REQUEST_LOOP_H_
