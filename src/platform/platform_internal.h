// What the parts of the platform layer share among themselves: the resolved
// form of a path, the directory listing cache and the fault hook. Nothing
// outside src/platform includes this header.
#ifndef RAVLEN_PLATFORM_PLATFORM_INTERNAL_H_
#define RAVLEN_PLATFORM_PLATFORM_INTERNAL_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"

namespace ravlen::platform::internal {

using platform::IsPathSeparator;
// ASCII letters in lower case; every other byte as it is.
inline char FoldChar(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// What a directory entry is, as far as the listing knows without a stat.
enum class EntryKind : std::uint8_t { kUnknown, kFile, kDirectory, kOther };

// A program path resolved to a host path, with what the walk learnt about
// its last component.
struct ResolvedPath {
  std::string host;     // the host path, "/" separated
  // The listing key of the directory holding the entry and the entry's name
  // in it; both empty when the last component is ".", ".." or the root, so
  // that no cached listing is updated for it.
  std::string parent;
  std::string name;
  bool found = false;   // the entry is in its directory's listing
  EntryKind kind = EntryKind::kUnknown;  // meaningful when found
};

ResolvedPath Resolve(std::string_view path);

// The listing key for the directory part of a pattern ("" is the current
// directory, all separators the root).
std::string ResolveDirectory(std::string_view directory);

struct ListedName {
  std::string name;
  EntryKind kind = EntryKind::kUnknown;
};
// The names of a host directory (without "." and ".."), in byte order, from
// the cache. False when the directory cannot be listed.
bool ListNames(const std::string& directory, std::vector<ListedName>* names);

// Keep the cached listing of `parent` (when there is one) true after this
// layer itself added or removed the entry `name`; the directory's new
// modification time is recorded, so the change causes no re-read.
void NoteAdded(const std::string& parent, const std::string& name, EntryKind kind);
void NoteRemoved(const std::string& parent, const std::string& name);

// The answer of the test hook for an operation: 0 when no hook is set.
DosError Fault(FileOp op, std::string_view path);

// The code for an errno from an operation on `host`: a missing entry is 2
// when its directory exists and 3 when it does not.
DosError ErrorFor(int err, const std::string& host);

// The host directory that holds the entry named by a host path.
std::string ParentOf(const std::string& host);

}  // namespace ravlen::platform::internal

#endif  // RAVLEN_PLATFORM_PLATFORM_INTERNAL_H_
