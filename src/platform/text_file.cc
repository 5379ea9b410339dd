// DOS text files: read line by line through a buffer (CR LF, CR or LF end a
// line, a Ctrl-Z ends the text), written through a buffer with CR LF.

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>

#include "platform/platform.h"

namespace ravlen::platform {

namespace {

constexpr std::size_t kReadBuffer = 64 * 1024;
constexpr std::size_t kWriteBuffer = 64 * 1024;
constexpr char kCr = 13;
constexpr char kLf = 10;

// What an operation on a text file that is not open gives.
Status NotOpen() { return Status(FileOp::kRead, "", EBADF, kErrFileNotOpen); }

}  // namespace

// ---------------------------------------------------------------- reader

Status TextReader::Open(std::string_view path) {
  Close();
  Status e = file_.Open(path, 0, true);
  if (!e.ok()) return e;
  // Not cleared: only the bytes read are ever looked at.
  if (buffer_ == nullptr) buffer_ = std::make_unique_for_overwrite<char[]>(kReadBuffer);
  return Status();
}

// Refills the buffer from the file; false at its end (a read error ends
// the text too, and is kept in read_error_).
bool TextReader::FillBuffer() {
  if (eof_) return false;
  std::size_t got = 0;
  Status e = file_.Read(buffer_.get(), kReadBuffer, &got);
  if (!e.ok() || got == 0) {
    read_error_ = e;
    eof_ = true;
    return false;
  }
  pos_ = 0;
  end_ = got;
  for (std::size_t& next : next_stop_) next = kUnknownStop;
  return true;
}

// The offset of the first CR, LF or Ctrl-Z at or after pos_, or end_. The
// next place of each of the three in the buffer is remembered until the
// reading passes it, so each is searched for (with memchr) once per buffer
// load however the lines end.
std::size_t TextReader::NextLineStop() {
  static constexpr char kStops[3] = {kCr, kLf, kCtrlZ};
  std::size_t first = end_;
  for (int k = 0; k < 3; ++k) {
    std::size_t& next = next_stop_[k];
    if (next < pos_ || next == kUnknownStop) {
      const void* hit = std::memchr(buffer_.get() + pos_, kStops[k], end_ - pos_);
      next = hit == nullptr ? end_ : static_cast<std::size_t>(static_cast<const char*>(hit) - buffer_.get());
    }
    if (next < first) first = next;
  }
  return first;
}

bool TextReader::ReadLine(std::string* line) {
  std::string_view view;
  bool got = ReadLine(&view);
  line->assign(view);
  return got;
}

bool TextReader::ReadLine(std::string_view* line) {
  *line = std::string_view();
  if (!is_open() || saw_ctrl_z_) return false;
  // While the line lies inside the buffer it is handed out from there; the
  // part of a line read before a refill is kept in spill_.
  bool spilled = false;
  for (;;) {
    if (pos_ == end_ && !FillBuffer()) {
      if (spilled) *line = spill_;
      return spilled;
    }
    const char* base = buffer_.get();
    std::size_t i = NextLineStop();
    if (i == end_) {
      if (!spilled) spill_.clear();
      spill_.append(base + pos_, i - pos_);
      spilled = true;
      pos_ = end_;
      continue;
    }
    std::string_view piece(base + pos_, i - pos_);
    if (spilled) piece = spill_.append(piece);
    char c = buffer_[i];
    pos_ = i + 1;
    if (c == kCtrlZ) {
      saw_ctrl_z_ = true;
      *line = piece;
      return !piece.empty();
    }
    if (c == kCr) {
      if (pos_ == end_) {
        // The LF that may follow is in the next buffer load.
        if (!spilled) piece = spill_.assign(piece);
        if (!FillBuffer()) {
          *line = piece;
          return true;
        }
      }
      if (buffer_[pos_] == kLf) ++pos_;
    }
    *line = piece;
    return true;
  }
}

Status TextReader::ReadAllLines(std::vector<std::string>* lines) {
  std::string_view line;
  while (ReadLine(&line)) lines->emplace_back(line);
  return read_error_;
}

bool TextReader::AtEnd() {
  if (!is_open() || saw_ctrl_z_) return true;
  if (pos_ == end_ && !FillBuffer()) return true;
  if (buffer_[pos_] == kCtrlZ) {
    saw_ctrl_z_ = true;
    return true;
  }
  return false;
}

Status TextReader::ReadRest(std::string* rest) {
  rest->clear();
  if (!is_open() || !saw_ctrl_z_) return Status();
  rest->append(buffer_.get() + pos_, end_ - pos_);
  pos_ = end_;
  for (;;) {
    std::size_t got = 0;
    Status e = file_.Read(buffer_.get(), kReadBuffer, &got);
    if (!e.ok()) return e;
    if (got == 0) return Status();
    rest->append(buffer_.get(), got);
  }
}

Status TextReader::Rewind() {
  if (!is_open()) return NotOpen();
  pos_ = end_ = 0;
  eof_ = false;
  saw_ctrl_z_ = false;
  read_error_ = Status();
  return file_.Seek(0);
}

void TextReader::Close() {
  // Closing a file that was only read loses nothing.
  if (file_.is_open()) file_.Close().IgnoreError();
  pos_ = end_ = 0;
  eof_ = false;
  saw_ctrl_z_ = false;
  read_error_ = Status();
}

// ---------------------------------------------------------------- writer

Status TextWriter::Create(std::string_view path) {
  if (is_open()) Close().IgnoreError();  // as the header says
  buffer_.clear();
  error_ = Status();
  return file_.Create(path);
}

Status TextWriter::OpenAppend(std::string_view path) {
  if (is_open()) Close().IgnoreError();  // as the header says
  buffer_.clear();
  error_ = Status();
  Status e = file_.Open(path, 1);
  std::int64_t size = 0;
  if (e.ok()) e = file_.Size(&size);
  if (e.ok()) e = file_.Seek(size);
  if (!e.ok() && file_.is_open()) {
    File discard = std::move(file_);  // closed quietly as it goes
  }
  return e;
}

Status TextWriter::Write(std::string_view text) {
  if (!is_open()) return NotOpen();
  if (buffer_.size() + text.size() < kWriteBuffer) {
    buffer_.append(text);
    return error_;
  }
  // A large piece goes to the file directly, after what is buffered.
  FlushBuffer();
  if (error_.ok()) error_ = file_.Write(text.data(), text.size());
  return error_;
}

Status TextWriter::WriteLine(std::string_view text) {
  if (!is_open()) return NotOpen();
  buffer_.append(text);
  buffer_.append("\r\n");
  if (buffer_.size() >= kWriteBuffer) FlushBuffer();
  return error_;
}

// Writes out the buffer. After a failed write nothing more is written, so
// the file never holds text with a gap in it.
void TextWriter::FlushBuffer() {
  if (!buffer_.empty() && error_.ok()) error_ = file_.Write(buffer_.data(), buffer_.size());
  buffer_.clear();
}

Status TextWriter::Flush() {
  if (!is_open()) return NotOpen();
  FlushBuffer();
  return error_;
}

Status TextWriter::Sync() {
  if (!is_open()) return NotOpen();
  FlushBuffer();
  Status e = file_.Sync();
  if (error_.ok()) error_ = e;
  return error_;
}

Status TextWriter::Close() {
  if (!is_open()) return NotOpen();
  FlushBuffer();
  Status e = file_.Close();
  if (error_.ok()) error_ = e;
  Status result = error_;
  if (!is_open()) error_ = Status();
  return result;
}

// Writes out what is buffered; the file closes with the member.
TextWriter::~TextWriter() {
  if (is_open()) FlushBuffer();
}

}  // namespace ravlen::platform
