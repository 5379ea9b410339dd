// JamMsgBase: the message area as a JAM message base (jam_format.h), shared
// with tossers, readers and gateways that work on it at the same time.
//
// Reading. OpenArea reads the base header and the whole index once; the
// walk goes through the live index records in number order, and
// StartMessage takes each header from a window of the header file that
// moves on as the walk does (one read per 64 KB while headers lie in index
// order), parsing the subfields only when more than the names is asked for. A message is
// recognised by its header, never by the index's CRC (a tosser on this
// platform writes wrong ones). The text that the readers see is the
// message's kludges, one SOH line each (MSGID, REPLY, PID and the other
// kludges, in the order of their subfields), then its text from the .jdt;
// the addresses are those of its first OADDRESS and DADDRESS subfields.
//
// Writing. A new message is built in memory; SaveMessage stores it under
// the base's lock (an fcntl write lock on the first byte of the .jhr), in
// the order text, header, index record, base header: the text and the
// header are flushed to the disk before the index record that points to
// them is written, and the record before the counters, so that a stop at
// any moment leaves a base that readers take without error and that holds
// the message either whole or not at all (the index record is what makes
// it a message). The counters, which nothing depends on, and the index
// record that a deletion clears after marking the header are flushed with
// the file's next flush or by CloseArea. A stop between those steps can
// leave ActiveMsgs one off: a count that disagrees with the index's live
// records when the base is opened, or a header marked deleted behind a
// live record that the walk meets, has the count recounted from the files
// under the lock of the next change (a walk that changes nothing writes
// nothing). The
// kludge lines of its text become subfields (MSGID, REPLYID, PID; any other
// as FTSKLUDGE; INTL, FMPT and TOPT are left out, the addresses saying it
// all). DeleteMessage marks the header deleted and then clears its index
// record; MarkDone stores a copy of the header whose receiver has the mark
// and points the index record at it; the copy holds what the walk read of
// the request (its subfields and text as the files held them then, never
// the bytes appended behind a header that claims more than there was).
// Each re-reads what it changes, under
// the lock, and refuses when it is not what the walk saw. A base found
// damaged (a short file, a bad signature, an index entry outside the header
// file) is reported and never written into.
//
// Only one descriptor of each file is ever open: closing another one would
// drop the lock. A base of which some file may be read but not written is
// opened for reading; a change is then refused with that file's refusal.
// The lock held by another program beyond kLockWaitHundredths is told as
// "in use by another program".
#ifndef RAVLEN_MSGBASE_JAM_MSG_BASE_H_
#define RAVLEN_MSGBASE_JAM_MSG_BASE_H_

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "msgbase/jam_format.h"
#include "msgbase/held_text_msg_base.h"
#include "msgbase/msg_base.h"
#include "msgbase/text_lines.h"
#include "platform/platform.h"
#include "support/fido_address.h"
#include "support/short_string.h"

namespace ravlen {

class JamMsgBase final : public HeldTextMsgBase {
 public:
  // How long SaveMessage, DeleteMessage and MarkDone wait for the base's
  // lock that another program holds, in hundredths of a second.
  static constexpr unsigned kLockWaitHundredths = 1000;

  static std::unique_ptr<JamMsgBase> Create(platform::Clock& clock);
  ~JamMsgBase() override;
  JamMsgBase(const JamMsgBase&) = delete;
  JamMsgBase& operator=(const JamMsgBase&) = delete;

  // The base's path stem, as given: the four files are it and ".jhr" etc.
  std::string_view AreaPath() const { return stem_; }
  std::string FilePath(std::string_view ext) const { return stem_ + std::string(ext); }
  // The base header as last read, and the parsed header of the message
  // being read (for viewers and tests).
  std::uint32_t BaseMsgNum() const { return base_num_; }
  const jam::MsgHeader& CurrentHeader() {
    EnsureSubfields();
    return Target();
  }

  // ---- area
  void SetAreaPath(std::string_view path) override;
  // Opens the four files (the .jlr need not exist) and reads the base:
  // 0, or the failure, naming its file. A base whose BaseMsgNum is 0 is
  // refused (number 0 is "no message" to the walk and its callers).
  platform::Status OpenArea() override;
  // Closes the base. A change whose last step (the base header's counters)
  // failed is tried once more here; its code, when it fails again.
  platform::Status CloseArea() override;
  // A count found off (recount_due_) is recounted and written, unless the
  // base can only be read; a failed write is told by CloseArea.
  platform::Status SettleArea(bool* changed) override;
  // Makes a new, empty base (a 1,024-byte header file, the others empty)
  // where none of the four files exists; the arguments are not used.
  std::uint16_t CreateArea(std::uint16_t a, std::uint16_t b) override;
  bool AreaExists() override;

  // ---- header setters: they build the new message; on a message being
  // read they change only what this object holds of it.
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
  // Stores the new message at the end of the base, numbered BaseMsgNum plus
  // the index's records; Current becomes its number. 0 once its index
  // record is on the disk; else the code of the step that failed (the base
  // then holds no new message; bytes written before that step are unused
  // space at the ends of files), 103 when no new message was being written.
  platform::Status SaveMessage() override;

  // ---- reading text
  // The failure to read the text of the message being read, once it was
  // read (its addresses and names need none of it).
  platform::Status ReadError() override { return text_error_; }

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
  // Reads the header of Current. 0, also when no message has that number
  // (it then reads as empty); else the code of the failure: a read that
  // failed, an index entry outside the header file, a bad signature.
  platform::Status StartMessage() override;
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
  // Deletes Current: its header is marked deleted (its text length 0), then
  // its index record cleared, then the base header's active count lowered
  // and its modification counter raised. 0 once the header is marked; a
  // later step that fails is told by CloseArea.
  platform::Status DeleteMessage() override;
  // The receiver becomes its first name_length characters and " - Done",
  // in a copy of the header appended to the .jhr; the index record then
  // points at the copy (with the new name's CRC), and the old header is
  // marked deleted. 0 once the index record is changed.
  platform::Status MarkDone(std::int32_t number, std::uint16_t name_length) override;
  std::int32_t CountMessages() override;
  // The .jlr is kept by user name, not by index: neither reads nor writes it.
  std::int32_t GetLastRead(std::int32_t index) override;
  void SetLastRead(std::int32_t index, std::int32_t value) override;
  void SetDefaultZone(std::uint16_t zone) override;

  // ---- kludges, dates and raw header access: the addresses and dates are
  // in the header's fields and subfields, so these have nothing to do.
  void ParseIntlKludge(std::string_view line) override;
  void ParsePointKludges(std::string_view line) override;
  void ParseKludgeLine(std::string_view line) override;
  bool ParseHeaderDate() override;
  std::uint16_t ReadHeaderWord(std::uint16_t offset) override;
  std::uint8_t ReadHeaderByte(std::uint16_t offset) override;
  String ReadHeaderString(std::uint16_t offset, std::uint16_t max_len) override;



 private:
  using IndexRecord = jam::IndexRecord;
  // The new message that StartNewMessage begins.
  struct NewMessage {
    jam::MsgHeader Header;
    std::string Text;  // as written, kludge lines included
    FidoAddress Orig;
    FidoAddress Dest;
    std::string From, To, Subject;
    MsgDateText Date;
    MsgTimeText Time;
  };

  explicit JamMsgBase(platform::Clock& clock) : clock_(clock) {}

  // A failure of this base's own finding (a fault of the format, a change
  // refused), naming the file with the extension; its reason is the code's.
  platform::Status OwnFailure(platform::DosError code, std::string_view ext) const;
  // Appends the whole index records of the bytes to index_; how many of
  // them are live.
  std::uint32_t AppendIndexRecords(std::string_view bytes);
  // Under the lock: the messages that the files hold now, counted as
  // ActiveMsgs counts them (live index records whose header is not marked
  // deleted).
  platform::Status CountLiveHeaders(std::uint32_t* count);
  // The index position of a message number, -1 when it has none.
  std::int64_t PositionOf(std::int32_t number) const {
    if (number <= 0 || static_cast<std::uint32_t>(number) < base_num_) return -1;
    const std::uint64_t pos = static_cast<std::uint32_t>(number) - base_num_;
    return pos < index_.size() ? static_cast<std::int64_t>(pos) : -1;
  }
  std::int32_t NumberAt(std::size_t position) const { return static_cast<std::int32_t>(base_num_ + position); }
  // Reads up to count bytes at the offset; *out holds what the file had.
  platform::Status ReadAt(platform::File& file, std::uint64_t offset, std::size_t count, std::string* out);
  // Writes the bytes and flushes the file (unless !sync: the file is then
  // flushed by a later flush of it, or by CloseArea).
  platform::Status WriteSynced(platform::File& file, std::uint64_t offset, std::string_view bytes,
                               bool sync = true);
  // The write that makes a change: on failure the old bytes (undo; null:
  // the file cut back to the offset) are put back. *in_effect is true when
  // that failed too, so that the change may stand.
  platform::Status WriteCommit(platform::File& file, std::uint64_t offset, std::string_view bytes,
                               const std::string* undo, bool* in_effect, bool sync = true);
  // WriteCommit for a change to a request (its deletion or its mark): a
  // change that may stand counts as made, since the worst it can do is have
  // the request answered again, and its failure is kept for CloseArea. So
  // the failure is returned only when the change surely did not happen.
  platform::Status WriteRequestChange(platform::File& file, std::uint64_t offset, std::string_view bytes,
                                      const std::string& undo);
  // A failure after a change was made, kept for CloseArea (the first one).
  void NotePending(const platform::Status& code);
  // Reads the header record at the offset of the .jhr: from what OpenArea
  // read when it holds it, else from the file (fresh: from the file). With
  // raw, the subfields are left unparsed and their bytes go there.
  platform::Status ReadHeader(std::uint32_t offset, bool fresh, jam::MsgHeader* header, std::string* raw = nullptr);
  platform::Status LoadWindow(std::uint64_t offset);
  std::string_view FromWindow(std::uint32_t offset) const;
  void PatchWindow(const platform::File& file, std::uint64_t offset, std::string_view bytes);
  // The subfields of the message being read, parsed when first needed (the
  // walk looks at the receiver name only).
  void EnsureSubfields();
  void EnsureFixed();
  // The parts of StartMessage: the header read from the file, and the
  // message taken as the one read.
  platform::Status StartFromFile(std::uint32_t offset);
  void Started(std::uint32_t attribute, std::uint32_t offset);
  std::string_view SubfieldData(std::uint16_t id) const;
  // Loads the text of the message being read, once; its addresses, once.
  void EnsureText() override;
  std::string* NewText() override { return new_ ? &new_->Text : nullptr; }
  void EnsureAddresses();
  void Unread();  // forgets the message being read
  // The base's lock: taken, waiting up to kLockWaitHundredths; released.
  platform::Status Lock();
  void Unlock();
  // Under the lock: the base header and the index record at the position
  // as they are on the disk now must be what the walk saw; also refuses a
  // base opened for reading only or found damaged.
  platform::Status CheckBeforeChange(std::int64_t position);
  // Under the lock: the base header's counters, ActiveMsgs moved by delta
  // (or recounted, when recount_due_) and ModCounter raised; a failure is
  // kept for CloseArea.
  void UpdateCounters(int delta);
  // Reads the index records that the .jdx holds beyond those known; the
  // Pending form does so once after a save (a failure is kept for
  // CloseArea).
  platform::Status ReadIndexTail();
  void ReadPendingTail() {
    if (tail_pending_) ReadTailNow();
  }
  void ReadTailNow();
  bool tail_pending_ = false;
  // The new message's header, or the read one's; a blank one while there
  // is neither.
  jam::MsgHeader& Target();

  platform::Clock& clock_;
  std::string stem_;
  platform::File jhr_, jdt_, jdx_;
  bool open_ = false;
  bool writable_ = false;
  platform::Status read_only_;  // why the base could be opened for reading only
  // ActiveMsgs was found to disagree with the files: recounted with the
  // next change.
  bool recount_due_ = false;
  platform::Status damage_;  // what found the base damaged
  std::uint32_t base_num_ = 1;
  std::vector<IndexRecord> index_;
  // A window of the .jhr as last read, from jhr_window_start_ on; eof: it
  // reached the file's end then.
  std::string jhr_bytes_;
  std::uint64_t jhr_window_start_ = 0;
  bool jhr_window_eof_ = false;
  bool locked_ = false;
  // Written since their last flush.
  bool jhr_unsynced_ = false;
  bool jdx_unsynced_ = false;
  // A change whose counters are still to be written, and why.
  bool counters_pending_ = false;
  int pending_delta_ = 0;
  platform::Status counters_code_;
  // Another step after a change was made that failed (an index record not
  // cleared), for CloseArea to tell.
  platform::Status pending_code_;

  std::int32_t current_ = 0;
  // What the walk last read of a message: MarkDone's copy holds that much.
  struct Walked {
    std::int32_t number = 0;
    std::uint32_t offset = 0;         // of its header
    std::size_t subfield_bytes = 0;   // of its subfields
    bool text_read = false;
    std::uint32_t text_len = 0;       // of its text, as the .jdt held it
  } walked_;
  // Where the messages that this object stored begin in the .jdt and .jhr
  // (no further than there is any other message's copy taken).
  std::uint64_t own_jdt_start_ = UINT64_MAX;
  std::uint64_t own_jhr_start_ = UINT64_MAX;
  bool have_msg_ = false;
  std::int32_t msg_number_ = 0;
  jam::MsgHeader msg_;
  jam::MsgHeader blank_;
  // Its subfield bytes: in the window of the .jhr, or in msg_raw_store_.
  std::string_view msg_raw_;
  std::string msg_raw_store_;
  // Its fixed part, parsed into msg_ when first asked for (the walk looks
  // at the attribute and the receiver only).
  std::array<char, jam::kFixedHeaderSize> msg_fixed_{};
  bool fixed_parsed_ = true;
  bool subfields_parsed_ = false;
  bool text_loaded_ = false;
  bool addresses_read_ = false;
  platform::Status text_error_;
  FidoAddress orig_, dest_;

  std::unique_ptr<NewMessage> new_;
  std::uint8_t mail_type_ = 0;
  std::uint16_t default_zone_ = 1;
  MsgName addressee_a_, addressee_b_;
};

// Inline: the walk calls these for every header.

// Only what the last message set is reset: the walk calls this for every
// header. (The header's fields are not: Target gives a blank header while
// there is no message.)
inline void JamMsgBase::Unread() {
  have_msg_ = false;
  msg_number_ = 0;
  msg_raw_ = {};
  subfields_parsed_ = true;
  if (addresses_read_) {
    addresses_read_ = false;
    orig_ = FidoAddress();
    dest_ = FidoAddress();
    orig_.Zone = dest_.Zone = default_zone_;
  }
  if (text_loaded_) {
    text_loaded_ = false;
    text_.Clear();
  }
  if (!text_error_.ok()) text_error_ = platform::Status();
  Wrapped = false;
}

// The record at the offset as the window holds it; empty when it does not
// hold it whole (nor to the file's end, where a writer's claim may end).
inline std::string_view JamMsgBase::FromWindow(std::uint32_t offset) const {
  if (offset < jhr_window_start_) return {};
  const std::uint64_t at = offset - jhr_window_start_;
  if (at + jam::kFixedHeaderSize > jhr_bytes_.size()) return {};
  std::uint32_t len = jam::GetU32(reinterpret_cast<const std::uint8_t*>(jhr_bytes_.data()) + at + jam::kHdrSubfieldLen);
  const std::uint64_t end = at + jam::kFixedHeaderSize + len;
  if (end > jhr_bytes_.size() && !jhr_window_eof_) return {};
  const std::size_t size = static_cast<std::size_t>(std::min<std::uint64_t>(end, jhr_bytes_.size()) - at);
  return std::string_view(jhr_bytes_.data() + at, size);
}

}  // namespace ravlen

#endif  // RAVLEN_MSGBASE_JAM_MSG_BASE_H_
