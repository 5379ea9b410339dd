// The line rules of a message text, for every message base: a CR ends a
// line; LF and the soft line end 0x8D are no line ends and are dropped; a
// line longer than the limit comes back in pieces, each broken after its
// last blank when it has one, and the first blank of the piece after such a
// break is dropped. A kludge line is a line like any other here (its SOH is
// kept). The text's end (a NUL, the file's end) is the reader's: the cutter
// sees only the window it is given. Nothing here reads a file or allocates.
#ifndef RAVLEN_MSGBASE_LINE_CUTTER_H_
#define RAVLEN_MSGBASE_LINE_CUTTER_H_

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "msgbase/msg_layout.h"
#include "support/short_string.h"

namespace ravlen::line_cutter {

// A piece never holds more than this, nor is looked for further ahead than
// kLineWindow bytes.
inline constexpr std::size_t kLineLimit = 254;
inline constexpr std::size_t kLineWindow = 255;

struct Cut {
  std::size_t used = 0;  // bytes of the window taken: the next piece starts there
  bool wrapped = true;   // the piece ended without a CR
};

// Cuts the next line, or the next piece of a longer one, of at most max_len
// (kLineLimit at most) characters, from `window`: the text from the reading
// position on, kLineWindow bytes of it where the text holds that many.
// `after_wrap` says the piece before ended without a CR. The characters go
// to *line (emptied first).
inline Cut CutLine(std::string_view window, std::size_t max_len, bool after_wrap, String* line) {
  const std::size_t limit = max_len > kLineLimit ? kLineLimit : max_len;
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(window.data());
  const std::size_t got = window.size() < kLineWindow ? window.size() : kLineWindow;
  line->Clear();
  Cut cut;
  std::size_t i = 0;             // bytes of the window examined
  std::size_t space_length = 0;  // line length up to its last copied blank
  std::size_t after_space = 0;   // bytes examined up to that blank
  bool space_dropped = false;
  bool at_cr = false;
  while (line->size() < limit && i < got) {
    const std::uint8_t c = bytes[i++];
    if (c == msg_layout::kCr) {
      at_cr = true;
      cut.wrapped = false;
      break;
    }
    if (c == msg_layout::kLf || c == msg_layout::kSoftCr) continue;
    if (c == ' ') {
      if (line->empty() && after_wrap && !space_dropped) {
        space_dropped = true;  // the break blank of the piece before
        continue;
      }
      *line += ' ';
      space_length = line->size();
      after_space = i;
      continue;
    }
    *line += static_cast<char>(c);
  }
  if (!at_cr && line->size() >= limit && space_length > 0) {
    line->Truncate(space_length);
    cut.used = after_space;
  } else {
    cut.used = i;
  }
  return cut;
}

// The same rules for a reader that only looks, without copying the pieces
// (the scan of a text for its kludges).

// The first characters, at most n, that CutLine copies from a line whose
// bytes up to its CR are `bytes` (and that fits the limit); how many.
inline std::size_t CopiedStart(std::string_view bytes, bool after_wrap, char* out, std::size_t n) {
  std::size_t copied = 0;
  bool space_dropped = false;
  for (std::size_t i = 0; i < bytes.size() && copied < n; ++i) {
    const auto c = static_cast<std::uint8_t>(bytes[i]);
    if (c == msg_layout::kLf || c == msg_layout::kSoftCr) continue;
    if (c == ' ' && copied == 0 && after_wrap && !space_dropped) {
      space_dropped = true;
      continue;
    }
    out[copied++] = static_cast<char>(c);
  }
  return copied;
}

// A piece cut at `limit` characters whose bytes up to the cut hold no CR,
// LF or soft CR: its characters are those bytes (less the blank dropped
// after a wrap), and CutLine breaks it after its last blank. True, with the
// piece's characters in *copied (before the break) and the bytes it takes
// in *used, when `window` starts such a piece; false when CutLine must cut
// it.
inline bool CutPlainPiece(std::string_view window, std::size_t limit, bool after_wrap, std::string_view* copied,
                          std::size_t* used) {
  const std::size_t skip = after_wrap && !window.empty() && window[0] == ' ' ? 1 : 0;
  const std::size_t span = skip + limit;
  if (window.size() < span) return false;
  const char* p = window.data();
  if (std::memchr(p, msg_layout::kCr, span) != nullptr || std::memchr(p, msg_layout::kLf, span) != nullptr ||
      std::memchr(p, msg_layout::kSoftCr, span) != nullptr) {
    return false;
  }
  *copied = std::string_view(p + skip, limit);
  const void* blank = ::memrchr(p + skip, ' ', limit);
  *used = blank != nullptr ? static_cast<std::size_t>(static_cast<const char*>(blank) - p) + 1 : span;
  return true;
}

}  // namespace ravlen::line_cutter

#endif  // RAVLEN_MSGBASE_LINE_CUTTER_H_
