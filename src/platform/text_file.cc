// DOS text files: read line by line through a buffer (CR LF, CR or LF end a
// line, a Ctrl-Z ends the text), written through a buffer with CR LF.

#include <string>

#include "platform/platform.h"

namespace ravlen::platform {

namespace {

constexpr std::size_t kReadBuffer = 64 * 1024;
constexpr std::size_t kWriteBuffer = 64 * 1024;
constexpr char kCr = 13;
constexpr char kLf = 10;
constexpr char kCtrlZ = 26;

}  // namespace

// ---------------------------------------------------------------- reader

DosError TextReader::Open(std::string_view path) {
  Close();
  DosError e = file_.Open(path, 0);
  if (e != kErrNone) return e;
  buffer_.resize(kReadBuffer);
  return kErrNone;
}

// Refills the buffer from the file; false at its end (a read error counts
// as the end of the text).
bool TextReader::FillBuffer() {
  if (eof_) return false;
  std::size_t got = 0;
  if (file_.Read(buffer_.data(), buffer_.size(), &got) != kErrNone || got == 0) {
    eof_ = true;
    return false;
  }
  pos_ = 0;
  end_ = got;
  return true;
}

bool TextReader::ReadLine(std::string* line) {
  line->clear();
  if (!is_open() || saw_ctrl_z_) return false;
  bool any = false;
  for (;;) {
    if (pos_ == end_ && !FillBuffer()) return any;
    std::size_t i = pos_;
    while (i < end_ && buffer_[i] != kCr && buffer_[i] != kLf && buffer_[i] != kCtrlZ) ++i;
    if (i > pos_) {
      line->append(buffer_.data() + pos_, i - pos_);
      any = true;
    }
    if (i == end_) {
      pos_ = end_;
      continue;
    }
    char c = buffer_[i];
    pos_ = i + 1;
    if (c == kCtrlZ) {
      saw_ctrl_z_ = true;
      return any;
    }
    if (c == kCr) {
      if (pos_ == end_ && !FillBuffer()) return true;
      if (buffer_[pos_] == kLf) ++pos_;
    }
    return true;
  }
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

DosError TextReader::Rewind() {
  if (!is_open()) return kErrFileNotOpen;
  pos_ = end_ = 0;
  eof_ = false;
  saw_ctrl_z_ = false;
  return file_.Seek(0);
}

void TextReader::Close() {
  if (file_.is_open()) file_.Close();
  pos_ = end_ = 0;
  eof_ = false;
  saw_ctrl_z_ = false;
}

// ---------------------------------------------------------------- writer

DosError TextWriter::Create(std::string_view path) {
  if (is_open()) Close();
  buffer_.clear();
  error_ = kErrNone;
  return file_.Create(path);
}

DosError TextWriter::OpenAppend(std::string_view path) {
  if (is_open()) Close();
  buffer_.clear();
  error_ = kErrNone;
  DosError e = file_.Open(path, 1);
  std::int64_t size = 0;
  if (e == kErrNone) e = file_.Size(&size);
  if (e == kErrNone) e = file_.Seek(size);
  if (e != kErrNone && file_.is_open()) {
    File discard = std::move(file_);  // closed quietly as it goes
  }
  return e;
}

DosError TextWriter::Write(std::string_view text) {
  if (!is_open()) return kErrFileNotOpen;
  buffer_.append(text);
  if (buffer_.size() >= kWriteBuffer) FlushBuffer();
  return error_;
}

DosError TextWriter::WriteLine(std::string_view text) {
  if (!is_open()) return kErrFileNotOpen;
  buffer_.append(text);
  buffer_.append("\r\n");
  if (buffer_.size() >= kWriteBuffer) FlushBuffer();
  return error_;
}

// Writes out the buffer. After a failed write nothing more is written, so
// the file never holds text with a gap in it.
DosError TextWriter::FlushBuffer() {
  if (!buffer_.empty() && error_ == kErrNone) error_ = file_.Write(buffer_.data(), buffer_.size());
  buffer_.clear();
  return error_;
}

DosError TextWriter::Sync() {
  if (!is_open()) return kErrFileNotOpen;
  FlushBuffer();
  DosError e = file_.Sync();
  if (error_ == kErrNone) error_ = e;
  return error_;
}

DosError TextWriter::Close() {
  if (!is_open()) return kErrFileNotOpen;
  FlushBuffer();
  DosError e = file_.Close();
  if (error_ == kErrNone) error_ = e;
  DosError result = error_;
  if (!is_open()) error_ = kErrNone;
  return result;
}

// Writes out what is buffered; the file closes with the member.
TextWriter::~TextWriter() {
  if (is_open()) FlushBuffer();
}

}  // namespace ravlen::platform
