/*
 * Appends new text to the string NewText() returns, and serves reads from text_, which GetChar,
 * ReadLine, PeekText and RewindText have EnsureText() fill first, while EndOfText, the skips and
 * the position calls take it as it stands.
 */
#include "msgbase/held_text_msg_base.h"

#include "msgbase/msg_layout.h"

namespace ravlen {

void HeldTextMsgBase::WriteText(std::string_view text) {
  // With no new message NewText() is null, and the text is dropped without a sign to the caller.
  if (std::string* t = NewText()) *t += text;
}

void HeldTextMsgBase::WriteChar(std::uint8_t ch) {
  if (std::string* t = NewText()) *t += static_cast<char>(ch);
}

void HeldTextMsgBase::WriteLine(std::string_view text) {
  WriteText(text);
  WriteChar(msg_layout::kCr);
}

std::uint8_t HeldTextMsgBase::GetChar() {
  EnsureText();
  return text_.GetChar();
}

bool HeldTextMsgBase::EndOfText() { return text_.EndOfText(); }

String HeldTextMsgBase::ReadLine(std::uint16_t max_len) {
  EnsureText();
  String line = text_.ReadLine(max_len);
  // LineWasWrapped answers from this copy, which RewindText clears.
  Wrapped = text_.LineWasWrapped();
  return line;
}

bool HeldTextMsgBase::LineWasWrapped() { return Wrapped; }

std::string_view HeldTextMsgBase::PeekText() {
  EnsureText();
  return text_.PeekText();
}

void HeldTextMsgBase::SkipText(std::size_t count) { text_.SkipText(count); }

void HeldTextMsgBase::RewindText() {
  EnsureText();
  text_.Rewind();
  Wrapped = false;
}

std::int32_t HeldTextMsgBase::GetTextPos() { return text_.pos(); }
void HeldTextMsgBase::SetTextPos(std::int32_t position) { text_.set_pos(position); }
void HeldTextMsgBase::SkipLfAndSoh() { text_.SkipLfAndSoh(); }

}  // namespace ravlen
