// What the files of JamMsgBase share. Only src/msgbase/jam_msg_*.cc
// include this header.
#ifndef RAVLEN_MSGBASE_JAM_MSG_INTERNAL_H_
#define RAVLEN_MSGBASE_JAM_MSG_INTERNAL_H_

#include <cstddef>
#include <cstdint>

#include "msgbase/jam_format.h"
#include "msgbase/msg_layout.h"
#include "platform/platform.h"

namespace ravlen::jam_msg {

using namespace jam;

// The .jhr is read in windows of this size as the walk goes through it.
inline constexpr std::size_t kHeaderWindow = 64u << 10;
// JAM-001's longest name in a subfield.
inline constexpr std::size_t kLongestName = 100;
inline constexpr char kCr = static_cast<char>(msg_layout::kCr);

// The clock's wall-clock time as seconds (section "Dates" of jam_format.h).
inline std::uint32_t NowSeconds(platform::Clock& clock) {
  platform::ClockReading r = clock.Now();
  return WallSeconds(r.year, r.month, r.day, r.hour, r.minute, r.second);
}

}  // namespace ravlen::jam_msg

#endif  // RAVLEN_MSGBASE_JAM_MSG_INTERNAL_H_
