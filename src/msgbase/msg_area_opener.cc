#include "msgbase/msg_area_opener.h"

#include "msgbase/fido_msg_base.h"
#include "msgbase/jam_msg_base.h"

namespace ravlen {

// The type letter "F" (any case) makes a *.MSG area; the rest of the
// identifier, whole, is its directory. "J" makes a JAM base; the rest is
// its path without an extension.
bool CreateMsgArea(std::string_view id, std::unique_ptr<MsgBase>& area, platform::Clock& clock) {
  area.reset();
  if (!id.empty() && (id.front() == 'J' || id.front() == 'j')) {
    std::unique_ptr<JamMsgBase> jam = JamMsgBase::Create(clock);
    if (jam == nullptr) return false;
    jam->SetAreaPath(id.substr(1));
    area = std::move(jam);
    return true;
  }
  if (id.empty() || (id.front() != 'F' && id.front() != 'f')) return false;
  std::unique_ptr<FidoMsgBase> fido = FidoMsgBase::Create(clock);
  if (fido == nullptr) return false;
  fido->SetAreaPath(id.substr(1));
  area = std::move(fido);
  return true;
}

bool OpenMsgArea(std::string_view id, std::unique_ptr<MsgBase>& area, platform::Clock& clock) {
  if (!CreateMsgArea(id, area, clock)) return false;
  if (!area->OpenArea().ok()) {
    DisposeMsgArea(area);
    return false;
  }
  return true;
}

bool CloseMsgArea(std::unique_ptr<MsgBase>& area) {
  if (area == nullptr) return false;
  std::uint16_t code = area->CloseArea().code();
  DisposeMsgArea(area);
  return code == 0;
}

void DisposeMsgArea(std::unique_ptr<MsgBase>& area) { area.reset(); }

}  // namespace ravlen
