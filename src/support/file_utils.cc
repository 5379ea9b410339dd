#include "support/file_utils.h"

#include <memory>
#include <new>
#include <string>

#include "support/file_names.h"

namespace ravlen {

std::uint16_t TakePending() {
  std::uint16_t err = FileState().PendingError;
  FileState().PendingError = 0;
  return err;
}

namespace {

constexpr std::uint8_t kMaskFiles = 35;  // read-only, hidden, archive
constexpr std::uint8_t kMaskAll = 63;    // every kind of entry
constexpr std::int32_t kZeroBlockSize = 8000;

void SetPending(platform::DosError err) {
  if (err != platform::kErrNone) FileState().PendingError = err;
}

std::int32_t ClampSize(std::int64_t size) {
  return size > INT32_MAX ? INT32_MAX : static_cast<std::int32_t>(size);
}

// Makes up to ShareRetryCount attempts while the attempt fails with an error
// that can clear (a sharing or lock conflict: EAGAIN, EBUSY, ETXTBSY); a
// lasting refusal (access denied, a read-only file system) is not retried;
// LastFileError gets the code of the last one.
template <typename Attempt>
bool Retry(Attempt attempt) {
  FileSettings& s = FileState();
  platform::DosError err;
  unsigned attempts = 0;
  do {
    err = attempt();
    ++attempts;
  } while ((err == platform::kErrSharingViolation || err == platform::kErrLockViolation) &&
           attempts < s.ShareRetryCount);
  s.LastFileError = err;
  return err == platform::kErrNone;
}

// Opens the file of a whole operation with mode 66: an existing one by
// ResetRetry, a missing one created empty. 0 or the error code.
std::uint16_t OpenOrCreate(DosFile& f, std::string_view name) {
  if (!AssignName(f, name)) return FileState().LastFileError;
  FileState().OpenMode = kOpenReadWriteShared;
  if (FileExists(name)) {
    if (!ResetRetry(f, 1)) return FileState().LastFileError;
  } else if (!RewriteFile(f)) {
    return TakePending();
  }
  return 0;
}

}  // namespace

FileSettings& FileState() {
  static FileSettings settings;
  return settings;
}

// ---------------------------------------------------------------- file variables

bool AssignName(DosFile& f, std::string_view name) {
  f.name.assign(name.data(), name.size());
  FileSettings& s = FileState();
  s.LastFileError = TakePending();
  return s.LastFileError == 0;
}

bool ResetRetry(DosFile& f, std::uint16_t /*record_size: always 1*/) {
  if (f.file.is_open()) f.file.Close();  // a reset reopens from the start
  return Retry([&] { return f.file.Open(f.name, FileState().OpenMode); });
}

bool ResetListedRetry(DosFile& f, std::uint8_t mode) {
  if (f.file.is_open()) f.file.Close();
  return Retry([&] { return f.file.OpenListed(f.name, mode); });
}

bool RewriteFile(DosFile& f) {
  if (f.file.is_open()) f.file.Close();
  platform::DosError err = f.file.CreateNew(f.name);
  SetPending(err);
  return err == platform::kErrNone;
}

bool BlockReadRetry(DosFile& f, void* dest, std::uint16_t count, std::uint16_t* got) {
  *got = 0;
  return Retry([&] {
    if (!f.file.is_open()) return platform::kErrFileNotOpen;
    std::size_t n = 0;
    platform::DosError err = f.file.Read(dest, count, &n);
    *got = static_cast<std::uint16_t>(n);
    return err;
  });
}

bool BlockWriteRetry(DosFile& f, const void* src, std::uint16_t count) {
  return Retry([&] {
    if (!f.file.is_open()) return platform::kErrFileNotOpen;
    if (count == 0) return platform::kErrNone;
    return f.file.Write(src, count);
  });
}

bool BlockReadAtRetry(DosFile& f, std::int32_t position, void* dest, std::uint16_t count, std::uint16_t* got) {
  *got = 0;
  return Retry([&] {
    if (!f.file.is_open()) return platform::kErrFileNotOpen;
    std::size_t n = 0;
    platform::DosError err = f.file.ReadAt(position, dest, count, &n);
    *got = static_cast<std::uint16_t>(n);
    return err;
  });
}

bool BlockWriteAtRetry(DosFile& f, std::int32_t position, const void* src, std::uint16_t count) {
  return Retry([&] {
    if (!f.file.is_open()) return platform::kErrFileNotOpen;
    if (count == 0) return platform::kErrNone;
    return f.file.WriteAt(position, src, count);
  });
}

bool SeekFile(DosFile& f, std::int32_t position) {
  platform::DosError err = f.file.is_open() ? f.file.Seek(position) : platform::kErrFileNotOpen;
  SetPending(err);
  return err == platform::kErrNone;
}

std::int32_t FileSizeOf(DosFile& f) {
  std::int64_t size = -1;
  platform::DosError err = f.file.is_open() ? f.file.Size(&size) : platform::kErrFileNotOpen;
  SetPending(err);
  return err == platform::kErrNone ? ClampSize(size) : -1;
}

bool CloseFile(DosFile& f) {
  platform::DosError err = f.file.is_open() ? f.file.Close() : platform::kErrFileNotOpen;
  SetPending(err);
  return err == platform::kErrNone;
}

bool SyncFile(DosFile& f) {
  platform::DosError err = f.file.is_open() ? f.file.Sync() : platform::kErrFileNotOpen;
  FileState().LastFileError = err;
  return err == platform::kErrNone;
}

// ---------------------------------------------------------------- existence tests

bool FileExists(std::string_view name) {
  TakePending();
  platform::FindSearch search;
  platform::FindEntry entry;
  bool found = search.FindFirst(name, kMaskFiles, &entry) == platform::kErrNone;
  TakePending();
  return found;
}

bool EntryExists(std::string_view pattern) {
  TakePending();
  platform::FindSearch search;
  platform::FindEntry entry;
  bool found = search.FindFirst(pattern, kMaskAll, &entry) == platform::kErrNone;
  TakePending();
  return found;
}

std::int32_t FileSizeByName(std::string_view name) {
  platform::FindSearch search;
  platform::FindEntry entry;
  if (search.FindFirst(name, kMaskAll, &entry) != platform::kErrNone) return -1;
  return ClampSize(entry.size);
}

// MS-DOS answers a search for its NUL device inside every existing
// directory; here the directory itself is asked for.
bool DirectoryExists(std::string_view directory) {
  TakePending();
  bool exists = platform::IsDirectory(directory.empty() ? std::string_view(".") : directory);
  TakePending();
  return exists;
}

// ---------------------------------------------------------------- whole operations
//
// Each step runs only while the earlier ones succeeded. A file opened by a
// step is closed again also when a later step fails (by its DosFile going out
// of scope), and that close reports nothing.

std::uint16_t ReadFileBlock(std::string_view name, void* dest, std::uint16_t count, std::int32_t position) {
  if (!FileExists(name)) return kErrReadMissing;
  DosFile f;
  if (!AssignName(f, name)) return FileState().LastFileError;
  FileState().OpenMode = kOpenReadShared;
  if (!ResetRetry(f, 1)) return FileState().LastFileError;
  if (!SeekFile(f, position)) return TakePending();
  std::uint16_t got = 0;
  if (!BlockReadRetry(f, dest, count, &got)) return FileState().LastFileError;
  if (!CloseFile(f)) return TakePending();
  return 0;
}

std::uint16_t WriteFileBlockAt(std::string_view name, const void* src, std::uint16_t count, std::int32_t position) {
  DosFile f;
  if (std::uint16_t err = OpenOrCreate(f, name); err != 0) return err;
  if (!SeekFile(f, position)) return TakePending();
  if (count != 0 && !BlockWriteRetry(f, src, count)) return FileState().LastFileError;
  if (!CloseFile(f)) return TakePending();
  return 0;
}

std::uint16_t WriteFileBlock(std::string_view name, const void* src, std::uint16_t count) {
  return WriteFileBlockAt(name, src, count, 0);
}

std::uint16_t ExtendFile(std::string_view name, std::int32_t new_size) {
  std::unique_ptr<std::uint8_t[]> block(new (std::nothrow) std::uint8_t[kZeroBlockSize]());
  if (block == nullptr) return kErrNoZeroBlock;

  DosFile f;
  if (std::uint16_t err = OpenOrCreate(f, name); err != 0) return err;
  std::int32_t size = FileSizeOf(f);
  if (size < 0 || !SeekFile(f, size)) return TakePending();
  // 64-bit arithmetic: new_size - 8000 must not wrap for small sizes.
  while (static_cast<std::int64_t>(new_size) - kZeroBlockSize > size) {
    if (!BlockWriteRetry(f, block.get(), kZeroBlockSize)) return FileState().LastFileError;
    size += kZeroBlockSize;
  }
  if (size < new_size) {
    auto rest = static_cast<std::uint16_t>(new_size - size);
    if (!BlockWriteRetry(f, block.get(), rest)) return FileState().LastFileError;
  }
  if (!CloseFile(f)) return TakePending();
  return 0;
}

// ---------------------------------------------------------------- names and directories

String TempFileName(std::string_view directory) {
  // A name that no entry of the directory has; the file itself is made by
  // whoever uses the name, and only while it is still absent (the create of
  // a missing file never truncates), so nothing is created and deleted
  // here. The platform puts the "\" between the directory and the name.
  std::string path;
  if (platform::FreeFileName(directory, TempName, &path) != platform::kErrNone) return String();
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
