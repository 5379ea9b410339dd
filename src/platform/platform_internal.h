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
  // A failure when a folder on the way could not be read (an I/O error
  // part way through its listing; it names that folder): the path names
  // nothing for sure, and every operation on it fails so.
  Status error;
};

// With as_folder, the path names a folder that is about to be used as one
// (listed, flushed, its files named): its last component is taken from a
// cached listing as the folders on the way are.
ResolvedPath Resolve(std::string_view path, bool as_folder = false);

// The listing key for the directory part of a pattern ("" is the current
// directory, all separators the root). *error, when given, is the
// resolution's failure (ResolvedPath::error).
std::string ResolveDirectory(std::string_view directory, Status* error = nullptr);

struct ListedName {
  std::string name;
  EntryKind kind = EntryKind::kUnknown;
};
// Why a host directory cannot be listed: 3 when it is no directory, 5 when
// it may not be read, else the failure of its reading (never a short
// listing). 0 when it can.
//
// The names of a host directory (without "." and ".."), in byte order, from
// the cache. Only the names that match keeps (null: every name), so a
// search for a few names never copies the whole listing.
Status ListNames(const std::string& directory, std::vector<ListedName>* names,
                 bool (*match)(std::string_view name, void* context) = nullptr, void* context = nullptr);
// Calls visit for the name of every regular file (or link to one) of a host
// directory, from the listing as current as its stat tells, in the order
// listed and without copying it.
Status ForEachListedFile(const std::string& directory, void (*visit)(std::string_view name, void* context),
                         void* context);
// Whether a host directory can be listed (its listing, current as far as
// its stat tells, is at hand): success, or why not.
Status ListableError(const std::string& directory);
// The spelling of name in the cached listing of a host directory, taken
// without asking the directory whether it changed (it is listed when it has
// no listing yet); false when the listing does not hold the name.
bool ListedSpelling(const std::string& directory, std::string_view name, std::string* spelled,
                    EntryKind* kind);
// An open descriptor of a host directory, kept for the run (a few of them,
// the latest used): to open its files by name and to flush its entries.
// -1 when it cannot be opened. DropDirectoryHandle closes it.
int DirectoryHandle(const std::string& directory);
void DropDirectoryHandle(const std::string& directory);
// Forgets the cached listing of a host directory, so that the next lookup
// in it lists it again.
void Relist(const std::string& directory);

// Keep the cached listing of `parent` (when there is one) true after this
// layer itself added or removed the entry `name`; the directory's new
// modification time is recorded, so the change causes no re-read.
void NoteAdded(const std::string& parent, const std::string& name, EntryKind kind);
void NoteRemoved(const std::string& parent, const std::string& name);
// The same for a rename, without asking the directories for their new
// times now (no system call): the next look at each takes its time then.
void NoteRenamedUnstatted(const std::string& from_parent, const std::string& from_name,
                          const std::string& to_parent, const std::string& to_name, EntryKind kind);

// The test hook, set by SetFaultHook (process-wide, as the listing cache).
struct Hook {
  FaultHook hook = nullptr;
  void* context = nullptr;
};
inline Hook& TheHook() {
  static constinit Hook hook;
  return hook;
}
// Asks the hook, which is set.
DosError AskHook(FileOp op, std::string_view path);
// Whether a test hook is set: a caller that must build the path to ask it
// with builds it only then.
inline bool HookSet() { return TheHook().hook != nullptr; }
// The answer of the test hook for an operation: 0 when no hook is set.
inline DosError Fault(FileOp op, std::string_view path) { return HookSet() ? AskHook(op, path) : kErrNone; }

// The failure that the test hook makes of an operation: success when no
// hook is set or it lets the operation go on, else the hook's code with the
// errno it stands for, naming the path on disk (empty for an operation on
// an open File, whose caller names it).
Status Faulted(FileOp op, std::string_view path);
// The same for an operation on a host path (a directory the layer reads or
// flushes), which names that path as it stands.
Status FaultedHost(FileOp op, const std::string& host);

// The code for an errno from an operation on `host`: a missing entry is 2
// when its directory exists and 3 when it does not.
DosError ErrorFor(int err, const std::string& host);
// The failure of an operation on `host` (named `given` by the program),
// with the code ErrorFor gives.
Status Failure(FileOp op, const std::string& host, std::string_view given, int err);

// The host directory that holds the entry named by a host path.
std::string ParentOf(const std::string& host);

}  // namespace ravlen::platform::internal

#endif  // RAVLEN_PLATFORM_PLATFORM_INTERNAL_H_
