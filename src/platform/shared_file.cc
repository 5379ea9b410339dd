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

DosError SetRecordLock(int fd, short type, std::int64_t start, std::int64_t length) {
  struct flock lock = {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = static_cast<off_t>(start);
  lock.l_len = static_cast<off_t>(length);
  int rc;
  do {
    rc = ::fcntl(fd, F_SETLK, &lock);
  } while (rc != 0 && errno == EINTR);
  if (rc == 0) return kErrNone;
  if (errno == EACCES || errno == EAGAIN) return kErrLockViolation;
  return DosErrorFromErrno(errno);
}

}  // namespace

DosError File::TryLockRange(std::int64_t start, std::int64_t length) {
  if (DosError e = internal::Fault(FileOp::kLock, {})) return e;
  if (fd_ < 0) return kErrFileNotOpen;
  return SetRecordLock(fd_, F_WRLCK, start, length);
}

DosError File::UnlockRange(std::int64_t start, std::int64_t length) {
  if (fd_ < 0) return kErrFileNotOpen;
  return SetRecordLock(fd_, F_UNLCK, start, length);
}

DosError File::Truncate(std::int64_t length) {
  if (DosError e = internal::Fault(FileOp::kWrite, {})) return e;
  if (fd_ < 0) return kErrFileNotOpen;
  int rc;
  do {
    rc = ::ftruncate(fd_, static_cast<off_t>(length));
  } while (rc != 0 && errno == EINTR);
  return rc == 0 ? kErrNone : DosErrorFromErrno(errno);
}

}  // namespace ravlen::platform
