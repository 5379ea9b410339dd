/*
 * Walks a text held in memory with one position that character reads, line reads and skips share;
 * the end is flagged only by a read that starts there, not by the one that takes the last byte.
 */
#include "msgbase/text_lines.h"

#include "msgbase/line_cutter.h"
#include "msgbase/msg_layout.h"

namespace ravlen {

void MemoryText::Reset(std::string text) {
  std::size_t nul = text.find('\0');
  if (nul != std::string::npos) text.resize(nul);
  text_ = std::move(text);
  Rewind();
}

void MemoryText::Rewind() {
  pos_ = 0;
  done_ = false;
  wrapped_ = false;
}

std::uint8_t MemoryText::GetChar() {
  if (pos_ < text_.size()) return static_cast<std::uint8_t>(text_[pos_++]);
  done_ = true;
  return 0;
}

std::string_view MemoryText::PeekText() const {
  if (pos_ >= text_.size()) return {};
  return std::string_view(text_).substr(pos_);
}

// The count is not checked, so the position may pass the end; the readers here compare it with the
// size first.
void MemoryText::SkipText(std::size_t count) { pos_ += count; }

void MemoryText::SkipLfAndSoh() {
  if (pos_ < text_.size() && static_cast<std::uint8_t>(text_[pos_]) == msg_layout::kLf) ++pos_;
  if (pos_ < text_.size() && text_[pos_] == msg_layout::kSoh) ++pos_;
}

String MemoryText::ReadLine(std::uint16_t max_len) {
  const bool was_wrapped = wrapped_;
  // Stays true when the read starts at the end of the text; otherwise the cut below decides it.
  wrapped_ = true;
  String line;
  if (pos_ >= text_.size()) {
    done_ = true;
    return line;
  }
  const std::string_view window = std::string_view(text_).substr(pos_, line_cutter::kLineWindow);
  const line_cutter::Cut cut = line_cutter::CutLine(window, max_len, was_wrapped, &line);
  wrapped_ = cut.wrapped;
  pos_ += cut.used;
  return line;
}

}  // namespace ravlen
