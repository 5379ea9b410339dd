// Directory searches with MS-DOS attribute masks, and IsDirectory.
//
// A plain name is found by resolving and statting that one entry. A pattern
// with wildcards is matched against the cached listing of its directory
// ("." and ".." first, then the names in byte order), one entry at a time:
// each found entry is statted for its kind, size and write permission only
// when FindFirst or FindNext hands it out.
//
// As on MS-DOS, the name "NUL" (any case, any extension) is found inside
// every existing directory unless a real entry holds that name: it is the
// null device, found by every mask, with no attribute bits and size 0.
// Wildcard searches never list it.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/platform_internal.h"

namespace ravlen::platform {

using internal::EntryKind;
using internal::FoldChar;

namespace {

bool HasWildcards(std::string_view s) { return s.find_first_of("*?") != std::string_view::npos; }

// "*" matches any run of characters and "?" any one, ignoring case.
bool Glob(std::string_view pattern, std::string_view name) {
  std::size_t p = 0, n = 0;
  std::size_t star = std::string_view::npos, resume = 0;
  while (n < name.size()) {
    if (p < pattern.size() && (pattern[p] == '?' || FoldChar(pattern[p]) == FoldChar(name[n]))) {
      ++p;
      ++n;
    } else if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      resume = n;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      n = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

// A pattern ending in ".*" also matches names without an extension, so
// "*.*" matches every name.
bool Matches(std::string_view pattern, std::string_view name) {
  if (Glob(pattern, name)) return true;
  return pattern.size() >= 2 && pattern.substr(pattern.size() - 2) == ".*" &&
         Glob(pattern.substr(0, pattern.size() - 2), name);
}

bool IsNulDevice(std::string_view name) {
  std::string_view base = name.substr(0, name.find('.'));
  return base.size() == 3 && FoldChar(base[0]) == 'n' && FoldChar(base[1]) == 'u' && FoldChar(base[2]) == 'l';
}

// Fills *entry from the stat of the host path when the entry is one the
// mask finds.
bool Describe(const std::string& host, std::string name, std::uint8_t mask, FindEntry* entry) {
  struct stat st;
  if (::stat(host.c_str(), &st) != 0) return false;
  if (S_ISREG(st.st_mode)) {
    entry->attributes = kAttrArchive;
    if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) entry->attributes |= kAttrReadOnly;
    entry->size = static_cast<std::int64_t>(st.st_size);
  } else if (S_ISDIR(st.st_mode) && (mask & kAttrDirectory) != 0) {
    entry->attributes = kAttrDirectory;
    entry->size = 0;
  } else {
    return false;
  }
  entry->name = std::move(name);
  return true;
}

std::string Join(const std::string& directory, const std::string& name) {
  if (directory == ".") return name;
  if (!directory.empty() && directory.back() == '/') return directory + name;
  return directory + "/" + name;
}

// The failure to list a host directory, for the errno that says why: a
// missing folder (or a file in its place) is 3, an unreadable one 5, an
// input/output error 31.
Status ListFailure(const std::string& host, std::string_view given, int err) {
  DosError code = err == ENOENT || err == ENOTDIR ? kErrPathNotFound : DosErrorFromErrno(err);
  return Status(FileOp::kList, host, err, code, std::string(given));
}

// What a search that finds nothing says.
Status NoMoreFiles(const std::string& host, std::string_view given) {
  return Status(FileOp::kList, host, ENOENT, kErrNoMoreFiles, std::string(given));
}

}  // namespace

Status FindSearch::FindFirst(std::string_view pattern, std::uint8_t attribute_mask, FindEntry* entry) {
  matches_.clear();
  next_ = 0;
  stage_ = Stage::kDone;
  std::string_view last = NamePart(pattern);
  FindEntry found;

  if (!HasWildcards(last)) {
    internal::ResolvedPath r = internal::Resolve(pattern);
    std::string name = (last == "." || last == "..") ? std::string(last) : r.name;
    if (!last.empty() && Describe(r.host, name, attribute_mask, &found)) {
      matches_.push_back(std::move(found));
    } else {
      struct stat st;
      std::string directory = internal::ResolveDirectory(DirectoryPart(pattern));
      if (::stat(directory.c_str(), &st) != 0) return ListFailure(directory, DirectoryPart(pattern), errno);
      if (!S_ISDIR(st.st_mode)) return ListFailure(directory, DirectoryPart(pattern), ENOTDIR);
      if (IsNulDevice(last) && ::lstat(r.host.c_str(), &st) != 0) {
        FindEntry device;
        device.name = "NUL";
        matches_.push_back(std::move(device));
      }
    }
    return FindNext(entry);
  }

  // A wildcard search goes entry by entry: "." and "..", then the names in
  // byte order, each statted only when it is its turn, so a search that
  // stops at its first entry (an existence test) costs one.
  if (Status e = internal::Faulted(FileOp::kList, pattern); !e.ok()) return e;
  Status resolved;
  directory_ = internal::ResolveDirectory(DirectoryPart(pattern), &resolved);
  if (!resolved.ok()) return resolved;
  // Missing, unreadable, or its reading failed.
  if (Status e = internal::ListableError(directory_); !e.ok()) return e;
  pattern_.assign(last);
  mask_ = attribute_mask;
  stage_ = (attribute_mask & kAttrDirectory) != 0 ? Stage::kDot : Stage::kNames;
  return FindNext(entry);
}

Status FindSearch::FindNext(FindEntry* entry) {
  FindEntry found;
  while (stage_ == Stage::kDot || stage_ == Stage::kDotDot) {
    const char* dot = stage_ == Stage::kDot ? "." : "..";
    stage_ = stage_ == Stage::kDot ? Stage::kDotDot : Stage::kNames;
    if (Matches(pattern_, dot) && Describe(Join(directory_, dot), dot, mask_, &found)) {
      *entry = std::move(found);
      return Status();
    }
  }
  if (stage_ == Stage::kNames) {
    stage_ = Stage::kListed;
    std::vector<internal::ListedName> names;
    // A listing read again on the way that fails ends the search with that
    // failure, never with a short listing.
    Status reading = internal::ListNames(
        directory_, &names,
        [](std::string_view name, void* context) {
          const std::string& pattern = *static_cast<std::string*>(context);
          // Most names of a large folder already differ from the pattern
          // in their first byte.
          if (!pattern.empty() && !name.empty() && pattern[0] != '*' && pattern[0] != '?' &&
              FoldChar(pattern[0]) != FoldChar(name[0])) {
            return false;
          }
          return Matches(pattern, name);
        },
        &pattern_);
    if (!reading.ok()) {
      stage_ = Stage::kDone;
      matches_.clear();
      next_ = 0;
      return reading;
    }
    const bool directories = (mask_ & kAttrDirectory) != 0;
    for (internal::ListedName& listed : names) {
      if (listed.kind == EntryKind::kOther) continue;
      if (listed.kind == EntryKind::kDirectory && !directories) continue;
      if (!Matches(pattern_, listed.name)) continue;
      found.name = std::move(listed.name);
      matches_.push_back(std::move(found));
    }
  }
  while (next_ < matches_.size()) {
    FindEntry& next = matches_[next_++];
    if (stage_ != Stage::kListed) {
      *entry = std::move(next);
      return Status();
    }
    std::string host = Join(directory_, next.name);
    if (Describe(host, std::move(next.name), mask_, &found)) {
      *entry = std::move(found);
      return Status();
    }
  }
  matches_.clear();
  next_ = 0;
  stage_ = Stage::kDone;
  return NoMoreFiles(directory_, {});
}

Status ListFiles(std::string_view directory, void (*visit)(std::string_view name, void* context),
                 void* context) {
  if (Status e = internal::Faulted(FileOp::kList, directory.empty() ? std::string_view(".") : directory); !e.ok()) {
    return e;
  }
  Status resolved;
  std::string host = internal::ResolveDirectory(directory, &resolved);
  if (!resolved.ok()) return resolved;
  return internal::ForEachListedFile(host, visit, context);
}

ListedFolder::~ListedFolder() { Clear(); }

void ListedFolder::Clear() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  names_.reset();
}

const std::string& ListedFolder::given() const {
  static const std::string none;
  return names_ != nullptr ? names_->given : none;
}

Status ListedFolder::List(std::string_view directory, void (*visit)(std::string_view name, void* context),
                          void* context) {
  if (Status e = internal::Faulted(FileOp::kList, directory.empty() ? std::string_view(".") : directory); !e.ok()) {
    return e;
  }
  Status resolved;
  std::string host = internal::ResolveDirectory(directory, &resolved);
  if (!resolved.ok()) return resolved;
  if (Status e = internal::ForEachListedFile(host, visit, context); !e.ok()) return e;
  std::string given = WithSeparator(directory);
  if (names_ == nullptr || names_->host != host || names_->given != given || fd_ < 0) {
    if (fd_ >= 0) ::close(fd_);
    do {
      fd_ = ::open(host.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    } while (fd_ < 0 && errno == EINTR);
    names_ = std::make_shared<const ListedFolderNames>(ListedFolderNames{std::move(given), std::move(host)});
  }
  return Status();
}

bool IsDirectory(std::string_view path) {
  std::string host = internal::Resolve(path).host;
  struct stat st;
  return !host.empty() && ::stat(host.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool OthersMayRead(std::string_view path) {
  std::string host = internal::Resolve(path).host;
  if (host.empty()) return false;
  char* real = ::realpath(host.c_str(), nullptr);
  if (real == nullptr) return false;
  std::string at(real);
  std::free(real);
  struct stat st;
  if (::stat(at.c_str(), &st) != 0 || (st.st_mode & S_IROTH) == 0) return false;
  for (std::size_t slash = at.rfind('/'); slash != std::string::npos && slash > 0; slash = at.rfind('/', slash - 1)) {
    std::string folder = at.substr(0, slash);
    if (::stat(folder.c_str(), &st) != 0 || (st.st_mode & S_IXOTH) == 0) return false;
  }
  return true;
}

Status ProbeDirectory(std::string_view path) {
  std::string_view given = path.empty() ? std::string_view(".") : path;
  std::string host = internal::Resolve(given).host;
  struct stat st;
  if (::stat(host.c_str(), &st) != 0) {
    int err = errno;
    return Status(FileOp::kList, host, err, err == ENOENT ? kErrPathNotFound : DosErrorFromErrno(err),
                  std::string(given));
  }
  if (!S_ISDIR(st.st_mode)) return Status(FileOp::kList, host, ENOTDIR, kErrNotDirectory, std::string(given));
  if (::access(host.c_str(), R_OK | X_OK) != 0) return ListFailure(host, given, errno);
  return Status();
}

}  // namespace ravlen::platform
