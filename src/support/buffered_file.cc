#include "support/buffered_file.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <string>
#include <utility>

namespace ravlen {

BufferedFile::BufferedFile(std::uint16_t buffer_size) : BufferSize(buffer_size) {
  Buffer.reset(new (std::nothrow) std::uint8_t[buffer_size]());
}

BufferedFile::~BufferedFile() {
  if (IsOpen) CloseIgnoringError();
}

bool BufferedFile::Fail(platform::Status e) {
  Error = std::move(e);
  return false;
}

bool BufferedFile::Open(std::string_view name, std::uint8_t mode) {
  DataFile.pending = platform::Status();
  bool success = true;
  Error = platform::Status();
  if (IsOpen) success = Close();  // a failed close has said why
  if (success && !FileExists(name)) {
    Error = WriteFileBlock(name, nullptr, 0);
    success = Error.ok();
  }
  if (success) {
    // The variable's pending failure was discarded above: the name binds.
    AssignName(DataFile, name).IgnoreError();
    platform::Status e = ResetRetry(DataFile, mode);
    success = e.ok() || Fail(std::move(e));
    IsOpen = success;
    StartWindow();
    if (success) {
      DataFile.pending = platform::Status();
      if (!TakeSize()) {
        // The size failed, which is what the open says; the close is
        // quiet.
        CloseFile(DataFile).IgnoreError();
        DataFile.pending = platform::Status();
        DropFile();
        success = false;
      }
    }
  }
  return success;
}

bool BufferedFile::OpenForReading(std::string_view name) {
  DataFile.pending = platform::Status();
  Error = platform::Status();
  if (IsOpen && !Close()) return false;
  AssignName(DataFile, name).IgnoreError();  // its pending failure was discarded above
  if (platform::Status e = ResetListedRetry(DataFile, kOpenReadOnly); !e.ok()) return Fail(std::move(e));
  return LoadFirstWindow();
}

// The walk's open: the retrying operations' first attempts are made here,
// so that a success costs no more than the open and the read.
bool BufferedFile::OpenInFolder(const platform::ListedFolder& folder, const char* name) {
  DataFile.pending = platform::Status();
  Error = platform::Status();
  if (IsOpen && !Close()) return false;
  // A file the variable still has open is dropped, as the retrying open
  // drops it (it has none after a Close).
  if (DataFile.file.is_open()) DataFile.file.Close().IgnoreError();
  platform::Status e = DataFile.file.OpenInFolder(folder, name, kOpenReadOnly);
  if (!e.ok()) {
    e = RetryOpenInFolder(DataFile, folder, name, kOpenReadOnly, std::move(e));
    if (!e.ok()) return Fail(std::move(e));
  } else {
    DataFile.name.clear();  // the file names itself
  }
  return LoadFirstWindow();
}

bool BufferedFile::LoadFirstWindow() {
  IsOpen = true;
  StartWindow();
  std::size_t read = 0;
  platform::Status e = DataFile.file.ReadAt(0, Buffer.get(), static_cast<std::size_t>(BufferSize), &read);
  std::uint16_t got = static_cast<std::uint16_t>(read);
  if (!e.ok()) {
    e = RetryAfterFirst(std::move(e), [&] {
      platform::Status again = DataFile.file.ReadAt(0, Buffer.get(), static_cast<std::size_t>(BufferSize), &read);
      got = static_cast<std::uint16_t>(read);
      return again;
    });
  }
  if (!e.ok()) {
    Fail(std::move(e));
    DropFile();
    return false;
  }
  DataFile.pending = platform::Status();
  BufferCount = got;
  KnownSize = got;
  // A full window: the size is asked, and must be had.
  if (got == BufferSize && !TakeSize()) {
    DropFile();
    return false;
  }
  return true;
}

bool BufferedFile::CreateUnique(std::string_view directory, platform::NameForToken name_for, std::string* name) {
  DataFile.pending = platform::Status();
  Error = platform::Status();
  name->clear();
  if (IsOpen && !Close()) return false;
  std::string path;
  if (platform::Status e = DataFile.file.CreateUnique(directory, name_for, &path); !e.ok()) return Fail(std::move(e));
  DataFile.name = path;
  IsOpen = true;
  StartWindow();
  *name = std::move(path);
  return true;
}

bool BufferedFile::ReadDirect(std::int32_t position, void* dest, std::uint16_t count, std::uint16_t* got) {
  DataFile.pending = platform::Status();
  *got = 0;
  if (!IsOpen) return Fail(NotOpen());
  if (Dirty && !Flush()) return false;
  platform::Status e = BlockReadAtRetry(DataFile, position, dest, count, got);
  return e.ok() || Fail(std::move(e));
}

platform::Status BufferedFile::Shorter() const {
  const std::string& name = NameOf(DataFile);
  return platform::Status(platform::FileOp::kRead, platform::PathOnDisk(name), platform::kErrReadFault,
                          "the file is shorter than it was", name);
}

platform::Status BufferedFile::NotOpen() const {
  const std::string& name = NameOf(DataFile);
  return platform::Status(platform::FileOp::kRead, platform::PathOnDisk(name), EBADF, platform::kErrFileNotOpen,
                          name);
}

void BufferedFile::DropOpenFile() {
  // The name stays with the variable when the file object goes.
  if (DataFile.name.empty()) DataFile.name = DataFile.file.given_path();
  DataFile.file = platform::File();  // closes quietly what is still open
}

bool BufferedFile::TakeSize() {
  std::int32_t size = -1;
  if (platform::Status e = FileSizeOf(DataFile, &size); !e.ok()) return Fail(std::move(e));
  KnownSize = size;
  return true;
}

bool BufferedFile::Close() {
  DataFile.pending = platform::Status();
  bool success = true;
  if (Dirty) success = Flush();
  if (success) {
    // CloseFile would leave a failure pending on the variable, which is
    // discarded here at once.
    platform::Status e = DataFile.file.is_open() ? DataFile.file.Close() : CloseFile(DataFile);
    success = e.ok() || Fail(std::move(e));
    DataFile.pending = platform::Status();
    // A close that reports an error has still given the descriptor up (and
    // one that did not is given up here): the file is closed either way, so
    // that the next Open does not begin with a close that fails again.
    DropFile();
  }
  return success;
}

bool BufferedFile::Read(void* dest, std::uint16_t count, std::uint16_t* got) {
  DataFile.pending = platform::Status();
  *got = 0;
  bool success = Seek(Position);
  bool stalled = false;  // the previous pass copied nothing
  while (*got < count && success) {
    if (BufferCount == 0 && !Fill()) return false;
    const std::int64_t left = static_cast<std::int64_t>(BufferCount) - (Position - BufferStart);
    auto n = static_cast<std::uint16_t>(std::clamp<std::int64_t>(left, 0, count - *got));
    if (n > 0) {
      std::memcpy(static_cast<std::uint8_t*>(dest) + *got, Buffer.get() + (Position - BufferStart), n);
      *got = static_cast<std::uint16_t>(*got + n);
    } else if (stalled) {
      // A refill brought nothing below KnownSize: the file is shorter than
      // this object knows it (shortened behind its back, or an earlier flush
      // failed after raising KnownSize). Those bytes cannot be had: fail.
      return Fail(Shorter());
    }
    stalled = n == 0;
    success = SeekAfter(n);
    if (Position >= KnownSize) break;
  }
  return success;
}

bool BufferedFile::Write(const void* src, std::uint16_t count) {
  std::uint16_t done = 0;
  if (!IsOpen) return Fail(NotOpen());
  bool success = true;
  bool stalled = false;  // the previous pass copied nothing
  while (done < count && success) {
    const std::int64_t rest = count - done;
    const std::int64_t offset = static_cast<std::int64_t>(Position) - BufferStart;
    if (Position >= KnownSize) {
      std::int64_t wanted = std::max<std::int64_t>(BufferCount, offset + rest);
      BufferCount = static_cast<std::uint16_t>(std::min<std::int64_t>(wanted, BufferSize));
    }
    auto n = static_cast<std::uint16_t>(std::clamp<std::int64_t>(BufferCount - offset, 0, rest));
    if (n > 0) {
      std::memcpy(Buffer.get() + offset, static_cast<const std::uint8_t*>(src) + done, n);
      done = static_cast<std::uint16_t>(done + n);
      Dirty = true;
    } else if (stalled) {
      // Two passes without progress: the window cannot take the bytes (a
      // refill brought nothing below KnownSize). Fail rather than spin.
      return Fail(Shorter());
    }
    stalled = n == 0;
    success = SeekAfter(n);
    if (success && BufferCount == 0) {
      if (count - done < BufferSize) {
        success = Fill();
      } else {
        // The rest of the data covers the whole new window: no read.
        BufferCount = static_cast<std::uint16_t>(BufferSize);
      }
    }
  }
  return success;
}

bool BufferedFile::SeekAfter(std::uint16_t n) {
  const std::int64_t next = static_cast<std::int64_t>(Position) + n;
  if (next > INT32_MAX) {  // no position past the 32-bit range
    const std::string& name = NameOf(DataFile);
    return Fail(platform::Status(platform::FileOp::kSeek, platform::PathOnDisk(name), EFBIG,
                                 platform::kErrInvalidFunction, name));
  }
  return Seek(static_cast<std::int32_t>(next));
}

bool BufferedFile::Seek(std::int32_t position) {
  // The position is kept even while no file is open.
  bool success = IsOpen || Fail(NotOpen());
  const std::int64_t p = position;
  const std::int64_t start = BufferStart;
  if (start <= p && p <= start + BufferCount - 1) {
    Position = position;
  } else if (start <= p && p < start + BufferSize - 1 && p >= KnownSize &&
             start + BufferCount >= KnownSize) {
    // Appending at the end of the file stays inside the window. Only a
    // window whose meaningful bytes reach the known end may grow so: any
    // bytes it skips over then lie past the end of the file, and read (and
    // are written) as zeros. A window that ends short of the known end has
    // not read the file's bytes in between, so it moves instead, lest a
    // later flush write over them.
    Position = position;
    if (p - start > BufferCount) {
      std::memset(Buffer.get() + BufferCount, 0, static_cast<std::size_t>(p - start - BufferCount));
      BufferCount = static_cast<std::uint16_t>(p - start);
    }
  } else {
    if (Dirty && BufferCount > 0) success = Flush();
    BufferStart = position;
    Position = position;
    BufferCount = 0;
  }
  return success;
}

bool BufferedFile::Flush() {
  DataFile.pending = platform::Status();
  platform::Status e = BlockWriteAtRetry(DataFile, BufferStart, Buffer.get(), BufferCount);
  bool success = e.ok() || Fail(std::move(e));
  const std::int64_t end = static_cast<std::int64_t>(BufferStart) + BufferCount;
  if (end > KnownSize) KnownSize = static_cast<std::int32_t>(std::min<std::int64_t>(end, INT32_MAX));
  if (success) Dirty = false;
  return success;
}

bool BufferedFile::Sync() {
  DataFile.pending = platform::Status();
  if (Dirty && !Flush()) return false;
  platform::Status e = SyncFile(DataFile);
  return e.ok() || Fail(std::move(e));
}

bool BufferedFile::Fill() {
  DataFile.pending = platform::Status();
  if (Dirty && !Flush()) return false;
  // One positioned read. A window at or past the known end is read only
  // when the file has grown since.
  if (BufferStart >= KnownSize && Size() <= BufferStart) {
    BufferCount = 0;
    return true;
  }
  std::uint16_t got = 0;
  platform::Status e =
      BlockReadAtRetry(DataFile, BufferStart, Buffer.get(), static_cast<std::uint16_t>(BufferSize), &got);
  bool success = e.ok() || Fail(std::move(e));
  BufferCount = success ? got : 0;
  return success;
}

std::int32_t BufferedFile::Size() {
  DataFile.pending = platform::Status();
  // A size that cannot be had reads as 0 here; the callers that must have
  // it take it with TakeSize.
  std::int32_t size = -1;
  FileSizeOf(DataFile, &size).IgnoreError();
  DataFile.pending = platform::Status();
  return size < 0 ? 0 : size;
}

}  // namespace ravlen
