// Files by handle, and the operations on names: delete, the two renames,
// make a directory, create a file with a unique name.
//
// Every operation asks the test hook first; a non-zero answer is returned
// at once and the operation does nothing. Entries that this layer adds or
// removes are noted in the directory listing cache.

#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <string>

#include "platform/platform.h"
#include "platform/platform_internal.h"

namespace ravlen::platform {

using internal::EntryKind;
using internal::ErrorFor;
using internal::Fault;
using internal::ResolvedPath;

namespace {

// A host path that the system would read differently (it holds a NUL byte)
// names nothing.
bool Usable(const std::string& host) { return host.find('\0') == std::string::npos; }

// Why an operation cannot use a resolved path: a folder on the way whose
// reading failed, or a host path that names nothing; 0 when it can.
DosError Refusal(const ResolvedPath& r) {
  if (r.error != kErrNone) return r.error;
  return Usable(r.host) ? kErrNone : kErrPathNotFound;
}

// Closes a descriptor without asking the test hook (destructor, reopen).
void CloseQuietly(int* fd) {
  if (*fd >= 0) ::close(*fd);
  *fd = -1;
}

int OpenRetrying(const std::string& host, int flags, mode_t perms = 0) {
  int fd;
  do {
    fd = ::open(host.c_str(), flags | O_CLOEXEC, perms);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// Opens (creating) a file; *fd receives the descriptor.
DosError CreateAt(const ResolvedPath& r, int flags, int* fd) {
  if (DosError e = Refusal(r)) return e;
  *fd = OpenRetrying(r.host, O_RDWR | O_CREAT | flags, 0666);
  if (*fd < 0) return ErrorFor(errno, r.host);
  if (!r.found) internal::NoteAdded(r.parent, r.name, EntryKind::kFile);
  return kErrNone;
}

// The code of a failed fsync; a device, a pipe or a file system that cannot
// flush (a log on /dev/null, a read-only mount) has nothing to flush.
DosError SyncError(int err) {
  if (err == EINVAL || err == EROFS) return kErrNone;
  return err == EIO ? kErrWriteFault : DosErrorFromErrno(err);
}

int FsyncRetrying(int fd) {
  int rc;
  do {
    rc = ::fsync(fd);
  } while (rc != 0 && errno == EINTR);
  return rc;
}

// The code for a failed rename: a missing source is 2 (or 3), a missing
// target directory 3.
DosError RenameError(int err, const ResolvedPath& from) {
  if (err != ENOENT) return DosErrorFromErrno(err);
  struct stat st;
  if (::lstat(from.host.c_str(), &st) != 0) return ErrorFor(err, from.host);
  return kErrPathNotFound;
}

void NoteRenamed(const ResolvedPath& from, const ResolvedPath& to) {
  internal::NoteRemoved(from.parent, from.name);
  internal::NoteAdded(to.parent, to.name, from.found ? from.kind : EntryKind::kUnknown);
}

}  // namespace

// ---------------------------------------------------------------- File

File::~File() { CloseQuietly(&fd_); }

File::File(File&& other) noexcept : fd_(other.fd_), host_(std::move(other.host_)) { other.fd_ = -1; }

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    CloseQuietly(&fd_);
    fd_ = other.fd_;
    host_ = std::move(other.host_);
    other.fd_ = -1;
  }
  return *this;
}

namespace {

// The open flags of an MS-DOS open mode's access bits; false for none.
bool AccessFlags(std::uint8_t mode, int* flags) {
  switch (mode & kAccessMask) {
    case 0:
      *flags = O_RDONLY;
      return true;
    case 1:
      *flags = O_WRONLY;
      return true;
    case 2:
      *flags = O_RDWR;
      return true;
    default:
      return false;
  }
}

// Opens a resolved path with the flags, without blocking on a FIFO, and
// looks at what was opened: a directory is refused (5, or kErrNotRegularFile
// with regular_only), and so is anything but a plain file with regular_only.
DosError OpenChecked(const ResolvedPath& r, int flags, bool regular_only, int* out) {
  if (DosError e = Refusal(r)) return e;
  // Without blocking: the open of a FIFO would otherwise wait for a writer
  // before its type could be looked at. Reads and writes block as usual.
  int fd = OpenRetrying(r.host, flags | O_NONBLOCK);
  if (fd < 0) return ErrorFor(errno, r.host);
  struct stat st;
  DosError refused = kErrNone;
  if (::fstat(fd, &st) != 0) {
    refused = DosErrorFromErrno(errno);
  } else if (S_ISDIR(st.st_mode)) {
    refused = regular_only ? kErrNotRegularFile : kErrAccessDenied;
  } else if (regular_only && !S_ISREG(st.st_mode)) {
    refused = kErrNotRegularFile;
  } else {
    int fl = ::fcntl(fd, F_GETFL);
    if (fl < 0 || ::fcntl(fd, F_SETFL, fl & ~O_NONBLOCK) != 0) refused = DosErrorFromErrno(errno);
  }
  if (refused != kErrNone) {
    ::close(fd);
    return refused;
  }
  *out = fd;
  return kErrNone;
}

}  // namespace

DosError File::OpenListed(std::string_view path, std::uint8_t mode) {
  if (DosError e = Fault(FileOp::kOpen, path)) return e;
  CloseQuietly(&fd_);
  int flags;
  if (!AccessFlags(mode, &flags)) return kErrInvalidAccess;
  // The folder of the last such open is kept resolved, with a descriptor:
  // the name is looked up in its listing and opened relative to it.
  static std::string last_folder = "\x01";  // no program path is this
  static std::string last_host;
  // Anything but a plain file is looked at as Open does (a FIFO is not
  // waited for); a folder or any other entry is no file.
  auto open_checked = [&] {
    ResolvedPath r = internal::Resolve(path);
    DosError e = OpenChecked(r, flags, true, &fd_);
    if (e == kErrNone && internal::HookSet()) host_ = std::move(r.host);
    return e == kErrNotRegularFile ? kErrFileNotFound : e;
  };
  const std::string_view folder = DirectoryPart(path);
  const std::string_view name = NamePart(path);
  if (name.empty() || name == "." || name == ".." || name.find('\0') != std::string_view::npos) {
    return open_checked();
  }
  if (folder != last_folder) {
    last_folder.assign(folder);
    last_host = internal::ResolveDirectory(folder);
  }
  std::string spelled;
  EntryKind kind = EntryKind::kUnknown;
  if (internal::ListedSpelling(last_host, name, &spelled, &kind)) {
    if (kind != EntryKind::kFile) return open_checked();
    int dir = internal::DirectoryHandle(last_host);
    std::string host;
    if (dir < 0) host = last_host == "." ? spelled : last_host + "/" + spelled;
    int fd;
    do {
      fd = dir >= 0 ? ::openat(dir, spelled.c_str(), flags | O_CLOEXEC) : ::open(host.c_str(), flags | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd >= 0) {
      fd_ = fd;
      if (internal::HookSet()) host_ = last_host + "/" + spelled;
      return kErrNone;
    }
    if (errno != ENOENT) return ErrorFor(errno, last_host + "/" + spelled);
  }
  // Gone, or never listed: the folder is listed again, once.
  internal::Relist(last_host);
  internal::DropDirectoryHandle(last_host);
  return open_checked();
}

DosError File::Open(std::string_view path, std::uint8_t mode, bool regular_only) {
  if (DosError e = Fault(FileOp::kOpen, path)) return e;
  CloseQuietly(&fd_);
  int flags;
  if (!AccessFlags(mode, &flags)) return kErrInvalidAccess;
  ResolvedPath r = internal::Resolve(path);
  DosError e = OpenChecked(r, flags, regular_only, &fd_);
  if (e == kErrNone && internal::HookSet()) host_ = std::move(r.host);
  return e;
}

DosError File::Create(std::string_view path) {
  if (DosError e = Fault(FileOp::kCreate, path)) return e;
  CloseQuietly(&fd_);
  ResolvedPath r = internal::Resolve(path);
  DosError e = CreateAt(r, O_TRUNC, &fd_);
  if (e == kErrNone && internal::HookSet()) host_ = std::move(r.host);
  return e;
}

DosError File::CreateNew(std::string_view path) {
  if (DosError e = Fault(FileOp::kCreate, path)) return e;
  CloseQuietly(&fd_);
  ResolvedPath r = internal::Resolve(path);
  DosError e = CreateAt(r, O_EXCL, &fd_);
  if (e == kErrNone && internal::HookSet()) host_ = std::move(r.host);
  return e;
}

DosError File::Read(void* dest, std::size_t count, std::size_t* got) {
  *got = 0;
  if (DosError e = Fault(FileOp::kRead, {})) return e;
  if (fd_ < 0) return kErrFileNotOpen;
  char* p = static_cast<char*>(dest);
  while (*got < count) {
    ssize_t n = ::read(fd_, p + *got, count - *got);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno == EIO ? kErrReadFault : DosErrorFromErrno(errno);
    }
    if (n == 0) break;
    *got += static_cast<std::size_t>(n);
  }
  return kErrNone;
}

DosError File::ReadAt(std::int64_t position, void* dest, std::size_t count, std::size_t* got) {
  *got = 0;
  if (DosError e = Fault(FileOp::kRead, {})) return e;
  if (fd_ < 0) return kErrFileNotOpen;
  char* p = static_cast<char*>(dest);
  while (*got < count) {
    ssize_t n = ::pread(fd_, p + *got, count - *got, static_cast<off_t>(position + static_cast<std::int64_t>(*got)));
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno == EIO ? kErrReadFault : DosErrorFromErrno(errno);
    }
    *got += static_cast<std::size_t>(n);
    // A plain file gives fewer bytes only at its end: no read to learn it.
    if (n == 0 || *got < count) break;
  }
  return kErrNone;
}

namespace {

// Writes all count bytes at position, or at the file's offset when position
// is negative. A full disk or quota is a short write (101).
DosError WriteAll(int fd, const void* src, std::size_t count, std::int64_t position) {
  const char* p = static_cast<const char*>(src);
  std::size_t done = 0;
  while (done < count) {
    ssize_t n = position < 0 ? ::write(fd, p + done, count - done)
                             : ::pwrite(fd, p + done, count - done,
                                        static_cast<off_t>(position + static_cast<std::int64_t>(done)));
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == ENOSPC || errno == EDQUOT || errno == EFBIG) return kErrShortWrite;
      return errno == EIO ? kErrWriteFault : DosErrorFromErrno(errno);
    }
    if (n == 0) return kErrShortWrite;
    done += static_cast<std::size_t>(n);
  }
  return kErrNone;
}

}  // namespace

DosError File::WriteAt(std::int64_t position, const void* src, std::size_t count) {
  if (DosError e = Fault(FileOp::kWrite, {})) return e;
  if (fd_ < 0) return kErrFileNotOpen;
  if (position < 0) return DosErrorFromErrno(EINVAL);  // as pwrite answers
  return WriteAll(fd_, src, count, position);
}

DosError File::Write(const void* src, std::size_t count) {
  if (DosError e = Fault(FileOp::kWrite, {})) return e;
  if (fd_ < 0) return kErrFileNotOpen;
  return WriteAll(fd_, src, count, -1);
}

DosError File::Seek(std::int64_t position) {
  if (DosError e = Fault(FileOp::kSeek, {})) return e;
  if (fd_ < 0) return kErrFileNotOpen;
  if (::lseek(fd_, static_cast<off_t>(position), SEEK_SET) < 0) return DosErrorFromErrno(errno);
  return kErrNone;
}

DosError File::Size(std::int64_t* size) {
  *size = 0;
  if (DosError e = Fault(FileOp::kSize, {})) return e;
  if (fd_ < 0) return kErrFileNotOpen;
  struct stat st;
  if (::fstat(fd_, &st) != 0) return DosErrorFromErrno(errno);
  *size = static_cast<std::int64_t>(st.st_size);
  return kErrNone;
}

DosError File::Sync() {
  if (DosError e = Fault(FileOp::kSync, host_)) return e;
  if (fd_ < 0) return kErrFileNotOpen;
  if (FsyncRetrying(fd_) != 0) return SyncError(errno);
  return kErrNone;
}

namespace {

void FillStamp(const struct stat& st, FileStamp* stamp) {
  stamp->device = static_cast<std::uint64_t>(st.st_dev);
  stamp->inode = static_cast<std::uint64_t>(st.st_ino);
  stamp->size = static_cast<std::int64_t>(st.st_size);
  stamp->mtime_ns = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
}

}  // namespace

DosError File::Stamp(FileStamp* stamp) {
  *stamp = FileStamp();
  if (DosError e = Fault(FileOp::kStat, {})) return e;
  if (fd_ < 0) return kErrFileNotOpen;
  struct stat st;
  if (::fstat(fd_, &st) != 0) return DosErrorFromErrno(errno);
  FillStamp(st, stamp);
  return kErrNone;
}

DosError File::Close() {
  if (DosError e = Fault(FileOp::kClose, {})) return e;
  if (fd_ < 0) return kErrFileNotOpen;
  int fd = fd_;
  fd_ = -1;
  host_.clear();
  // Linux releases the descriptor even when close fails: never retry it.
  if (::close(fd) != 0 && errno != EINTR) {
    return errno == EIO ? kErrWriteFault : DosErrorFromErrno(errno);
  }
  return kErrNone;
}

// ---------------------------------------------------------------- locks

FileLock::~FileLock() { Release(); }

void FileLock::Release() {
  if (fd_ >= 0) ::close(fd_);  // closing the descriptor drops the lock
  fd_ = -1;
}

DosError FileLock::TryLock(std::string_view path, bool directory) {
  Release();
  if (DosError e = Fault(FileOp::kOpen, path)) return e;
  ResolvedPath r = internal::Resolve(path);
  if (DosError e = Refusal(r)) return e;
  int fd;
  if (directory) {
    fd = OpenRetrying(r.host, O_RDONLY | O_DIRECTORY);
  } else {
    fd = OpenRetrying(r.host, O_RDWR | O_CREAT | O_NOFOLLOW, 0666);
    // A lock file that exists in a folder we may not write is used as it is;
    // when there is none, the refusal to create it is the reason.
    if (fd < 0 && (errno == EACCES || errno == EROFS)) {
      int refused = errno;
      fd = OpenRetrying(r.host, O_RDONLY | O_NOFOLLOW);
      if (fd < 0 && errno == ENOENT) errno = refused;
    }
    if (fd >= 0 && !r.found) internal::NoteAdded(r.parent, r.name, EntryKind::kFile);
  }
  if (fd < 0) return ErrorFor(errno, r.host);
  int rc;
  do {
    rc = ::flock(fd, LOCK_EX | LOCK_NB);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) {
    int err = errno;
    ::close(fd);
    return err == EWOULDBLOCK ? kErrSharingViolation : DosErrorFromErrno(err);
  }
  fd_ = fd;
  return kErrNone;
}

// ---------------------------------------------------------------- names

namespace {

DosError DeleteResolved(std::string_view path) {
  ResolvedPath r = internal::Resolve(path);
  if (DosError e = Refusal(r)) return e;
  if (::unlink(r.host.c_str()) != 0) return ErrorFor(errno, r.host);
  internal::NoteRemoved(r.parent, r.name);
  return kErrNone;
}

}  // namespace

DosError DeleteFile(std::string_view path) {
  if (DosError e = Fault(FileOp::kDelete, path)) return e;
  return DeleteResolved(path);
}

DosError DeleteListed(std::string_view path) {
  if (DosError e = Fault(FileOp::kDelete, path)) return e;
  const std::string_view name = NamePart(path);
  if (name.empty() || name == "." || name == ".." || name.find('\0') != std::string_view::npos) {
    return DeleteResolved(path);
  }
  DosError resolved = kErrNone;
  const std::string folder = internal::ResolveDirectory(DirectoryPart(path), &resolved);
  if (resolved != kErrNone) return resolved;
  std::string spelled;
  EntryKind kind = EntryKind::kUnknown;
  if (internal::ListedSpelling(folder, name, &spelled, &kind) && kind == EntryKind::kFile) {
    int dir = internal::DirectoryHandle(folder);
    int rc = dir >= 0 ? ::unlinkat(dir, spelled.c_str(), 0)
                      : ::unlink((folder == "." ? spelled : folder + "/" + spelled).c_str());
    if (rc == 0) {
      internal::NoteRemoved(folder, spelled);
      return kErrNone;
    }
    if (errno != ENOENT) return ErrorFor(errno, folder + "/" + spelled);
    internal::Relist(folder);
  }
  return DeleteResolved(path);
}

DosError SyncDirectory(std::string_view path) {
  DosError resolved = kErrNone;
  const std::string host = internal::ResolveDirectory(path, &resolved);
  if (DosError e = Fault(FileOp::kSyncDirectory, host)) return e;
  if (resolved != kErrNone) return resolved;
  int fd = internal::DirectoryHandle(host);
  if (fd < 0) return ErrorFor(errno, host);
  if (FsyncRetrying(fd) != 0) return SyncError(errno);
  return kErrNone;
}

// renameat2 with RENAME_NOREPLACE where the file system has it; elsewhere a
// hard link under the new name (which fails when the name exists) and the
// removal of the old one. Never replaces an existing target.
DosError RenameNoReplace(std::string_view from, std::string_view to) {
  if (DosError e = Fault(FileOp::kRename, from)) return e;
  ResolvedPath src = internal::Resolve(from);
  ResolvedPath dst = internal::Resolve(to);
  if (DosError e = Refusal(src)) return e;
  if (DosError e = Refusal(dst)) return e;
  if (::renameat2(AT_FDCWD, src.host.c_str(), AT_FDCWD, dst.host.c_str(), RENAME_NOREPLACE) == 0) {
    // A message made: what follows (the flush of its folder, the removal of
    // the request it answers) comes next, with no system call between.
    internal::NoteRenamedUnstatted(src.parent, src.name, dst.parent, dst.name,
                                   src.found ? src.kind : EntryKind::kUnknown);
    return kErrNone;
  }
  int err = errno;
  if (err == EINVAL || err == ENOSYS || err == EOPNOTSUPP) {
    if (::link(src.host.c_str(), dst.host.c_str()) == 0) {
      if (::unlink(src.host.c_str()) != 0) {
        err = errno;
        ::unlink(dst.host.c_str());
        return DosErrorFromErrno(err);
      }
      NoteRenamed(src, dst);
      return kErrNone;
    }
    err = errno;
  }
  return RenameError(err, src);
}

// rename(2) replaces the target atomically; the caller flushes the target's
// directory, so that the new entry survives a power loss.
DosError RenameReplace(std::string_view from, std::string_view to) {
  if (DosError e = Fault(FileOp::kRename, from)) return e;
  ResolvedPath src = internal::Resolve(from);
  ResolvedPath dst = internal::Resolve(to);
  if (DosError e = Refusal(src)) return e;
  if (DosError e = Refusal(dst)) return e;
  // The new file stands in for the old one: it keeps the old one's
  // permission bits and, where we may set it, its group (best effort).
  struct stat old;
  if (::stat(dst.host.c_str(), &old) == 0 && S_ISREG(old.st_mode)) {
    ::chmod(src.host.c_str(), old.st_mode & 07777);
    if (::chown(src.host.c_str(), static_cast<uid_t>(-1), old.st_gid) != 0) {
      // Not a member of that group: the file keeps ours.
    }
  }
  if (::rename(src.host.c_str(), dst.host.c_str()) != 0) return RenameError(errno, src);
  NoteRenamed(src, dst);
  return kErrNone;
}

DosError MakeDirectory(std::string_view path) {
  if (DosError e = Fault(FileOp::kMakeDirectory, path)) return e;
  ResolvedPath r = internal::Resolve(path);
  if (DosError e = Refusal(r)) return e;
  if (::mkdir(r.host.c_str(), 0777) != 0) return ErrorFor(errno, r.host);
  internal::NoteAdded(r.parent, r.name, EntryKind::kDirectory);
  return kErrNone;
}

namespace {

// The token of the next candidate name for a new file of our own.
std::uint32_t NextNameToken() {
  static std::uint32_t sequence = [] {
    struct timespec now;
    ::clock_gettime(CLOCK_REALTIME, &now);
    return static_cast<std::uint32_t>(now.tv_nsec) ^ (static_cast<std::uint32_t>(::getpid()) << 12);
  }();
  // Spread successive numbers over the whole range (a bijection of 32 bits).
  std::uint32_t x = ++sequence;
  x ^= x >> 16;
  x *= 0x7feb352dU;
  x ^= x >> 15;
  x *= 0x846ca68bU;
  x ^= x >> 16;
  return x;
}

constexpr int kNameAttempts = 1000;

}  // namespace

DosError File::CreateUnique(std::string_view directory, NameForToken name_for, std::string* path) {
  path->clear();
  if (DosError e = Fault(FileOp::kCreate, directory)) return e;
  CloseQuietly(&fd_);
  std::string prefix = WithSeparator(directory);
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    std::string candidate = prefix + name_for(NextNameToken());
    ResolvedPath r = internal::Resolve(candidate);
    if (r.found) continue;  // taken, in some letter case
    int fd;
    DosError e = CreateAt(r, O_EXCL, &fd);
    if (e == kErrFileExists) continue;
    if (e != kErrNone) return e == kErrFileNotFound ? kErrPathNotFound : e;
    fd_ = fd;
    if (internal::HookSet()) host_ = r.host;
    *path = std::move(candidate);
    return kErrNone;
  }
  return kErrFileExists;
}

DosError CreateUniqueFile(std::string_view directory, NameForToken name_for, std::string* path) {
  File file;
  DosError e = file.CreateUnique(directory, name_for, path);
  if (e == kErrNone) CloseQuietly(&file.fd_);
  return e;
}

DosError StampOf(std::string_view path, FileStamp* stamp) {
  *stamp = FileStamp();
  if (DosError e = Fault(FileOp::kStat, path)) return e;
  ResolvedPath r = internal::Resolve(path);
  if (DosError e = Refusal(r)) return e;
  struct stat st;
  if (::stat(r.host.c_str(), &st) != 0) return ErrorFor(errno, r.host);
  FillStamp(st, stamp);
  return kErrNone;
}

DosError FreeFileName(std::string_view directory, NameForToken name_for, std::string* path) {
  path->clear();
  if (!IsDirectory(directory.empty() ? std::string_view(".") : directory)) return kErrPathNotFound;
  std::string prefix = WithSeparator(directory);
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    std::string candidate = prefix + name_for(NextNameToken());
    if (internal::Resolve(candidate).found) continue;  // taken, in some letter case
    *path = std::move(candidate);
    return kErrNone;
  }
  return kErrFileExists;
}

}  // namespace ravlen::platform

namespace ravlen::platform {

DosError ProbeAppend(std::string_view path) {
  if (DosError e = Fault(FileOp::kOpen, path)) return e;
  ResolvedPath r = internal::Resolve(path);
  if (DosError e = Refusal(r)) return e;
  struct stat st;
  if (::stat(r.host.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return kErrAccessDenied;
    return ::access(r.host.c_str(), W_OK) == 0 ? kErrNone : ErrorFor(errno, r.host);
  }
  if (errno != ENOENT) return ErrorFor(errno, r.host);
  std::string parent = internal::ParentOf(r.host);
  if (::access(parent.c_str(), W_OK | X_OK) == 0) return kErrNone;
  return errno == ENOENT || errno == ENOTDIR ? kErrPathNotFound : DosErrorFromErrno(errno);
}

}  // namespace ravlen::platform
