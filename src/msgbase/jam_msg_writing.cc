// JamMsgBase: the new message, stored by SaveMessage, and what every
// change of the base goes through: the lock, the writes that can be taken
// back, and the base header's counters.
#include <algorithm>
#include <new>

#include "msgbase/jam_msg_base.h"
#include "msgbase/jam_msg_internal.h"
#include "support/strings.h"

namespace ravlen {

using namespace jam_msg;

namespace {

constexpr std::uint8_t kNetmail = 2;
constexpr unsigned kLockPollHundredths = 10;
using msg_layout::kSoh;

void AddSubfield(MsgHeader& h, std::uint16_t id, std::string_view data) {
  Subfield s;
  s.LoId = id;
  s.Data = std::string(data);
  h.Subfields.push_back(std::move(s));
}

// "MM-DD-YY" and "HH:MM[:SS]" as wall-clock seconds; now when they do not
// read as a date.
std::uint32_t TextSeconds(std::string_view date, std::string_view time, platform::Clock& clock) {
  std::int32_t month = 0, day = 0, year = 0, hour = 0, minute = 0;
  if (date.size() < 8 || time.size() < 5 || ParseLong(date.substr(0, 2), &month) != 0 ||
      ParseLong(date.substr(3, 2), &day) != 0 || ParseLong(date.substr(6, 2), &year) != 0 ||
      ParseLong(time.substr(0, 2), &hour) != 0 || ParseLong(time.substr(3, 2), &minute) != 0 ||
      month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59) {
    return NowSeconds(clock);
  }
  int second = 0;
  std::int32_t s = 0;
  if (time.size() >= 8 && ParseLong(time.substr(6, 2), &s) == 0 && s >= 0 && s < 60) second = s;
  year += year < 80 ? 2000 : 1900;
  return WallSeconds(year, month, day, hour, minute, second);
}

void SetBit(MsgHeader& h, std::uint32_t bit, bool on) {
  h.Attribute = on ? h.Attribute | bit : h.Attribute & ~bit;
}

}  // namespace

// ---------------------------------------------------------------- the new message

platform::Status JamMsgBase::StartNewMessage() {
  Unread();
  new_.reset(new (std::nothrow) NewMessage());
  if (new_ == nullptr) return OwnFailure(platform::kErrNoMemory, kTextExt);
  new_->Orig.Zone = new_->Dest.Zone = 0;
  return {};
}

void JamMsgBase::SetDest(const FidoAddress& address) {
  if (new_) new_->Dest = address;
}
void JamMsgBase::SetOrig(const FidoAddress& address) {
  if (new_) new_->Orig = address;
}
void JamMsgBase::SetFrom(std::string_view name) {
  if (new_) new_->From = std::string(name.substr(0, kLongestName));
}
void JamMsgBase::SetTo(std::string_view name) {
  if (new_) new_->To = std::string(name.substr(0, kLongestName));
}
void JamMsgBase::SetSubject(std::string_view text) {
  if (new_) new_->Subject = std::string(text.substr(0, kLongestName));
}
void JamMsgBase::SetCost(std::uint16_t cost) { Target().Cost = cost; }
void JamMsgBase::SetReplyTo(std::int32_t number) { Target().ReplyTo = static_cast<std::uint32_t>(number); }
void JamMsgBase::SetNextReply(std::int32_t number) { Target().ReplyNext = static_cast<std::uint32_t>(number); }
void JamMsgBase::SetDate(std::string_view date) {
  if (new_) new_->Date = date;
}
void JamMsgBase::SetTime(std::string_view time) {
  if (new_) new_->Time = time.substr(0, 5);
}

void JamMsgBase::SetLocal(bool on) { SetBit(Target(), kMsgLocal, on); }
void JamMsgBase::SetReceived(bool on) { SetBit(Target(), kMsgRead, on); }
void JamMsgBase::SetPrivate(bool on) { SetBit(Target(), kMsgPrivate, on); }
void JamMsgBase::SetCrash(bool on) { SetBit(Target(), kMsgCrash, on); }
void JamMsgBase::SetKillSent(bool on) { SetBit(Target(), kMsgKillSent, on); }
void JamMsgBase::SetSent(bool on) { SetBit(Target(), kMsgSent, on); }
void JamMsgBase::SetFileAttach(bool on) { SetBit(Target(), kMsgFileAttach, on); }
void JamMsgBase::SetReturnReceiptRequest(bool on) { SetBit(Target(), kMsgReceiptReq, on); }
void JamMsgBase::SetAuditRequest(bool on) { SetBit(Target(), kMsgConfirmReq, on); }
void JamMsgBase::SetIsReturnReceipt(bool) {}
void JamMsgBase::SetFileRequest(bool on) { SetBit(Target(), kMsgFileRequest, on); }

// ---------------------------------------------------------------- changing the base

platform::Status JamMsgBase::Lock() {
  // A write lock needs the file open for writing: the refusal that made the
  // base one to read only says which file cannot be written, and why.
  if (!writable_ && !read_only_.ok()) return read_only_;
  for (unsigned waited = 0;; waited += kLockPollHundredths) {
    platform::Status e = jhr_.TryLockRange(0, 1);
    if (e.ok()) {
      locked_ = true;
      return {};
    }
    if (e.code() != platform::kErrLockViolation) return e;
    if (waited >= kLockWaitHundredths) {
      // As the node's own lock says it, rather than the system's "try again".
      return platform::Status(platform::FileOp::kLock, e.path(), platform::kErrLockViolation,
                              "in use by another program", e.given());
    }
    clock_.SleepHundredths(kLockPollHundredths);
  }
}

platform::Status JamMsgBase::SettleArea(bool* changed) {
  *changed = false;
  if (!open_ || !recount_due_ || !writable_) return {};
  if (platform::Status e = Lock(); !e.ok()) return e;
  // A header marked deleted behind a live index record is how some tools
  // delete: the count may well be right, and is then left as it is.
  std::uint32_t live = 0;
  std::string counters;
  platform::Status e = CountLiveHeaders(&live);
  if (e.ok()) e = ReadAt(jhr_, kBaseModCounter, 8, &counters);
  if (e.ok() && counters.size() == 8 &&
      GetU32(reinterpret_cast<const std::uint8_t*>(counters.data()) + 4) == live) {
    recount_due_ = false;
    Unlock();
    return {};
  }
  if (!e.ok()) {
    Unlock();
    return e;
  }
  UpdateCounters(0);
  Unlock();
  *changed = true;
  return {};
}

void JamMsgBase::Unlock() {
  // A lock that could not be given back goes with the descriptor when the
  // base is closed; what was written under it stands either way.
  if (locked_) jhr_.UnlockRange(0, 1).IgnoreError();
  locked_ = false;
}

platform::Status JamMsgBase::WriteSynced(platform::File& file, std::uint64_t offset, std::string_view bytes,
                                      bool sync) {
  if (platform::Status e = file.WriteAt(static_cast<std::int64_t>(offset), bytes.data(), bytes.size()); !e.ok()) {
    return e;
  }
  if (sync) {
    if (platform::Status e = file.Sync(); !e.ok()) return e;
    if (&file == &jhr_) jhr_unsynced_ = false;
    if (&file == &jdx_) jdx_unsynced_ = false;
  } else {
    (&file == &jhr_ ? jhr_unsynced_ : jdx_unsynced_) = true;
  }
  PatchWindow(file, offset, bytes);
  return {};
}

// The window of the .jhr stays true for bytes rewritten in place (those
// written past its end are read from the file when needed).
void JamMsgBase::PatchWindow(const platform::File& file, std::uint64_t offset, std::string_view bytes) {
  if (&file != &jhr_) return;
  const std::uint64_t start = jhr_window_start_, end = start + jhr_bytes_.size();
  if (offset + bytes.size() <= start || offset >= end) return;
  const std::uint64_t from = std::max(offset, start), to = std::min<std::uint64_t>(offset + bytes.size(), end);
  jhr_bytes_.replace(static_cast<std::size_t>(from - start), static_cast<std::size_t>(to - from),
                     bytes.substr(static_cast<std::size_t>(from - offset), static_cast<std::size_t>(to - from)));
  jhr_window_eof_ = false;  // the file may have grown past it
}

platform::Status JamMsgBase::WriteCommit(platform::File& file, std::uint64_t offset, std::string_view bytes,
                                      const std::string* undo, bool* in_effect, bool sync) {
  *in_effect = false;
  platform::Status code = WriteSynced(file, offset, bytes, sync);
  if (code.ok()) return {};
  // Written in part, or not flushed: the bytes may stand. Taken back, the
  // change is not made; else it may be, and the caller says so.
  platform::Status e = undo == nullptr ? file.Truncate(static_cast<std::int64_t>(offset))
                                       : file.WriteAt(static_cast<std::int64_t>(offset), undo->data(), undo->size());
  if (e.ok()) e = file.Sync();
  if (e.ok() && undo != nullptr) PatchWindow(file, offset, *undo);
  *in_effect = !e.ok();
  return code;
}

platform::Status JamMsgBase::WriteRequestChange(platform::File& file, std::uint64_t offset, std::string_view bytes,
                                                const std::string& undo) {
  bool in_effect = false;
  platform::Status code = WriteCommit(file, offset, bytes, &undo, &in_effect);
  if (!in_effect) return code;
  NotePending(code);
  return {};
}

platform::Status JamMsgBase::CheckBeforeChange(std::int64_t position) {
  if (!open_) return OwnFailure(platform::kErrFileNotOpen, kHeaderExt);
  if (!damage_.ok()) return damage_;
  if (!writable_) return read_only_.ok() ? OwnFailure(platform::kErrAccessDenied, kHeaderExt) : read_only_;
  std::string base;
  if (platform::Status e = ReadAt(jhr_, 0, kBaseHeaderSize, &base); !e.ok()) return e;
  if (base.size() < kBaseHeaderSize) return OwnFailure(platform::kErrTruncated, kHeaderExt);
  const auto* b = reinterpret_cast<const std::uint8_t*>(base.data());
  if (!HasSignature(b)) return OwnFailure(platform::kErrBadSignature, kHeaderExt);
  // A pack renumbers the base: nothing that the walk saw holds any more.
  if (GetU32(b + kBaseMsgNum) != base_num_) return OwnFailure(platform::kErrChangedMeanwhile, kHeaderExt);
  if (position >= 0) {
    std::string rec;
    if (platform::Status e = ReadAt(jdx_, static_cast<std::uint64_t>(position) * kIndexRecordSize,
                                    kIndexRecordSize, &rec);
        !e.ok()) {
      return e;
    }
    const IndexRecord& known = index_[static_cast<std::size_t>(position)];
    if (rec.size() < kIndexRecordSize ||
        ParseIndexRecord(reinterpret_cast<const std::uint8_t*>(rec.data())).HdrOffset != known.HdrOffset) {
      return OwnFailure(platform::kErrChangedMeanwhile, kIndexExt);
    }
  }
  return {};
}

platform::Status JamMsgBase::CountLiveHeaders(std::uint32_t* count) {
  *count = 0;
  std::int64_t jdx_size = 0, jhr_size = 0;
  if (platform::Status e = jdx_.Size(&jdx_size); !e.ok()) return e;
  if (platform::Status e = jhr_.Size(&jhr_size); !e.ok()) return e;
  std::string records;
  if (platform::Status e = ReadAt(jdx_, 0, static_cast<std::size_t>(jdx_size), &records); !e.ok()) return e;
  // The headers in windows of the .jhr, as the walk reads them.
  std::string window;
  std::uint64_t window_start = 0;
  for (std::size_t at = 0; at + kIndexRecordSize <= records.size(); at += kIndexRecordSize) {
    const IndexRecord r = ParseIndexRecord(reinterpret_cast<const std::uint8_t*>(records.data() + at));
    if (!r.live()) continue;
    if (r.HdrOffset < kBaseHeaderSize || r.HdrOffset + std::int64_t{kFixedHeaderSize} > jhr_size) {
      return OwnFailure(platform::kErrBadOffset, kIndexExt);
    }
    if (r.HdrOffset < window_start || r.HdrOffset + kFixedHeaderSize > window_start + window.size()) {
      window_start = r.HdrOffset;
      if (platform::Status e = ReadAt(jhr_, window_start, kHeaderWindow, &window); !e.ok()) return e;
    }
    const auto* h = reinterpret_cast<const std::uint8_t*>(window.data() + (r.HdrOffset - window_start));
    if (!HasSignature(h)) return OwnFailure(platform::kErrBadSignature, kHeaderExt);
    if ((GetU32(h + kHdrAttribute) & kMsgDeleted) == 0) ++*count;
  }
  return {};
}

void JamMsgBase::UpdateCounters(int delta) {
  delta += pending_delta_;
  std::string counters;
  std::uint32_t live = 0;
  platform::Status e = ReadAt(jhr_, kBaseModCounter, 8, &counters);
  if (e.ok() && counters.size() < 8) e = OwnFailure(platform::kErrTruncated, kHeaderExt);
  if (e.ok() && recount_due_) e = CountLiveHeaders(&live);
  if (e.ok()) {
    const std::string old = counters;
    auto* p = reinterpret_cast<std::uint8_t*>(counters.data());
    PutU32(p, GetU32(p) + 1);  // wraps, as it should
    std::int64_t active = static_cast<std::int64_t>(GetU32(p + 4)) + delta;
    // A recount is what the files hold now, this change included.
    if (recount_due_) active = live;
    PutU32(p + 4, static_cast<std::uint32_t>(std::clamp<std::int64_t>(active, 0, 0xFFFFFFFF)));
    bool in_effect = false;
    // Not flushed here: nothing depends on the counters, and the next
    // flush of the header file, or the close, takes them along.
    e = WriteCommit(jhr_, kBaseModCounter, counters, &old, &in_effect, false);
    if (e.ok()) recount_due_ = false;
    if (in_effect) {
      // Neither written for sure nor taken back: trying again could count
      // twice, so it is only told (a count found off is recounted by the
      // next change).
      NotePending(e);
      recount_due_ = true;
      counters_pending_ = false;
      pending_delta_ = 0;
      return;
    }
  }
  counters_pending_ = !e.ok();
  pending_delta_ = e.ok() ? 0 : delta;
  counters_code_ = e;
}

platform::Status JamMsgBase::SaveMessage() {
  if (!new_) return OwnFailure(platform::kErrFileNotOpen, kHeaderExt);
  std::unique_ptr<NewMessage> m = std::move(new_);
  if (!open_) return OwnFailure(platform::kErrFileNotOpen, kHeaderExt);

  // The header: names, addresses, then the kludge lines of the text.
  MsgHeader& h = m->Header;
  h.Subfields.clear();
  AddSubfield(h, kSenderName, m->From);
  AddSubfield(h, kReceiverName, m->To);
  AddSubfield(h, kSubject, m->Subject);
  AddSubfield(h, kOAddress, FormatJamAddress(m->Orig));
  AddSubfield(h, kDAddress, FormatJamAddress(m->Dest));
  std::string body;
  std::string_view rest = m->Text;
  while (!rest.empty()) {
    std::size_t cr = rest.find(kCr);
    std::string_view line = rest.substr(0, cr);
    rest = cr == std::string_view::npos ? std::string_view() : rest.substr(cr + 1);
    if (line.empty() || line.front() != kSoh) {
      body += line;
      if (cr != std::string_view::npos) body += kCr;
      continue;
    }
    Subfield kludge;
    if (SubfieldOfKludge(line.substr(1), &kludge)) h.Subfields.push_back(std::move(kludge));
  }
  if (const std::string* id = h.Find(kMsgId)) h.MsgIdCrc = Crc(*id);
  if (const std::string* id = h.Find(kReplyId)) h.ReplyCrc = Crc(*id);
  if (mail_type_ == kNetmail) h.Attribute |= kMsgTypeNet;
  h.DateWritten = TextSeconds(m->Date.view(), m->Time.view(), clock_);
  h.DateProcessed = NowSeconds(clock_);
  h.DateReceived = 0;

  if (platform::Status e = Lock(); !e.ok()) return e;
  platform::Status code = CheckBeforeChange(-1);
  std::int64_t jdt_size = 0, jhr_size = 0, jdx_size = 0;
  if (code.ok()) code = jdt_.Size(&jdt_size);
  if (code.ok()) code = jhr_.Size(&jhr_size);
  if (code.ok()) code = jdx_.Size(&jdx_size);
  if (code.ok() && jdx_size % kIndexRecordSize != 0) code = OwnFailure(platform::kErrTruncated, kIndexExt);
  const std::uint64_t records = static_cast<std::uint64_t>(jdx_size) / kIndexRecordSize;
  if (code.ok() && (base_num_ + records > 0x7FFFFFFFu || jdt_size + body.size() > 0xFFFFFFFFu ||
                    jhr_size + 0x10000 > 0xFFFFFFFFu)) {
    code = OwnFailure(platform::kErrDiskFull, jdt_size + body.size() > 0xFFFFFFFFu ? kTextExt : kHeaderExt);
  }
  if (code.ok()) {
    h.MsgNum = static_cast<std::uint32_t>(base_num_ + records);
    h.TxtOffset = body.empty() ? 0 : static_cast<std::uint32_t>(jdt_size);
    h.TxtLen = static_cast<std::uint32_t>(body.size());
    own_jdt_start_ = std::min(own_jdt_start_, static_cast<std::uint64_t>(jdt_size));
    own_jhr_start_ = std::min(own_jhr_start_, static_cast<std::uint64_t>(jhr_size));
    if (!body.empty()) code = WriteSynced(jdt_, static_cast<std::uint64_t>(jdt_size), body);
  }
  if (code.ok()) code = WriteSynced(jhr_, static_cast<std::uint64_t>(jhr_size), h.Serialize());
  if (code.ok()) {
    const std::string* to = h.Find(kReceiverName);
    const IndexRecord rec{to == nullptr ? kNone : Crc(*to), static_cast<std::uint32_t>(jhr_size)};
    // When the record could not be taken back either, the reply may stand in
    // the base, but nothing says it is on the disk: it is reported as not
    // stored all the same, so that its request waits. A later run may then
    // answer that request again, which is better than a request lost with
    // its reply. (Its count is then recounted by the next change.)
    bool in_effect = false;
    code = WriteCommit(jdx_, static_cast<std::uint64_t>(jdx_size), SerializeIndexRecord(rec), nullptr, &in_effect);
    if (in_effect) recount_due_ = true;
  }
  if (!code.ok()) {
    Unlock();
    return code;
  }
  // The message is in the base now.
  UpdateCounters(1);
  Unlock();
  current_ = static_cast<std::int32_t>(h.MsgNum);
  // What others added meanwhile is read when the walk goes on, so that the
  // request's deletion follows its reply as closely as it can.
  tail_pending_ = true;
  return {};
}
}  // namespace ravlen
