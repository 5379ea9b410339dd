// SquishMsgBase: a new message, built in memory and stored as a reply is
// (the order of its writes is said in squish_msg_base.h).
#include <new>

#include "msgbase/squish_msg_base.h"
#include "support/strings.h"

namespace ravlen {

namespace {

using namespace squish;

constexpr char kSoh = '\x01';
constexpr char kCr = '\r';

bool StartsWithNoCase(std::string_view s, std::string_view prefix) {
  if (s.size() < prefix.size()) return false;
  return UpperCase(s.substr(0, prefix.size())).view() == prefix;
}

std::string Address2D(const FidoAddress& a) {
  return std::to_string(a.Zone) + ":" + std::to_string(a.Net) + "/" + std::to_string(a.Node);
}

struct Stamp {
  int year, month, day, hour, minute, second;
};

// "MM-DD-YY" and "HH:MM[:SS]"; now when they do not read as a date.
Stamp StampOf(std::string_view date, std::string_view time, platform::Clock& clock) {
  std::int32_t month = 0, day = 0, year = 0, hour = 0, minute = 0, second = 0;
  if (date.size() < 8 || time.size() < 5 || ParseLong(date.substr(0, 2), &month) != 0 ||
      ParseLong(date.substr(3, 2), &day) != 0 || ParseLong(date.substr(6, 2), &year) != 0 ||
      ParseLong(time.substr(0, 2), &hour) != 0 || ParseLong(time.substr(3, 2), &minute) != 0 || month < 1 ||
      month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59) {
    platform::ClockReading r = clock.Now();
    return {r.year, r.month, r.day, r.hour, r.minute, r.second};
  }
  if (time.size() < 8 || ParseLong(time.substr(6, 2), &second) != 0 || second < 0 || second > 59) second = 0;
  return {static_cast<int>(year) + (year < 80 ? 2000 : 1900), static_cast<int>(month), static_cast<int>(day),
          static_cast<int>(hour), static_cast<int>(minute), static_cast<int>(second)};
}

}  // namespace

platform::Status SquishMsgBase::StartNewMessage() {
  Unread();
  new_.reset(new (std::nothrow) NewMessage());
  if (new_ == nullptr) return Fail(platform::kErrNoMemory, kDataExt);
  return {};
}

void SquishMsgBase::SetDest(const FidoAddress& address) {
  if (new_) new_->Header.Dest = address;
}
void SquishMsgBase::SetOrig(const FidoAddress& address) {
  if (new_) new_->Header.Orig = address;
}
void SquishMsgBase::SetFrom(std::string_view name) {
  if (new_) new_->Header.From = std::string(name.substr(0, kNameField - 1));
}
void SquishMsgBase::SetTo(std::string_view name) {
  if (new_) new_->Header.To = std::string(name.substr(0, kNameField - 1));
}
void SquishMsgBase::SetSubject(std::string_view text) {
  if (new_) new_->Header.Subject = std::string(text.substr(0, kSubjectField - 1));
}
void SquishMsgBase::SetCost(std::uint16_t) {}
void SquishMsgBase::SetReplyTo(std::int32_t number) { Target().ReplyTo = static_cast<std::uint32_t>(number); }
void SquishMsgBase::SetNextReply(std::int32_t number) { Target().Replies[0] = static_cast<std::uint32_t>(number); }
void SquishMsgBase::SetDate(std::string_view date) {
  if (new_) new_->Date = date;
}
void SquishMsgBase::SetTime(std::string_view time) {
  if (new_) new_->Time = time.substr(0, 5);
}

namespace {
void SetBit(MsgHeader& h, std::uint32_t bit, bool on) { h.Attr = on ? h.Attr | bit : h.Attr & ~bit; }
}  // namespace

void SquishMsgBase::SetLocal(bool on) { SetBit(Target(), kAttrLocal, on); }
void SquishMsgBase::SetReceived(bool on) { SetBit(Target(), kAttrRead, on); }
void SquishMsgBase::SetPrivate(bool on) { SetBit(Target(), kAttrPrivate, on); }
void SquishMsgBase::SetCrash(bool on) { SetBit(Target(), kAttrCrash, on); }
void SquishMsgBase::SetKillSent(bool on) { SetBit(Target(), kAttrKillSent, on); }
void SquishMsgBase::SetSent(bool on) { SetBit(Target(), kAttrSent, on); }
void SquishMsgBase::SetFileAttach(bool on) { SetBit(Target(), kAttrFileAttach, on); }
void SquishMsgBase::SetReturnReceiptRequest(bool on) { SetBit(Target(), kAttrReceiptReq, on); }
void SquishMsgBase::SetAuditRequest(bool on) { SetBit(Target(), kAttrAuditReq, on); }
void SquishMsgBase::SetIsReturnReceipt(bool on) { SetBit(Target(), kAttrIsReceipt, on); }
void SquishMsgBase::SetFileRequest(bool on) { SetBit(Target(), kAttrFileRequest, on); }


platform::Status SquishMsgBase::SaveMessage() {
  if (!new_) return Fail(platform::kErrFileNotOpen, kDataExt);
  std::unique_ptr<NewMessage> m = std::move(new_);
  if (!open_) return Fail(platform::kErrFileNotOpen, kDataExt);

  // The control information: the addresses' kludges as a tosser keeps them
  // (INTL, FMPT, TOPT, so that a netmail is exported to the point), then
  // the kludge lines of the text; the rest is the text.
  MsgHeader& h = m->Header;
  std::vector<std::string> kludges;
  if (mail_type_ == 2) {
    kludges.push_back("INTL " + Address2D(h.Dest) + " " + Address2D(h.Orig));
    if (h.Orig.Point != 0) kludges.push_back("FMPT " + std::to_string(h.Orig.Point));
    if (h.Dest.Point != 0) kludges.push_back("TOPT " + std::to_string(h.Dest.Point));
  }
  std::string body;
  std::string_view rest = m->Text;
  rest = rest.substr(0, rest.find('\0'));
  while (!rest.empty()) {
    std::size_t cr = rest.find(kCr);
    std::string_view line = rest.substr(0, cr);
    rest = cr == std::string_view::npos ? std::string_view() : rest.substr(cr + 1);
    if (line.empty() || line.front() != kSoh) {
      body += line;
      if (cr != std::string_view::npos) body += kCr;
      continue;
    }
    line.remove_prefix(1);
    if (mail_type_ == 2 &&
        (StartsWithNoCase(line, "INTL") || StartsWithNoCase(line, "FMPT") || StartsWithNoCase(line, "TOPT"))) {
      continue;  // the addresses say it
    }
    if (line.find(kSoh) != std::string_view::npos) continue;  // no line may hold a second SOH
    kludges.emplace_back(line);
  }
  const std::string control = JoinControl(kludges);
  const Stamp written = StampOf(m->Date.view(), m->Time.view(), clock_);
  const platform::ClockReading now = clock_.Now();
  h.Attr |= kAttrUid;
  h.DateWritten = PackDosStamp(written.year, written.month, written.day, written.hour, written.minute, written.second);
  h.DateArrived = PackDosStamp(now.year, now.month, now.day, now.hour, now.minute, now.second);
  h.FtscDate = FtscDateText(written.year, written.month, written.day, written.hour, written.minute, written.second);
  const std::uint64_t msg_len = kMsgHeaderSize + control.size() + body.size();

  if (platform::Status e = Lock(); !e.ok()) return e;
  platform::Status code = RefreshForChange();
  const BaseHeader old = base_;
  const std::uint32_t at = old.EndFrame;
  if (code.ok() && (static_cast<std::uint64_t>(at) + kFrameHeaderSize + msg_len > 0xFFFFFFFFu ||
                    old.NextUid == 0xFFFFFFFFu || old.NumMsg >= 0x7FFFFFFEu)) {
    code = Fail(platform::kErrDiskFull, kDataExt, "the base is full");
  }
  if (!code.ok()) {
    Unlock();
    return code;
  }
  h.Uid = old.NextUid;
  FrameHeader frame;
  frame.Prev = old.LastFrame;
  frame.FrameLen = frame.MsgLen = static_cast<std::uint32_t>(msg_len);
  frame.CtrlLen = static_cast<std::uint32_t>(control.size());
  const std::int64_t old_size = sqd_size_;

  // (1) The frame, behind everything, pointed at by nothing.
  code = WriteSynced(sqd_, at, frame.Serialize() + h.Serialize() + control + body);
  // (2) Its index record, past what NumMsg counts.
  IndexRecord record{at, h.Uid, IndexHash(h.To, h.Attr)};
  const std::uint64_t record_at = static_cast<std::uint64_t>(old.NumMsg) * kIndexRecordSize;
  std::string old_record;
  if (code.ok()) code = ReadAt(sqi_, record_at, kIndexRecordSize, &old_record);
  if (code.ok()) code = WriteSynced(sqi_, record_at, record.Serialize());
  // (3) The old last frame's link to it.
  bool linked = false;
  if (code.ok() && old.LastFrame != 0) {
    code = WriteLink(old.LastFrame, 4, at);
    linked = true;  // it may stand even when the write failed
  }
  // (4) The base header: this makes the message.
  BaseHeader next = old;
  next.NumMsg = next.HighMsg = old.NumMsg + 1;
  next.NextUid = old.NextUid + 1;
  if (next.FirstFrame == 0) next.FirstFrame = at;
  next.LastFrame = at;
  next.EndFrame = static_cast<std::uint32_t>(at + kFrameHeaderSize + msg_len);
  const bool wrote_base = code.ok();
  if (wrote_base) code = WriteBase(next);
  if (!code.ok()) {
    // Taken back as far as it goes; what stays is room that nothing counts.
    // When even the old header cannot be put back the reply may stand, but
    // nothing says it is on the disk: it is reported as not stored all the
    // same, so that its request waits (a later run may then answer it
    // again, which is better than a request lost with its reply).
    if (wrote_base) {
      if (platform::Status e = WriteBase(old); !e.ok()) {
        NotePending(e);
        Unlock();
        return code;
      }
    }
    if (linked) WriteLink(old.LastFrame, 4, 0).IgnoreError();  // past LastFrame: nothing reads it
    if (old_record.size() == kIndexRecordSize) {
      WriteSynced(sqi_, record_at, old_record).IgnoreError();  // past NumMsg: nothing reads it
    }
    if (old_size <= static_cast<std::int64_t>(at)) sqd_.Truncate(old_size).IgnoreError();  // past EndFrame
    Unlock();
    return code;
  }
  Unlock();
  by_uid_.emplace(h.Uid, entries_.size());
  entries_.push_back({at, h.Uid, true});
  disk_index_.push_back(record);
  current_ = static_cast<std::int32_t>(entries_.size());
  return {};
}

}  // namespace ravlen
