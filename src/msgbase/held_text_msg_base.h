// What every message base that holds the text of a message in memory (JAM,
// Squish) does alike: the text of the message read is cut into lines by
// MemoryText, and the text of a new message is gathered until its save.
#ifndef RAVLEN_MSGBASE_HELD_TEXT_MSG_BASE_H_
#define RAVLEN_MSGBASE_HELD_TEXT_MSG_BASE_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "msgbase/msg_base.h"
#include "msgbase/text_lines.h"

namespace ravlen {

class HeldTextMsgBase : public MsgBase {
 public:
  // ---- writing text: into the new message, none when there is none
  void WriteText(std::string_view text) final;
  void WriteChar(std::uint8_t ch) final;
  void WriteLine(std::string_view text) final;

  // ---- reading text: the message read, its kludge lines first
  std::uint8_t GetChar() final;
  bool EndOfText() final;
  String ReadLine(std::uint16_t max_len) final;
  bool LineWasWrapped() final;
  std::string_view PeekText() final;
  void SkipText(std::size_t count) final;
  void RewindText() final;
  std::int32_t GetTextPos() final;
  void SetTextPos(std::int32_t position) final;
  void SkipLfAndSoh() final;

 protected:
  // Fills text_ with the text of the message read, once.
  virtual void EnsureText() = 0;
  // The text of the new message being written; nullptr when none is.
  virtual std::string* NewText() = 0;

  MemoryText text_;
};

}  // namespace ravlen

#endif  // RAVLEN_MSGBASE_HELD_TEXT_MSG_BASE_H_
