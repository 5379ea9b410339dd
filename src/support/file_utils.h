// File and directory utilities on top of the platform layer: file variables
// with retrying block I/O, existence tests, whole-block reads and writes of a
// named file, lengthening a file, free names and directory paths. Every result
// is a Boolean or an MS-DOS error code; nothing throws.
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
  // The code of the last AssignName, BlockReadRetry, BlockWriteRetry or
  // ResetRetry; 0 after success.
  std::uint16_t LastFileError = 0;
  // Attempts a retrying operation makes while the error is 32 or 33.
  std::uint16_t ShareRetryCount = 150;
  // Access-and-sharing mode for every later open of an existing byte file.
  std::uint8_t OpenMode = kOpenReadWrite;
  // The I/O error left pending by a file operation that does not report its
  // own (close, seek, size); discarded by the next operation that checks.
  std::uint16_t PendingError = 0;
};
FileSettings& FileState();
// The pending error, which is cleared.
std::uint16_t TakePending();

// Own error codes of the whole operations.
inline constexpr std::uint16_t kErrReadMissing = 8888;  // file to read is missing
inline constexpr std::uint16_t kErrNoZeroBlock = 10;    // ExtendFile's block

// A file variable: a bound name and, while open, the file. Record size 1.
// The name is kept whole (a host path may be longer than a String).
struct DosFile {
  std::string name;
  platform::File file;
};

// Binds the name; the result and LastFileError come from the pending error,
// which is discarded.
bool AssignName(DosFile& f, std::string_view name);
// Opens the existing, named file with OpenMode, retrying codes 32 and 33.
bool ResetRetry(DosFile& f, std::uint16_t record_size);
// The same with the given mode, for a name just taken from its folder's
// listing (platform File::OpenListed): no folder is asked again unless the
// file is gone. OpenMode is not used or changed.
bool ResetListedRetry(DosFile& f, std::uint8_t mode);
// Creates the named file empty and opens it for reading and writing. An entry
// of that name that already exists is never truncated: that is code 80. An
// error stays pending.
bool RewriteFile(DosFile& f);
bool BlockReadRetry(DosFile& f, void* dest, std::uint16_t count, std::uint16_t* got);
bool BlockWriteRetry(DosFile& f, const void* src, std::uint16_t count);
// The same at a position, without moving the file's current position.
bool BlockReadAtRetry(DosFile& f, std::int32_t position, void* dest, std::uint16_t count, std::uint16_t* got);
bool BlockWriteAtRetry(DosFile& f, std::int32_t position, const void* src, std::uint16_t count);
// Positions the open file; LastFileError is not touched (an error stays pending).
bool SeekFile(DosFile& f, std::int32_t position);
// Size of the open file, -1 on error (which stays pending).
std::int32_t FileSizeOf(DosFile& f);
// Closes the file; an error stays pending.
bool CloseFile(DosFile& f);
// Flushes the open file's data to the disk; the code in LastFileError.
bool SyncFile(DosFile& f);

// Existence tests.
bool FileExists(std::string_view name);       // find-first with mask 35
bool EntryExists(std::string_view pattern);   // find-first with mask 63
std::int32_t FileSizeByName(std::string_view name);  // -1 when missing
bool DirectoryExists(std::string_view directory);    // path ending in "\"

// Whole operations on a named file; 0 for success, else the first failing
// step's code.
std::uint16_t ReadFileBlock(std::string_view name, void* dest, std::uint16_t count, std::int32_t position);
std::uint16_t WriteFileBlockAt(std::string_view name, const void* src, std::uint16_t count, std::int32_t position);
std::uint16_t WriteFileBlock(std::string_view name, const void* src, std::uint16_t count);
std::uint16_t ExtendFile(std::string_view name, std::int32_t new_size);

// A full path of a file that does not exist in the directory, or the empty
// text when none could be made.
String TempFileName(std::string_view directory);
// Creates the directory and its missing parents; whether it exists afterwards.
bool MakePath(std::string_view directory);

}  // namespace ravlen

#endif  // RAVLEN_SUPPORT_FILE_UTILS_H_
