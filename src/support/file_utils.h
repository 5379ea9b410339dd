// File and directory utilities on top of the platform layer: file variables
// with retrying block I/O, existence tests, whole-block reads and writes of a
// named file, lengthening a file, free names and directory paths. Every result
// is a Boolean (an existence test) or a platform::Status, whose code is the
// MS-DOS error code the DOS-style operation returns; nothing throws.
#ifndef RAVLEN_SUPPORT_FILE_UTILS_H_
#define RAVLEN_SUPPORT_FILE_UTILS_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/platform.h"
#include "support/short_string.h"

namespace ravlen {

// MS-DOS access-and-sharing modes of an open: the access in the low bits
// (0 read, 1 write, 2 both), the sharing in bits 4 to 6 (64: others may read
// and write).
inline constexpr std::uint8_t kOpenReadOnly = 0;
inline constexpr std::uint8_t kOpenReadWrite = 2;
inline constexpr std::uint8_t kOpenReadShared = 64;
inline constexpr std::uint8_t kOpenReadWriteShared = 66;

// The process-wide file settings.
struct FileSettings {
  // Attempts a retrying operation makes while the error is 32 or 33.
  std::uint16_t ShareRetryCount = 150;
};
FileSettings& FileState();

// The MS-DOS codes of two whole operations, beside the system's reason:
// ReadFileBlock of a missing file, and ExtendFile without its zero block.
inline constexpr std::uint16_t kErrReadMissing = 8888;
inline constexpr std::uint16_t kErrNoZeroBlock = 10;

// A file variable: a bound name and, while open, the file. Record size 1.
// The name is kept whole (a host path may be longer than a String); it is
// empty while the file was opened by its folder's listing
// (OpenInFolderRetry), whose File then names it (NameOf). Every operation
// returns its failure (with the file and the reason), or success.
struct DosFile {
  std::string name;
  platform::File file;
  // A failure of a seek, size, close or create, which it also returned: the
  // next AssignName of this variable reports it again and discards it.
  platform::Status pending;
};

// Binds the name; the failure left pending on this variable, which is
// discarded, or success.
[[nodiscard]] platform::Status AssignName(DosFile& f, std::string_view name);
// Opens the existing, named file with the access-and-sharing mode, retrying
// codes 32 and 33. An open file of the variable is dropped first.
[[nodiscard]] platform::Status ResetRetry(DosFile& f, std::uint8_t mode);
// The same for a name just taken from its folder's listing (platform
// File::OpenListed): no folder is asked again unless the file is gone.
[[nodiscard]] platform::Status ResetListedRetry(DosFile& f, std::uint8_t mode);
// Opens a file of a listed folder by its listed name (platform
// File::OpenInFolder), retrying codes 32 and 33: no path is built or looked
// up on the way. The variable's name is left empty when the open succeeds
// at once (the file names itself), and is the folder's path and the name
// otherwise. An open file of the variable is dropped first.
[[nodiscard]] platform::Status OpenInFolderRetry(DosFile& f, const platform::ListedFolder& folder, const char* name,
                                                 std::uint8_t mode);
// The same after a first attempt of the caller's own, on a variable whose
// file is not open, that failed with `first`.
[[nodiscard]] platform::Status RetryOpenInFolder(DosFile& f, const platform::ListedFolder& folder, const char* name,
                                                 std::uint8_t mode, platform::Status first);

// Whether a failure can clear by itself (a sharing or lock conflict: 32 or
// 33), so that the retrying operations try again.
inline bool CanClear(const platform::Status& e) {
  return e.code() == platform::kErrSharingViolation || e.code() == platform::kErrLockViolation;
}
// For a caller that makes the first attempt itself (a walk, which should
// not pay for the retry on every success): the attempts after a first one
// that failed with `first`, while the failure can clear, up to
// ShareRetryCount attempts in all; the last one's result.
template <typename Attempt>
[[nodiscard]] platform::Status RetryAfterFirst(platform::Status first, Attempt attempt) {
  const FileSettings& s = FileState();
  for (unsigned attempts = 1; CanClear(first) && attempts < s.ShareRetryCount; ++attempts) first = attempt();
  return first;
}
// The name of the variable, as the program gave it.
inline const std::string& NameOf(const DosFile& f) { return f.name.empty() ? f.file.given_path() : f.name; }
// Creates the named file empty and opens it for reading and writing. An entry
// of that name that already exists is never truncated: that is code 80. An
// error stays pending.
[[nodiscard]] platform::Status RewriteFile(DosFile& f);
[[nodiscard]] platform::Status BlockReadRetry(DosFile& f, void* dest, std::uint16_t count, std::uint16_t* got);
[[nodiscard]] platform::Status BlockWriteRetry(DosFile& f, const void* src, std::uint16_t count);
// The same at a position, without moving the file's current position.
[[nodiscard]] platform::Status BlockReadAtRetry(DosFile& f, std::int32_t position, void* dest, std::uint16_t count,
                                                std::uint16_t* got);
[[nodiscard]] platform::Status BlockWriteAtRetry(DosFile& f, std::int32_t position, const void* src,
                                                 std::uint16_t count);
// Positions the open file; an error stays pending.
[[nodiscard]] platform::Status SeekFile(DosFile& f, std::int32_t position);
// Size of the open file (-1 on error, which stays pending).
[[nodiscard]] platform::Status FileSizeOf(DosFile& f, std::int32_t* size);
// Closes the file; an error stays pending.
[[nodiscard]] platform::Status CloseFile(DosFile& f);
// Flushes the open file's data to the disk.
[[nodiscard]] platform::Status SyncFile(DosFile& f);

// Existence tests (a failure to look is no entry).
bool FileExists(std::string_view name);       // find-first with mask 35
bool EntryExists(std::string_view pattern);   // find-first with mask 63
std::int32_t FileSizeByName(std::string_view name);  // -1 when missing
bool DirectoryExists(std::string_view directory);    // path ending in "\"

// Whole operations on a named file: success, else the first failing step's
// failure (a missing file to read is kErrReadMissing, a missing zero block
// kErrNoZeroBlock).
[[nodiscard]] platform::Status ReadFileBlock(std::string_view name, void* dest, std::uint16_t count,
                                             std::int32_t position);
[[nodiscard]] platform::Status WriteFileBlockAt(std::string_view name, const void* src, std::uint16_t count,
                                                std::int32_t position);
[[nodiscard]] platform::Status WriteFileBlock(std::string_view name, const void* src, std::uint16_t count);
[[nodiscard]] platform::Status ExtendFile(std::string_view name, std::int32_t new_size);

// A full path of a file that does not exist in the directory, or the empty
// text when none could be made.
String TempFileName(std::string_view directory);
// Creates the directory and its missing parents; whether it exists afterwards.
[[nodiscard]] bool MakePath(std::string_view directory);

}  // namespace ravlen

#endif  // RAVLEN_SUPPORT_FILE_UTILS_H_
