// SquishMsgBase: the message area as a Squish message base
// (squish_format.h), shared with tossers and readers that work on it at the
// same time.
//
// Numbers. The base numbers its messages by their place in the index, so a
// kill elsewhere renumbers everything after it. This object numbers the
// messages by their place in the index as OpenArea read it, and keeps those
// numbers for as long as it is open: a message deleted leaves its number
// empty, and a message that another program adds (or this object's reply)
// gets the next number. Each change finds its message again by its UID,
// which no tool reuses.
//
// Reading. OpenArea reads the base header and the index once; StartMessage
// reads the frame header and the message header of its message in one read
// and checks the frame. The message header is kept as its 238 bytes and
// parsed only when a getter asks for more than the walk does (the receiver
// name, the attributes and the addresses are read in place). A message is
// recognised by the receiver name in its header, never by the index's
// hash. The text that the readers see is the control information, one SOH
// line per kludge, then the message's text; the addresses are the header's
// binary 4D addresses, read without the text.
//
// Changing. Every change is made under the base's lock (an fcntl write
// lock on the first byte of the .sqd, the lock the base's own tools take),
// after the base header and the index were read again under it; the first
// change of a run also walks both frame chains. Each step is flushed before
// the next is written, in an order after which a stop or a power loss at any
// moment leaves a base that the tools read without error and that loses no
// message:
//   a reply: (1) its frame, appended at EndFrame, linked back to the last
//     frame but pointed at by nothing; (2) its index record, at NumMsg,
//     past what the count covers; (3) the old last frame's Next; (4) the
//     base header (NumMsg, HighMsg, NextUid, LastFrame, EndFrame), whose one
//     256-byte write in the first sector makes the message. Before (4) the
//     base is the old one with unused bytes behind it.
//   a deletion: (1) the neighbours linked past it (the back link first)
//     and the chain's ends in the base header, so that the base's tools,
//     which read the messages in turn along the chain, pass it by; a stop
//     here leaves a request that waits, found off the chain by its next
//     deletion; (2) the index records after it moved down one, the last
//     slot blank (the message is gone for every reader; a blank record
//     within the count is one that every reader skips); (3) the base
//     header's counts; (4) the frame made free and put at the end of the
//     free chain; (5) the base header's free chain. A stop after (2) leaves
//     only a frame that nothing reaches: room, no message.
//   a mark: the hash of the index record, then the receiver name in the
//     message header (the name decides; a hash is a filter only).
// The base's tools read the messages in turn along the message chain, not
// by the index, so the chain and the index must agree: a blank record
// within the count (a deletion stopped before (3), or the base's own tools'
// kill cut short, which may leave its frame on the chain) is finished by the
// next change under its lock (FinishCutDeletion).
// A base found damaged (a header the tools refuse, a short index, a chain
// that loops or leaves the file, a bad frame id, an index record naming a
// free frame) is reported with the file and the reason, and never written
// into.
//
// Only one descriptor of the .sqd is ever open: closing another one would
// drop the lock.
#ifndef RAVLEN_MSGBASE_SQUISH_MSG_BASE_H_
#define RAVLEN_MSGBASE_SQUISH_MSG_BASE_H_

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "msgbase/held_text_msg_base.h"
#include "msgbase/msg_base.h"
#include "msgbase/squish_format.h"
#include "msgbase/text_lines.h"
#include "platform/platform.h"
#include "support/fido_address.h"
#include "support/short_string.h"

namespace ravlen {

class SquishMsgBase final : public HeldTextMsgBase {
 public:
  // How long a change waits for the base's lock that another program
  // holds, in hundredths of a second.
  static constexpr unsigned kLockWaitHundredths = 1000;

  static std::unique_ptr<SquishMsgBase> Create(platform::Clock& clock);
  ~SquishMsgBase() override;
  SquishMsgBase(const SquishMsgBase&) = delete;
  SquishMsgBase& operator=(const SquishMsgBase&) = delete;

  std::string_view AreaPath() const { return stem_; }
  std::string FilePath(std::string_view ext) const { return stem_ + std::string(ext); }
  // The base header as last read, and the headers of the message being read
  // (for viewers and tests).
  const squish::BaseHeader& CurrentBase() const { return base_; }
  const squish::MsgHeader& CurrentHeader() { return Header(); }
  std::uint32_t CurrentUid() const { return have_msg_ ? entries_[static_cast<std::size_t>(msg_number_ - 1)].Uid : 0; }
  // Walks both frame chains and checks every indexed frame: success, or
  // what is damaged (also kept: no change is made afterwards).
  platform::Status CheckWhole();

  // ---- area
  void SetAreaPath(std::string_view path) override;
  // Opens the .sqd and .sqi and reads the base header and the index: 0, or
  // the failure, naming its file.
  platform::Status OpenArea() override;
  // Closes the base; the first failure of a step after a change was made
  // (a count or chain end not written), when there was one. A deletion
  // such a failure left half done is finished first where it now can be.
  platform::Status CloseArea() override;
  // A deletion that an earlier run left cut short (a blank index record
  // seen at opening) is finished under the lock, as every change would.
  platform::Status SettleArea(bool* changed) override;
  // Makes a new, empty base where neither file exists; the arguments are
  // not used.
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
  // Stores the new message at the end of the base; Current becomes its
  // number. 0 once the base header that counts it is on the disk; else the
  // failure (the base then holds no new message; bytes written before are
  // unused room), 103 when no new message was being written.
  platform::Status SaveMessage() override;

  // ---- reading text
  platform::Status ReadError() override { return text_error_; }

  // ---- header getters
  MsgName GetFrom() override;
  MsgName GetTo() override;
  // The walk's request test, on the To field as it is (no copy).
  bool IsTo(std::string_view upper_name) override;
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
  // Reads the headers of Current. 0, also when no message has that number
  // or its frame is still being written by another program (it then reads
  // as empty); else the failure: a read that failed, or the damage found.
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
  // Deletes Current as the base's tools kill a message: unlinked, its index
  // record removed, its frame put on the free chain. 0 once the index record
  // is removed on the disk (a later step that fails is told by CloseArea).
  platform::Status DeleteMessage() override;
  // The receiver becomes its first name_length characters and " - Done" in
  // the message header, after the index record's hash. 0 once the header
  // is changed on the disk.
  platform::Status MarkDone(std::int32_t number, std::uint16_t name_length) override;
  std::int32_t CountMessages() override;
  // The .sql is kept by user record and left alone.
  std::int32_t GetLastRead(std::int32_t index) override;
  void SetLastRead(std::int32_t index, std::int32_t value) override;
  void SetDefaultZone(std::uint16_t zone) override;

  // ---- kludges, dates and raw header access: the addresses and dates are
  // in the header's fields, so these have nothing to do.
  void ParseIntlKludge(std::string_view line) override;
  void ParsePointKludges(std::string_view line) override;
  void ParseKludgeLine(std::string_view line) override;
  bool ParseHeaderDate() override;
  std::uint16_t ReadHeaderWord(std::uint16_t offset) override;
  std::uint8_t ReadHeaderByte(std::uint16_t offset) override;
  String ReadHeaderString(std::uint16_t offset, std::uint16_t max_len) override;

 private:
  // A message of this object's numbering: number = place + 1.
  struct Entry {
    std::uint32_t Offset = 0;  // 0 while another program writes its frame
    std::uint32_t Uid = 0;
    bool Live = true;
  };
  struct NewMessage {
    squish::MsgHeader Header;
    std::string Text;  // as written, kludge lines included
    MsgDateText Date;
    MsgTimeText Time;
  };

  explicit SquishMsgBase(platform::Clock& clock) : clock_(clock) {}

  // A failure of the format in the file with the extension, with its reason.
  platform::Status Fail(platform::DosError code, std::string_view ext, std::string_view reason = {}) const;
  // Damage found: kept, so that nothing is written into the base, and returned.
  platform::Status Damage(platform::DosError code, std::string_view ext, std::string_view reason);
  platform::Status ReadAt(platform::File& file, std::uint64_t offset, std::size_t count, std::string* out);
  // Writes the bytes and flushes the file.
  platform::Status WriteSynced(platform::File& file, std::uint64_t offset, std::string_view bytes);
  const Entry* EntryOf(std::int32_t number) const {
    if (number <= 0 || static_cast<std::size_t>(number) > entries_.size()) return nullptr;
    const Entry& e = entries_[static_cast<std::size_t>(number - 1)];
    return e.Live ? &e : nullptr;
  }

  // ---- under the lock (squish_msg_base.cc)
  platform::Status Lock();
  void Unlock();
  // The base header and the index read again, checked, and merged into the
  // numbering (messages others added get new numbers); on the first call
  // both chains are walked. Refuses a base opened for reading only or
  // found damaged.
  platform::Status RefreshForChange();
  // Reads the base header and the first NumMsg index records, checked.
  platform::Status ReadBaseAndIndex(squish::BaseHeader* base, std::vector<squish::IndexRecord>* index);
  // Walks a chain forward from first: loops, links outside the frames, bad
  // ids and frames of the other kind are damage.
  platform::Status WalkChain(std::uint32_t first, std::uint16_t type, std::vector<std::uint32_t>* offsets);
  // The frame before the one at offset on the message chain as walked
  // forward (0 for the first), whether it is on it, and the chain's last.
  platform::Status FindPredecessor(std::uint32_t offset, std::uint32_t* pred, bool* on_chain, std::uint32_t* last);
  // The place in disk_index_ of the entry's UID, checked to point at the
  // same frame; -1 (and *why) when it is not there.
  std::int64_t DiskPlaceOf(const Entry& entry, platform::Status* why);
  // Blank records within NumMsg are left by a deletion that a stop cut
  // short: every frame on the message chain that no record names is linked
  // out, then the index closes up and the counts follow. Nothing is done
  // while another program writes a message (a record with its UID and no
  // frame yet), whose frame may be on the chain already.
  platform::Status FinishCutDeletion();
  platform::Status ReadFrame(std::uint32_t offset, squish::FrameHeader* frame);
  platform::Status WriteLink(std::uint32_t frame, std::uint32_t field, std::uint32_t value);
  platform::Status WriteBase(const squish::BaseHeader& base);
  void NotePending(const platform::Status& failure);

  // count bytes of the .sqd at the offset, from a window of the file that
  // moves on as the walk does (one read per 64 KB while frames lie in file
  // order); fewer at the end of the file. Valid until the next read or
  // write of the .sqd.
  platform::Status ReadData(std::uint64_t offset, std::size_t count, std::string_view* bytes) {
    if (offset >= window_start_ && offset + count <= window_start_ + window_size_) {
      *bytes = std::string_view(window_.get() + (offset - window_start_), count);
      return {};
    }
    return MoveWindow(offset, count, bytes);
  }
  // The header bytes of the message read are copied out of the window
  // before it moves or is dropped.
  void KeepHeaderBytes() {
    if (header_state_ == kHeaderRaw && raw_ != raw_copy_) {
      std::memcpy(raw_copy_, raw_, squish::kMsgHeaderSize);
      raw_ = raw_copy_;
    }
  }
  void DropWindow() {
    KeepHeaderBytes();
    window_size_ = 0;
  }
  // ReadData where the bytes are not in the window.
  platform::Status MoveWindow(std::uint64_t offset, std::size_t count, std::string_view* bytes);
  // Asked before every message of a walk: it undoes only what the last
  // message set (its header is parsed, and its text read, only on demand).
  void Unread() {
    have_msg_ = false;
    msg_number_ = 0;
    header_state_ = kHeaderStale;
    if (text_loaded_) {
      text_loaded_ = false;
      text_error_ = platform::Status();
      text_.Clear();
    }
    Wrapped = false;
  }
  void EnsureText() override;
  std::string* NewText() override { return new_ ? &new_->Text : nullptr; }
  squish::MsgHeader& Target();
  // The header of the message being read, parsed from raw_ on first use;
  // an empty header when none was read.
  squish::MsgHeader& Header();
  // The attributes of the new message or of the one being read, without
  // parsing its header.
  std::uint32_t Attr();
  // The origin (kMsgOrig) or destination (kMsgDest) of the message read.
  FidoAddress HeaderAddress(std::uint32_t at);
  // The address with the default zone where its zone is 0.
  FidoAddress Zoned(FidoAddress address) const {
    if (address.Zone == 0) address.Zone = default_zone_;
    return address;
  }

  platform::Clock& clock_;
  std::string stem_;
  platform::File sqd_, sqi_;
  bool open_ = false;
  bool writable_ = false;
  bool locked_ = false;
  bool chains_checked_ = false;
  bool blank_seen_ = false;  // at opening: a blank index record within the count
  platform::Status damage_;
  platform::Status pending_;
  std::int64_t sqd_size_ = 0;
  // window_size_ bytes of the .sqd from window_start_ on, in a buffer of
  // window_room_ that is not cleared before each read.
  std::unique_ptr<char[]> window_;
  std::size_t window_size_ = 0, window_room_ = 0;
  std::uint64_t window_start_ = 0;
  squish::BaseHeader base_;
  std::vector<Entry> entries_;
  std::unordered_map<std::uint32_t, std::size_t> by_uid_;  // built by the first change
  std::vector<squish::IndexRecord> disk_index_;          // as the last change read it

  std::int32_t current_ = 0;
  bool have_msg_ = false;
  std::int32_t msg_number_ = 0;
  squish::FrameHeader frame_;  // of the message read: valid while have_msg_
  // What msg_ holds: kHeaderStale is left by the last message (it reads as
  // an empty header), kHeaderRaw means raw_ holds the header of the
  // message read, not yet parsed, kHeaderParsed that msg_ is it.
  enum HeaderState : std::uint8_t { kHeaderStale, kHeaderRaw, kHeaderParsed };
  HeaderState header_state_ = kHeaderStale;
  const char* raw_ = nullptr;  // kMsgHeaderSize bytes, in window_ or in raw_copy_
  char raw_copy_[squish::kMsgHeaderSize] = {};
  squish::MsgHeader msg_;
  bool text_loaded_ = false;  // and with it text_ and text_error_ set
  platform::Status text_error_;

  std::unique_ptr<NewMessage> new_;
  std::uint8_t mail_type_ = 0;
  std::uint16_t default_zone_ = 1;
  MsgName addressee_a_, addressee_b_;
};

}  // namespace ravlen

#endif  // RAVLEN_MSGBASE_SQUISH_MSG_BASE_H_
