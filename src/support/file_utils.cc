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

// Leaves the failure of a seek, size, close or create pending on the
// variable, and returns it.
platform::Status SetPending(DosFile& f, platform::Status e) {
  if (!e.ok()) f.pending = e;
  return e;
}

// The failure of an operation on a variable whose file is not open.
platform::Status NotOpen(const DosFile& f, platform::FileOp op) {
  const std::string& name = NameOf(f);
  return platform::Status(op, platform::PathOnDisk(name), EBADF, platform::kErrFileNotOpen, name);
}

std::int32_t ClampSize(std::int64_t size) {
  return size > INT32_MAX ? INT32_MAX : static_cast<std::int32_t>(size);
}

// Makes up to ShareRetryCount attempts while the attempt fails with an error
// that can clear (a sharing or lock conflict: EAGAIN, EBUSY, ETXTBSY); a
// lasting refusal (access denied, a read-only file system) is not retried.
// The last attempt's result.
template <typename Attempt>
platform::Status Retry(Attempt attempt) {
  platform::Status err = attempt();
  if (err.ok()) return err;
  return RetryAfterFirst(std::move(err), attempt);
}

// A variable reset or rewritten drops the file it still has open; closing
// it was its owner's to do, and here its failure is no longer anyone's.
void DropOpenFile(DosFile& f) {
  if (f.file.is_open()) f.file.Close().IgnoreError();
}

// Opens the file of a whole operation with mode 66: an existing one by
// ResetRetry, a missing one created empty.
platform::Status OpenOrCreate(DosFile& f, std::string_view name) {
  if (platform::Status e = AssignName(f, name); !e.ok()) return e;
  if (FileExists(name)) return ResetRetry(f, kOpenReadWriteShared);
  return RewriteFile(f);
}

}  // namespace

FileSettings& FileState() {
  static FileSettings settings;
  return settings;
}

// ---------------------------------------------------------------- file variables

platform::Status AssignName(DosFile& f, std::string_view name) {
  f.name.assign(name.data(), name.size());
  platform::Status pending = std::move(f.pending);
  f.pending = platform::Status();
  return pending;
}

platform::Status ResetRetry(DosFile& f, std::uint8_t mode) {
  DropOpenFile(f);  // a reset reopens from the start
  return Retry([&] { return f.file.Open(f.name, mode); });
}

platform::Status ResetListedRetry(DosFile& f, std::uint8_t mode) {
  DropOpenFile(f);
  return Retry([&] { return f.file.OpenListed(f.name, mode); });
}

platform::Status OpenInFolderRetry(DosFile& f, const platform::ListedFolder& folder, const char* name,
                                   std::uint8_t mode) {
  DropOpenFile(f);
  platform::Status e = f.file.OpenInFolder(folder, name, mode);
  if (e.ok()) {
    f.name.clear();
    return e;
  }
  return RetryOpenInFolder(f, folder, name, mode, std::move(e));
}

platform::Status RetryOpenInFolder(DosFile& f, const platform::ListedFolder& folder, const char* name,
                                   std::uint8_t mode, platform::Status first) {
  f.name.assign(folder.given());
  f.name.append(name);
  return RetryAfterFirst(std::move(first), [&] { return f.file.OpenInFolder(folder, name, mode); });
}

platform::Status RewriteFile(DosFile& f) {
  DropOpenFile(f);
  return SetPending(f, f.file.CreateNew(f.name));
}

platform::Status BlockReadRetry(DosFile& f, void* dest, std::uint16_t count, std::uint16_t* got) {
  *got = 0;
  return Retry([&] {
    if (!f.file.is_open()) return NotOpen(f, platform::FileOp::kRead);
    std::size_t n = 0;
    platform::Status err = f.file.Read(dest, count, &n);
    *got = static_cast<std::uint16_t>(n);
    return err;
  });
}

platform::Status BlockWriteRetry(DosFile& f, const void* src, std::uint16_t count) {
  return Retry([&] {
    if (!f.file.is_open()) return NotOpen(f, platform::FileOp::kWrite);
    if (count == 0) return platform::Status();
    return f.file.Write(src, count);
  });
}

platform::Status BlockReadAtRetry(DosFile& f, std::int32_t position, void* dest, std::uint16_t count,
                                  std::uint16_t* got) {
  *got = 0;
  return Retry([&] {
    if (!f.file.is_open()) return NotOpen(f, platform::FileOp::kRead);
    std::size_t n = 0;
    platform::Status err = f.file.ReadAt(position, dest, count, &n);
    *got = static_cast<std::uint16_t>(n);
    return err;
  });
}

platform::Status BlockWriteAtRetry(DosFile& f, std::int32_t position, const void* src, std::uint16_t count) {
  return Retry([&] {
    if (!f.file.is_open()) return NotOpen(f, platform::FileOp::kWrite);
    if (count == 0) return platform::Status();
    return f.file.WriteAt(position, src, count);
  });
}

platform::Status SeekFile(DosFile& f, std::int32_t position) {
  return SetPending(f, f.file.is_open() ? f.file.Seek(position) : NotOpen(f, platform::FileOp::kSeek));
}

platform::Status FileSizeOf(DosFile& f, std::int32_t* size) {
  std::int64_t bytes = -1;
  platform::Status e = SetPending(f, f.file.is_open() ? f.file.Size(&bytes) : NotOpen(f, platform::FileOp::kSize));
  *size = e.ok() ? ClampSize(bytes) : -1;
  return e;
}

platform::Status CloseFile(DosFile& f) {
  return SetPending(f, f.file.is_open() ? f.file.Close() : NotOpen(f, platform::FileOp::kClose));
}

platform::Status SyncFile(DosFile& f) {
  return f.file.is_open() ? f.file.Sync() : NotOpen(f, platform::FileOp::kSync);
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
  if (platform::Status e = AssignName(f, name); !e.ok()) return e;
  if (platform::Status e = ResetRetry(f, kOpenReadShared); !e.ok()) return e;
  if (platform::Status e = SeekFile(f, position); !e.ok()) return e;
  std::uint16_t got = 0;
  if (platform::Status e = BlockReadRetry(f, dest, count, &got); !e.ok()) return e;
  return CloseFile(f);
}

platform::Status WriteFileBlockAt(std::string_view name, const void* src, std::uint16_t count, std::int32_t position) {
  DosFile f;
  if (platform::Status e = OpenOrCreate(f, name); !e.ok()) return e;
  if (platform::Status e = SeekFile(f, position); !e.ok()) return e;
  if (count != 0) {
    if (platform::Status e = BlockWriteRetry(f, src, count); !e.ok()) return e;
  }
  return CloseFile(f);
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
  if (platform::Status e = OpenOrCreate(f, name); !e.ok()) return e;
  std::int32_t size = -1;
  if (platform::Status e = FileSizeOf(f, &size); !e.ok()) return e;
  if (platform::Status e = SeekFile(f, size); !e.ok()) return e;
  // 64-bit arithmetic: new_size - 8000 must not wrap for small sizes.
  while (static_cast<std::int64_t>(new_size) - kZeroBlockSize > size) {
    if (platform::Status e = BlockWriteRetry(f, block.get(), kZeroBlockSize); !e.ok()) return e;
    size += kZeroBlockSize;
  }
  if (size < new_size) {
    auto rest = static_cast<std::uint16_t>(new_size - size);
    if (platform::Status e = BlockWriteRetry(f, block.get(), rest); !e.ok()) return e;
  }
  return CloseFile(f);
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
    // do not matter: whether the whole path exists is asked afterwards.
    for (std::size_t i = 1; i < d.size(); ++i) {
      if (platform::IsPathSeparator(d[i]) && d[i - 1] != ':') {
        platform::MakeDirectory(std::string_view(d).substr(0, i)).IgnoreError();
      }
    }
  }
  return DirectoryExists(d);
}

}  // namespace ravlen
