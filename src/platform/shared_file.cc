// Operations on files shared with other programs: record locks on byte
// ranges (fcntl), as the message-base tools of Linux take them on a base,
// and cutting an append back.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/platform.h"
#include "platform/platform_internal.h"

namespace ravlen::platform {

namespace {

// 0, or the errno of the fcntl that failed.
int SetRecordLock(int fd, short type, std::int64_t start, std::int64_t length) {
  struct flock lock = {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = static_cast<off_t>(start);
  lock.l_len = static_cast<off_t>(length);
  int rc;
  do {
    rc = ::fcntl(fd, F_SETLK, &lock);
  } while (rc != 0 && errno == EINTR);
  return rc == 0 ? 0 : errno;
}

}  // namespace

Status File::TryLockRange(std::int64_t start, std::int64_t length) {
  if (DosError code = internal::Fault(FileOp::kLock, {}); code != kErrNone) {
    return Status(FileOp::kLock, host(), ErrnoForDosError(code), code, given());
  }
  if (fd_ < 0) return Failed(FileOp::kLock, EBADF, kErrFileNotOpen);
  int err = SetRecordLock(fd_, F_WRLCK, start, length);
  if (err == 0) return Status();
  // Held by another process: EACCES or EAGAIN, as POSIX allows either.
  if (err == EACCES || err == EAGAIN) return Failed(FileOp::kLock, EAGAIN, kErrLockViolation);
  return Failed(FileOp::kLock, err, DosErrorFromErrno(err));
}

Status File::UnlockRange(std::int64_t start, std::int64_t length) {
  if (fd_ < 0) return Failed(FileOp::kLock, EBADF, kErrFileNotOpen);
  int err = SetRecordLock(fd_, F_UNLCK, start, length);
  return err == 0 ? Status() : Failed(FileOp::kLock, err, DosErrorFromErrno(err));
}

Status File::Truncate(std::int64_t length) {
  if (DosError code = internal::Fault(FileOp::kWrite, {}); code != kErrNone) {
    return Status(FileOp::kWrite, host(), ErrnoForDosError(code), code, given());
  }
  if (fd_ < 0) return Failed(FileOp::kWrite, EBADF, kErrFileNotOpen);
  int rc;
  do {
    rc = ::ftruncate(fd_, static_cast<off_t>(length));
  } while (rc != 0 && errno == EINTR);
  return rc == 0 ? Status() : Failed(FileOp::kWrite, errno, DosErrorFromErrno(errno));
}

}  // namespace ravlen::platform
