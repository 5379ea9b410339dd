// MsgBase: the message-area interface. One field and 99 operations, in the
// order below; operations call one another through this table, so an
// implementation that replaces one changes every operation built on it.
// FidoMsgBase (fido_msg_base.h) is the *.MSG implementation; MsgAreaOpener
// (msg_area_opener.h) makes and opens an area from its identifier.
//
// Operations that can fail return a platform::Status: the failure as the
// platform made it (what was tried, the file on disk, the system's reason),
// its code the one the operation's contract names (500 for a missing area,
// else the MS-DOS code of the failed step), which code() gives.
#ifndef RAVLEN_MSGBASE_MSG_BASE_H_
#define RAVLEN_MSGBASE_MSG_BASE_H_

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/platform.h"
#include "support/fido_address.h"
#include "support/short_string.h"

namespace ravlen {

using MsgName = ShortString<35>;
using MsgSubject = ShortString<71>;
using MsgDateText = ShortString<8>;   // MM-DD-YY
using MsgTimeText = ShortString<5>;   // HH:MM
// What MarkDone appends to the receiver's name of a request it marks
// answered (sizeof counts its NUL).
inline constexpr char kDoneMark[] = " - Done";

// Whether the first upper_name.size() bytes at name are, upper-cased ("a"
// to "z" fold), upper_name, which holds no NUL: a NUL in the name ends the
// match. No copy is made: the walk asks it of every message.
inline bool StartsUpperCaseOf(const char* name, std::string_view upper_name) {
  for (std::size_t i = 0; i < upper_name.size(); ++i) {
    char c = name[i];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c != upper_name[i]) return false;
  }
  return true;
}

// Whether UpperCase(name) is upper_name.
inline bool IsUpperCaseOf(std::string_view name, std::string_view upper_name) {
  return name.size() == upper_name.size() && StartsUpperCaseOf(name.data(), upper_name);
}

// The same of the name in a stored header's field: its bytes up to the
// first NUL, at most `most` of them. The field holds at least the
// upper_name.size() bytes and the one after them, unless they fill `most`.
inline bool FieldIsUpperCaseOf(const char* field, std::size_t most, std::string_view upper_name) {
  const std::size_t n = upper_name.size();
  return n <= most && StartsUpperCaseOf(field, upper_name) && (n == most || field[n] == '\0');
}

class MsgBase {
 public:
  virtual ~MsgBase() = default;  // Destroy is the destructor of the implementation

  // ---- area
  virtual void SetAreaPath(std::string_view path) = 0;
  // Reads the area's list of messages: success, 500 (kMsgAreaMissing) when
  // the area does not exist, or the failure to list it.
  virtual platform::Status OpenArea() = 0;
  // Ends the work on the area: what was deleted in it is made durable.
  // Success, or that failure.
  virtual platform::Status CloseArea() = 0;
  // Puts right, under the base's lock, what a change cut short by an
  // earlier run left off in the base's own bookkeeping (a JAM base's
  // message count), when the walk found it off. A scan asks it once its
  // walk is done; a dry run, Check and the viewer never do, so that they
  // write nothing. *changed tells whether it wrote. By default there is
  // nothing to settle.
  virtual platform::Status SettleArea(bool* changed);
  virtual std::uint16_t CreateArea(std::uint16_t a, std::uint16_t b) = 0;
  virtual bool AreaExists() = 0;
  virtual bool ReservedFlagA();
  virtual bool ReservedFlagB();

  // ---- header setters
  virtual void SetDest(const FidoAddress& address) = 0;
  virtual void SetOrig(const FidoAddress& address) = 0;
  virtual void SetFrom(std::string_view name) = 0;
  virtual void SetTo(std::string_view name) = 0;
  virtual void SetSubject(std::string_view text) = 0;
  virtual void SetCost(std::uint16_t cost) = 0;
  virtual void SetReplyTo(std::int32_t number) = 0;
  virtual void SetNextReply(std::int32_t number) = 0;
  virtual void SetDate(std::string_view date) = 0;
  virtual void SetTime(std::string_view time) = 0;
  virtual void SetLocal(bool on) = 0;
  virtual void SetReceived(bool on) = 0;
  virtual void SetPrivate(bool on) = 0;
  virtual void SetCrash(bool on) = 0;
  virtual void SetKillSent(bool on) = 0;
  virtual void SetSent(bool on) = 0;
  virtual void SetFileAttach(bool on) = 0;
  virtual void SetReturnReceiptRequest(bool on) = 0;
  virtual void SetAuditRequest(bool on) = 0;
  virtual void SetIsReturnReceipt(bool on) = 0;
  virtual void SetFileRequest(bool on) = 0;

  // ---- writing text
  virtual void WriteText(std::string_view text) = 0;
  virtual void WriteChar(std::uint8_t ch) = 0;
  virtual void WriteLine(std::string_view text) = 0;
  virtual void WriteLineVariant(std::string_view text);
  virtual platform::Status SaveMessage() = 0;

  // ---- reading text
  virtual std::uint8_t GetChar() = 0;
  virtual bool EndOfText() = 0;
  virtual String ReadLine(std::uint16_t max_len) = 0;
  virtual String ReadTextLine(std::uint16_t max_len);
  virtual bool LineWasWrapped() = 0;
  // The text from the current position on as far as it is at hand, for a
  // reader that goes through the text in blocks rather than by GetChar: at
  // least one byte while GetChar would return one, empty where GetChar would
  // end the text (it then has not ended it: call GetChar for that). Nothing
  // moves; the view is valid until the next operation.
  virtual std::string_view PeekText() = 0;
  // Moves the text position on by count bytes of the last PeekText view, as
  // count calls of GetChar would.
  virtual void SkipText(std::size_t count) = 0;
  // The code of a read of the current message's text that failed after
  // StartMessage (the text is read when first needed: for the addresses,
  // or by the readers), 0 when none did. The message then reads as one
  // that StartMessage could not open.
  virtual platform::Status ReadError() = 0;

  // ---- header getters
  virtual MsgName GetFrom() = 0;
  virtual MsgName GetTo() = 0;
  // Whether GetTo(), upper-cased ("a" to "z" only), is upper_name; a base
  // may tell it without making the name.
  virtual bool IsTo(std::string_view upper_name);
  virtual MsgSubject GetSubject() = 0;
  virtual std::uint16_t GetCost() = 0;
  virtual MsgDateText GetDate() = 0;
  virtual MsgTimeText GetTime() = 0;
  virtual std::int32_t GetReplyTo() = 0;
  virtual std::int32_t GetNextReply() = 0;
  virtual std::int32_t GetReservedNumber();
  virtual void SetReservedNumber(std::int32_t value);
  virtual std::int32_t GetNumber() = 0;
  virtual FidoAddress GetOrig() = 0;
  virtual FidoAddress GetDest() = 0;
  virtual bool IsLocal() = 0;
  virtual bool IsCrash() = 0;
  virtual bool IsKillSent() = 0;
  virtual bool IsSent() = 0;
  virtual bool IsFileAttach() = 0;
  virtual bool IsReturnReceiptRequest() = 0;
  virtual bool IsAuditRequest() = 0;
  virtual bool IsReturnReceipt() = 0;
  virtual bool IsFileRequest() = 0;
  virtual bool IsReceived() = 0;
  virtual bool IsPrivate() = 0;

  // ---- messages and walking
  virtual bool MessageExists() = 0;
  virtual bool IsMessageUsable() = 0;
  virtual std::int32_t GetCurrent() = 0;
  virtual void SetCurrent(std::int32_t number) = 0;
  // Opens the current message for reading. Success, also when no file has
  // that number; else the open or read that failed (the message then reads
  // as empty).
  virtual platform::Status StartMessage() = 0;
  virtual void RewindText() = 0;
  // Begins a new message; success, or the failure (nothing is then written,
  // and SaveMessage makes no file).
  virtual platform::Status StartNewMessage() = 0;
  virtual void SeekFirst(std::int32_t number) = 0;
  virtual void SeekNext() = 0;
  virtual void SeekPrior() = 0;
  virtual bool SeekFound() = 0;
  virtual void SeekFirstAddressed(std::string_view name_a, std::string_view name_b) = 0;
  virtual void SeekNextAddressed() = 0;
  virtual bool AddressedFound() = 0;
  virtual std::int32_t GetHighestNumber() = 0;
  virtual void SetMailType(std::uint8_t type) = 0;
  virtual std::uint16_t ReservedStatus() = 0;
  virtual void ReservedAction() = 0;
  // Deletes the current message. The deletion is durable once a later
  // SaveMessage or CloseArea succeeded.
  virtual platform::Status DeleteMessage() = 0;
  // Marks message number as handled: " - Done" and a NUL go right behind the
  // first name_length characters of its To name, in its file, flushed to the
  // disk. Success, or the failure (the message is left as it was, or with
  // only the mark missing, or with a mark that may not survive a power
  // loss).
  virtual platform::Status MarkDone(std::int32_t number, std::uint16_t name_length) = 0;
  virtual void ReservedSetting(std::uint16_t value);
  virtual std::int32_t CountMessages() = 0;
  virtual std::int32_t GetLastRead(std::int32_t index) = 0;
  virtual void SetLastRead(std::int32_t index, std::int32_t value) = 0;
  virtual std::int32_t GetCurrentKey();
  virtual std::int32_t GetTextPos() = 0;
  virtual void SetTextPos(std::int32_t position) = 0;
  virtual std::int32_t SeekLast();
  virtual void SetDefaultZone(std::uint16_t zone) = 0;

  // ---- kludges, dates and raw header access
  virtual void SkipLfAndSoh() = 0;
  virtual void ParseIntlKludge(std::string_view line) = 0;
  virtual void ParsePointKludges(std::string_view line) = 0;
  virtual void ParseKludgeLine(std::string_view line) = 0;
  virtual bool ParseHeaderDate() = 0;
  virtual std::uint16_t ReadHeaderWord(std::uint16_t offset) = 0;
  virtual std::uint8_t ReadHeaderByte(std::uint16_t offset) = 0;
  virtual String ReadHeaderString(std::uint16_t offset, std::uint16_t max_len) = 0;

 protected:
  // True while the line last returned by ReadLine ended without a line end.
  bool Wrapped = false;
};

}  // namespace ravlen

#endif  // RAVLEN_MSGBASE_MSG_BASE_H_
