// MsgAreaOpener: makes, opens, closes and disposes of a message area by its
// identifier: a type letter ("F" for a *.MSG directory, "J" for a JAM
// base, "S" for a Squish base) and a path.
#ifndef RAVLEN_MSGBASE_MSG_AREA_OPENER_H_
#define RAVLEN_MSGBASE_MSG_AREA_OPENER_H_

#include <memory>
#include <string_view>

#include "msgbase/msg_base.h"
#include "platform/platform.h"

namespace ravlen {

[[nodiscard]] bool CreateMsgArea(std::string_view id, std::unique_ptr<MsgBase>& area, platform::Clock& clock);
[[nodiscard]] bool OpenMsgArea(std::string_view id, std::unique_ptr<MsgBase>& area, platform::Clock& clock);
[[nodiscard]] bool CloseMsgArea(std::unique_ptr<MsgBase>& area);
void DisposeMsgArea(std::unique_ptr<MsgBase>& area);

}  // namespace ravlen

#endif  // RAVLEN_MSGBASE_MSG_AREA_OPENER_H_
