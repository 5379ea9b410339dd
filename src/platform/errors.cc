// The outcome of an operation (Status), MS-DOS error codes from POSIX
// errors, and the test hook of the layer.

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <ostream>
#include <utility>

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
    // Where the two names are the same number, as on Linux, a second label with that value would
    // not compile.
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

// Goes back from a code to an errno, but not one to one: kErrPathNotFound gives ENOENT, which
// DosErrorFromErrno would turn into kErrFileNotFound. A caller that needs the exact code must
// therefore keep it beside the errno, as Faulted does.
int ErrnoForDosError(DosError code) {
  switch (code) {
    case kErrNone:
      return 0;
    case kErrInvalidFunction:
    case kErrInvalidAccess:
      return EINVAL;
    case kErrFileNotFound:
    case kErrPathNotFound:
    case kErrNoMoreFiles:
      return ENOENT;
    case kErrTooManyOpenFiles:
      return EMFILE;
    case kErrAccessDenied:
      return EACCES;
    case kErrInvalidHandle:
    case kErrFileNotOpen:
      return EBADF;
    case kErrNoMemory:
      return ENOMEM;
    case kErrNotSameDevice:
      return EXDEV;
    case kErrWriteFault:
    case kErrReadFault:
    case kErrGeneralFailure:
      return EIO;
    case kErrSharingViolation:
      return EBUSY;
    case kErrLockViolation:
      return EAGAIN;
    case kErrDiskFull:
    case kErrShortWrite:
      return ENOSPC;
    case kErrFileExists:
      return EEXIST;
    case kErrNotDirectory:
      return ENOTDIR;
    // Codes with no errno of their own, such as kErrBadSignature or kErrNotRegularFile, give 0. A
    // Status built with that 0 then takes its words from ErrorReason and not from strerror.
    default:
      return 0;
  }
}

// The last source of words for Status::Reason, used when there is neither an errno nor a reason
// text. The views point at string literals, so they stay valid for the whole run.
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
    case kErrBadSignature:
      return "bad signature: not a message base file, or damaged";
    case kErrTruncated:
      return "shorter than its format requires";
    case kErrBadOffset:
      return "an entry points outside the file it names";
    case kErrChangedMeanwhile:
      return "changed by another program meanwhile";
    default:
      return "error";
  }
}

// ---------------------------------------------------------------- Status

Status::Status(FileOp op, std::string path, int error_number, DosError code, std::string given)
    : code_(code), detail_(new Detail{op, error_number, std::move(path), std::move(given), std::string()}) {}

// The error number is stored as 0, which is what makes Reason use the given text. With an empty
// reason, the words for the code are used instead.
Status::Status(FileOp op, std::string path, DosError code, std::string reason, std::string given)
    : code_(code), detail_(new Detail{op, 0, std::move(path), std::move(given), std::move(reason)}) {}

// Each Status has its own Detail, so a copy duplicates it; without a detail the copy has none
// either.
Status::Status(const Status& other)
    : code_(other.code_), detail_(other.detail_ ? new Detail(*other.detail_) : nullptr) {}

Status& Status::operator=(const Status& other) {
  if (this != &other) {
    code_ = other.code_;
    // The new Detail is built before reset frees the old one.
    detail_.reset(other.detail_ ? new Detail(*other.detail_) : nullptr);
  }
  return *this;
}

// A static, so that the returned reference outlives the call.
const std::string& Status::Empty() {
  static const std::string empty;
  return empty;
}

// Picks the words in a fixed order: the errno's, then the reason text, then those of the code. A
// Status with an errno therefore never shows its code's words, even when WithCode has changed the
// code.
std::string Status::Reason() const {
  const int err = error_number();
  if (err != 0) {
    // The C library's words, as the system's tools print them, in lower
    // case where they begin a sentence ("Input/output error").
    std::string words = std::strerror(err);
    // A capital followed by another capital is left alone, so that a message that begins with an
    // acronym keeps it. Only the letters A to Z are looked at.
    if (!words.empty() && words[0] >= 'A' && words[0] <= 'Z' && (words.size() < 2 || words[1] < 'A' || words[1] > 'Z')) {
      words[0] = static_cast<char>(words[0] - 'A' + 'a');
    }
    return words;
  }
  if (detail_ && !detail_->reason.empty()) return detail_->reason;
  return std::string(ErrorReason(code_));
}

std::string Status::ToString(std::uint32_t line_number) const {
  const std::string& path_on_disk = path();
  const std::string& as_given = given();
  std::string line = path_on_disk.empty() ? std::string(".") : path_on_disk;
  if (!as_given.empty() && !SamePathSpelling(as_given, line)) {
    line += " (";
    line += as_given;
    line += ")";
  }
  if (line_number > 0) {
    line += ":";
    line += std::to_string(line_number);
  }
  line += ": ";
  line += Reason();
  return line;
}

// Only the code changes; the errno, both paths and the reason stay. When OpenResolvedListed turns
// kErrNotRegularFile into kErrFileNotFound, the message still says "is a directory".
Status Status::WithCode(DosError code) const {
  Status s = *this;
  s.code_ = code;
  return s;
}

std::ostream& operator<<(std::ostream& os, const Status& s) {
  if (s.ok()) return os << "ok";
  return os << "code " << s.code() << ", " << s.ToString();
}

// Walks both paths in step, one folded character at a time, and takes a run of separators as a
// single one. So "./a//b/" and "a/b" are the same. Only the text is compared; the disk is not
// asked.
bool SamePathSpelling(std::string_view a, std::string_view b) {
  auto next = [](std::string_view s, std::size_t* i) -> int {
    if (*i >= s.size()) return -1;
    char c = s[(*i)++];
    if (IsPathSeparator(c)) {
      while (*i < s.size() && IsPathSeparator(s[*i])) ++*i;
      // A separator that ends the path says nothing.
      return *i >= s.size() ? -1 : '/';
    }
    return internal::FoldChar(c);
  };
  // "./x" and "x" name the same entry.
  auto strip = [](std::string_view s) {
    while (s.size() >= 2 && s[0] == '.' && IsPathSeparator(s[1])) s.remove_prefix(2);
    return s;
  };
  // Only leading "./" pairs are dropped, so "a/./b" and "a/b" still differ.
  a = strip(a);
  b = strip(b);
  std::size_t i = 0, j = 0;
  for (;;) {
    int x = next(a, &i);
    int y = next(b, &j);
    if (x != y) return false;
    // Both gave the same value here, so a negative one means that both paths ended together.
    if (x < 0) return true;
  }
}

// An empty path stands for the current folder. Only the host path is returned; an error met while
// resolving is not passed on.
std::string PathOnDisk(std::string_view path) {
  return internal::Resolve(path.empty() ? std::string_view(".") : path).host;
}

// The context is kept as a bare pointer and handed to the hook at each call, so it must stay valid
// for as long as the hook may be asked.
void SetFaultHook(FaultHook hook, void* context) {
  internal::TheHook().hook = hook;
  internal::TheHook().context = context;
}

namespace internal {

// Calls the hook without testing for null, so one must be set before this is reached.
DosError AskHook(FileOp op, std::string_view path) {
  const Hook& h = TheHook();
  return h.hook(op, path, h.context);
}

// Works on the text alone. "a/b/" gives "a", "/x" and "/" give "/", and "x" or an empty path gives
// ".".
std::string ParentOf(const std::string& host) {
  std::size_t end = host.size();
  while (end > 1 && host[end - 1] == '/') --end;
  // The search starts at the last character of the name, past any trailing slashes: in "a/b/" it
  // starts at 'b' and finds the slash at 1. The test of end keeps an empty path from wrapping
  // below zero.
  std::size_t slash = host.rfind('/', end - (end > 0 ? 1 : 0));
  if (end == 0 || slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return host.substr(0, slash);
}

// The path is resolved only once the hook has answered with a failure. The errno made from the
// code gives the message the wording of a real failure.
Status Faulted(FileOp op, std::string_view path) {
  DosError code = Fault(op, path);
  if (code == kErrNone) return Status();
  // A folder's path may end with a separator, which names nothing more.
  std::string host = path.empty() ? std::string() : ResolveDirectory(path);
  // The hook's own code is passed on beside the errno, because the errno alone could not give it
  // back.
  return Status(op, std::move(host), ErrnoForDosError(code), code, std::string(path));
}

// For callers that already hold a host path: nothing is resolved, and with no given path the
// message shows the host path alone.
Status FaultedHost(FileOp op, const std::string& host) {
  DosError code = Fault(op, host);
  if (code == kErrNone) return Status();
  return Status(op, host, ErrnoForDosError(code), code);
}

// Takes err by value, since the stat in ErrorFor may overwrite errno.
Status Failure(FileOp op, const std::string& host, std::string_view given, int err) {
  return Status(op, host, err, ErrorFor(err, host), std::string(given));
}

// Only ENOENT is ambiguous, so only then is the disk asked again. For "msgs/a.txt" the answer is 2
// when "msgs" is a directory and 3 otherwise. The answer reflects the folder as it is now, after
// the failed call.
DosError ErrorFor(int err, const std::string& host) {
  if (err != ENOENT) return DosErrorFromErrno(err);
  struct stat st;
  std::string parent = ParentOf(host);
  // stat follows links, so a link to a directory counts as one. st is read only when the call
  // succeeded.
  if (::stat(parent.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return kErrFileNotFound;
  return kErrPathNotFound;
}

}  // namespace internal
}  // namespace ravlen::platform
