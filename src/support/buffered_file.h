// BufferedFile: random access to one file through one in-memory window.
#ifndef RAVLEN_SUPPORT_BUFFERED_FILE_H_
#define RAVLEN_SUPPORT_BUFFERED_FILE_H_

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "support/file_utils.h"

namespace ravlen {

class BufferedFile {
 public:
  // Init: allocates the window of buffer_size bytes; ok() is false when that
  // failed.
  explicit BufferedFile(std::uint16_t buffer_size);
  // Done: closes an open file (ignoring the result) and frees the window.
  virtual ~BufferedFile();
  BufferedFile(const BufferedFile&) = delete;
  BufferedFile& operator=(const BufferedFile&) = delete;

  bool ok() const { return Buffer != nullptr; }

  // Opens the file with the open mode, creating it empty when missing. A
  // file whose length cannot be had does not open.
  [[nodiscard]] virtual bool Open(std::string_view name, std::uint8_t mode);
  // Opens an existing file for reading only, its name just taken from its
  // folder's listing (ResetListedRetry), and loads the window from offset 0:
  // one open and one read. KnownSize is what that read brought when it did
  // not fill the window, else the size the file system reports. Whoever
  // means to write opens the file again (Open). False when it cannot be
  // opened, or that read or the size fails (the file is then closed), the
  // failure in last_error() (code 2 or 3: no such file).
  [[nodiscard]] virtual bool OpenForReading(std::string_view name);
  // The same for the file of a listed folder, opened by its listed name
  // relative to the folder (OpenInFolderRetry): no path is built or looked
  // up on the way. The file's name is the folder's path and the name.
  [[nodiscard]] bool OpenInFolder(const platform::ListedFolder& folder, const char* name);
  // Creates a new, empty file with a unique name in the directory, named by
  // name_for (platform File::CreateUnique), and keeps it open for reading and
  // writing: one create, nothing read, KnownSize 0. *name receives its full
  // name. False when none could be made, the failure in last_error().
  [[nodiscard]] virtual bool CreateUnique(std::string_view directory, platform::NameForToken name_for, std::string* name);
  // Writes out the window when dirty, then closes; a failed flush leaves the
  // file open and the bytes in the window. Once the close itself was tried the
  // file is closed, whatever the close reported.
  [[nodiscard]] virtual bool Close();
  // Close, where its failure can no longer change anything (a destructor, a
  // file given up): the close is tried and its failure let go.
  void CloseIgnoringError() { static_cast<void>(Close()); }
  // Copies up to count bytes from the position on; stops early, with
  // success, at the known size. Fails when the bytes below the known size
  // cannot be had (the file is shorter than this object knows it).
  [[nodiscard]] virtual bool Read(void* dest, std::uint16_t count, std::uint16_t* got);
  // Copies count bytes into the window from the position on, moving the
  // window as needed; bytes reach the file only by Flush. Fails, like Read,
  // when a refill brings no bytes below the known size.
  [[nodiscard]] virtual bool Write(const void* src, std::uint16_t count);
  [[nodiscard]] virtual bool Seek(std::int32_t position);
  [[nodiscard]] virtual bool Flush();
  // Writes out the window when dirty and flushes the file's data to the
  // disk; false when either fails, the failure in last_error().
  [[nodiscard]] virtual bool Sync();
  [[nodiscard]] virtual bool Fill();
  // The file's length as the file system reports it now (bytes waiting in
  // the window not counted); 0 when it cannot be had.
  virtual std::int32_t Size();
  virtual std::int32_t GetPos() { return Position; }

  bool is_open() const { return IsOpen; }
  // The failure behind the last false result of an operation of this
  // object, naming the file; success after an open that worked.
  const platform::Status& last_error() const { return Error; }
  std::int32_t known_size() const { return KnownSize; }
  // The meaningful bytes of the window and the file position of the first:
  // for a reader that looks at what is loaded without copying it. Valid
  // until the next operation.
  const std::uint8_t* window() const { return Buffer.get(); }
  std::int32_t window_start() const { return BufferStart; }
  std::uint16_t window_count() const { return BufferCount; }
  // Reads up to count bytes at the position straight from the file, past
  // the window (which is written out first when dirty, so the file holds
  // every byte); nothing stops early at KnownSize. *got is how many.
  [[nodiscard]] bool ReadDirect(std::int32_t position, void* dest, std::uint16_t count, std::uint16_t* got);

 private:
  // Seek to Position + n; false past the 32-bit range.
  bool SeekAfter(std::uint16_t n);
  // The window of a file just opened: empty, at position 0.
  void StartWindow() {
    Position = 0;
    BufferStart = 0;
    BufferCount = 0;
    Dirty = false;
    KnownSize = 0;
  }
  // The end of OpenForReading and OpenInFolder, once the file is open: the
  // window loaded from offset 0 with one read, and the size.
  bool LoadFirstWindow();
  // Gives the descriptor up without a close that could fail again: the file
  // is closed either way.
  void DropFile() {
    if (DataFile.file.is_open()) DropOpenFile();
    IsOpen = false;
  }
  void DropOpenFile();
  // The open file's size into KnownSize; false, with last_error() set, when it
  // cannot be had (a file whose length is unknown cannot be read either).
  bool TakeSize();
  // Keeps the failure for last_error(); false.
  bool Fail(platform::Status e);
  // The failure of an operation while no file is open.
  platform::Status NotOpen() const;
  // The failure of a read that finds the file shorter than this object
  // knows it (shortened behind its back).
  platform::Status Shorter() const;

  DosFile DataFile;
  std::unique_ptr<std::uint8_t[]> Buffer;
  std::int32_t BufferStart = 0;
  std::int32_t BufferSize = 0;
  std::uint16_t BufferCount = 0;
  std::int32_t KnownSize = 0;
  bool Dirty = false;
  bool IsOpen = false;
  std::int32_t Position = 0;
  platform::Status Error;
};

}  // namespace ravlen

#endif  // RAVLEN_SUPPORT_BUFFERED_FILE_H_
