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
// Errors. Every operation that can fail returns a Status: what was tried,
// the path as found on disk, the system's own reason (errno) and, beside
// them, the MS-DOS error code (see DosError) that the program's DOS-style
// operations expose (code(), 0 being success).
// Nothing here throws, aborts or prints.
#ifndef RAVLEN_PLATFORM_PLATFORM_H_
#define RAVLEN_PLATFORM_PLATFORM_H_

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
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
// A file of a format with fixed records (a JAM base) that does not hold them.
inline constexpr DosError kErrBadSignature = 0xFF03;    // its signature bytes are wrong
inline constexpr DosError kErrTruncated = 0xFF04;       // shorter than its format requires
inline constexpr DosError kErrBadOffset = 0xFF05;       // an entry points outside the file it names
inline constexpr DosError kErrChangedMeanwhile = 0xFF06;  // another program changed it meanwhile

// What was tried on a file: what a Status names, and what the fault hook
// (below) is asked before each operation.
enum class FileOp {
  kOpen, kCreate, kRead, kWrite, kSeek, kSize, kSync, kClose, kDelete, kRename, kMakeDirectory, kList,
  kStat, kReadDirectory, kSyncDirectory, kLock
};

// The outcome of an operation: success, or a failure made where it happened
// and carried up unchanged. A failure holds what was tried, the path as
// found on disk ("/" separated, its real case), the path as the program gave
// it, the system's errno (0 when the failure is none of the system's: then
// the reason is the MS-DOS code's or one given) and the MS-DOS code.
//
// Layers above may set the code to the one their DOS-style operation returns
// (WithCode), and may make a failure of their own that names a file (the
// constructor with a reason), but they never change the path or the reason.
// ToString is the one way a failure that names a file is printed.
//
// A Status cannot be dropped by accident: every function that returns one
// is looked at by its caller. Where a failure cannot change the outcome (a
// close on a path that has already failed, a removal of a file that was
// never made whole), the caller says so with IgnoreError().
class [[nodiscard]] Status {
 public:
  Status() = default;  // success
  Status(FileOp op, std::string path, int error_number, DosError code, std::string given = {});
  // A failure that is none of the system's: the reason is the text given.
  Status(FileOp op, std::string path, DosError code, std::string reason, std::string given = {});

  bool ok() const { return code_ == kErrNone; }
  DosError code() const { return code_; }
  // For a cleanup whose failure cannot change the outcome: the one way a
  // failure is let go on purpose.
  void IgnoreError() const {}
  // Whether the MS-DOS code is the one given (a Status is no Boolean and no
  // number: code() gives the code).
  bool operator==(DosError code) const { return code_ == code; }

  FileOp op() const { return detail_ ? detail_->op : FileOp::kOpen; }
  const std::string& path() const { return detail_ ? detail_->path : Empty(); }
  const std::string& given() const { return detail_ ? detail_->given : Empty(); }
  int error_number() const { return detail_ ? detail_->error_number : 0; }
  // The system's words for errno ("input/output error", "read-only file
  // system"), else the reason given, else those of the MS-DOS code.
  std::string Reason() const;
  // "<path>: <reason>", with the path as given in brackets after the path
  // on disk when the two differ by more than letter case and separators;
  // with a line number (of a text file cut short at that line),
  // "<path>:<line>: <reason>".
  std::string ToString(std::uint32_t line = 0) const;
  // The same failure with another MS-DOS code.
  Status WithCode(DosError code) const;

  Status(const Status& other);
  Status& operator=(const Status& other);
  Status(Status&& other) noexcept = default;
  Status& operator=(Status&& other) noexcept = default;
  ~Status() = default;

 private:
  // What a failure names, apart from its code. Success has none, so that
  // making, moving and dropping a success (on every read and open) costs no
  // allocation and no string work.
  struct Detail {
    FileOp op = FileOp::kOpen;
    int error_number = 0;
    std::string path;
    std::string given;
    std::string reason;
  };
  static const std::string& Empty();

  DosError code_ = kErrNone;
  std::unique_ptr<Detail> detail_;
};

// For test failures: "ok", or the code and ToString.
std::ostream& operator<<(std::ostream& os, const Status& s);

// Whether two spellings of a path are the same but for ASCII letter case,
// "\" for "/", repeated or trailing separators and a leading "./".
bool SamePathSpelling(std::string_view a, std::string_view b);

// The path as the system names it: resolved as below, "/" separated. The
// empty path is ".". For lines that name a file.
std::string PathOnDisk(std::string_view path);

// The MS-DOS code for a POSIX errno value.
DosError DosErrorFromErrno(int err);
// The errno that an MS-DOS code stands for (EIO for the faults, ENOSPC for a
// full disk, ...); 0 for a code of this layer beyond those of MS-DOS.
int ErrnoForDosError(DosError code);

// What a code means, in a few lower-case words as the system would say them
// ("no such file or directory"): the reason of a Status that has no errno
// and no reason of its own. Nothing else turns a code into text.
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

class ListedFolder;
// The names of a listed folder: its path as given (ending in a separator
// unless it is empty) and its host path.
struct ListedFolderNames {
  std::string given;
  std::string host;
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
  Status Open(std::string_view path, std::uint8_t mode, bool regular_only = false);
  // Creates the file (empty, truncating an existing one), open for reading
  // and writing.
  Status Create(std::string_view path);
  // Creates the file only when no entry of that name exists: 80 otherwise.
  Status CreateNew(std::string_view path);
  // Creates a new, empty file with a unique name in the directory and keeps
  // it open for reading and writing, as CreateUniqueFile (below) names it.
  Status CreateUnique(std::string_view directory, std::string (*name_for)(std::uint32_t token),
                        std::string* path);

  // Opens an existing file for reading (mode 0) or with another MS-DOS
  // open mode, for a caller that walks names it has just listed (ListFiles):
  // the name is taken from its folder's cached listing without asking the
  // folder whether it changed, and only when the open then finds no such
  // file is the folder listed again and the name looked up once more. 2 when
  // there is no such file; a directory is no file (2 as well).
  Status OpenListed(std::string_view path, std::uint8_t mode);
  // Opens a file of a listed folder (below) by its name (NUL-terminated)
  // exactly as the folder's listing gave it (List visits files only),
  // relative to the folder's descriptor: nothing
  // is resolved or looked up, for a walk of the names just listed. The fault
  // hook is asked (kOpen) with the folder's path as given followed by the
  // name, the path that OpenListed would be given, and a failure names the
  // file on disk. Only when the open finds no such file is the folder
  // listed again and the path resolved, as OpenListed does; 2 when there is
  // no such file.
  Status OpenInFolder(const ListedFolder& folder, const char* name, std::uint8_t mode);

  // Reads up to count bytes at the current position; *got is how many.
  Status Read(void* dest, std::size_t count, std::size_t* got);
  // Reads up to count bytes at the position, without moving the current
  // position; *got is how many (fewer only at the end of the file).
  Status ReadAt(std::int64_t position, void* dest, std::size_t count, std::size_t* got);
  // Writes count bytes at the position, without moving the current
  // position; writing fewer is 101.
  Status WriteAt(std::int64_t position, const void* src, std::size_t count);
  // Writes count bytes at the current position; writing fewer is 101.
  Status Write(const void* src, std::size_t count);
  Status Seek(std::int64_t position);
  Status Size(std::int64_t* size);
  // The stamp of the open file (see FileStamp), as StampOf would give it for
  // a name of the file: a rename keeps it.
  Status Stamp(FileStamp* stamp);
  // Flushes the file's data to the disk.
  Status Sync();
  Status Close();

  // A write lock (fcntl, F_WRLCK) on length bytes from start, the kind of
  // lock that other programs sharing a message base take on it. It belongs
  // to the process, not to this object: closing any descriptor of the same
  // file drops it, so whoever locks keeps one descriptor of the file for as
  // long as it works on it. The file must be open for writing. Never waits:
  // 33 while another process holds a lock on any of those bytes.
  Status TryLockRange(std::int64_t start, std::int64_t length);
  Status UnlockRange(std::int64_t start, std::int64_t length);
  // Cuts the file back to the length (a write to its end taken back).
  Status Truncate(std::int64_t length);

  // The path of the file last opened or created, as the program named it;
  // it stays after a close.
  const std::string& given_path() const;

 private:
  friend Status CreateUniqueFile(std::string_view, std::string (*)(std::uint32_t), std::string*);
  // The failure of an operation on the open file, naming it.
  Status Failed(FileOp op, int err, DosError code) const;
  // The end of OpenListed and OpenInFolder for a name that no listing
  // holds (any longer): folder_host (unless empty) is listed again, and the
  // path resolved and opened.
  Status OpenResolvedListed(std::string_view path, int flags, const std::string& folder_host);
  // The hook's failure of an operation on the open file, naming it; the
  // hook is asked with the empty path, or for a flush with the host path.
  Status Hooked(FileOp op) const;
  int fd_ = -1;
  // Keeps the names of the file just opened or created.
  void KeepNames(std::string host, std::string_view given) {
    host_ = std::move(host);
    given_.assign(given);
    names_pending_ = false;
  }
  // The names, made first from those of the listed folder and the listed
  // name when they are still to be made.
  const std::string& host() const {
    if (names_pending_) MakeNames();
    return host_;
  }
  const std::string& given() const {
    if (names_pending_) MakeNames();
    return given_;
  }
  void MakeNames() const;
  mutable std::string host_;   // the file's path on disk, for what a failure names
  mutable std::string given_;  // and as the program named it
  // A file opened in a listed folder by a short name keeps the folder's
  // names and its own, and makes host_ and given_ of them only when a
  // failure or a flush first needs them: a walk that fails nowhere makes
  // no path.
  static constexpr std::size_t kShortName = 32;
  std::shared_ptr<const ListedFolderNames> folder_names_;
  char listed_name_[kShortName] = {};
  std::uint8_t listed_size_ = 0;
  mutable bool names_pending_ = false;
};

Status DeleteFile(std::string_view path);
// Deletes a file whose name its folder's cached listing holds (a message
// just walked), without asking the folder whether it changed: nothing but
// the removal itself reaches the system before the entry is gone. A name
// the listing lacks is deleted as DeleteFile does.
Status DeleteListed(std::string_view path);
// Flushes a directory's entries (files made, renamed or removed in it) to
// the disk; the empty text is the current directory. Success also on a file
// system that cannot flush a directory.
Status SyncDirectory(std::string_view path);
// Renames; fails with 80 when the target exists (messages never overwrite).
Status RenameNoReplace(std::string_view from, std::string_view to);
// Renames, atomically replacing an existing target, whose permission bits
// (and group, where allowed) the renamed file takes over. The new entry is
// durable only once the caller has flushed the target's directory
// (SyncDirectory).
Status RenameReplace(std::string_view from, std::string_view to);
Status MakeDirectory(std::string_view path);
// The file name that a random token stands for; the caller's naming rule.
using NameForToken = std::string (*)(std::uint32_t token);
// Creates a new, empty file with a unique name, name_for of a random token,
// in the directory (the empty text is the current directory; the name may end
// with a separator or not) and closes it. *path receives the directory as
// given, a "\" where one is needed, and the new name.
Status CreateUniqueFile(std::string_view directory, NameForToken name_for, std::string* path);

Status StampOf(std::string_view path, FileStamp* stamp);
// The same kind of name, of a file that does not exist in the directory
// now; nothing is created, so whoever creates it must do so only if it is
// still absent (File::CreateNew). 3 when the directory does not exist.
Status FreeFileName(std::string_view directory, NameForToken name_for, std::string* path);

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
  Status TryLock(std::string_view path, bool directory);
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
  Status FindFirst(std::string_view pattern, std::uint8_t attribute_mask, FindEntry* entry);
  Status FindNext(FindEntry* entry);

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
// may not be read, and the read's own failure when reading it failed part
// way (nothing is visited then).
Status ListFiles(std::string_view directory, void (*visit)(std::string_view name, void* context),
                   void* context);

// A folder whose files a walk opens by the names of its listing: listed as
// ListFiles lists it, resolved once and held open, so that each of its files
// opens relative to it (File::OpenInFolder) with no path built, split or
// looked up again.
class ListedFolder {
 public:
  ListedFolder() = default;
  ~ListedFolder();  // closes the folder's descriptor
  ListedFolder(const ListedFolder&) = delete;
  ListedFolder& operator=(const ListedFolder&) = delete;

  // Calls visit as ListFiles(directory, visit, context) does, with the same
  // questions to the fault hook and the same failures, and then keeps the
  // folder: its path as given (a separator appended unless it is empty or
  // ends in one), its host path and a descriptor (none when the folder
  // cannot be opened: its files are then opened by their host paths). A
  // failure leaves the object as it was.
  Status List(std::string_view directory, void (*visit)(std::string_view name, void* context), void* context);
  // Forgets the folder.
  void Clear();
  bool is_listed() const { return names_ != nullptr; }
  // The folder's path as given, ending in a separator unless it is empty.
  const std::string& given() const;

 private:
  friend class File;
  std::shared_ptr<const ListedFolderNames> names_;  // null until listed
  int fd_ = -1;
};

// Whether the path names an existing directory.
bool IsDirectory(std::string_view path);
// Whether a user other than the file's owner and group may read the file:
// it may be read by others, and every folder on its real path may be
// passed by others. False when it cannot be told.
bool OthersMayRead(std::string_view path);
// 0 when the path names a directory that may be listed; else why not.
Status ProbeDirectory(std::string_view path);

// Whether a text file could be appended to (it exists and may be written)
// or created (it is missing and its directory may be written), without
// doing either: nothing on the disk changes.
Status ProbeAppend(std::string_view path);
// Whether File::CreateUnique could make a new file in the directory (it
// exists and may be written), without making one; a refusal names the
// directory, as CreateUnique's does. The fault hook is asked as
// CreateUnique asks it (kCreate, the directory).
Status ProbeCreate(std::string_view directory);
// Whether FileLock::TryLock could open what it locks (a lock file that
// exists, or its folder for one to be made; a directory), without opening
// or making anything; a refusal reads as TryLock's, and the fault hook is
// asked as TryLock asks it. Another holder of the lock is not looked for.
Status ProbeLock(std::string_view path, bool directory);

// ---------------------------------------------------------------- text files

// Ends the text of a DOS text file; what follows it is no text.
inline constexpr char kCtrlZ = 26;

// A DOS text file read line by line: a line ends with CR LF, CR or LF, and a
// Ctrl-Z (26) ends the text. Lines come back whole; callers keep what their
// fields hold.
class TextReader {
 public:
  // Opens a regular file; anything else is kErrNotRegularFile.
  Status Open(std::string_view path);
  bool is_open() const { return file_.is_open(); }
  // The next line without its line end; false at the end of the text.
  bool ReadLine(std::string* line);
  // The same without a copy: *line stays valid until the next call.
  bool ReadLine(std::string_view* line);
  // Appends every line still to come (a last one cut short by a read error
  // too) and returns read_error().
  Status ReadAllLines(std::vector<std::string>* lines);
  bool AtEnd();
  // True once a Ctrl-Z ended the text.
  bool saw_ctrl_z() const { return saw_ctrl_z_; }
  // The error of a read that failed (the text then ended there); 0 when the
  // text ended at the end of the file or at a Ctrl-Z.
  const Status& read_error() const { return read_error_; }
  // The bytes after the Ctrl-Z that ended the text, as they stand (empty
  // when the text did not end at a Ctrl-Z): for callers that rewrite the
  // file and must keep what follows it.
  Status ReadRest(std::string* rest);
  // Back to the first line.
  Status Rewind();
  void Close();

 private:
  bool FillBuffer();
  std::size_t NextLineStop();
  static constexpr std::size_t kUnknownStop = static_cast<std::size_t>(-1);
  File file_;
  std::unique_ptr<char[]> buffer_;  // kReadBuffer bytes, made by the first Open
  std::string spill_;  // a line that spans refills of the buffer
  std::size_t next_stop_[3] = {kUnknownStop, kUnknownStop, kUnknownStop};  // CR, LF, Ctrl-Z
  std::size_t pos_ = 0;
  std::size_t end_ = 0;
  bool eof_ = false;
  bool saw_ctrl_z_ = false;
  Status read_error_;
};

// A DOS text file written with CR LF line ends.
class TextWriter {
 public:
  // Creates the file anew (empty). A file still open is closed first,
  // with no word of a failure: a caller that needs it calls Close first.
  Status Create(std::string_view path);
  // Opens an existing file for appending at its end; 2 when it is missing.
  // A file still open is closed first, as by Create.
  Status OpenAppend(std::string_view path);
  bool is_open() const { return file_.is_open(); }
  Status Write(std::string_view text);
  Status WriteLine(std::string_view text);
  // Writes out what is buffered (to the system, not yet to the disk).
  Status Flush();
  // Writes out what is buffered and flushes it to the disk.
  Status Sync();
  Status Close();
  ~TextWriter();

 private:
  // Writes out the buffer; a failure stays in error_, which every call
  // after it returns.
  void FlushBuffer();
  File file_;
  std::string buffer_;
  Status error_;  // first write error since Create/OpenAppend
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
// never sets it. The failure then reads as the system's own: the code is
// given the errno that stands for it (ErrnoForDosError), so that it has a
// reason, and names the file.
// kList is a wildcard search or a ListFiles reading its directory (the path
// is the pattern, or the directory). kSync of an open File names the file's
// host path, so that a test can tell which file's data reaches the disk.
// kStat is StampOf (the path) or File::Stamp (empty). kReadDirectory is a
// directory's entries being read from the system for the listing cache
// (the host directory): failing it fails that listing part way.
// kSyncDirectory flushes a directory's entries (its host path). kLock is
// a record lock being taken (File::TryLockRange); a FileLock's open is
// asked as kOpen.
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
