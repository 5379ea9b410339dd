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
// linear. A directory that has no listing yet is not listed for a name
// that it holds exactly as written: an lstat finds that. A caller that
// walks a folder it has just listed (the message
// area) takes the last component from the listing too, without the stat,
// and has the folder listed again only when an open finds the file gone.
//
// A listing is compact: its names in one store, in the order the directory
// gave them, with a hash of the folded names over them (about 20 bytes an
// entry beyond the names themselves), and nobody copies it whole.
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
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstring>

#include <algorithm>
#include <memory>
#include <new>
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

bool FoldedEqual(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (FoldChar(a[i]) != FoldChar(b[i])) return false;
  }
  return true;
}

// Eight bytes at once with "A" to "Z" folded (FoldChar), bytes from 128
// up left alone: a byte's high bit is set in ge_a when its low seven bits
// are "A" or more, in gt_z when they are past "Z".
std::uint64_t FoldWord(std::uint64_t w) {
  constexpr std::uint64_t kOnes = 0x0101010101010101ull;
  constexpr std::uint64_t kHigh = 0x8080808080808080ull;
  const std::uint64_t low7 = w & ~kHigh;
  const std::uint64_t ge_a = low7 + (0x80 - 'A') * kOnes;
  const std::uint64_t gt_z = low7 + (0x80 - 'Z' - 1) * kOnes;
  const std::uint64_t upper = ge_a & ~gt_z & ~w & kHigh;
  return w | (upper >> 2);  // 0x80 >> 2 is the 0x20 between "A" and "a"
}

// The hash of the folded name, eight bytes a step: every name of a listing
// is hashed once, and every name looked up in it.
std::uint32_t FoldedHash(std::string_view s) {
  constexpr std::uint64_t kMul = 0x9E3779B97F4A7C15ull;
  std::uint64_t h = s.size() * kMul;
  std::size_t i = 0;
  for (; i + 8 <= s.size(); i += 8) {
    std::uint64_t w;
    std::memcpy(&w, s.data() + i, 8);
    h = (h ^ FoldWord(w)) * kMul;
  }
  if (i < s.size()) {
    std::uint64_t w = 0;
    std::memcpy(&w, s.data() + i, s.size() - i);
    h = (h ^ FoldWord(w)) * kMul;
  }
  // The slot is taken from the low bits: the high ones are mixed down.
  h ^= h >> 32;
  h *= kMul;
  h ^= h >> 29;
  return static_cast<std::uint32_t>(h);
}

// One directory's names, compact: every name once in one store, and an
// open-addressing hash of the folded names over the entries, made by the
// first lookup (a folder that is only walked, the message area, is never
// hashed). A removed entry stays as a tombstone (its name is no longer
// found); a run removes and adds only a few entries of its own, so the
// store hardly grows.
class Names {
 public:
  struct Hit {
    std::string_view name;
    EntryKind kind = EntryKind::kUnknown;
    std::uint32_t index = 0;
  };

  std::size_t size() const { return live_; }

  // Room for the names of a directory of that size in bytes (its st_size:
  // about 20 bytes an entry on ext4 and tmpfs), so that a large listing is
  // not moved as it grows. Only an estimate, at most 2^20 entries.
  void Reserve(std::size_t directory_bytes) {
    std::size_t entries = std::min<std::size_t>(directory_bytes / 20, std::size_t{1} << 20);
    if (entries <= 64) return;
    entries_.reserve(entries);
    store_.reserve(entries * 10);
  }

  // The spelling of component: the exact one when it is there, else the
  // first in byte order of those that fold alike; false when none does.
  bool Find(std::string_view component, Hit* hit) const {
    Hash();
    if (slots_.empty()) return false;
    bool found = false;
    const std::size_t mask = slots_.size() - 1;
    const std::uint32_t hash = FoldedHash(component);
    for (std::size_t i = hash & mask; slots_[i] != 0; i = (i + 1) & mask) {
      const std::uint32_t index = slots_[i] - 1;
      const Entry& e = entries_[index];
      if (e.removed || e.hash != hash) continue;
      std::string_view name = NameOf(e);
      if (name == component) {
        *hit = Hit{name, e.kind, index};
        return true;
      }
      if (!FoldedEqual(name, component)) continue;
      if (!found || name < hit->name) *hit = Hit{name, e.kind, index};
      found = true;
    }
    return found;
  }

  // Adds the name, or gives an existing exact spelling its new kind.
  void Add(std::string_view name, EntryKind kind) {
    Hash();
    const std::uint32_t hash = FoldedHash(name);
    if (Entry* e = FindExact(name, hash)) {
      e->kind = kind;
      return;
    }
    AddNew(name, kind, hash);
  }

  // Adds a name that is not there yet: one of a directory being read,
  // whose names are all different. It is hashed with the others when
  // the first lookup comes.
  void AddNew(std::string_view name, EntryKind kind) {
    Entry e;
    e.offset = static_cast<std::uint32_t>(store_.size());
    e.length = static_cast<std::uint16_t>(name.size());
    e.kind = kind;
    store_.append(name);
    entries_.push_back(e);
    ++live_;
  }

  void Remove(std::string_view name) {
    Hash();
    if (Entry* e = FindExact(name, FoldedHash(name))) {
      e->removed = true;
      --live_;
    }
  }

  void SetKind(std::uint32_t index, EntryKind kind) { entries_[index].kind = kind; }

  // Calls visit for every name, in the order they were listed.
  template <typename Visit>
  void ForEach(Visit visit) const {
    for (const Entry& e : entries_) {
      if (!e.removed) visit(NameOf(e), e.kind);
    }
  }

  // Entry i of count(), in the order listed; false for a removed one.
  std::uint32_t count() const { return static_cast<std::uint32_t>(entries_.size()); }
  bool Get(std::uint32_t i, std::string_view* name, EntryKind* kind) const {
    if (entries_[i].removed) return false;
    *name = NameOf(entries_[i]);
    *kind = entries_[i].kind;
    return true;
  }

 private:
  struct Entry {
    std::uint32_t hash = 0;  // FoldedHash of the name
    std::uint32_t offset = 0;
    std::uint16_t length = 0;  // names are at most 255 bytes on Linux
    EntryKind kind = EntryKind::kUnknown;
    bool removed = false;
  };

  std::string_view NameOf(const Entry& e) const { return std::string_view(store_).substr(e.offset, e.length); }

  // Hashes the entries added since the last lookup (all of them, the
  // first time).
  void Hash() const {
    if (hashed_ == entries_.size()) return;
    std::size_t slots = slots_.empty() ? 64 : slots_.size();
    while (slots < entries_.size() * 2) slots *= 2;
    for (std::size_t i = hashed_; i < entries_.size(); ++i) entries_[i].hash = FoldedHash(NameOf(entries_[i]));
    if (slots != slots_.size()) {
      Rehash(slots);
    } else {
      for (std::size_t i = hashed_; i < entries_.size(); ++i) {
        if (!entries_[i].removed) Insert(static_cast<std::uint32_t>(i));
      }
    }
    hashed_ = entries_.size();
  }

  Entry* FindExact(std::string_view name, std::uint32_t hash) {
    if (slots_.empty()) return nullptr;
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t i = hash & mask; slots_[i] != 0; i = (i + 1) & mask) {
      Entry& e = entries_[slots_[i] - 1];
      if (!e.removed && e.hash == hash && NameOf(e) == name) return &e;
    }
    return nullptr;
  }

  void AddNew(std::string_view name, EntryKind kind, std::uint32_t hash) {
    if ((entries_.size() + 1) * 2 > slots_.size()) Rehash(slots_.empty() ? 64 : slots_.size() * 2);
    Entry e;
    e.hash = hash;
    e.offset = static_cast<std::uint32_t>(store_.size());
    e.length = static_cast<std::uint16_t>(name.size());
    e.kind = kind;
    store_.append(name);
    entries_.push_back(e);
    Insert(static_cast<std::uint32_t>(entries_.size() - 1));
    hashed_ = entries_.size();
    ++live_;
  }

  void Insert(std::uint32_t index) const {
    const std::size_t mask = slots_.size() - 1;
    std::size_t i = entries_[index].hash & mask;
    while (slots_[i] != 0) i = (i + 1) & mask;
    slots_[i] = index + 1;
  }

  void Rehash(std::size_t slots) const {
    slots_.assign(slots, 0);
    for (std::uint32_t i = 0; i < entries_.size(); ++i) {
      if (!entries_[i].removed) Insert(i);
    }
  }

  std::string store_;
  // The hash and the slots are made by the first lookup (Hash): mutable,
  // as a lookup leaves the names as they were.
  mutable std::vector<Entry> entries_;
  mutable std::vector<std::uint32_t> slots_;  // entry index + 1; 0 is a free slot
  mutable std::size_t hashed_ = 0;            // the entries [0, hashed_) are hashed and in slots_
  std::size_t live_ = 0;
};

struct Listing {
  dev_t dev = 0;
  ino_t ino = 0;
  struct timespec mtime = {};
  bool tentative = false;
  // This layer changed the directory and has not looked at its new time
  // yet: the next stat's time is taken as the one of that change.
  bool mtime_pending = false;
  Names names;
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

bool SameVersion(Listing& listing, const struct stat& st) {
  if (listing.dev != st.st_dev || listing.ino != st.st_ino) return false;
  if (listing.mtime_pending) {
    listing.mtime = st.st_mtim;
    listing.mtime_pending = false;
    return true;
  }
  return listing.mtime.tv_sec == st.st_mtim.tv_sec && listing.mtime.tv_nsec == st.st_mtim.tv_nsec;
}

// A listing that could not be read, naming the folder: a folder we may not
// read is 5; a read that failed on the way (an I/O error) is that failure;
// a folder that is missing (or no folder) is 3.
Status ListingError(const std::string& directory, int err) {
  DosError code = err == ENOENT || err == ENOTDIR ? kErrPathNotFound
                  : err == EIO                    ? kErrReadFault
                                                  : DosErrorFromErrno(err);
  return Status(FileOp::kList, directory, err, code);
}

// Reads the directory into *listing; st is the directory's stat, taken
// before reading so that a change during the read shows as a new time.
// A read that fails part way leaves *listing as it was: a short listing
// is never taken for the folder.
Status ReadListing(const std::string& directory, const struct stat& st, Listing* listing) {
  if (Status e = FaultedHost(FileOp::kReadDirectory, directory); !e.ok()) return e;
  int fd;
  do {
    fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return ListingError(directory, errno);
  Listing fresh;
  fresh.dev = st.st_dev;
  fresh.ino = st.st_ino;
  fresh.mtime = st.st_mtim;
  fresh.tentative = IsRecent(st.st_mtim);
  fresh.names.Reserve(static_cast<std::size_t>(st.st_size));
  // The entries as the system hands them out, many to a call, straight
  // from the buffer.
  constexpr std::size_t kEntriesBuffer = 32 * 1024;
  std::unique_ptr<char[]> buffer(new (std::nothrow) char[kEntriesBuffer]);
  int err = buffer == nullptr ? ENOMEM : 0;
  while (err == 0) {
    const ssize_t got = ::getdents64(fd, buffer.get(), kEntriesBuffer);
    if (got < 0) {
      if (errno != EINTR) err = errno;
      continue;
    }
    if (got == 0) break;
    for (ssize_t at = 0; at < got;) {
      struct dirent64 entry_head;
      const char* record = buffer.get() + at;
      std::memcpy(&entry_head, record, offsetof(struct dirent64, d_name));
      at += entry_head.d_reclen;
      std::string_view name(record + offsetof(struct dirent64, d_name));
      if (name == "." || name == "..") continue;
      fresh.names.AddNew(name, KindFromDirent(entry_head.d_type));
    }
  }
  ::close(fd);
  if (err != 0) return ListingError(directory, err);
  *listing = std::move(fresh);
  return Status();
}

using Cache = std::unordered_map<std::string, Listing>;

Cache& TheCache() {
  static Cache cache;
  return cache;
}

// The listing of a host directory, current as far as its stat tells; null
// when it is not a directory that can be read, *error then saying why (3
// when it is no directory, 5 when it may not be read, else the failure).
Listing* CurrentListing(const std::string& directory, Status* error = nullptr) {
  Cache& cache = TheCache();
  struct stat st;
  if (::stat(directory.c_str(), &st) != 0) {
    if (error != nullptr) *error = ListingError(directory, errno);
    cache.erase(directory);
    return nullptr;
  }
  if (!S_ISDIR(st.st_mode)) {
    if (error != nullptr) *error = ListingError(directory, ENOTDIR);
    cache.erase(directory);
    return nullptr;
  }
  auto it = cache.find(directory);
  if (it != cache.end() && SameVersion(it->second, st)) return &it->second;
  Listing fresh;
  if (Status e = ReadListing(directory, st, &fresh); !e.ok()) {
    if (error != nullptr) *error = e;
    if (it != cache.end()) cache.erase(it);
    return nullptr;
  }
  Listing& slot = cache[directory];
  slot = std::move(fresh);
  return &slot;
}

// Reads a tentative listing once more, after which it counts as true. A
// read that fails is that failure (the listing stays tentative).
Status Recheck(const std::string& directory, Listing* listing) {
  struct stat st;
  if (::stat(directory.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
    if (Status e = ReadListing(directory, st, listing); !e.ok()) return e;
  }
  listing->tentative = false;
  return Status();
}

// Looks the component up in the host directory; false when it is missing
// or the directory cannot be listed (*listed false; *error is 5 when it
// may not be read, or the failure of its reading). A hit in a cached
// listing is taken without asking the directory again when trust_hit is
// set (a folder on the way): should the entry have gone since, the
// operation below it fails as it would have a moment later anyway.
bool Lookup(const std::string& directory, std::string_view component, bool trust_hit, bool* listed,
            Names::Hit* hit, Status* error) {
  Cache& cache = TheCache();
  auto cached = cache.find(directory);
  if (trust_hit && cached != cache.end() && cached->second.names.Find(component, hit)) {
    *listed = true;
    return true;
  }
  if (cached == cache.end()) {
    // A directory not listed yet is not listed for a name it holds exactly
    // as written (the exact spelling wins anyway): one lstat instead.
    std::string exact = directory == "." ? std::string() : directory;
    if (!exact.empty() && exact.back() != '/') exact += '/';
    exact += component;
    struct stat st;
    if (::lstat(exact.c_str(), &st) == 0) {
      *listed = true;
      *hit = Names::Hit{component,
                        S_ISREG(st.st_mode)   ? EntryKind::kFile
                        : S_ISDIR(st.st_mode) ? EntryKind::kDirectory
                        : S_ISLNK(st.st_mode) ? EntryKind::kUnknown
                                              : EntryKind::kOther,
                        0};
      return true;
    }
  }
  Listing* listing = CurrentListing(directory, error);
  *listed = listing != nullptr;
  if (listing == nullptr) return false;
  bool found = listing->names.Find(component, hit);
  if (!found && listing->tentative) {
    if (Status e = Recheck(directory, listing); !e.ok()) {
      *listed = false;
      *error = e;
      return false;
    }
    found = listing->names.Find(component, hit);
  }
  return found;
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
  it->second.mtime_pending = false;  // the caller takes the time of st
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

ResolvedPath Resolve(std::string_view path, bool as_folder) {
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
    Names::Hit hit;
    Status error;
    const bool in_listing = !missing && Lookup(directory, component, i < last || as_folder, &listed, &hit, &error);
    // A folder whose reading failed tells nothing of the spelling: the
    // path fails, rather than name another file.
    if (!in_listing && !missing && !listed && !error.ok() && error.code() != kErrAccessDenied &&
        error.code() != kErrPathNotFound) {
      result.error = error;
      missing = true;
    }
    std::string spelled;
    bool found = in_listing;
    if (in_listing) {
      spelled = hit.name;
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
      if (in_listing) result.kind = hit.kind;
    }
  }
  return result;
}

std::string ResolveDirectory(std::string_view directory, Status* error) {
  if (error != nullptr) *error = Status();
  while (!directory.empty() && IsPathSeparator(directory.back())) {
    if (directory.size() == 1) return "/";
    directory.remove_suffix(1);
  }
  if (directory.empty()) return ".";
  ResolvedPath r = Resolve(directory, true);
  if (error != nullptr) *error = r.error;
  return std::move(r.host);
}

Status ListNames(const std::string& directory, std::vector<ListedName>* names,
                   bool (*match)(std::string_view name, void* context), void* context) {
  names->clear();
  Status error;
  Listing* listing = CurrentListing(directory, &error);
  if (listing == nullptr) return error;
  if (listing->tentative) {
    if (Status e = Recheck(directory, listing); !e.ok()) return e;
  }
  if (match == nullptr) names->reserve(listing->names.size());
  listing->names.ForEach([&](std::string_view name, EntryKind kind) {
    if (match == nullptr || match(name, context)) names->push_back(ListedName{std::string(name), kind});
  });
  std::sort(names->begin(), names->end(),
            [](const ListedName& a, const ListedName& b) { return a.name < b.name; });
  return Status();
}

Status ForEachListedFile(const std::string& directory, void (*visit)(std::string_view name, void* context),
                         void* context) {
  Status error;
  Listing* listing = CurrentListing(directory, &error);
  if (listing == nullptr) return error;
  if (listing->tentative) {
    if (Status e = Recheck(directory, listing); !e.ok()) return e;
  }
  // Entries whose kind the listing could not tell (symbolic links, file
  // systems without entry types) are asked once, and the answer is kept.
  std::string path;
  for (std::uint32_t i = 0; i < listing->names.count(); ++i) {
    std::string_view name;
    EntryKind kind = EntryKind::kUnknown;
    if (!listing->names.Get(i, &name, &kind)) continue;
    if (kind == EntryKind::kUnknown) {
      path = directory == "." ? std::string(name) : directory + "/" + std::string(name);
      struct stat st;
      kind = EntryKind::kOther;
      if (::stat(path.c_str(), &st) == 0) {
        kind = S_ISREG(st.st_mode) ? EntryKind::kFile : S_ISDIR(st.st_mode) ? EntryKind::kDirectory : EntryKind::kOther;
      }
      listing->names.SetKind(i, kind);
    }
    if (kind == EntryKind::kFile) visit(name, context);
  }
  return Status();
}

Status ListableError(const std::string& directory) {
  Status error;
  return CurrentListing(directory, &error) != nullptr ? Status() : error;
}

bool ListedSpelling(const std::string& directory, std::string_view name, std::string* spelled,
                    EntryKind* kind) {
  Cache& cache = TheCache();
  auto it = cache.find(directory);
  Listing* listing = it != cache.end() ? &it->second : CurrentListing(directory);
  if (listing == nullptr) return false;
  Names::Hit hit;
  if (!listing->names.Find(name, &hit)) return false;
  spelled->assign(hit.name);
  *kind = hit.kind;
  return true;
}

namespace {

// Open descriptors of the directories whose files are opened or whose
// entries are flushed, a few at most, the latest first.
struct Handle {
  std::string directory;
  int fd = -1;
};
constexpr std::size_t kKeptHandles = 4;

std::vector<Handle>& Handles() {
  static std::vector<Handle> handles;
  return handles;
}

}  // namespace

int DirectoryHandle(const std::string& directory) {
  std::vector<Handle>& handles = Handles();
  for (std::size_t i = 0; i < handles.size(); ++i) {
    if (handles[i].directory == directory) {
      if (i != 0) std::swap(handles[i], handles[0]);
      return handles[0].fd;
    }
  }
  int fd;
  do {
    fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return -1;
  if (handles.size() == kKeptHandles) {
    ::close(handles.back().fd);
    handles.pop_back();
  }
  handles.insert(handles.begin(), Handle{directory, fd});
  return fd;
}

void DropDirectoryHandle(const std::string& directory) {
  std::vector<Handle>& handles = Handles();
  for (std::size_t i = 0; i < handles.size(); ++i) {
    if (handles[i].directory == directory) {
      ::close(handles[i].fd);
      handles.erase(handles.begin() + static_cast<std::ptrdiff_t>(i));
      return;
    }
  }
}

void Relist(const std::string& directory) { TheCache().erase(directory); }

void NoteAdded(const std::string& parent, const std::string& name, EntryKind kind) {
  if (parent.empty() || name.empty()) return;
  struct stat st;
  Listing* listing = ListingToUpdate(parent, &st);
  if (listing == nullptr) return;
  listing->names.Add(name, kind);
  listing->mtime = st.st_mtim;
}

void NoteRemoved(const std::string& parent, const std::string& name) {
  if (parent.empty() || name.empty()) return;
  struct stat st;
  Listing* listing = ListingToUpdate(parent, &st);
  if (listing == nullptr) return;
  listing->names.Remove(name);
  listing->mtime = st.st_mtim;
}

void NoteRenamedUnstatted(const std::string& from_parent, const std::string& from_name,
                          const std::string& to_parent, const std::string& to_name, EntryKind kind) {
  Cache& cache = TheCache();
  if (!from_parent.empty() && !from_name.empty()) {
    if (auto it = cache.find(from_parent); it != cache.end()) {
      it->second.names.Remove(from_name);
      it->second.mtime_pending = true;
    }
  }
  if (!to_parent.empty() && !to_name.empty()) {
    if (auto it = cache.find(to_parent); it != cache.end()) {
      it->second.names.Add(to_name, kind);
      it->second.mtime_pending = true;
    }
  }
}

}  // namespace internal

std::string ResolvePath(std::string_view path) { return internal::Resolve(path).host; }

void ForgetDirectoryCache() {
  internal::TheCache().clear();
  for (const internal::Handle& h : internal::Handles()) ::close(h.fd);
  internal::Handles().clear();
}

}  // namespace ravlen::platform
