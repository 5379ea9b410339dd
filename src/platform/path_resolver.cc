// Path resolution and the directory listing cache.
//
// A program path is split at "\" and "/"; each component is looked up in the
// listing of the directory reached so far. The listing of every host
// directory is read once and kept with the directory's device, inode and
// modification time. The last component of a path is looked up in a
// listing that is current: its directory is stat'ed and read again when one
// of those moved (someone else changed it). The folders on the way are taken
// from the cached listings as they are when found there, and only a miss
// makes their directories be checked. So a lookup costs one stat and a hash
// probe per component, and looking up every file of a large directory is
// linear.
//
// Changes made through this layer update the cached listing and its recorded
// modification time (NoteAdded, NoteRemoved), so they never force a re-read.
//
// Coarse timestamps: another process may add an entry within the same clock
// tick as our reading of the listing, leaving the modification time as it
// was. A listing read while the directory's modification time was that
// recent is tentative: the first miss in it (and a wildcard search) reads it
// once more, after which it is taken as true. Hits never re-read.
//
// The cache is process-wide state of this layer, like the file descriptor
// table; the program has one thread.

#include <dirent.h>
#include <sys/stat.h>
#include <time.h>

#include <algorithm>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/platform.h"
#include "platform/platform_internal.h"

namespace ravlen::platform {
namespace internal {
namespace {

std::string Fold(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = FoldChar(c);
  return out;
}

// All spellings on disk of one folded name, in byte order.
using Spellings = std::vector<ListedName>;

struct Listing {
  dev_t dev = 0;
  ino_t ino = 0;
  struct timespec mtime = {};
  bool tentative = false;
  std::unordered_map<std::string, Spellings> by_folded;
};

// How long after a directory's modification time another change may still
// carry the same time stamp. File systems that keep whole seconds (their
// time stamps have no nanoseconds) are given two seconds; the others tick
// with the kernel's coarse clock, a few milliseconds.
bool IsRecent(const struct timespec& mtime) {
  struct timespec now;
  ::clock_gettime(CLOCK_REALTIME, &now);
  const long long window_ns = mtime.tv_nsec == 0 ? 2000000000LL : 100000000LL;
  long long elapsed_ns = (static_cast<long long>(now.tv_sec) - mtime.tv_sec) * 1000000000LL +
                         (now.tv_nsec - mtime.tv_nsec);
  return elapsed_ns < window_ns;
}

EntryKind KindFromDirent(unsigned char type) {
  switch (type) {
    case DT_REG:
      return EntryKind::kFile;
    case DT_DIR:
      return EntryKind::kDirectory;
    case DT_LNK:
    case DT_UNKNOWN:
      return EntryKind::kUnknown;
    default:
      return EntryKind::kOther;
  }
}

void AddSpelling(Listing* listing, std::string name, EntryKind kind) {
  Spellings& spellings = listing->by_folded[Fold(name)];
  auto at = std::lower_bound(spellings.begin(), spellings.end(), name,
                             [](const ListedName& a, const std::string& b) { return a.name < b; });
  if (at != spellings.end() && at->name == name) {
    at->kind = kind;
    return;
  }
  spellings.insert(at, ListedName{std::move(name), kind});
}

bool SameVersion(const Listing& listing, const struct stat& st) {
  return listing.dev == st.st_dev && listing.ino == st.st_ino &&
         listing.mtime.tv_sec == st.st_mtim.tv_sec && listing.mtime.tv_nsec == st.st_mtim.tv_nsec;
}

// Reads the directory into *listing; st is the directory's stat, taken
// before reading so that a change during the read shows as a new time.
bool ReadListing(const std::string& directory, const struct stat& st, Listing* listing) {
  DIR* dir = ::opendir(directory.c_str());
  if (dir == nullptr) return false;
  Listing fresh;
  fresh.dev = st.st_dev;
  fresh.ino = st.st_ino;
  fresh.mtime = st.st_mtim;
  fresh.tentative = IsRecent(st.st_mtim);
  while (struct dirent* e = ::readdir(dir)) {
    std::string_view name(e->d_name);
    if (name == "." || name == "..") continue;
    AddSpelling(&fresh, std::string(name), KindFromDirent(e->d_type));
  }
  ::closedir(dir);
  *listing = std::move(fresh);
  return true;
}

using Cache = std::unordered_map<std::string, Listing>;

Cache& TheCache() {
  static Cache cache;
  return cache;
}

// The listing of a host directory, current as far as its stat tells; null
// when it is not a directory that can be read.
Listing* CurrentListing(const std::string& directory) {
  Cache& cache = TheCache();
  struct stat st;
  if (::stat(directory.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    cache.erase(directory);
    return nullptr;
  }
  auto it = cache.find(directory);
  if (it != cache.end() && SameVersion(it->second, st)) return &it->second;
  Listing fresh;
  if (!ReadListing(directory, st, &fresh)) {
    if (it != cache.end()) cache.erase(it);
    return nullptr;
  }
  Listing& slot = cache[directory];
  slot = std::move(fresh);
  return &slot;
}

// Reads a tentative listing once more, after which it counts as true.
void Recheck(const std::string& directory, Listing* listing) {
  struct stat st;
  if (::stat(directory.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) ReadListing(directory, st, listing);
  listing->tentative = false;
}

const ListedName* FindIn(const Listing& listing, std::string_view component, const std::string& folded) {
  auto it = listing.by_folded.find(folded);
  if (it == listing.by_folded.end() || it->second.empty()) return nullptr;
  for (const ListedName& spelling : it->second) {
    if (spelling.name == component) return &spelling;
  }
  return &it->second.front();
}

// Looks the component up in the host directory; null when it is missing or
// the directory cannot be listed (*listed false).
const ListedName* Lookup(const std::string& directory, std::string_view component, bool trust_hit,
                         bool* listed) {
  std::string folded = Fold(component);
  // A folder on the way that the cached listing holds is taken without
  // asking its directory again: should it have gone since, the operation
  // below it fails as it would have a moment later anyway.
  Cache& cache = TheCache();
  auto cached = trust_hit ? cache.find(directory) : cache.end();
  if (cached != cache.end()) {
    if (const ListedName* hit = FindIn(cached->second, component, folded)) {
      *listed = true;
      return hit;
    }
  }
  Listing* listing = CurrentListing(directory);
  *listed = listing != nullptr;
  if (listing == nullptr) return nullptr;
  const ListedName* hit = FindIn(*listing, component, folded);
  if (hit == nullptr && listing->tentative) {
    Recheck(directory, listing);
    hit = FindIn(*listing, component, folded);
  }
  return hit;
}

// A cached listing for an update by this layer: null when there is none or
// the directory is no longer the one listed. *st receives its new stat.
Listing* ListingToUpdate(const std::string& parent, struct stat* st) {
  Cache& cache = TheCache();
  auto it = cache.find(parent);
  if (it == cache.end()) return nullptr;
  if (::stat(parent.c_str(), st) != 0 || !S_ISDIR(st->st_mode) || st->st_dev != it->second.dev ||
      st->st_ino != it->second.ino) {
    cache.erase(it);
    return nullptr;
  }
  return &it->second;
}

bool Exists(const std::string& directory, std::string_view component) {
  std::string path = directory == "." ? std::string() : directory;
  if (!path.empty() && path.back() != '/') path += '/';
  path += component;
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

}  // namespace

ResolvedPath Resolve(std::string_view path) {
  ResolvedPath result;
  // Split into components; a leading separator makes the first one empty.
  std::vector<std::string_view> components;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= path.size(); ++i) {
    if (i == path.size() || IsPathSeparator(path[i])) {
      components.push_back(path.substr(start, i - start));
      start = i + 1;
    }
  }
  const bool absolute = components.size() > 1 && components[0].empty();

  // The index of the last component that names an entry (trailing
  // separators do not).
  std::size_t last = components.size();
  while (last > 0 && components[last - 1].empty()) --last;
  if (last > 0) --last;

  std::string& host = result.host;
  host.reserve(path.size() + 1);
  bool missing = false;
  for (std::size_t i = 0; i < components.size(); ++i) {
    std::string_view component = components[i];
    const std::string directory = host.empty() ? (absolute ? std::string("/") : std::string(".")) : host;
    if (i > 0) host += '/';
    if (component.empty() || component == "." || component == "..") {
      host += component;
      continue;
    }
    bool listed = false;
    const ListedName* hit = missing ? nullptr : Lookup(directory, component, i < last, &listed);
    std::string spelled;
    bool found = hit != nullptr;
    if (hit != nullptr) {
      spelled = hit->name;
    } else if (!missing && !listed && Exists(directory, component)) {
      // A directory we may search but not read (mode 0711): only the
      // exact spelling can be found in it.
      spelled = component;
      found = true;
    } else {
      missing = true;
      spelled = Fold(component);
    }
    host += spelled;
    if (i == last) {
      result.parent = directory;
      result.name = std::move(spelled);
      result.found = found;
      if (hit != nullptr) result.kind = hit->kind;
    }
  }
  return result;
}

std::string ResolveDirectory(std::string_view directory) {
  while (!directory.empty() && IsPathSeparator(directory.back())) {
    if (directory.size() == 1) return "/";
    directory.remove_suffix(1);
  }
  if (directory.empty()) return ".";
  return Resolve(directory).host;
}

bool ListNames(const std::string& directory, std::vector<ListedName>* names) {
  names->clear();
  Listing* listing = CurrentListing(directory);
  if (listing == nullptr) return false;
  if (listing->tentative) Recheck(directory, listing);
  for (const auto& [folded, spellings] : listing->by_folded) {
    names->insert(names->end(), spellings.begin(), spellings.end());
  }
  std::sort(names->begin(), names->end(),
            [](const ListedName& a, const ListedName& b) { return a.name < b.name; });
  return true;
}

void NoteAdded(const std::string& parent, const std::string& name, EntryKind kind) {
  if (parent.empty() || name.empty()) return;
  struct stat st;
  Listing* listing = ListingToUpdate(parent, &st);
  if (listing == nullptr) return;
  AddSpelling(listing, name, kind);
  listing->mtime = st.st_mtim;
}

void NoteRemoved(const std::string& parent, const std::string& name) {
  if (parent.empty() || name.empty()) return;
  struct stat st;
  Listing* listing = ListingToUpdate(parent, &st);
  if (listing == nullptr) return;
  auto it = listing->by_folded.find(Fold(name));
  if (it != listing->by_folded.end()) {
    Spellings& spellings = it->second;
    spellings.erase(std::remove_if(spellings.begin(), spellings.end(),
                                   [&](const ListedName& s) { return s.name == name; }),
                    spellings.end());
    if (spellings.empty()) listing->by_folded.erase(it);
  }
  listing->mtime = st.st_mtim;
}

}  // namespace internal

std::string ResolvePath(std::string_view path) { return internal::Resolve(path).host; }

void ForgetDirectoryCache() { internal::TheCache().clear(); }

}  // namespace ravlen::platform
