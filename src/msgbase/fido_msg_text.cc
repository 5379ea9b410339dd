// FidoMsgBase: reading a message's text, and the INTL, FMPT and TOPT
// kludges that give its addresses. The text end and the kludges are found
// when first needed (the lazy scans).
// Sections:
//   reading text
//   kludges and addresses
//   the lazy scans
#include "msgbase/fido_msg_base.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <new>
#include <string>

#include "msgbase/fido_msg_internal.h"
#include "msgbase/msg_layout.h"
#include "support/date_time.h"
#include "support/file_names.h"
#include "support/file_utils.h"
#include "support/strings.h"

namespace ravlen {

using namespace fido_msg;  // the layout and the helpers these files share

// ---------------------------------------------------------------- reading text

std::uint8_t FidoMsgBase::GetChar() {
  FindTextEnd();
  FidoMsgState& s = *State;
  if (s.TextPos < s.TextEnd) {
    std::string_view bytes = FileBytes(s.TextPos, s.TextEnd, 1);
    if (!bytes.empty() && bytes[0] != 0) {
      ++s.TextPos;
      return static_cast<std::uint8_t>(bytes[0]);
    }
  }
  s.TextDone = true;
  return 0;
}

// The text at hand from TextPos on: what GetChar would return byte by byte
// up to the text end (or a NUL written since it was found).
std::string_view FidoMsgBase::PeekText() {
  FindTextEnd();
  FidoMsgState& s = *State;
  if (s.TextPos >= s.TextEnd) return {};
  std::string_view bytes = FileBytes(s.TextPos, s.TextEnd, 1);
  if (TextWritten) bytes = bytes.substr(0, bytes.find('\0'));
  return bytes;
}

void FidoMsgBase::SkipText(std::size_t count) {
  State->TextPos = static_cast<std::int32_t>(State->TextPos + static_cast<std::int64_t>(count));
}

bool FidoMsgBase::EndOfText() { return State->TextDone; }

// The next line, or the next piece of a line longer than the limit, cut by
// the line rules (line_cutter.h) from the window at the text position.
// Wrapped tells whether the piece ended without a CR.
String FidoMsgBase::ReadLine(std::uint16_t max_len) {
  FidoMsgState& s = *State;
  const bool was_wrapped = Wrapped;
  Wrapped = true;
  String line;
  FindTextEnd();
  if (s.TextPos >= s.TextEnd) {
    s.TextDone = true;
    return line;
  }
  std::string_view bytes = FileBytes(s.TextPos, s.TextEnd, kLineWindow);
  if (bytes.empty()) {
    // The file ended before the text did (cut short behind our back).
    s.TextDone = true;
    return line;
  }
  const line_cutter::Cut cut = line_cutter::CutLine(bytes, max_len, was_wrapped, &line);
  Wrapped = cut.wrapped;
  s.TextPos += static_cast<std::int32_t>(cut.used);
  return line;
}

bool FidoMsgBase::LineWasWrapped() { return Wrapped; }

void FidoMsgBase::RewindText() {
  FidoMsgState& s = *State;
  s.TextStart = kMsgHeaderSize;
  s.TextPos = kMsgHeaderSize;
  s.TextDone = false;
  Wrapped = false;
}

std::int32_t FidoMsgBase::GetTextPos() { return State->TextPos; }

void FidoMsgBase::SetTextPos(std::int32_t position) { State->TextPos = position; }

// ---------------------------------------------------------------- kludges and addresses

void FidoMsgBase::SetDefaultZone(std::uint16_t zone) { State->DefaultZone = zone; }

void FidoMsgBase::SkipLfAndSoh() {
  FidoMsgState& s = *State;
  if (ReadByteAt(s.TextPos) == kLf) ++s.TextPos;
  if (ReadByteAt(s.TextPos) == static_cast<std::uint8_t>(kSoh)) ++s.TextPos;
}

// INTL <dest> <orig>: the zones of both addresses, 0 for a word without one.
// Nets and nodes stay those of the header.
void FidoMsgBase::ParseIntlKludge(std::string_view line) {
  if (!StartsWithKeyword(line, "INTL")) return;
  FidoMsgState& s = *State;
  s.Dest.Zone = ZoneOfWord(TrimChar(ExtractWord(line, 2), ' ').view());
  s.Orig.Zone = ZoneOfWord(TrimChar(ExtractWord(line, 3), ' ').view());
}

// TOPT <point> and FMPT <point>; a point that is not a number changes nothing.
void FidoMsgBase::ParsePointKludges(std::string_view line) {
  FidoMsgState& s = *State;
  bool topt = StartsWithKeyword(line, "TOPT");
  bool fmpt = StartsWithKeyword(line, "FMPT");
  if (!topt && !fmpt) return;
  std::int32_t value = 0;
  if (ParseLong(TrimChar(ExtractWord(line, 2), ' ').view(), &value) != 0) return;
  if (topt) s.Dest.Point = static_cast<std::uint16_t>(value);
  if (fmpt) s.Orig.Point = static_cast<std::uint16_t>(value);
}

void FidoMsgBase::ParseKludgeLine(std::string_view line) {
  if (!line.empty() && line.front() == static_cast<char>(kLf)) line.remove_prefix(1);
  if (!line.empty() && line.front() == kSoh) line.remove_prefix(1);
  ParseIntlKludge(line);
  ParsePointKludges(line);
}

// ---------------------------------------------------------------- the lazy scans

// The message being read cannot be read: it is closed and reads as empty.
// The code of the failed read.
void FidoMsgBase::GiveUpText() {
  FidoMsgState& s = *State;
  if (!s.FileOpen) return;
  ReadFailed();
  s.Dest = FidoAddress{s.DefaultZone, 0, 0, 0};
  s.Orig = FidoAddress{s.DefaultZone, 0, 0, 0};
  TextEndPending = false;
  KludgesPending = false;
}

void FidoMsgBase::ReadFailed() {
  FidoMsgState& s = *State;
  CloseReadFile();
  s.FileOpen = false;
  s.Status = kMsgCannotOpen;
  s.TextEnd = 0;
  s.TextDone = true;
}

std::string_view FidoMsgBase::FileBytes(std::int32_t position, std::int32_t end, std::size_t want) {
  if (position >= end || !TextError.ok()) return {};
  const std::int64_t left = static_cast<std::int64_t>(end) - position;
  const std::int64_t need = std::min<std::int64_t>(static_cast<std::int64_t>(want), left);
  auto view = [&](const std::uint8_t* base, std::int64_t start, std::int64_t count) {
    std::int64_t stop = std::min<std::int64_t>(start + count, end);
    return std::string_view(reinterpret_cast<const char*>(base) + (position - start),
                            static_cast<std::size_t>(stop - position));
  };
  const BufferedFile& file = State->MsgFile;
  const std::int64_t ws = file.window_start();
  const std::int64_t wc = file.window_count();
  if (ws <= position && position < ws + wc && std::min<std::int64_t>(ws + wc, end) - position >= need) {
    return view(file.window(), ws, wc);
  }
  const std::int64_t bs = TextBlockStart;
  const std::int64_t bc = TextBlockCount;
  if (bc > 0 && bs <= position && position < bs + bc && std::min<std::int64_t>(bs + bc, end) - position >= need) {
    return view(TextBlock.get(), bs, bc);
  }
  if (TextBlock == nullptr) {
    TextBlock.reset(new (std::nothrow) std::uint8_t[kTextBlockSize]);
    if (TextBlock == nullptr) return {};
  }
  const auto count = static_cast<std::uint16_t>(std::min<std::int64_t>(kTextBlockSize, left));
  std::uint16_t got = 0;
  TextBlockCount = 0;
  if (!State->MsgFile.ReadDirect(position, TextBlock.get(), count, &got)) {
    // The text cannot be had: the scans that asked give the message up.
    TextError = State->MsgFile.last_error();
    return {};
  }
  TextBlockStart = position;
  TextBlockCount = got;
  return view(TextBlock.get(), position, got);
}

// The text runs from offset 190 to the first NUL or the end of the file. A
// read that fails gives the message up (ReadFailed).
void FidoMsgBase::FindTextEnd() {
  if (!TextEndPending) return;
  TextEndPending = false;
  FidoMsgState& s = *State;
  const std::int32_t size = s.TextEnd;
  for (std::int32_t pos = kMsgHeaderSize; pos < size;) {
    std::string_view bytes = FileBytes(pos, size, kTextBlockSize);
    if (bytes.empty()) break;
    const void* nul = std::memchr(bytes.data(), 0, bytes.size());
    if (nul != nullptr) {
      s.ScanEnd = pos + static_cast<std::int32_t>(static_cast<const char*>(nul) - bytes.data());
      break;
    }
    pos += static_cast<std::int32_t>(bytes.size());
  }
  s.TextEnd = s.ScanEnd != 0 ? s.ScanEnd : size;
  if (!TextError.ok()) GiveUpText();
}

namespace {

// Whether a piece of text that begins with these bytes (a line's first
// characters as ReadLine would copy them) can be one of the kludges that
// ParseKludgeLine takes: INTL, FMPT or TOPT in any case, after one SOH.
bool MayBeAddressKludge(std::string_view start) {
  if (!start.empty() && start.front() == kSoh) start.remove_prefix(1);
  if (start.size() < 4) return false;
  char word[4];
  for (int i = 0; i < 4; ++i) {
    char c = start[static_cast<std::size_t>(i)];
    word[i] = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
  }
  std::string_view w(word, 4);
  return w == "INTL" || w == "FMPT" || w == "TOPT";
}

}  // namespace

// Every line of the text (every piece, for lines longer than 128
// characters) is offered to the kludge parser, as ReadLine (128) gives
// them; later kludges win. A line that ends within 128 bytes is one piece,
// and only one that may be a kludge is read as a line; the rest is passed
// over with one memchr for its CR. The text position and the reader's
// flags are as they were afterwards.
void FidoMsgBase::ScanKludges() {
  if (!KludgesPending) return;
  KludgesPending = false;
  FidoMsgState& s = *State;
  const std::int32_t saved_pos = s.TextPos;
  const bool saved_done = s.TextDone;
  const bool saved_wrapped = Wrapped;

  // When the text end is still to be found, it is found on the way, in the
  // same reads: the bytes are looked at for a NUL (up to `checked`) before
  // any line reaches them. Until a NUL turns up, TextEnd stays the file's
  // size, which gives every line the same window as the true end would.
  const bool find_end = TextEndPending;
  TextEndPending = false;
  std::int32_t checked = find_end ? kMsgHeaderSize : s.TextEnd;

  s.TextPos = kMsgHeaderSize;
  s.TextDone = false;
  Wrapped = false;
  for (;;) {
    if (s.TextPos < s.TextEnd) {
      std::string_view bytes = FileBytes(s.TextPos, s.TextEnd, kLineWindow);
      if (checked < s.TextEnd && checked < s.TextPos + static_cast<std::int32_t>(kLineWindow)) {
        // Look for the NUL in what this read brought beyond `checked`.
        const std::int32_t from = std::max(checked, s.TextPos);
        const std::int32_t to = s.TextPos + static_cast<std::int32_t>(bytes.size());
        const void* nul = from < to ? std::memchr(bytes.data() + (from - s.TextPos), 0, static_cast<std::size_t>(to - from))
                                    : nullptr;
        if (nul != nullptr) {
          s.ScanEnd = s.TextPos + static_cast<std::int32_t>(static_cast<const char*>(nul) - bytes.data());
          s.TextEnd = s.ScanEnd;
          checked = s.TextEnd;
          bytes = bytes.substr(0, static_cast<std::size_t>(s.TextEnd - s.TextPos));
        } else {
          checked = bytes.empty() ? s.TextEnd : to;  // a file cut short ends the text there too
        }
      }
      // Lines that end within 128 bytes are whole pieces: their first
      // characters, as ReadLine would copy them, decide whether one needs
      // reading. The others are passed over, as many as this view holds
      // with the window ReadLine would take (and looked at for the NUL), and
      // so are the pieces of longer lines that hold no dropped bytes.
      std::size_t off = 0;
      for (;;) {
        const std::int64_t pos = static_cast<std::int64_t>(s.TextPos) + static_cast<std::int64_t>(off);
        if (pos >= s.TextEnd) break;
        const std::size_t window = static_cast<std::size_t>(std::min<std::int64_t>(static_cast<std::int64_t>(kLineWindow), s.TextEnd - pos));
        if (off + window > bytes.size() || checked < pos + static_cast<std::int64_t>(window)) break;
        const char* line = bytes.data() + off;
        const void* cr = std::memchr(line, kCr, std::min<std::size_t>(window, kKludgeLineLength));
        if (cr == nullptr) {
          // A piece cut at 128 characters: passed over when it holds no
          // dropped bytes and cannot be a kludge, else ReadLine cuts it.
          std::string_view copied;
          std::size_t used = 0;
          if (!line_cutter::CutPlainPiece(std::string_view(line, window), kKludgeLineLength, Wrapped, &copied,
                                          &used) ||
              MayBeAddressKludge(copied.substr(0, 5))) {
            break;
          }
          off += used;
          Wrapped = true;
          continue;
        }
        const std::size_t length = static_cast<std::size_t>(static_cast<const char*>(cr) - line);
        char start[5];
        const std::size_t n = line_cutter::CopiedStart(std::string_view(line, length), Wrapped, start, sizeof start);
        if (MayBeAddressKludge(std::string_view(start, n))) break;
        off += length + 1;
        Wrapped = false;
      }
      if (off > 0) {
        s.TextPos += static_cast<std::int32_t>(off);
        continue;
      }
    }
    String line = ReadLine(kKludgeLineLength);
    if (s.TextDone) break;
    ParseKludgeLine(line);
  }

  s.TextPos = saved_pos;
  s.TextDone = saved_done;
  Wrapped = saved_wrapped;
  if (!TextError.ok()) GiveUpText();
}

}  // namespace ravlen
