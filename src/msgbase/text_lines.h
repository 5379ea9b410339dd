// A message text held in memory, read by the line rules of every message
// base (line_cutter.h): a CR ends a line, LF and the soft line end 0x8D are
// dropped by ReadLine (GetChar returns them), and a NUL ends the text. A
// line longer than the limit comes back in pieces broken after their last
// space; the first space of the piece after a break is dropped.
#ifndef RAVLEN_MSGBASE_TEXT_LINES_H_
#define RAVLEN_MSGBASE_TEXT_LINES_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "support/short_string.h"

namespace ravlen {

class MemoryText {
 public:
  // The text, cut at its first NUL; the position goes to its start.
  void Reset(std::string text);
  void Clear() { Reset({}); }
  void Rewind();

  std::uint8_t GetChar();
  bool EndOfText() const { return done_; }
  // The next line or piece of at most max_len (254 at most) characters.
  String ReadLine(std::uint16_t max_len);
  bool LineWasWrapped() const { return wrapped_; }
  std::string_view PeekText() const;
  void SkipText(std::size_t count);
  // The byte at the position is LF: skip it; then one SOH.
  void SkipLfAndSoh();

  std::int32_t pos() const { return static_cast<std::int32_t>(pos_); }
  void set_pos(std::int32_t pos) { pos_ = pos < 0 ? text_.size() : static_cast<std::size_t>(pos); }
  const std::string& text() const { return text_; }

 private:
  std::string text_;
  std::size_t pos_ = 0;
  bool done_ = false;
  bool wrapped_ = false;
};

}  // namespace ravlen

#endif  // RAVLEN_MSGBASE_TEXT_LINES_H_
