// MS-DOS error codes from POSIX errors, and the test hook of the layer.

#include <sys/stat.h>

#include <cerrno>

#include "platform/platform.h"
#include "platform/platform_internal.h"

namespace ravlen::platform {

// errno                              code
// 0                                  0  success
// ENOENT                             2  file not found (3 by ErrorFor when
//                                       the directory is missing too)
// ENOTDIR, ENAMETOOLONG, ELOOP       3  path not found
// EMFILE, ENFILE                     4  too many open files
// EACCES, EPERM, EROFS, EISDIR,
//   ENOTEMPTY                        5  access denied (lasting: never retried)
// EBADF                              6  invalid handle
// ENOMEM                             8  not enough memory
// EXDEV                             17  not the same device
// EIO                               31  general failure (File reports 30 for
//                                       reads and 29 for writes)
// EAGAIN, EWOULDBLOCK, EBUSY,
//   ETXTBSY                         32  sharing violation (can clear: retried
//                                       above us)
// ENOSPC, EDQUOT, EFBIG             39  disk full (File::Write reports 101)
// EEXIST                            80  file exists
// EINVAL, ENOSYS, EOPNOTSUPP         1  invalid function
// anything else                     31  general failure
DosError DosErrorFromErrno(int err) {
  switch (err) {
    case 0:
      return kErrNone;
    case ENOENT:
      return kErrFileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
      return kErrPathNotFound;
    case EMFILE:
    case ENFILE:
      return kErrTooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
    case ENOTEMPTY:
      return kErrAccessDenied;
    case EBADF:
      return kErrInvalidHandle;
    case ENOMEM:
      return kErrNoMemory;
    case EXDEV:
      return kErrNotSameDevice;
    case EAGAIN:
#if EWOULDBLOCK != EAGAIN
    case EWOULDBLOCK:
#endif
    case EBUSY:
    case ETXTBSY:
      return kErrSharingViolation;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return kErrDiskFull;
    case EEXIST:
      return kErrFileExists;
    case EINVAL:
    case ENOSYS:
    case EOPNOTSUPP:
      return kErrInvalidFunction;
    default:
      return kErrGeneralFailure;
  }
}

std::string_view ErrorReason(DosError e) {
  switch (e) {
    case kErrNone:
      return "no error";
    case kErrInvalidFunction:
      return "operation not supported";
    case kErrFileNotFound:
    case kErrPathNotFound:
      return "no such file or directory";
    case kErrTooManyOpenFiles:
      return "too many open files";
    case kErrAccessDenied:
      return "permission denied";
    case kErrInvalidHandle:
      return "bad file handle";
    case kErrNoMemory:
      return "not enough memory";
    case kErrInvalidAccess:
      return "invalid access mode";
    case kErrNotSameDevice:
      return "not the same device";
    case kErrNoMoreFiles:
      return "no more files";
    case kErrWriteFault:
      return "input/output error while writing";
    case kErrReadFault:
      return "input/output error while reading";
    case kErrGeneralFailure:
      return "input/output error";
    case kErrSharingViolation:
      return "in use by another program";
    case kErrLockViolation:
      return "locked by another program";
    case kErrDiskFull:
    case kErrShortWrite:
      return "no space left on device";
    case kErrFileExists:
      return "file exists";
    case kErrFileNotOpen:
      return "file not open";
    case kErrNotRegularFile:
      return "not a regular file";
    case kErrNotDirectory:
      return "not a directory";
    default:
      return "error";
  }
}

namespace {

struct Hook {
  FaultHook hook = nullptr;
  void* context = nullptr;
};

Hook& TheHook() {
  static Hook hook;
  return hook;
}

}  // namespace

void SetFaultHook(FaultHook hook, void* context) {
  TheHook().hook = hook;
  TheHook().context = context;
}

namespace internal {

DosError Fault(FileOp op, std::string_view path) {
  const Hook& h = TheHook();
  return h.hook == nullptr ? kErrNone : h.hook(op, path, h.context);
}

bool HookSet() { return TheHook().hook != nullptr; }

std::string ParentOf(const std::string& host) {
  std::size_t end = host.size();
  while (end > 1 && host[end - 1] == '/') --end;
  std::size_t slash = host.rfind('/', end - (end > 0 ? 1 : 0));
  if (end == 0 || slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return host.substr(0, slash);
}

DosError ErrorFor(int err, const std::string& host) {
  if (err != ENOENT) return DosErrorFromErrno(err);
  struct stat st;
  std::string parent = ParentOf(host);
  if (::stat(parent.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return kErrFileNotFound;
  return kErrPathNotFound;
}

}  // namespace internal
}  // namespace ravlen::platform
