// FidoMsgBase: the message area as a directory of stored messages, one file
// per message named by its number (<n>.msg), each a 190-byte header followed
// by the text up to the first NUL byte.
//
// The header is never held in memory: every getter reads its bytes from the
// open file when called and every setter writes them at once, through one
// 4000-byte window (MsgFile). Which file that is depends on the state:
//   idle     nothing open;
//   reading  StartMessage opened the current message file (FileOpen);
//   writing  StartNewMessage made a temporary file (TempOpen), which becomes
//            message <highest + 1> when SaveMessage renames it.
// Starting to read or write ends the previous state first; a new message that
// was never saved is discarded with its temporary file by the next start or
// by the destructor.
//
// The numbers present in the area are kept in a bit set (MsgNumberSet) that
// one directory search builds, so walking the area never lists the directory
// again. Only numbers 1 to 31999 are walked.
#ifndef RAVLEN_MSGBASE_FIDO_MSG_BASE_H_
#define RAVLEN_MSGBASE_FIDO_MSG_BASE_H_

#include <cstdint>
#include <memory>
#include <string_view>

#include "msgbase/msg_base.h"
#include "msgbase/msg_layout.h"
#include "platform/platform.h"
#include "support/buffered_file.h"
#include "support/fido_address.h"
#include "support/file_names.h"
#include "support/short_string.h"

namespace ravlen {

// Geometry of a stored message.
inline constexpr std::int32_t kMsgHeaderSize = msg_layout::kHeaderSize;
inline constexpr std::uint16_t kMsgWindowSize = 4000;
inline constexpr std::int32_t kHighestWalkedNumber = 31999;

// Outcome codes of StartMessage and StartNewMessage (FidoMsgState::Status).
inline constexpr std::uint16_t kMsgNoFile = 200;           // no file for Current
inline constexpr std::uint16_t kMsgCannotOpen = 1000;      // it exists but will not open
inline constexpr std::uint16_t kMsgNoTempName = 1001;      // no temporary name
inline constexpr std::uint16_t kMsgCannotOpenTemp = 1002;  // temporary file will not open
// OpenArea's code for an area directory that does not exist (beside the
// system's reason).
inline constexpr std::uint16_t kMsgAreaMissing = 500;

// The date and time of a message whose DateTime text cannot be read.
inline constexpr std::string_view kFallbackMsgDate = "09-06-89";
inline constexpr std::string_view kFallbackMsgTime = "19:76";

// One bit per message number 0 to 32007: number n is bit (n mod 8) of byte
// (n div 8). Numbers outside that range are never members.
class MsgNumberSet {
 public:
  static constexpr std::int32_t kLimit = 32008;  // one past the last number held

  void Clear();
  void Add(std::int32_t n) {
    if (n < 0 || n >= kLimit) return;
    Bits[n / 8] = static_cast<std::uint8_t>(Bits[n / 8] | (1u << (n % 8)));
  }
  void Remove(std::int32_t n) {
    if (n < 0 || n >= kLimit) return;
    Bits[n / 8] = static_cast<std::uint8_t>(Bits[n / 8] & ~(1u << (n % 8)));
  }
  bool Contains(std::int32_t n) const { return n >= 0 && n < kLimit && ((Bits[n / 8] >> (n % 8)) & 1u) != 0; }
  // The highest member, 0 when there is none.
  std::int32_t Highest() const;
  std::int32_t Count() const;
  // The smallest member in [from, to], 0 when there is none.
  std::int32_t FirstFrom(std::int32_t from, std::int32_t to) const;

 private:
  std::uint8_t Bits[4001] = {};
};

// The working state of one area; the fields a reader of the area may look at.
struct FidoMsgState {
  FidoMsgState() : MsgFile(kMsgWindowSize) {}

  BufferedFile MsgFile;                 // the message or temporary file
  std::int32_t TextPos = kMsgHeaderSize;  // next text byte to read or write
  std::string TempName;                 // temporary file of the new message
  bool TempOpen = false;                // that file exists and is not yet a message
  bool FileOpen = false;                // StartMessage holds a message file open
  bool FileWritable = false;            // ... and has opened it for writing too
  std::int32_t FileNumber = 0;          // the number of that file
  std::uint16_t Status = 0;             // outcome of the last start
  std::string Path;                     // area directory: empty or ending with "\"
  std::string StartedName;              // the file name StartMessage built last, when it built one
  FidoAddress Dest;                     // destination of the current message
  FidoAddress Orig;                     // origin of the current message
  std::int32_t TextStart = kMsgHeaderSize;
  std::int32_t ScanEnd = 0;             // offset of the NUL that ends the text, 0 if none
  std::int32_t TextEnd = 0;             // one past the last text byte
  std::uint16_t DefaultZone = 1;        // zone of both addresses without INTL
  MsgDateText MsgDate;                  // MM-DD-YY
  MsgTimeText MsgTime;                  // HH:MM
  // The DateTime field of the message StartMessage opened last (its bytes,
  // up to the first NUL of them), read into MsgDate and MsgTime when they
  // are first needed (SettleDate).
  char DateBytes[20] = {};
  std::uint8_t DateLength = 0;
  bool DatePending = false;
  bool TextDone = false;                // a reader met the end of the text
  std::int32_t Current = 0;             // current message number, 0 for none
  MsgName AddresseeA;                   // upper-cased names of the addressed search
  MsgName AddresseeB;
  std::uint8_t MailType = 0;            // 2: netmail, the setters write kludges
  MsgNumberSet Present;                 // the numbers of the area
  // The numbers whose file the last scan listed spelled exactly as
  // MessageFileName spells it ("<n>.msg"), which therefore is the spelling
  // a lookup of that name finds: StartMessage opens them by that name
  // relative to the listed folder. The others are opened by their path.
  MsgNumberSet Listed;
  platform::ListedFolder Folder;        // the area's folder, as the last scan listed it
  char ListedName[kMessageNameSize] = {};  // the name StartMessage opens it by
};

// 1 to 12 for "JAN" to "DEC" in any case, 0 for any other text.
int MonthFromAbbrev(std::string_view text);

class FidoMsgBase final : public MsgBase {
 public:
  // A new area object with an empty path, or null when there is no memory for
  // it, its state or its file window. SaveMessage stamps DateArrived from the
  // clock.
  static std::unique_ptr<FidoMsgBase> Create(platform::Clock& clock);

  // Destroy: closes the message being read, discards a new message that was
  // never saved (its temporary file is deleted) and frees the state.
  ~FidoMsgBase() override;

  FidoMsgBase(const FidoMsgBase&) = delete;
  FidoMsgBase& operator=(const FidoMsgBase&) = delete;

  // The area directory as SetAreaPath left it: empty or ending with "\".
  std::string_view AreaPath() const { return State->Path; }
  // The state as if StartMessage had scanned the text at once (it is
  // scanned when first needed).
  const FidoMsgState& state() {
    SettleText();
    return *State;
  }

  // ---- area
  void SetAreaPath(std::string_view path) override;
  platform::Status OpenArea() override;
  platform::Status CloseArea() override;
  std::uint16_t CreateArea(std::uint16_t a, std::uint16_t b) override;
  bool AreaExists() override;

  // ---- header setters
  void SetDest(const FidoAddress& address) override;
  void SetOrig(const FidoAddress& address) override;
  void SetFrom(std::string_view name) override;
  void SetTo(std::string_view name) override;
  void SetSubject(std::string_view text) override;
  void SetCost(std::uint16_t cost) override;
  void SetReplyTo(std::int32_t number) override;
  void SetNextReply(std::int32_t number) override;
  void SetDate(std::string_view date) override;
  void SetTime(std::string_view time) override;
  void SetLocal(bool on) override;
  void SetReceived(bool on) override;
  void SetPrivate(bool on) override;
  void SetCrash(bool on) override;
  void SetKillSent(bool on) override;
  void SetSent(bool on) override;
  void SetFileAttach(bool on) override;
  void SetReturnReceiptRequest(bool on) override;
  void SetAuditRequest(bool on) override;
  void SetIsReturnReceipt(bool on) override;
  void SetFileRequest(bool on) override;

  // ---- writing text
  void WriteText(std::string_view text) override;
  void WriteChar(std::uint8_t ch) override;
  void WriteLine(std::string_view text) override;
  // Ends the text, stamps DateWritten and DateArrived, takes the number one
  // above the highest known and renames the temporary file to it (never over
  // an existing file; when an entry holds that name, the next free number is
  // taken instead, up to 100 tries). Current becomes the number, which is
  // taken even when no file could be made. The message is durable when this
  // succeeds: its data is flushed before the rename and its folder after
  // it (which also makes earlier deletions durable). Else the rename's or
  // the flush's failure; code 103 when no new message was being written,
  // and the write's failure when the temporary file could not be written
  // out, a setter's write included (it is then discarded by the next start
  // or the destructor).
  platform::Status SaveMessage() override;

  // ---- reading text
  std::uint8_t GetChar() override;
  bool EndOfText() override;
  String ReadLine(std::uint16_t max_len) override;
  bool LineWasWrapped() override;
  std::string_view PeekText() override;
  platform::Status ReadError() override { return TextError; }
  void SkipText(std::size_t count) override;

  // ---- header getters
  MsgName GetFrom() override;
  MsgName GetTo() override;
  MsgSubject GetSubject() override;
  std::uint16_t GetCost() override;
  MsgDateText GetDate() override;
  MsgTimeText GetTime() override;
  std::int32_t GetReplyTo() override;
  std::int32_t GetNextReply() override;
  std::int32_t GetNumber() override;
  FidoAddress GetOrig() override;
  FidoAddress GetDest() override;
  bool IsLocal() override;
  bool IsCrash() override;
  bool IsKillSent() override;
  bool IsSent() override;
  bool IsFileAttach() override;
  bool IsReturnReceiptRequest() override;
  bool IsAuditRequest() override;
  bool IsReturnReceipt() override;
  bool IsFileRequest() override;
  bool IsReceived() override;
  bool IsPrivate() override;

  // ---- messages and walking
  bool MessageExists() override;
  bool IsMessageUsable() override;
  std::int32_t GetCurrent() override;
  void SetCurrent(std::int32_t number) override;
  platform::Status StartMessage() override;
  void RewindText() override;
  platform::Status StartNewMessage() override;
  void SeekFirst(std::int32_t number) override;
  void SeekNext() override;
  void SeekPrior() override;
  bool SeekFound() override;
  void SeekFirstAddressed(std::string_view name_a, std::string_view name_b) override;
  void SeekNextAddressed() override;
  bool AddressedFound() override;
  std::int32_t GetHighestNumber() override;
  void SetMailType(std::uint8_t type) override;
  std::uint16_t ReservedStatus() override;
  void ReservedAction() override;
  platform::Status DeleteMessage() override;
  platform::Status MarkDone(std::int32_t number, std::uint16_t name_length) override;
  std::int32_t CountMessages() override;
  std::int32_t GetLastRead(std::int32_t index) override;
  void SetLastRead(std::int32_t index, std::int32_t value) override;
  std::int32_t GetTextPos() override;
  void SetTextPos(std::int32_t position) override;
  void SetDefaultZone(std::uint16_t zone) override;

  // ---- kludges, dates and raw header access
  void SkipLfAndSoh() override;
  void ParseIntlKludge(std::string_view line) override;
  void ParsePointKludges(std::string_view line) override;
  void ParseKludgeLine(std::string_view line) override;
  bool ParseHeaderDate() override;
  std::uint16_t ReadHeaderWord(std::uint16_t offset) override;
  std::uint8_t ReadHeaderByte(std::uint16_t offset) override;
  String ReadHeaderString(std::uint16_t offset, std::uint16_t max_len) override;
  bool IsTo(std::string_view upper_name) override;

 private:
  explicit FidoMsgBase(platform::Clock& clock) : clock_(clock) {}

  // Positioned access to MsgFile; a failed seek skips the transfer. The
  // first write that fails into a new message is kept (WriteError) and
  // refuses its SaveMessage.
  // A byte the window holds is taken from it here, at once: the header's
  // fields are read this way for every message of a walk.
  std::uint8_t ReadByteAt(std::int32_t position) {
    const BufferedFile& file = State->MsgFile;
    const std::int64_t offset = static_cast<std::int64_t>(position) - file.window_start();
    if (file.is_open() && offset >= 0 && offset < file.window_count()) return file.window()[offset];
    return ReadByteOutsideWindow(position);
  }
  std::uint8_t ReadByteOutsideWindow(std::int32_t position);
  // IsTo of a header whose To field the window does not hold.
  bool IsToOutsideWindow(std::string_view upper_name);
  // The header's bytes from offset up to the first NUL, at most max_len
  // (up to 255) of them, as ReadHeaderString gives them: from the window,
  // or read into spare, which must hold 255 bytes.
  std::string_view HeaderField(std::uint16_t offset, std::uint16_t max_len, char* spare);
  // MsgDate and MsgTime of the message started last, from its DateField,
  // when that is still pending: as StartMessage would have set them.
  void SettleDate();
  // DateBytes and DateLength from the header of the message being read,
  // read outside the window where need be.
  void TakeDateField();
  // MsgDate and MsgTime from a DateTime text; false leaves them as they were.
  bool ParseDateText(std::string_view field);
  // The word at a header offset, low byte first (ReadHeaderWord).
  std::uint16_t HeaderWordAt(std::uint16_t offset) {
    return static_cast<std::uint16_t>(ReadByteAt(static_cast<std::uint16_t>(offset + 1)) * 256 + ReadByteAt(offset));
  }
  void WriteByteAt(std::int32_t position, std::uint8_t value);
  void WriteWordAt(std::int32_t position, std::uint16_t value);
  void WriteStringAt(std::int32_t position, std::string_view text);
  // A packed date and time as a stored stamp: date word, then time word.
  void WriteStampAt(std::int32_t position, std::uint32_t packed);
  void SetAttribute(msg_layout::AttributeBit bit, bool on);
  bool GetAttribute(msg_layout::AttributeBit bit);

  // Writes a CR first unless the text is empty or already ends a line.
  void BeginLine();
  void WriteIntlLine();
  // Closes the message being read, if any.
  void CloseReadFile();
  // Closes and deletes the temporary file of a message never saved.
  void DiscardNewMessage();
  // Rebuilds Present from one directory search; a search that fails leaves
  // Present as it was and gives its failure.
  platform::Status ScanArea();
  bool IsPresent(std::int32_t n) const;
  // StartMessage reads only the header and the window it came with. The
  // text end (the first NUL) is found when something needs it, and the
  // kludge lines are scanned when the addresses are asked for or changed;
  // the outcome is the same as if both had been done at once. A write into
  // the message being read first settles both, so they see it as it was.
  // A read that fails on the way gives the message up (GiveUpText).
  void FindTextEnd();   // TextEnd and ScanEnd, when still pending
  void ScanKludges();   // the zones and points of the kludge lines, when pending
  void SettleText() {
    FindTextEnd();
    ScanKludges();
  }
  // The file's bytes from position on, at most up to end: at least
  // min(want, end - position) of them unless the file is shorter, from the
  // file window when it holds them, else from the text block, read with one
  // large read. Empty once a read failed (TextError). Valid until the next
  // operation.
  std::string_view FileBytes(std::int32_t position, std::int32_t end, std::size_t want);
  // Before a write: settles the pending scans of a message being read and
  // drops the text block, which no longer shows the file.
  void BeforeWrite();
  // The message being read whose text could not be read reads as one that
  // StartMessage could not open: closed, empty, its addresses those of no
  // file.
  void GiveUpText();
  // Opens the message being read for writing too, before a setter writes.
  bool EnsureWritable();
  // Closes a message that cannot be read.
  void ReadFailed();
  // Keeps the first failed write into the message being written.
  void NoteWrite(bool written);
  std::string LastReadName() const;

  std::unique_ptr<FidoMsgState> State;
  platform::Clock& clock_;
  bool TextEndPending = false;
  bool KludgesPending = false;
  // A read of the text that failed after StartMessage; success if none.
  platform::Status TextError;
  // The first write that failed since the last StartNewMessage or
  // StartMessage; success if none.
  platform::Status WriteError;
  // Messages were deleted since the folder was last flushed (SaveMessage
  // and CloseArea flush it).
  bool RemovalsPending = false;
  // Bytes written into the message being read since its text end was
  // found: readers then also look for a NUL where they read.
  bool TextWritten = false;
  // A bounded block of a large text, read in one go (allocated when first
  // needed, kept for the area's life).
  static constexpr std::size_t kTextBlockSize = 60 * 1024;  // within one 16-bit read
  std::unique_ptr<std::uint8_t[]> TextBlock;
  std::int32_t TextBlockStart = 0;
  std::uint32_t TextBlockCount = 0;
};

}  // namespace ravlen

#endif  // RAVLEN_MSGBASE_FIDO_MSG_BASE_H_
