#include "support/file_utils.h"

#include <cerrno>
#include <memory>
#include <new>
#include <string>

#include "support/file_names.h"

namespace ravlen {

namespace {

constexpr std::uint8_t kMaskFiles = 35;  // read-only, hidden, archive
constexpr std::uint8_t kMaskAll = 63;    // every kind of entry
constexpr std::int32_t kZeroBlockSize = 8000;

// Leaves the failure of a seek, size or close pending on the variable.
bool SetPending(DosFile& f, platform::Status e) {
  if (e.ok()) return true;
  f.status = e;
  f.pending = std::move(e);
  return false;
}

// The failure of an operation on a variable whose file is not open.
platform::Status NotOpen(const DosFile& f, platform::FileOp op) {
  return platform::Status(op, platform::PathOnDisk(f.name), EBADF, platform::kErrFileNotOpen, f.name);
}

std::int32_t ClampSize(std::int64_t size) {
  return size > INT32_MAX ? INT32_MAX : static_cast<std::int32_t>(size);
}

// Makes up to ShareRetryCount attempts while the attempt fails with an error
// that can clear (a sharing or lock conflict: EAGAIN, EBUSY, ETXTBSY); a
// lasting refusal (access denied, a read-only file system) is not retried;
// LastFileError gets the code of the last one, the variable its failure.
template <typename Attempt>
bool Retry(DosFile& f, Attempt attempt) {
  FileSettings& s = FileState();
  platform::Status err;
  unsigned attempts = 0;
  do {
    err = attempt();
    ++attempts;
  } while ((err.code() == platform::kErrSharingViolation || err.code() == platform::kErrLockViolation) &&
           attempts < s.ShareRetryCount);
  s.LastFileError = err.code();
  if (err.ok()) return true;
  f.status = std::move(err);
  return false;
}

// Opens the file of a whole operation with mode 66: an existing one by
// ResetRetry, a missing one created empty.
platform::Status OpenOrCreate(DosFile& f, std::string_view name) {
  if (!AssignName(f, name)) return f.status;
  FileState().OpenMode = kOpenReadWriteShared;
  if (FileExists(name)) {
    if (!ResetRetry(f, 1)) return f.status;
  } else if (!RewriteFile(f)) {
    return f.status;
  }
  return platform::Status();
}

}  // namespace

FileSettings& FileState() {
  static FileSettings settings;
  return settings;
}

// ---------------------------------------------------------------- file variables

bool AssignName(DosFile& f, std::string_view name) {
  f.name.assign(name.data(), name.size());
  platform::Status pending = std::move(f.pending);
  f.pending = platform::Status();
  FileState().LastFileError = pending.code();
  if (pending.ok()) return true;
  f.status = std::move(pending);
  return false;
}

bool ResetRetry(DosFile& f, std::uint16_t /*record_size: always 1*/) {
  if (f.file.is_open()) f.file.Close();  // a reset reopens from the start
  return Retry(f, [&] { return f.file.Open(f.name, FileState().OpenMode); });
}

bool ResetListedRetry(DosFile& f, std::uint8_t mode) {
  if (f.file.is_open()) f.file.Close();
  return Retry(f, [&] { return f.file.OpenListed(f.name, mode); });
}

bool RewriteFile(DosFile& f) {
  if (f.file.is_open()) f.file.Close();
  return SetPending(f, f.file.CreateNew(f.name));
}

bool BlockReadRetry(DosFile& f, void* dest, std::uint16_t count, std::uint16_t* got) {
  *got = 0;
  return Retry(f, [&] {
    if (!f.file.is_open()) return NotOpen(f, platform::FileOp::kRead);
    std::size_t n = 0;
    platform::Status err = f.file.Read(dest, count, &n);
    *got = static_cast<std::uint16_t>(n);
    return err;
  });
}

bool BlockWriteRetry(DosFile& f, const void* src, std::uint16_t count) {
  return Retry(f, [&] {
    if (!f.file.is_open()) return NotOpen(f, platform::FileOp::kWrite);
    if (count == 0) return platform::Status();
    return f.file.Write(src, count);
  });
}

bool BlockReadAtRetry(DosFile& f, std::int32_t position, void* dest, std::uint16_t count, std::uint16_t* got) {
  *got = 0;
  return Retry(f, [&] {
    if (!f.file.is_open()) return NotOpen(f, platform::FileOp::kRead);
    std::size_t n = 0;
    platform::Status err = f.file.ReadAt(position, dest, count, &n);
    *got = static_cast<std::uint16_t>(n);
    return err;
  });
}

bool BlockWriteAtRetry(DosFile& f, std::int32_t position, const void* src, std::uint16_t count) {
  return Retry(f, [&] {
    if (!f.file.is_open()) return NotOpen(f, platform::FileOp::kWrite);
    if (count == 0) return platform::Status();
    return f.file.WriteAt(position, src, count);
  });
}

bool SeekFile(DosFile& f, std::int32_t position) {
  return SetPending(f, f.file.is_open() ? f.file.Seek(position) : NotOpen(f, platform::FileOp::kSeek));
}

std::int32_t FileSizeOf(DosFile& f) {
  std::int64_t size = -1;
  if (!SetPending(f, f.file.is_open() ? f.file.Size(&size) : NotOpen(f, platform::FileOp::kSize))) return -1;
  return ClampSize(size);
}

bool CloseFile(DosFile& f) {
  return SetPending(f, f.file.is_open() ? f.file.Close() : NotOpen(f, platform::FileOp::kClose));
}

bool SyncFile(DosFile& f) {
  platform::Status err = f.file.is_open() ? f.file.Sync() : NotOpen(f, platform::FileOp::kSync);
  FileState().LastFileError = err.code();
  if (err.ok()) return true;
  f.status = std::move(err);
  return false;
}

// ---------------------------------------------------------------- existence tests

// The failures that MS-DOS would leave pending are the file variables'
// here, so the existence tests have none to discard.
bool FileExists(std::string_view name) {
  platform::FindSearch search;
  platform::FindEntry entry;
  return search.FindFirst(name, kMaskFiles, &entry).ok();
}

bool EntryExists(std::string_view pattern) {
  platform::FindSearch search;
  platform::FindEntry entry;
  return search.FindFirst(pattern, kMaskAll, &entry).ok();
}

std::int32_t FileSizeByName(std::string_view name) {
  platform::FindSearch search;
  platform::FindEntry entry;
  if (!search.FindFirst(name, kMaskAll, &entry).ok()) return -1;
  return ClampSize(entry.size);
}

// MS-DOS answers a search for its NUL device inside every existing
// directory; here the directory itself is asked for.
bool DirectoryExists(std::string_view directory) {
  return platform::IsDirectory(directory.empty() ? std::string_view(".") : directory);
}

// ---------------------------------------------------------------- whole operations
//
// Each step runs only while the earlier ones succeeded. A file opened by a
// step is closed again also when a later step fails (by its DosFile going out
// of scope), and that close reports nothing.

platform::Status ReadFileBlock(std::string_view name, void* dest, std::uint16_t count, std::int32_t position) {
  if (!FileExists(name)) {
    return platform::Status(platform::FileOp::kOpen, platform::PathOnDisk(name), ENOENT, kErrReadMissing,
                            std::string(name));
  }
  DosFile f;
  if (!AssignName(f, name)) return f.status;
  FileState().OpenMode = kOpenReadShared;
  if (!ResetRetry(f, 1)) return f.status;
  if (!SeekFile(f, position)) return f.status;
  std::uint16_t got = 0;
  if (!BlockReadRetry(f, dest, count, &got)) return f.status;
  if (!CloseFile(f)) return f.status;
  return platform::Status();
}

platform::Status WriteFileBlockAt(std::string_view name, const void* src, std::uint16_t count, std::int32_t position) {
  DosFile f;
  if (platform::Status err = OpenOrCreate(f, name); !err.ok()) return err;
  if (!SeekFile(f, position)) return f.status;
  if (count != 0 && !BlockWriteRetry(f, src, count)) return f.status;
  if (!CloseFile(f)) return f.status;
  return platform::Status();
}

platform::Status WriteFileBlock(std::string_view name, const void* src, std::uint16_t count) {
  return WriteFileBlockAt(name, src, count, 0);
}

platform::Status ExtendFile(std::string_view name, std::int32_t new_size) {
  std::unique_ptr<std::uint8_t[]> block(new (std::nothrow) std::uint8_t[kZeroBlockSize]());
  if (block == nullptr) {
    return platform::Status(platform::FileOp::kWrite, platform::PathOnDisk(name), ENOMEM, kErrNoZeroBlock,
                            std::string(name));
  }

  DosFile f;
  if (platform::Status err = OpenOrCreate(f, name); !err.ok()) return err;
  std::int32_t size = FileSizeOf(f);
  if (size < 0 || !SeekFile(f, size)) return f.status;
  // 64-bit arithmetic: new_size - 8000 must not wrap for small sizes.
  while (static_cast<std::int64_t>(new_size) - kZeroBlockSize > size) {
    if (!BlockWriteRetry(f, block.get(), kZeroBlockSize)) return f.status;
    size += kZeroBlockSize;
  }
  if (size < new_size) {
    auto rest = static_cast<std::uint16_t>(new_size - size);
    if (!BlockWriteRetry(f, block.get(), rest)) return f.status;
  }
  if (!CloseFile(f)) return f.status;
  return platform::Status();
}

// ---------------------------------------------------------------- names and directories

String TempFileName(std::string_view directory) {
  // A name that no entry of the directory has; the file itself is made by
  // whoever uses the name, and only while it is still absent (the create of
  // a missing file never truncates), so nothing is created and deleted
  // here. The platform puts the "\" between the directory and the name.
  std::string path;
  if (!platform::FreeFileName(directory, TempName, &path).ok()) return String();
  // A name that the string type would cut is no name of a free file.
  if (path.size() > String::kCapacity) return String();
  return String(path);
}

bool MakePath(std::string_view directory) {
  std::string d(directory);
  if (d.empty() || !platform::IsPathSeparator(d.back())) d.push_back('\\');
  if (!DirectoryExists(d)) {
    // Every separator from the second character on, except one right after
    // a drive's ":", ends a level to create; failures (a level that exists)
    // do not matter.
    for (std::size_t i = 1; i < d.size(); ++i) {
      if (platform::IsPathSeparator(d[i]) && d[i - 1] != ':') platform::MakeDirectory(std::string_view(d).substr(0, i));
    }
  }
  return DirectoryExists(d);
}

}  // namespace ravlen
