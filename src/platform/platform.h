// The platform layer: the MS-DOS services the program relies on, provided on
// Linux. Nothing above src/platform calls the operating system directly.
//
// Paths. Every path handed to this layer is in the program's own form: "\" and
// "/" both separate components, and each component is matched ignoring ASCII
// case. An exact match wins; otherwise the first case-insensitive match in
// byte order is used, with its spelling on disk. A component that does not
// exist (a file or folder about to be created) is spelled in lower case, since
// configuration words arrive upper-cased and Linux FidoNet tools write and
// list lower-case names. Directory listings are cached and kept true when this
// layer itself creates, renames or deletes an entry; a listing is read again
// when the directory's modification time moved (someone else changed it).
//
// Errors are MS-DOS error codes (see DosError); 0 is success. Nothing here
// throws, aborts or prints.
#ifndef RAVLEN_PLATFORM_PLATFORM_H_
#define RAVLEN_PLATFORM_PLATFORM_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace ravlen::platform {

// ---------------------------------------------------------------- errors

using DosError = std::uint16_t;
inline constexpr DosError kErrNone = 0;
inline constexpr DosError kErrInvalidFunction = 1;
inline constexpr DosError kErrFileNotFound = 2;
inline constexpr DosError kErrPathNotFound = 3;
inline constexpr DosError kErrTooManyOpenFiles = 4;
inline constexpr DosError kErrAccessDenied = 5;   // permanent: never retried
inline constexpr DosError kErrInvalidHandle = 6;
inline constexpr DosError kErrNoMemory = 8;
inline constexpr DosError kErrInvalidAccess = 12;
inline constexpr DosError kErrNotSameDevice = 17;
inline constexpr DosError kErrNoMoreFiles = 18;
inline constexpr DosError kErrWriteFault = 29;
inline constexpr DosError kErrReadFault = 30;
inline constexpr DosError kErrGeneralFailure = 31;
inline constexpr DosError kErrSharingViolation = 32;  // can clear: retried by the file utilities
inline constexpr DosError kErrLockViolation = 33;     // can clear: retried by the file utilities
inline constexpr DosError kErrDiskFull = 39;
inline constexpr DosError kErrFileExists = 80;
inline constexpr DosError kErrShortWrite = 101;   // fewer bytes written than asked
inline constexpr DosError kErrFileNotOpen = 103;
// Codes of this layer beyond those of MS-DOS.
inline constexpr DosError kErrNotRegularFile = 0xFF01;  // a FIFO, device or folder where a file must be
inline constexpr DosError kErrNotDirectory = 0xFF02;    // a file where a folder must be

// The MS-DOS code for a POSIX errno value.
DosError DosErrorFromErrno(int err);

// What a code means, in a few lower-case words as the system would say them
// ("no such file or directory"), for messages that name a file and why.
std::string_view ErrorReason(DosError e);

// ---------------------------------------------------------------- paths

// The pieces of a program path, as written (nothing is resolved). "\" and
// "/" both separate components.
bool IsPathSeparator(char c);
// The folder part: up to and including the last separator; empty when the
// path has none (the current folder).
std::string_view DirectoryPart(std::string_view path);
// The last component: what follows the last separator.
std::string_view NamePart(std::string_view path);
// The folder with a "\" added unless it is empty or ends in a separator, so
// that a name can be appended.
std::string WithSeparator(std::string_view directory);

// The host path for a program path, resolved as described above. Never fails:
// components that cannot be matched are spelled in lower case.
std::string ResolvePath(std::string_view path);

// The file that a path names once symbolic links are followed, as a host
// path: the resolved path itself when its last component is no link. A
// chain that ends at a missing entry gives that entry's path; a chain too
// long to follow gives the resolved path.
std::string LinkTarget(std::string_view path);

// Forgets every cached directory listing (tests that change directories
// behind the layer's back within one clock tick call this).
void ForgetDirectoryCache();

// The program's own full path (from /proc/self/exe), "/" separated.
std::string ProgramPath();

// ---------------------------------------------------------------- files

// Access bits 0 to 2 of an MS-DOS open mode: 0 read, 1 write, 2 read and
// write. The sharing bits 4 to 6 have no Linux counterpart and are accepted.
inline constexpr std::uint8_t kAccessMask = 0x07;

// What tells one version of a file from another: a change by anyone moves
// one of these (or replaces the file).
struct FileStamp {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::int64_t size = -1;
  std::int64_t mtime_ns = 0;
  bool operator==(const FileStamp&) const = default;
};

class File {
 public:
  File() = default;
  ~File();  // closes, ignoring errors
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  File(File&& other) noexcept;
  File& operator=(File&& other) noexcept;

  bool is_open() const { return fd_ >= 0; }

  // Opens an existing file with an MS-DOS open mode; 2 when it is missing.
  // The open itself never blocks (a FIFO is looked at, not waited for). A
  // directory is 5; with regular_only anything but a regular file (a FIFO,
  // a device, a directory) is refused with kErrNotRegularFile.
  DosError Open(std::string_view path, std::uint8_t mode, bool regular_only = false);
  // Creates the file (empty, truncating an existing one), open for reading
  // and writing.
  DosError Create(std::string_view path);
  // Creates the file only when no entry of that name exists: 80 otherwise.
  DosError CreateNew(std::string_view path);
  // Creates a new, empty file with a unique name in the directory and keeps
  // it open for reading and writing, as CreateUniqueFile (below) names it.
  DosError CreateUnique(std::string_view directory, std::string (*name_for)(std::uint32_t token),
                        std::string* path);

  // Opens an existing file for reading (mode 0) or with another MS-DOS
  // open mode, for a caller that walks names it has just listed (ListFiles):
  // the name is taken from its folder's cached listing without asking the
  // folder whether it changed, and only when the open then finds no such
  // file is the folder listed again and the name looked up once more. 2 when
  // there is no such file; a directory is no file (2 as well).
  DosError OpenListed(std::string_view path, std::uint8_t mode);

  // Reads up to count bytes at the current position; *got is how many.
  DosError Read(void* dest, std::size_t count, std::size_t* got);
  // Reads up to count bytes at the position, without moving the current
  // position; *got is how many (fewer only at the end of the file).
  DosError ReadAt(std::int64_t position, void* dest, std::size_t count, std::size_t* got);
  // Writes count bytes at the position, without moving the current
  // position; writing fewer is 101.
  DosError WriteAt(std::int64_t position, const void* src, std::size_t count);
  // Writes count bytes at the current position; writing fewer is 101.
  DosError Write(const void* src, std::size_t count);
  DosError Seek(std::int64_t position);
  DosError Size(std::int64_t* size);
  // The stamp of the open file (see FileStamp), as StampOf would give it for
  // a name of the file: a rename keeps it.
  DosError Stamp(FileStamp* stamp);
  // Flushes the file's data to the disk.
  DosError Sync();
  DosError Close();

 private:
  friend DosError CreateUniqueFile(std::string_view, std::string (*)(std::uint32_t), std::string*);
  int fd_ = -1;
  std::string host_;  // the file's host path, kept only while a test hook is set
};

DosError DeleteFile(std::string_view path);
// Deletes a file whose name its folder's cached listing holds (a message
// just walked), without asking the folder whether it changed: nothing but
// the removal itself reaches the system before the entry is gone. A name
// the listing lacks is deleted as DeleteFile does.
DosError DeleteListed(std::string_view path);
// Flushes a directory's entries (files made, renamed or removed in it) to
// the disk; the empty text is the current directory. 0 also on a file
// system that cannot flush a directory.
DosError SyncDirectory(std::string_view path);
// Renames; fails with 80 when the target exists (messages never overwrite).
DosError RenameNoReplace(std::string_view from, std::string_view to);
// Renames, atomically replacing an existing target, whose permission bits
// (and group, where allowed) the renamed file takes over. The new entry is
// durable only once the caller has flushed the target's directory
// (SyncDirectory).
DosError RenameReplace(std::string_view from, std::string_view to);
DosError MakeDirectory(std::string_view path);
// The file name that a random token stands for; the caller's naming rule.
using NameForToken = std::string (*)(std::uint32_t token);
// Creates a new, empty file with a unique name, name_for of a random token,
// in the directory (the empty text is the current directory; the name may end
// with a separator or not) and closes it. *path receives the directory as
// given, a "\" where one is needed, and the new name.
DosError CreateUniqueFile(std::string_view directory, NameForToken name_for, std::string* path);

DosError StampOf(std::string_view path, FileStamp* stamp);
// The same kind of name, of a file that does not exist in the directory
// now; nothing is created, so whoever creates it must do so only if it is
// still absent (File::CreateNew). 3 when the directory does not exist.
DosError FreeFileName(std::string_view directory, NameForToken name_for, std::string* path);

// ---------------------------------------------------------------- locks

// An exclusive advisory lock (flock) held until Release or the object goes.
// It is taken on a lock file, created where missing (callers name it in
// lower case) and never removed, or on a directory itself; a rename never
// replaces either, so every process that names the same one contends for it.
class FileLock {
 public:
  FileLock() = default;
  ~FileLock();
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

  // Takes the lock without waiting: 0 when it is held now, 32 (sharing
  // violation) while another process holds it, else the reason the file or
  // directory cannot be had (3 when its folder does not exist).
  DosError TryLock(std::string_view path, bool directory);
  bool held() const { return fd_ >= 0; }
  void Release();

 private:
  int fd_ = -1;
};

// ---------------------------------------------------------------- find

// MS-DOS attribute bits. On Linux: a regular file is an archived file
// (kAttrArchive), and read-only (kAttrReadOnly) as well when nobody may write
// it; a directory is kAttrDirectory; there are no hidden, system or
// volume-label entries (dot files are ordinary), and entries that are neither
// regular files nor directories (sockets, devices, fifos) are never found.
// As on MS-DOS, files are found by every mask, directories only by a mask
// with kAttrDirectory; the entries "." and ".." of a directory are found by
// such a mask when the pattern matches them. As on MS-DOS, the plain name
// "NUL" (any case, any extension) is found by every mask inside every
// existing directory that holds no real entry of that name: the null device,
// with no attribute bits; wildcard searches do not list it.
inline constexpr std::uint8_t kAttrReadOnly = 0x01;
inline constexpr std::uint8_t kAttrHidden = 0x02;
inline constexpr std::uint8_t kAttrSystem = 0x04;
inline constexpr std::uint8_t kAttrVolumeLabel = 0x08;
inline constexpr std::uint8_t kAttrDirectory = 0x10;
inline constexpr std::uint8_t kAttrArchive = 0x20;

struct FindEntry {
  std::string name;       // as spelled on disk
  std::uint8_t attributes = 0;
  std::int64_t size = 0;
};

// A directory search: FindFirst with a pattern whose last component may hold
// the wildcards "*" and "?" (matched ignoring case; "*.*" matches every
// name), then FindNext until it returns 18. FindFirst itself returns 18 when
// nothing matches and 3 when the directory does not exist.
class FindSearch {
 public:
  DosError FindFirst(std::string_view pattern, std::uint8_t attribute_mask, FindEntry* entry);
  DosError FindNext(FindEntry* entry);

 private:
  enum class Stage { kDot, kDotDot, kNames, kListed, kDone };
  std::vector<FindEntry> matches_;  // a plain name's match, or the names left to try
  std::size_t next_ = 0;
  Stage stage_ = Stage::kDone;      // where a wildcard search stands
  std::string directory_;           // a wildcard search's host directory
  std::string pattern_;             // and its pattern
  std::uint8_t mask_ = 0;
};

// Calls visit(name, context) for the name, as spelled on disk, of every
// regular file of the directory (and every link to one), in the order the
// directory lists them, from a listing as current as the directory's
// modification time tells; nothing is copied or statted but links and
// entries of unknown kind. 3 when the directory does not exist, 5 when it
// may not be read, and the read's own code when reading it failed part way
// (nothing is visited then).
DosError ListFiles(std::string_view directory, void (*visit)(std::string_view name, void* context),
                   void* context);

// Whether the path names an existing directory.
bool IsDirectory(std::string_view path);
// 0 when the path names a directory that may be listed; else why not.
DosError ProbeDirectory(std::string_view path);

// Whether a text file could be appended to (it exists and may be written)
// or created (it is missing and its directory may be written), without
// doing either: nothing on the disk changes.
DosError ProbeAppend(std::string_view path);

// ---------------------------------------------------------------- text files

// A DOS text file read line by line: a line ends with CR LF, CR or LF, and a
// Ctrl-Z (26) ends the text. Lines come back whole; callers keep what their
// fields hold.
class TextReader {
 public:
  // Opens a regular file; anything else is kErrNotRegularFile.
  DosError Open(std::string_view path);
  bool is_open() const { return file_.is_open(); }
  // The next line without its line end; false at the end of the text.
  bool ReadLine(std::string* line);
  // The same without a copy: *line stays valid until the next call.
  bool ReadLine(std::string_view* line);
  // Appends every line still to come (a last one cut short by a read error
  // too) and returns read_error().
  DosError ReadAllLines(std::vector<std::string>* lines);
  bool AtEnd();
  // True once a Ctrl-Z ended the text.
  bool saw_ctrl_z() const { return saw_ctrl_z_; }
  // The error of a read that failed (the text then ended there); 0 when the
  // text ended at the end of the file or at a Ctrl-Z.
  DosError read_error() const { return read_error_; }
  // The bytes after the Ctrl-Z that ended the text, as they stand (empty
  // when the text did not end at a Ctrl-Z): for callers that rewrite the
  // file and must keep what follows it.
  DosError ReadRest(std::string* rest);
  // Back to the first line.
  DosError Rewind();
  void Close();

 private:
  bool FillBuffer();
  std::size_t NextLineStop();
  static constexpr std::size_t kUnknownStop = static_cast<std::size_t>(-1);
  File file_;
  std::vector<char> buffer_;
  std::string spill_;  // a line that spans refills of the buffer
  std::size_t next_stop_[3] = {kUnknownStop, kUnknownStop, kUnknownStop};  // CR, LF, Ctrl-Z
  std::size_t pos_ = 0;
  std::size_t end_ = 0;
  bool eof_ = false;
  bool saw_ctrl_z_ = false;
  DosError read_error_ = kErrNone;
};

// A DOS text file written with CR LF line ends.
class TextWriter {
 public:
  // Creates the file anew (empty).
  DosError Create(std::string_view path);
  // Opens an existing file for appending at its end; 2 when it is missing.
  DosError OpenAppend(std::string_view path);
  bool is_open() const { return file_.is_open(); }
  DosError Write(std::string_view text);
  DosError WriteLine(std::string_view text);
  // Writes out what is buffered (to the system, not yet to the disk).
  DosError Flush();
  // Writes out what is buffered and flushes it to the disk.
  DosError Sync();
  DosError Close();
  ~TextWriter();

 private:
  DosError FlushBuffer();
  File file_;
  std::string buffer_;
  DosError error_ = kErrNone;  // first write error since Create/OpenAppend
};

// ---------------------------------------------------------------- clock

struct ClockReading {
  std::uint16_t year = 1980;
  std::uint8_t month = 1;
  std::uint8_t day = 1;
  std::uint8_t hour = 0;
  std::uint8_t minute = 0;
  std::uint8_t second = 0;
  std::uint8_t hundredths = 0;
};

// The system date and time, local time, with hundredths of a second.
class Clock {
 public:
  virtual ~Clock() = default;
  virtual ClockReading Now() = 0;
  // Sleeps until the clock has moved on by the given number of hundredths:
  // to the start of the n-th hundredth after the current one (for one, the
  // next hundredth, however little of the current one is left).
  virtual void SleepHundredths(unsigned hundredths) = 0;
};
Clock& SystemClock();

// ---------------------------------------------------------------- console

// The text screen: standard error on Linux. Standard output stays empty.
class Console {
 public:
  virtual ~Console() = default;
  virtual void Write(std::string_view text) = 0;
};
Console& ScreenConsole();
// Standard output, for what a user asked to see there (--help, --version).
Console& StandardOutput();

// Prepares the process before anything else runs: writes to a console whose
// reader has gone fail instead of ending the process, and descriptors 0 to 2
// are taken (by /dev/null where closed), so that no file the program opens
// can become its console.
void PrepareProcess();

// ---------------------------------------------------------------- faults

// A test hook in the seam: when set, it is asked before every file operation
// of this layer and a non-zero answer makes the operation fail with that code
// (the operation then has no effect). The path is the program path of an
// operation on a name and empty for one on an open File. Production code
// never sets it.
// kList is a wildcard search or a ListFiles reading its directory (the path
// is the pattern, or the directory). kSync of an open File names the file's
// host path, so that a test can tell which file's data reaches the disk.
// kStat is StampOf (the path) or File::Stamp (empty). kReadDirectory is a
// directory's entries being read from the system for the listing cache
// (the host directory): failing it fails that listing part way.
// kSyncDirectory flushes a directory's entries (its host path).
enum class FileOp {
  kOpen, kCreate, kRead, kWrite, kSeek, kSize, kSync, kClose, kDelete, kRename, kMakeDirectory, kList,
  kStat, kReadDirectory, kSyncDirectory
};
using FaultHook = DosError (*)(FileOp op, std::string_view path, void* context);
void SetFaultHook(FaultHook hook, void* context);

// ---------------------------------------------------------------- stops

// A stop asked for by SIGTERM, SIGINT or SIGHUP (a service manager's stop, a
// Ctrl-C, a closed terminal). While a StopSignals object lives, these signals
// only note that a stop was asked for; the run looks at StopSignal() where
// it may stop (between requests, while it waits) and ends in order. The
// object restores the handlers that were there before. One per process.
class StopSignals {
 public:
  StopSignals();
  ~StopSignals();
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;
};
// The signal that asked for a stop since the StopSignals object was made;
// 0 when none did (or no such object lives).
int StopSignal();
// "SIGTERM", "SIGINT", "SIGHUP" (or "signal <n>").
std::string SignalName(int signal);

}  // namespace ravlen::platform

#endif  // RAVLEN_PLATFORM_PLATFORM_H_
