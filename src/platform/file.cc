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
#include <cstring>
#include <string>

#include "platform/platform.h"
#include "platform/platform_internal.h"

namespace ravlen::platform {

using internal::EntryKind;
using internal::ErrorFor;
using internal::Failure;
using internal::Faulted;
using internal::ResolvedPath;

namespace {

// A host path that the system would read differently (it holds a NUL byte)
// names nothing.
bool Usable(const std::string& host) { return host.find('\0') == std::string::npos; }

// A path that names nothing (it holds a NUL byte).
Status Unusable(FileOp op, const std::string& host, std::string_view given) {
  return Status(op, host, ENOENT, kErrPathNotFound, std::string(given));
}

// Why an operation cannot use a resolved path: a folder on the way whose
// reading failed (the failure names it), or a host path that names
// nothing; success when it can.
Status Refusal(const ResolvedPath& r, FileOp op, std::string_view given) {
  if (!r.error.ok()) return r.error;
  return Usable(r.host) ? Status() : Unusable(op, r.host, given);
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
Status CreateAt(const ResolvedPath& r, std::string_view given, int flags, int* fd) {
  if (Status e = Refusal(r, FileOp::kCreate, given); !e.ok()) return e;
  *fd = OpenRetrying(r.host, O_RDWR | O_CREAT | flags, 0666);
  if (*fd < 0) return Failure(FileOp::kCreate, r.host, given, errno);
  if (!r.found) internal::NoteAdded(r.parent, r.name, EntryKind::kFile);
  return Status();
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

// A failed rename: a missing source is 2 (or 3) and names the source; a
// missing target directory is 3 and names the target, as does any other
// failure (the target's folder is the one written).
Status RenameError(int err, const ResolvedPath& from, std::string_view from_given, const ResolvedPath& to,
                   std::string_view to_given) {
  if (err == ENOENT) {
    struct stat st;
    if (::lstat(from.host.c_str(), &st) != 0) return Failure(FileOp::kRename, from.host, from_given, err);
    return Status(FileOp::kRename, to.host, err, kErrPathNotFound, std::string(to_given));
  }
  return Status(FileOp::kRename, to.host, err, DosErrorFromErrno(err), std::string(to_given));
}

void NoteRenamed(const ResolvedPath& from, const ResolvedPath& to) {
  internal::NoteRemoved(from.parent, from.name);
  internal::NoteAdded(to.parent, to.name, from.found ? from.kind : EntryKind::kUnknown);
}

}  // namespace

// ---------------------------------------------------------------- File

File::~File() { CloseQuietly(&fd_); }

File::File(File&& other) noexcept { *this = std::move(other); }

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    CloseQuietly(&fd_);
    fd_ = other.fd_;
    host_ = std::move(other.host_);
    given_ = std::move(other.given_);
    folder_names_ = std::move(other.folder_names_);
    std::memcpy(listed_name_, other.listed_name_, sizeof listed_name_);
    listed_size_ = other.listed_size_;
    names_pending_ = other.names_pending_;
    other.fd_ = -1;
    other.names_pending_ = false;
  }
  return *this;
}

void File::MakeNames() const {
  names_pending_ = false;
  const std::string_view name(listed_name_, listed_size_);
  if (folder_names_ == nullptr) {
    host_.assign(name);
    given_.assign(name);
    return;
  }
  if (folder_names_->host == ".") {
    host_.assign(name);
  } else {
    host_.assign(folder_names_->host);
    host_ += '/';
    host_ += name;
  }
  given_.assign(folder_names_->given);
  given_ += name;
}

const std::string& File::given_path() const { return given(); }

Status File::Failed(FileOp op, int err, DosError code) const {
  return Status(op, host(), err, code, given());
}

Status File::Hooked(FileOp op) const {
  DosError code = internal::Fault(op, op == FileOp::kSync ? std::string_view(host()) : std::string_view());
  if (code == kErrNone) return Status();
  return Status(op, host(), ErrnoForDosError(code), code, given());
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
Status OpenChecked(const ResolvedPath& r, std::string_view given, int flags, bool regular_only, int* out) {
  if (Status e = Refusal(r, FileOp::kOpen, given); !e.ok()) return e;
  // Without blocking: the open of a FIFO would otherwise wait for a writer
  // before its type could be looked at. Reads and writes block as usual.
  int fd = OpenRetrying(r.host, flags | O_NONBLOCK);
  if (fd < 0) return Failure(FileOp::kOpen, r.host, given, errno);
  struct stat st;
  Status refused;
  if (::fstat(fd, &st) != 0) {
    refused = Failure(FileOp::kOpen, r.host, given, errno);
  } else if (S_ISDIR(st.st_mode)) {
    refused = regular_only ? Status(FileOp::kOpen, r.host, kErrNotRegularFile, "is a directory", std::string(given))
                           : Status(FileOp::kOpen, r.host, EISDIR, kErrAccessDenied, std::string(given));
  } else if (regular_only && !S_ISREG(st.st_mode)) {
    refused = Status(FileOp::kOpen, r.host, kErrNotRegularFile, "not a regular file", std::string(given));
  } else {
    int fl = ::fcntl(fd, F_GETFL);
    if (fl < 0 || ::fcntl(fd, F_SETFL, fl & ~O_NONBLOCK) != 0) refused = Failure(FileOp::kOpen, r.host, given, errno);
  }
  if (!refused.ok()) {
    ::close(fd);
    return refused;
  }
  *out = fd;
  return Status();
}

// The open's failure for an access mode that has no access bits.
Status BadMode(const std::string& host, std::string_view given) {
  return Status(FileOp::kOpen, host, EINVAL, kErrInvalidAccess, std::string(given));
}

}  // namespace

namespace {

// *out becomes prefix, the separator (none when it is 0) and name. A walk
// names one file after another of one folder: the prefix already there is
// kept, and only the name is written over.
void AssignJoined(std::string* out, std::string_view prefix, char separator, std::string_view name) {
  const std::size_t keep = prefix.size() + (separator != 0 ? 1 : 0);
  if (out->size() >= keep && std::string_view(*out).substr(0, prefix.size()) == prefix &&
      (separator == 0 || (*out)[prefix.size()] == separator)) {
    out->resize(keep);
  } else {
    out->assign(prefix);
    if (separator != 0) out->push_back(separator);
  }
  out->append(name);
}

// The host path of an entry of a host folder, as the listing joins them.
std::string HostInFolder(const std::string& folder, std::string_view name) {
  if (folder == ".") return std::string(name);
  std::string host;
  AssignJoined(&host, folder, '/', name);
  return host;
}

}  // namespace

// The open of a listed name that found no such file (or of a name that no
// listing holds): the folder is listed again, and the path is resolved and
// opened as Open does. Anything but a plain file is looked at as Open looks
// (a FIFO is not waited for), and a folder or any other entry is no file.
Status File::OpenResolvedListed(std::string_view path, int flags, const std::string& folder_host) {
  if (!folder_host.empty()) {
    internal::Relist(folder_host);
    internal::DropDirectoryHandle(folder_host);
  }
  ResolvedPath r = internal::Resolve(path);
  Status e = OpenChecked(r, path, flags, true, &fd_);
  if (e.ok()) KeepNames(std::move(r.host), path);
  return e.code() == kErrNotRegularFile ? e.WithCode(kErrFileNotFound) : e;
}

Status File::OpenListed(std::string_view path, std::uint8_t mode) {
  if (Status e = Faulted(FileOp::kOpen, path); !e.ok()) return e;
  CloseQuietly(&fd_);
  int flags;
  if (!AccessFlags(mode, &flags)) return BadMode(internal::Resolve(path).host, path);
  // The folder of the last such open is kept resolved, with a descriptor:
  // the name is looked up in its listing and opened relative to it.
  static std::string last_folder = "\x01";  // no program path is this
  static std::string last_host;
  const std::string_view folder = DirectoryPart(path);
  const std::string_view name = path.substr(folder.size());
  if (name.empty() || name == "." || name == ".." || name.find('\0') != std::string_view::npos) {
    return OpenResolvedListed(path, flags, {});
  }
  if (folder != last_folder) {
    last_folder.assign(folder);
    last_host = internal::ResolveDirectory(folder);
  }
  std::string spelled;
  EntryKind kind = EntryKind::kUnknown;
  if (internal::ListedSpelling(last_host, name, &spelled, &kind)) {
    if (kind != EntryKind::kFile) return OpenResolvedListed(path, flags, {});
    int dir = internal::DirectoryHandle(last_host);
    std::string host;
    if (dir < 0) host = HostInFolder(last_host, spelled);
    int fd;
    do {
      fd = dir >= 0 ? ::openat(dir, spelled.c_str(), flags | O_CLOEXEC) : ::open(host.c_str(), flags | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd >= 0) {
      fd_ = fd;
      // Built in place: the buffers of the last open are used again.
      names_pending_ = false;
      if (last_host == ".") {
        host_.assign(spelled);
      } else {
        AssignJoined(&host_, last_host, '/', spelled);
      }
      given_.assign(path);
      return Status();
    }
    if (errno != ENOENT) return Failure(FileOp::kOpen, HostInFolder(last_host, spelled), path, errno);
  }
  // Gone, or never listed: the folder is listed again, once.
  return OpenResolvedListed(path, flags, last_host);
}

Status File::OpenInFolder(const ListedFolder& folder, const char* listed, std::uint8_t mode) {
  const std::string_view name(listed);
  // The path the program would have named the file by is made only for
  // the hook, or for a failure.
  if (internal::HookSet()) {
    std::string given = folder.given();
    given += name;
    if (Status e = Faulted(FileOp::kOpen, given); !e.ok()) return e;
  }
  CloseQuietly(&fd_);
  int flags;
  if (!AccessFlags(mode, &flags)) {
    std::string given = folder.given();
    given += name;
    return BadMode(internal::Resolve(given).host, given);
  }
  const ListedFolderNames* names = folder.names_.get();
  if (names != nullptr && !name.empty() && name != "." && name != ".." &&
      name.find('/') == std::string_view::npos) {
    int fd;
    do {
      if (folder.fd_ < 0) {
        fd = ::open(HostInFolder(names->host, name).c_str(), flags | O_CLOEXEC);
      } else if (flags == O_RDONLY) {
        fd = ::openat(folder.fd_, listed, O_RDONLY | O_CLOEXEC);  // the walk's open, its flags known here
      } else {
        fd = ::openat(folder.fd_, listed, flags | O_CLOEXEC);
      }
    } while (fd < 0 && errno == EINTR);
    if (fd >= 0) {
      fd_ = fd;
      if (name.size() <= kShortName) {
        // Named when a failure first asks.
        if (folder_names_ != folder.names_) folder_names_ = folder.names_;
        std::memcpy(listed_name_, name.data(), name.size());
        listed_size_ = static_cast<std::uint8_t>(name.size());
        names_pending_ = true;
      } else {
        std::string given = names->given;
        given += name;
        KeepNames(HostInFolder(names->host, name), given);
      }
      return Status();
    }
    if (errno != ENOENT) {
      std::string given = names->given;
      given += name;
      return Failure(FileOp::kOpen, HostInFolder(names->host, name), given, errno);
    }
  }
  // Gone (or no name the folder could list): looked for once more.
  std::string given = folder.given();
  given += name;
  return OpenResolvedListed(given, flags, names != nullptr ? names->host : std::string());
}

Status File::Open(std::string_view path, std::uint8_t mode, bool regular_only) {
  if (Status e = Faulted(FileOp::kOpen, path); !e.ok()) return e;
  CloseQuietly(&fd_);
  ResolvedPath r = internal::Resolve(path);
  int flags;
  if (!AccessFlags(mode, &flags)) return BadMode(r.host, path);
  Status e = OpenChecked(r, path, flags, regular_only, &fd_);
  if (e.ok()) KeepNames(std::move(r.host), path);
  return e;
}

Status File::Create(std::string_view path) {
  if (Status e = Faulted(FileOp::kCreate, path); !e.ok()) return e;
  CloseQuietly(&fd_);
  ResolvedPath r = internal::Resolve(path);
  Status e = CreateAt(r, path, O_TRUNC, &fd_);
  if (e.ok()) KeepNames(std::move(r.host), path);
  return e;
}

Status File::CreateNew(std::string_view path) {
  if (Status e = Faulted(FileOp::kCreate, path); !e.ok()) return e;
  CloseQuietly(&fd_);
  ResolvedPath r = internal::Resolve(path);
  Status e = CreateAt(r, path, O_EXCL, &fd_);
  if (e.ok()) KeepNames(std::move(r.host), path);
  return e;
}

Status File::Read(void* dest, std::size_t count, std::size_t* got) {
  *got = 0;
  if (internal::HookSet()) {
    if (Status e = Hooked(FileOp::kRead); !e.ok()) return e;
  }
  if (fd_ < 0) return Failed(FileOp::kRead, EBADF, kErrFileNotOpen);
  char* p = static_cast<char*>(dest);
  while (*got < count) {
    ssize_t n = ::read(fd_, p + *got, count - *got);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Failed(FileOp::kRead, errno, errno == EIO ? kErrReadFault : DosErrorFromErrno(errno));
    }
    if (n == 0) break;
    *got += static_cast<std::size_t>(n);
  }
  return Status();
}

Status File::ReadAt(std::int64_t position, void* dest, std::size_t count, std::size_t* got) {
  *got = 0;
  if (internal::HookSet()) {
    if (Status e = Hooked(FileOp::kRead); !e.ok()) return e;
  }
  if (fd_ < 0) return Failed(FileOp::kRead, EBADF, kErrFileNotOpen);
  char* p = static_cast<char*>(dest);
  while (*got < count) {
    ssize_t n = ::pread(fd_, p + *got, count - *got, static_cast<off_t>(position + static_cast<std::int64_t>(*got)));
    if (n < 0) {
      if (errno == EINTR) continue;
      return Failed(FileOp::kRead, errno, errno == EIO ? kErrReadFault : DosErrorFromErrno(errno));
    }
    *got += static_cast<std::size_t>(n);
    // A plain file gives fewer bytes only at its end: no read to learn it.
    if (n == 0 || *got < count) break;
  }
  return Status();
}

namespace {

// Writes all count bytes at position, or at the file's offset when position
// is negative. A full disk or quota is a short write (101). *err receives
// the errno of a failure (ENOSPC for a write that took nothing).
DosError WriteAll(int fd, const void* src, std::size_t count, std::int64_t position, int* err) {
  const char* p = static_cast<const char*>(src);
  std::size_t done = 0;
  while (done < count) {
    ssize_t n = position < 0 ? ::write(fd, p + done, count - done)
                             : ::pwrite(fd, p + done, count - done,
                                        static_cast<off_t>(position + static_cast<std::int64_t>(done)));
    if (n < 0) {
      if (errno == EINTR) continue;
      *err = errno;
      if (errno == ENOSPC || errno == EDQUOT || errno == EFBIG) return kErrShortWrite;
      return errno == EIO ? kErrWriteFault : DosErrorFromErrno(errno);
    }
    if (n == 0) {
      *err = ENOSPC;
      return kErrShortWrite;
    }
    done += static_cast<std::size_t>(n);
  }
  return kErrNone;
}

}  // namespace

Status File::WriteAt(std::int64_t position, const void* src, std::size_t count) {
  if (internal::HookSet()) {
    if (Status e = Hooked(FileOp::kWrite); !e.ok()) return e;
  }
  if (fd_ < 0) return Failed(FileOp::kWrite, EBADF, kErrFileNotOpen);
  if (position < 0) return Failed(FileOp::kWrite, EINVAL, DosErrorFromErrno(EINVAL));  // as pwrite answers
  int err = 0;
  DosError code = WriteAll(fd_, src, count, position, &err);
  return code == kErrNone ? Status() : Failed(FileOp::kWrite, err, code);
}

Status File::Write(const void* src, std::size_t count) {
  if (internal::HookSet()) {
    if (Status e = Hooked(FileOp::kWrite); !e.ok()) return e;
  }
  if (fd_ < 0) return Failed(FileOp::kWrite, EBADF, kErrFileNotOpen);
  int err = 0;
  DosError code = WriteAll(fd_, src, count, -1, &err);
  return code == kErrNone ? Status() : Failed(FileOp::kWrite, err, code);
}

Status File::Seek(std::int64_t position) {
  if (internal::HookSet()) {
    if (Status e = Hooked(FileOp::kSeek); !e.ok()) return e;
  }
  if (fd_ < 0) return Failed(FileOp::kSeek, EBADF, kErrFileNotOpen);
  if (::lseek(fd_, static_cast<off_t>(position), SEEK_SET) < 0) {
    return Failed(FileOp::kSeek, errno, DosErrorFromErrno(errno));
  }
  return Status();
}

Status File::Size(std::int64_t* size) {
  *size = 0;
  if (internal::HookSet()) {
    if (Status e = Hooked(FileOp::kSize); !e.ok()) return e;
  }
  if (fd_ < 0) return Failed(FileOp::kSize, EBADF, kErrFileNotOpen);
  struct stat st;
  if (::fstat(fd_, &st) != 0) return Failed(FileOp::kSize, errno, DosErrorFromErrno(errno));
  *size = static_cast<std::int64_t>(st.st_size);
  return Status();
}

Status File::Sync() {
  if (internal::HookSet()) {
    if (Status e = Hooked(FileOp::kSync); !e.ok()) return e;
  }
  if (fd_ < 0) return Failed(FileOp::kSync, EBADF, kErrFileNotOpen);
  if (FsyncRetrying(fd_) != 0) {
    int err = errno;
    if (DosError code = SyncError(err); code != kErrNone) return Failed(FileOp::kSync, err, code);
  }
  return Status();
}

namespace {

void FillStamp(const struct stat& st, FileStamp* stamp) {
  stamp->device = static_cast<std::uint64_t>(st.st_dev);
  stamp->inode = static_cast<std::uint64_t>(st.st_ino);
  stamp->size = static_cast<std::int64_t>(st.st_size);
  stamp->mtime_ns = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
}

}  // namespace

Status File::Stamp(FileStamp* stamp) {
  *stamp = FileStamp();
  if (internal::HookSet()) {
    if (Status e = Hooked(FileOp::kStat); !e.ok()) return e;
  }
  if (fd_ < 0) return Failed(FileOp::kStat, EBADF, kErrFileNotOpen);
  struct stat st;
  if (::fstat(fd_, &st) != 0) return Failed(FileOp::kStat, errno, DosErrorFromErrno(errno));
  FillStamp(st, stamp);
  return Status();
}

Status File::Close() {
  if (internal::HookSet()) {
    if (Status e = Hooked(FileOp::kClose); !e.ok()) return e;
  }
  if (fd_ < 0) return Failed(FileOp::kClose, EBADF, kErrFileNotOpen);
  int fd = fd_;
  fd_ = -1;
  // Linux releases the descriptor even when close fails: never retry it.
  if (::close(fd) != 0 && errno != EINTR) {
    return Failed(FileOp::kClose, errno, errno == EIO ? kErrWriteFault : DosErrorFromErrno(errno));
  }
  return Status();
}

// ---------------------------------------------------------------- locks

FileLock::~FileLock() { Release(); }

void FileLock::Release() {
  if (fd_ >= 0) ::close(fd_);  // closing the descriptor drops the lock
  fd_ = -1;
}

Status FileLock::TryLock(std::string_view path, bool directory) {
  Release();
  if (DosError code = internal::Fault(FileOp::kOpen, path); code != kErrNone) {
    return Status(FileOp::kLock, internal::Resolve(path).host, ErrnoForDosError(code), code, std::string(path));
  }
  ResolvedPath r = internal::Resolve(path);
  if (Status e = Refusal(r, FileOp::kLock, path); !e.ok()) return e;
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
  if (fd < 0) return Failure(FileOp::kLock, r.host, path, errno);
  int rc;
  do {
    rc = ::flock(fd, LOCK_EX | LOCK_NB);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) {
    int err = errno;
    ::close(fd);
    // Another process holds it: that, rather than the system's "try again".
    if (err == EWOULDBLOCK) {
      return Status(FileOp::kLock, r.host, kErrSharingViolation, "in use by another program", std::string(path));
    }
    return Status(FileOp::kLock, r.host, err, DosErrorFromErrno(err), std::string(path));
  }
  fd_ = fd;
  return Status();
}

// ---------------------------------------------------------------- names

namespace {

Status DeleteResolved(std::string_view path) {
  ResolvedPath r = internal::Resolve(path);
  if (Status e = Refusal(r, FileOp::kDelete, path); !e.ok()) return e;
  if (::unlink(r.host.c_str()) != 0) return Failure(FileOp::kDelete, r.host, path, errno);
  internal::NoteRemoved(r.parent, r.name);
  return Status();
}

}  // namespace

Status DeleteFile(std::string_view path) {
  if (Status e = Faulted(FileOp::kDelete, path); !e.ok()) return e;
  return DeleteResolved(path);
}

Status DeleteListed(std::string_view path) {
  if (Status e = Faulted(FileOp::kDelete, path); !e.ok()) return e;
  const std::string_view name = NamePart(path);
  if (name.empty() || name == "." || name == ".." || name.find('\0') != std::string_view::npos) {
    return DeleteResolved(path);
  }
  Status resolved;
  const std::string folder = internal::ResolveDirectory(DirectoryPart(path), &resolved);
  if (!resolved.ok()) return resolved;
  std::string spelled;
  EntryKind kind = EntryKind::kUnknown;
  if (internal::ListedSpelling(folder, name, &spelled, &kind) && kind == EntryKind::kFile) {
    int dir = internal::DirectoryHandle(folder);
    int rc = dir >= 0 ? ::unlinkat(dir, spelled.c_str(), 0)
                      : ::unlink((folder == "." ? spelled : folder + "/" + spelled).c_str());
    if (rc == 0) {
      internal::NoteRemoved(folder, spelled);
      return Status();
    }
    if (errno != ENOENT) return Failure(FileOp::kDelete, folder == "." ? spelled : folder + "/" + spelled, path, errno);
    internal::Relist(folder);
  }
  return DeleteResolved(path);
}

Status SyncDirectory(std::string_view path) {
  Status resolved;
  const std::string host = internal::ResolveDirectory(path, &resolved);
  const std::string given = path.empty() ? std::string(".") : std::string(path);
  if (DosError code = internal::Fault(FileOp::kSyncDirectory, host); code != kErrNone) {
    return Status(FileOp::kSyncDirectory, host, ErrnoForDosError(code), code, given);
  }
  if (!resolved.ok()) return resolved;
  int fd = internal::DirectoryHandle(host);
  if (fd < 0) return Failure(FileOp::kSyncDirectory, host, given, errno);
  if (FsyncRetrying(fd) != 0) {
    int err = errno;
    if (DosError code = SyncError(err); code != kErrNone) {
      return Status(FileOp::kSyncDirectory, host, err, code, given);
    }
  }
  return Status();
}

// renameat2 with RENAME_NOREPLACE where the file system has it; elsewhere a
// hard link under the new name (which fails when the name exists) and the
// removal of the old one. Never replaces an existing target.
namespace {

// The hook's failure of a rename names the target, which was not made.
Status RenameFaulted(std::string_view from, std::string_view to) {
  DosError code = internal::Fault(FileOp::kRename, from);
  if (code == kErrNone) return Status();
  return Status(FileOp::kRename, internal::Resolve(to).host, ErrnoForDosError(code), code, std::string(to));
}

}  // namespace

Status RenameNoReplace(std::string_view from, std::string_view to) {
  if (Status e = RenameFaulted(from, to); !e.ok()) return e;
  ResolvedPath src = internal::Resolve(from);
  ResolvedPath dst = internal::Resolve(to);
  if (Status e = Refusal(src, FileOp::kRename, from); !e.ok()) return e;
  if (Status e = Refusal(dst, FileOp::kRename, to); !e.ok()) return e;
  if (::renameat2(AT_FDCWD, src.host.c_str(), AT_FDCWD, dst.host.c_str(), RENAME_NOREPLACE) == 0) {
    // A message made: what follows (the flush of its folder, the removal of
    // the request it answers) comes next, with no system call between.
    internal::NoteRenamedUnstatted(src.parent, src.name, dst.parent, dst.name,
                                   src.found ? src.kind : EntryKind::kUnknown);
    return Status();
  }
  int err = errno;
  if (err == EINVAL || err == ENOSYS || err == EOPNOTSUPP) {
    if (::link(src.host.c_str(), dst.host.c_str()) == 0) {
      if (::unlink(src.host.c_str()) != 0) {
        err = errno;
        ::unlink(dst.host.c_str());
        return Status(FileOp::kRename, src.host, err, DosErrorFromErrno(err), std::string(from));
      }
      NoteRenamed(src, dst);
      return Status();
    }
    err = errno;
  }
  return RenameError(err, src, from, dst, to);
}

// rename(2) replaces the target atomically; the caller flushes the target's
// directory, so that the new entry survives a power loss.
Status RenameReplace(std::string_view from, std::string_view to) {
  if (Status e = RenameFaulted(from, to); !e.ok()) return e;
  ResolvedPath src = internal::Resolve(from);
  ResolvedPath dst = internal::Resolve(to);
  if (Status e = Refusal(src, FileOp::kRename, from); !e.ok()) return e;
  if (Status e = Refusal(dst, FileOp::kRename, to); !e.ok()) return e;
  // The new file stands in for the old one: it keeps the old one's
  // permission bits and, where we may set it, its group (best effort).
  struct stat old;
  if (::stat(dst.host.c_str(), &old) == 0 && S_ISREG(old.st_mode)) {
    ::chmod(src.host.c_str(), old.st_mode & 07777);
    if (::chown(src.host.c_str(), static_cast<uid_t>(-1), old.st_gid) != 0) {
      // Not a member of that group: the file keeps ours.
    }
  }
  if (::rename(src.host.c_str(), dst.host.c_str()) != 0) return RenameError(errno, src, from, dst, to);
  NoteRenamed(src, dst);
  return Status();
}

Status MakeDirectory(std::string_view path) {
  if (Status e = Faulted(FileOp::kMakeDirectory, path); !e.ok()) return e;
  ResolvedPath r = internal::Resolve(path);
  if (Status e = Refusal(r, FileOp::kMakeDirectory, path); !e.ok()) return e;
  if (::mkdir(r.host.c_str(), 0777) != 0) return Failure(FileOp::kMakeDirectory, r.host, path, errno);
  internal::NoteAdded(r.parent, r.name, EntryKind::kDirectory);
  return Status();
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

// The folder of a new file that could not be made: what a failure to make
// one in it names.
Status InFolder(const Status& e, std::string_view directory) {
  std::string folder = directory.empty() ? std::string(".") : std::string(directory);
  return Status(e.op(), internal::ResolveDirectory(folder), e.error_number(), e.code(), folder);
}

}  // namespace

Status File::CreateUnique(std::string_view directory, NameForToken name_for, std::string* path) {
  path->clear();
  if (Status e = Faulted(FileOp::kCreate, directory.empty() ? std::string_view(".") : directory); !e.ok()) return e;
  CloseQuietly(&fd_);
  std::string prefix = WithSeparator(directory);
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    std::string candidate = prefix + name_for(NextNameToken());
    ResolvedPath r = internal::Resolve(candidate);
    if (r.found) continue;  // taken, in some letter case
    int fd;
    Status e = CreateAt(r, candidate, O_EXCL, &fd);
    if (e.code() == kErrFileExists) continue;
    // What refused the new file is its folder.
    if (!e.ok()) return InFolder(e.code() == kErrFileNotFound ? e.WithCode(kErrPathNotFound) : e, directory);
    fd_ = fd;
    KeepNames(std::move(r.host), candidate);
    *path = std::move(candidate);
    return Status();
  }
  return InFolder(Status(FileOp::kCreate, "", EEXIST, kErrFileExists), directory);
}

Status CreateUniqueFile(std::string_view directory, NameForToken name_for, std::string* path) {
  File file;
  Status e = file.CreateUnique(directory, name_for, path);
  if (e.ok()) CloseQuietly(&file.fd_);
  return e;
}

Status StampOf(std::string_view path, FileStamp* stamp) {
  *stamp = FileStamp();
  if (Status e = Faulted(FileOp::kStat, path); !e.ok()) return e;
  ResolvedPath r = internal::Resolve(path);
  if (Status e = Refusal(r, FileOp::kStat, path); !e.ok()) return e;
  struct stat st;
  if (::stat(r.host.c_str(), &st) != 0) return Failure(FileOp::kStat, r.host, path, errno);
  FillStamp(st, stamp);
  return Status();
}

Status FreeFileName(std::string_view directory, NameForToken name_for, std::string* path) {
  path->clear();
  if (Status e = ProbeDirectory(directory); !e.ok()) return e.WithCode(kErrPathNotFound);
  std::string prefix = WithSeparator(directory);
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    std::string candidate = prefix + name_for(NextNameToken());
    if (internal::Resolve(candidate).found) continue;  // taken, in some letter case
    *path = std::move(candidate);
    return Status();
  }
  return InFolder(Status(FileOp::kCreate, "", EEXIST, kErrFileExists), directory);
}

}  // namespace ravlen::platform

namespace ravlen::platform {

Status ProbeAppend(std::string_view path) {
  if (Status e = Faulted(FileOp::kOpen, path); !e.ok()) return e;
  ResolvedPath r = internal::Resolve(path);
  if (Status e = Refusal(r, FileOp::kOpen, path); !e.ok()) return e;
  struct stat st;
  if (::stat(r.host.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return Status(FileOp::kOpen, r.host, EISDIR, kErrAccessDenied, std::string(path));
    return ::access(r.host.c_str(), W_OK) == 0 ? Status() : Failure(FileOp::kOpen, r.host, path, errno);
  }
  if (errno != ENOENT) return Failure(FileOp::kOpen, r.host, path, errno);
  // A file to be made: its folder must take it. A refusal names the file,
  // as the create's would.
  std::string parent = internal::ParentOf(r.host);
  if (::access(parent.c_str(), W_OK | X_OK) == 0) return Status();
  int err = errno;
  return Status(FileOp::kCreate, r.host, err, err == ENOENT || err == ENOTDIR ? kErrPathNotFound : DosErrorFromErrno(err),
                std::string(path));
}

Status ProbeCreate(std::string_view directory) {
  std::string folder = directory.empty() ? std::string(".") : std::string(directory);
  if (Status e = Faulted(FileOp::kCreate, folder); !e.ok()) return e;
  std::string host = internal::ResolveDirectory(folder);
  struct stat st;
  if (::stat(host.c_str(), &st) != 0) {
    int err = errno;
    return Status(FileOp::kCreate, host, err, err == ENOENT ? kErrPathNotFound : DosErrorFromErrno(err), folder);
  }
  if (!S_ISDIR(st.st_mode)) return Status(FileOp::kCreate, host, ENOTDIR, kErrPathNotFound, folder);
  if (::access(host.c_str(), W_OK | X_OK) != 0) {
    int err = errno;
    return Status(FileOp::kCreate, host, err, DosErrorFromErrno(err), folder);
  }
  return Status();
}

Status ProbeLock(std::string_view path, bool directory) {
  if (DosError code = internal::Fault(FileOp::kOpen, path); code != kErrNone) {
    return Status(FileOp::kLock, internal::Resolve(path).host, ErrnoForDosError(code), code, std::string(path));
  }
  ResolvedPath r = internal::Resolve(path);
  if (!Usable(r.host)) return Unusable(FileOp::kLock, r.host, path);
  int fd = directory ? OpenRetrying(r.host, O_RDONLY | O_DIRECTORY) : OpenRetrying(r.host, O_RDONLY | O_NOFOLLOW);
  if (fd >= 0) {
    ::close(fd);
    return Status();
  }
  if (directory || errno != ENOENT) return Failure(FileOp::kLock, r.host, path, errno);
  // A lock file to be made: its folder must take it.
  if (::access(internal::ParentOf(r.host).c_str(), W_OK | X_OK) == 0) return Status();
  return Failure(FileOp::kLock, r.host, path, errno);
}

}  // namespace ravlen::platform
