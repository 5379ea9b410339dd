// The bodies MsgBase gives every area: the reserved operations, and a few
// that are built only on other operations of the interface.
#include "msgbase/msg_base.h"

#include "msgbase/msg_layout.h"
#include "support/strings.h"

namespace ravlen {

bool MsgBase::ReservedFlagA() { return false; }

bool MsgBase::ReservedFlagB() { return false; }

void MsgBase::WriteLineVariant(std::string_view text) { WriteLine(text); }

// The next line that is not a kludge line (SOH first): an empty line stops
// the search, and so does the end of the text, which returns the last line read.
String MsgBase::ReadTextLine(std::uint16_t max_len) {
  String line;
  do {
    line = ReadLine(max_len);
  } while (!line.empty() && line[0] == msg_layout::kSoh && !EndOfText());
  return line;
}

bool MsgBase::IsTo(std::string_view upper_name) {
  const MsgName to = GetTo();
  return IsUpperCaseOf(to.view(), upper_name);
}

platform::Status MsgBase::SettleArea(bool* changed) {
  *changed = false;
  return {};
}

std::int32_t MsgBase::GetReservedNumber() { return 0; }

void MsgBase::SetReservedNumber(std::int32_t) {}

void MsgBase::ReservedSetting(std::uint16_t) {}

std::int32_t MsgBase::GetCurrentKey() { return GetNumber(); }

// Positions on the highest existing message; its number, or 0 when there is none.
std::int32_t MsgBase::SeekLast() {
  SeekFirst(GetHighestNumber());
  if (!SeekFound()) SeekPrior();
  return SeekFound() ? GetNumber() : 0;
}

}  // namespace ravlen
