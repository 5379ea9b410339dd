/*
 * Serves a message text from memory as bytes, blocks or lines, through one shared position.
 * Consuming the last byte does not yet end the text: only a GetChar or ReadLine that starts at the
 * end does. ReadLine also hands its wrapped flag to the next call.
 */
#include "msgbase/text_lines.h"

namespace ravlen {

namespace {

constexpr std::size_t kLineLimit = 254;   // ReadLine never returns more
constexpr std::size_t kLineWindow = 255;  // nor looks further ahead
constexpr char kCr = '\r';
constexpr char kLf = '\n';
constexpr char kSoftCr = static_cast<char>(0x8D);
constexpr char kSoh = '\x01';

}  // namespace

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
  // SkipText and set_pos can leave the position past the end, where substr would throw.
  if (pos_ >= text_.size()) return {};
  return std::string_view(text_).substr(pos_);
}

void MemoryText::SkipText(std::size_t count) { pos_ += count; }

void MemoryText::SkipLfAndSoh() {
  if (pos_ < text_.size() && text_[pos_] == kLf) ++pos_;
  if (pos_ < text_.size() && text_[pos_] == kSoh) ++pos_;
}

String MemoryText::ReadLine(std::uint16_t max_len) {
  const std::size_t limit = max_len > kLineLimit ? kLineLimit : max_len;
  const bool was_wrapped = wrapped_;
  // Only a CR clears this, so a last line without one counts as wrapped.
  wrapped_ = true;
  String line;
  if (pos_ >= text_.size()) {
    done_ = true;
    return line;
  }
  std::string_view window = std::string_view(text_).substr(pos_, kLineWindow);
  std::size_t i = 0;
  std::size_t space_length = 0;
  std::size_t after_space = 0;
  bool space_dropped = false;
  bool at_cr = false;
  while (line.size() < limit && i < window.size()) {
    char c = window[i++];
    if (c == kCr) {
      at_cr = true;
      wrapped_ = false;
      break;
    }
    if (c == kLf || c == kSoftCr) continue;
    if (c == ' ') {
      if (line.empty() && was_wrapped && !space_dropped) {
        space_dropped = true;
        continue;
      }
      line += ' ';
      space_length = line.size();
      // Counts window bytes, including dropped ones, so it can exceed space_length.
      after_space = i;
      continue;
    }
    line += c;
  }
  // With limit 10, "one two three" fills as "one two th", returns "one two " and resumes at
  // "three".
  if (!at_cr && line.size() >= limit && space_length > 0) {
    line.Truncate(space_length);
    pos_ += after_space;
  } else {
    pos_ += i;
  }
  return line;
}

}  // namespace ravlen
