// SquishMsgBase: the area, the numbering and the walk, and what every
// change does first under the lock.
#include "msgbase/squish_msg_base.h"

#include <algorithm>
#include <new>

#include "support/file_utils.h"
#include "support/strings.h"

namespace ravlen {

namespace {

using namespace squish;

constexpr std::uint8_t kReadWrite = 2;
constexpr std::uint8_t kReadOnly = 0;
constexpr unsigned kLockPollHundredths = 10;

bool IsBlank(const IndexRecord& r) { return r.Offset == 0 && r.Uid == kEmptyRecord.Uid; }

}  // namespace

std::unique_ptr<SquishMsgBase> SquishMsgBase::Create(platform::Clock& clock) {
  return std::unique_ptr<SquishMsgBase>(new (std::nothrow) SquishMsgBase(clock));
}

SquishMsgBase::~SquishMsgBase() {
  if (open_) CloseArea().IgnoreError();  // a destructor has no one to tell
}

platform::Status SquishMsgBase::Fail(platform::DosError code, std::string_view ext, std::string_view reason) const {
  const std::string path = FilePath(ext);
  return platform::Status(platform::FileOp::kRead, platform::PathOnDisk(path), code, std::string(reason), path);
}

platform::Status SquishMsgBase::Damage(platform::DosError code, std::string_view ext, std::string_view reason) {
  platform::Status s = Fail(code, ext, reason);
  if (damage_.ok()) damage_ = s;
  return s;
}

platform::Status SquishMsgBase::ReadAt(platform::File& file, std::uint64_t offset, std::size_t count,
                                       std::string* out) {
  out->resize(count);
  std::size_t got = 0;
  platform::Status e;
  if (count > 0) e = file.ReadAt(static_cast<std::int64_t>(offset), out->data(), count, &got);
  out->resize(e.ok() ? got : 0);
  return e;
}

platform::Status SquishMsgBase::MoveWindow(std::uint64_t offset, std::size_t count, std::string_view* bytes) {
  constexpr std::size_t kWindow = 64u << 10;
  DropWindow();
  const std::size_t want = std::max(kWindow, count);
  if (want > window_room_) {
    window_.reset(new (std::nothrow) char[want]);
    window_room_ = window_ ? want : 0;
    if (!window_) return Fail(platform::kErrNoMemory, kDataExt);
  }
  window_start_ = offset;
  std::size_t got = 0;
  if (platform::Status e = sqd_.ReadAt(static_cast<std::int64_t>(offset), window_.get(), want, &got); !e.ok()) {
    return e;
  }
  window_size_ = got;
  *bytes = std::string_view(window_.get(), window_size_).substr(0, count);
  return {};
}

platform::Status SquishMsgBase::WriteSynced(platform::File& file, std::uint64_t offset, std::string_view bytes) {
  if (&file == &sqd_) DropWindow();  // read again after any change
  if (platform::Status e = file.WriteAt(static_cast<std::int64_t>(offset), bytes.data(), bytes.size()); !e.ok()) return e;
  if (&file == &sqd_) sqd_size_ = std::max<std::int64_t>(sqd_size_, static_cast<std::int64_t>(offset + bytes.size()));
  return file.Sync();
}

// ---------------------------------------------------------------- area

void SquishMsgBase::SetAreaPath(std::string_view path) { stem_ = std::string(path); }

bool SquishMsgBase::AreaExists() { return FileExists(FilePath(kDataExt)); }

platform::Status SquishMsgBase::OpenArea() {
  if (open_) CloseArea().IgnoreError();  // a second open starts afresh
  damage_ = platform::Status();
  pending_ = platform::Status();
  chains_checked_ = false;
  writable_ = true;
  platform::Status e = sqd_.Open(FilePath(kDataExt), kReadWrite, true);
  if (e == platform::kErrAccessDenied) {
    // A base this run may only read (a dry run of another user): every
    // change is refused later.
    writable_ = false;
    e = sqd_.Open(FilePath(kDataExt), kReadOnly, true);
  }
  if (!e.ok()) return e;
  e = sqi_.Open(FilePath(kIndexExt), writable_ ? kReadWrite : kReadOnly, true);
  if (e == platform::kErrAccessDenied && writable_) {
    writable_ = false;
    e = sqi_.Open(FilePath(kIndexExt), kReadOnly, true);
  }
  if (e.ok()) {
    std::vector<IndexRecord> index;
    e = ReadBaseAndIndex(&base_, &index);
    if (e.ok()) {
      entries_.resize(index.size());
      // A blank record (a deletion cut short) is no message; one with a UID
      // and no offset is a message another program is writing.
      bool blank = false;
      for (std::size_t i = 0; i < index.size(); ++i) {
        const IndexRecord& r = index[i];
        const bool live = !IsBlank(r);
        entries_[i] = {r.Offset, r.Uid, live};
        blank |= !live;
      }
      blank_seen_ = blank;
    }
  }
  if (!e.ok()) {
    sqd_.Close().IgnoreError();  // the open's failure is what counts
    sqi_.Close().IgnoreError();
    return e;
  }
  by_uid_.clear();
  open_ = true;
  current_ = 0;
  Unread();
  return {};
}

platform::Status SquishMsgBase::ReadBaseAndIndex(BaseHeader* base, std::vector<IndexRecord>* index) {
  if (platform::Status e = sqd_.Size(&sqd_size_); !e.ok()) return e;
  std::string bytes;
  if (platform::Status e = ReadAt(sqd_, 0, kBaseHeaderSize, &bytes); !e.ok()) return e;
  if (!ParseBaseHeader(bytes, base)) return Damage(platform::kErrTruncated, kDataExt, "shorter than its base header");
  if (std::string why = CheckBaseHeader(*base, static_cast<std::uint64_t>(sqd_size_)); !why.empty()) {
    return Damage(platform::kErrBadSignature, kDataExt, why);
  }
  const std::uint64_t want = static_cast<std::uint64_t>(base->NumMsg) * kIndexRecordSize;
  std::int64_t sqi_size = 0;
  if (platform::Status e = sqi_.Size(&sqi_size); !e.ok()) return e;
  if (static_cast<std::uint64_t>(sqi_size) < want) {
    return Damage(platform::kErrTruncated, kIndexExt, "shorter than the message count of " + FilePath(kDataExt));
  }
  // Read into a buffer that is not cleared first: the index may be large.
  const auto want_bytes = static_cast<std::size_t>(want);
  std::unique_ptr<char[]> records(new (std::nothrow) char[want_bytes > 0 ? want_bytes : 1]);
  if (records == nullptr) return Fail(platform::kErrNoMemory, kIndexExt);
  std::size_t got = 0;
  if (want_bytes > 0) {
    if (platform::Status e = sqi_.ReadAt(0, records.get(), want_bytes, &got); !e.ok()) return e;
  }
  if (got < want) return Damage(platform::kErrTruncated, kIndexExt, "cut short while read");
  *index = ParseIndex(std::string_view(records.get(), got));
  // An offset is 0 or a frame header within the frames.
  const std::uint64_t last_frame = base->EndFrame - kFrameHeaderSize;  // EndFrame >= 256, checked above
  for (const IndexRecord& r : *index) {
    if (r.Offset != 0 && (r.Offset < kBaseHeaderSize || r.Offset > last_frame)) {
      return Damage(platform::kErrBadOffset, kIndexExt, "an index record points outside the frames of " +
                                                            FilePath(kDataExt));
    }
  }
  return {};
}

platform::Status SquishMsgBase::SettleArea(bool* changed) {
  *changed = false;
  if (!open_ || !writable_ || !damage_.ok() || !blank_seen_) return {};
  if (platform::Status e = Lock(); !e.ok()) return e;
  const std::uint32_t before = base_.NumMsg;
  platform::Status e = RefreshForChange();
  Unlock();
  if (!e.ok()) return e;
  blank_seen_ = false;
  *changed = base_.NumMsg != before;
  return {};
}

platform::Status SquishMsgBase::CloseArea() {
  if (!open_) return {};
  new_.reset();
  Unread();
  Unlock();
  // A step of a change that failed (told all the same) may have left a
  // deletion half done: tried once more, so that the base is left whole
  // for its tools when the failure has cleared.
  if (!pending_.ok() && writable_ && damage_.ok() && Lock().ok()) {
    chains_checked_ = false;
    RefreshForChange().IgnoreError();  // the first failure is what is told
    Unlock();
  }
  platform::Status code = pending_;
  pending_ = platform::Status();
  for (platform::File* f : {&sqd_, &sqi_}) {
    platform::Status e = f->Close();
    if (code.ok() && !e.ok()) code = e;
  }
  open_ = false;
  DropWindow();
  entries_.clear();
  by_uid_.clear();
  disk_index_.clear();
  return code;
}

std::uint16_t SquishMsgBase::CreateArea(std::uint16_t, std::uint16_t) {
  for (std::string_view ext : {kDataExt, kIndexExt}) {
    if (FileExists(FilePath(ext))) return platform::kErrFileExists;
  }
  // The index first: a base is there once its .sqd is.
  for (std::string_view ext : {kIndexExt, kDataExt}) {
    platform::File f;
    if (platform::Status e = f.CreateNew(FilePath(ext)); !e.ok()) return e.code();
    if (ext == kDataExt) {
      const std::string header = BaseHeader().Serialize();
      if (platform::Status e = f.Write(header.data(), header.size()); !e.ok()) return e.code();
    }
    if (platform::Status e = f.Sync(); !e.ok()) return e.code();
    if (platform::Status e = f.Close(); !e.ok()) return e.code();
  }
  return 0;
}

void SquishMsgBase::NotePending(const platform::Status& failure) {
  if (pending_.ok()) pending_ = failure;
}

// ---------------------------------------------------------------- numbers and walking

std::int32_t SquishMsgBase::GetNumber() { return current_; }
std::int32_t SquishMsgBase::GetCurrent() { return GetNumber(); }
void SquishMsgBase::SetCurrent(std::int32_t number) { current_ = number; }
bool SquishMsgBase::SeekFound() { return current_ != 0; }

void SquishMsgBase::SeekFirst(std::int32_t number) {
  current_ = std::max(number, 1) - 1;
  SeekNext();
}

void SquishMsgBase::SeekNext() {
  for (auto i = static_cast<std::size_t>(std::max(current_, 0)); i < entries_.size(); ++i) {
    if (entries_[i].Live) {
      current_ = static_cast<std::int32_t>(i + 1);
      return;
    }
  }
  current_ = 0;
}

void SquishMsgBase::SeekPrior() {
  if (current_ <= 0) return;
  for (auto i = std::min<std::size_t>(static_cast<std::size_t>(current_ - 1), entries_.size()); i > 0; --i) {
    if (entries_[i - 1].Live) {
      current_ = static_cast<std::int32_t>(i);
      return;
    }
  }
  current_ = 0;
}

std::int32_t SquishMsgBase::GetHighestNumber() {
  for (std::size_t i = entries_.size(); i > 0; --i) {
    if (entries_[i - 1].Live) return static_cast<std::int32_t>(i);
  }
  return 0;
}

std::int32_t SquishMsgBase::CountMessages() {
  return static_cast<std::int32_t>(
      std::count_if(entries_.begin(), entries_.end(), [](const Entry& e) { return e.Live; }));
}

bool SquishMsgBase::MessageExists() { return EntryOf(current_) != nullptr; }

bool SquishMsgBase::IsMessageUsable() { return have_msg_ && msg_number_ == current_; }

void SquishMsgBase::SeekFirstAddressed(std::string_view name_a, std::string_view name_b) {
  addressee_a_ = UpperCase(name_a).view();
  addressee_b_ = UpperCase(name_b).view();
  current_ = 0;
  SeekNextAddressed();
}

void SquishMsgBase::SeekNextAddressed() {
  SeekFirst(current_ + 1);
  while (current_ != 0) {
    // A message that cannot be read is no match; the walk goes on.
    StartMessage().IgnoreError();
    String to = UpperCase(GetTo().view());
    if ((to == addressee_a_.view() || to == addressee_b_.view()) && !IsReceived()) return;
    SeekNext();
  }
}

bool SquishMsgBase::AddressedFound() { return SeekFound(); }

// As UpperCase(GetTo()) == upper_name, without making either: asked of
// every message of a walk, on the header's bytes where it is not parsed.
bool SquishMsgBase::IsTo(std::string_view upper_name) {
  // The name read: up to its NUL, at most the field's room and a name's.
  constexpr std::size_t kMost = std::min<std::size_t>(kNameField - 1, MsgName::kCapacity);
  if (!new_ && header_state_ == kHeaderRaw) return FieldIsUpperCaseOf(raw_ + kMsgTo, kMost, upper_name);
  return IsUpperCaseOf(std::string_view(Target().To).substr(0, kMost), upper_name);
}

// ---------------------------------------------------------------- under the lock

platform::Status SquishMsgBase::Lock() {
  for (unsigned waited = 0;; waited += kLockPollHundredths) {
    platform::Status e = sqd_.TryLockRange(0, 1);
    if (e.ok()) {
      locked_ = true;
      return {};
    }
    if (e != platform::kErrLockViolation) return e;
    if (waited >= kLockWaitHundredths) {
      const std::string path = FilePath(kDataExt);
      return platform::Status(platform::FileOp::kLock, platform::PathOnDisk(path), platform::kErrLockViolation,
                              "its lock (byte 0) stayed held by another program for " +
                                  std::to_string(kLockWaitHundredths / 100) + " seconds",
                              path);
    }
    clock_.SleepHundredths(kLockPollHundredths);
  }
}

void SquishMsgBase::Unlock() {
  // Closing the file drops the lock too; a failed release changes nothing
  // that was written.
  if (locked_) sqd_.UnlockRange(0, 1).IgnoreError();
  locked_ = false;
}

platform::Status SquishMsgBase::ReadFrame(std::uint32_t offset, FrameHeader* frame) {
  std::string_view bytes;
  if (platform::Status e = ReadData(offset, kFrameHeaderSize, &bytes); !e.ok()) return e;
  if (!ParseFrameHeader(bytes, frame)) {
    return Damage(platform::kErrBadOffset, kDataExt, "a chain points past the end of the file");
  }
  return {};
}

// The chain is walked forward. Its back links and its end in the header
// are not asked: a change that a stop cut short (this program's or a
// tosser's) leaves them behind for a moment, and the base's tools read it
// all the same. So is a link from the header's last frame to EndFrame or
// past it: a frame appended and linked before the base header counted it
// is unused room, which the next frame added overwrites.
platform::Status SquishMsgBase::WalkChain(std::uint32_t first, std::uint16_t type,
                                          std::vector<std::uint32_t>* offsets) {
  // No chain is longer than the frames that fit: a longer walk is a loop.
  const std::uint64_t most = (base_.EndFrame - kBaseHeaderSize) / kFrameHeaderSize + 1;
  const std::uint32_t last = type == kFrameFree ? base_.LastFree : base_.LastFrame;
  for (std::uint32_t at = first; at != 0;) {
    if (!offsets->empty() && offsets->back() == last && at >= base_.EndFrame) break;
    if (offsets->size() >= most) return Damage(platform::kErrBadOffset, kDataExt, "a frame chain loops");
    if (at < kBaseHeaderSize || static_cast<std::uint64_t>(at) + kFrameHeaderSize > base_.EndFrame) {
      return Damage(platform::kErrBadOffset, kDataExt, "a frame chain points outside the frames");
    }
    FrameHeader f;
    if (platform::Status e = ReadFrame(at, &f); !e.ok()) return e;
    if (f.Id != kFrameId) return Damage(platform::kErrBadSignature, kDataExt, "a frame has a bad id");
    if (static_cast<std::uint64_t>(at) + kFrameHeaderSize + f.FrameLen > base_.EndFrame) {
      return Damage(platform::kErrBadOffset, kDataExt, "a frame reaches past the end of the frames");
    }
    if (f.FrameType != type && !(type == kFrameMessage && f.FrameType == kFrameUpdate)) {
      return Damage(platform::kErrBadSignature, kDataExt,
                    type == kFrameFree ? "the free chain holds a message" : "the message chain holds a free frame");
    }
    offsets->push_back(at);
    at = f.Next;
  }
  return {};
}

platform::Status SquishMsgBase::CheckWhole() {
  if (!open_) return Fail(platform::kErrFileNotOpen, kDataExt);
  if (!damage_.ok()) return damage_;
  std::vector<std::uint32_t> chain, free;
  if (platform::Status e = WalkChain(base_.FirstFrame, kFrameMessage, &chain); !e.ok()) return e;
  if (platform::Status e = WalkChain(base_.FirstFree, kFrameFree, &free); !e.ok()) return e;
  // The chains' last frames, which a change links to, are frames of their
  // kind (when a change cut short left them off the chain as walked).
  for (auto [last, type] : {std::pair{base_.LastFrame, kFrameMessage}, std::pair{base_.LastFree, kFrameFree}}) {
    if (last == 0) continue;
    FrameHeader f;
    if (platform::Status e = ReadFrame(last, &f); !e.ok()) return e;
    if (f.Id != kFrameId || (f.FrameType != type && !(type == kFrameMessage && f.FrameType == kFrameUpdate))) {
      return Damage(platform::kErrBadOffset, kDataExt, "the header's last frame of a chain is no frame of it");
    }
  }
  // The chain's loop was found by its length: a free frame on both chains
  // would make each change of one corrupt the other.
  std::vector<std::uint32_t> both = chain;
  both.insert(both.end(), free.begin(), free.end());
  std::sort(both.begin(), both.end());
  if (std::adjacent_find(both.begin(), both.end()) != both.end()) {
    return Damage(platform::kErrBadOffset, kDataExt, "a frame is on both chains");
  }
  std::vector<std::uint32_t> indexed;
  indexed.reserve(entries_.size());
  for (const Entry& entry : entries_) {
    if (entry.Live && entry.Offset != 0) indexed.push_back(entry.Offset);
  }
  std::sort(indexed.begin(), indexed.end());
  if (std::adjacent_find(indexed.begin(), indexed.end()) != indexed.end()) {
    return Damage(platform::kErrBadOffset, kIndexExt, "two index records name one frame");
  }
  std::sort(free.begin(), free.end());
  for (std::uint32_t at : indexed) {
    if (std::binary_search(free.begin(), free.end(), at)) {
      return Damage(platform::kErrBadOffset, kIndexExt, "the index names a free frame");
    }
    FrameHeader f;
    if (platform::Status e = ReadFrame(at, &f); !e.ok()) return e;
    if (f.Id == 0 && f.FrameType == 0 && f.MsgLen == 0) continue;  // still being written
    if (f.Id != kFrameId) return Damage(platform::kErrBadSignature, kDataExt, "a frame has a bad id");
    if (f.FrameType == kFrameFree) return Damage(platform::kErrBadOffset, kIndexExt, "the index names a free frame");
    // A new frame goes at EndFrame: none may reach past it.
    if (static_cast<std::uint64_t>(at) + kFrameHeaderSize + f.FrameLen > base_.EndFrame) {
      return Damage(platform::kErrBadOffset, kDataExt, "a frame reaches past the end of the frames");
    }
  }
  chains_checked_ = true;
  return {};
}

platform::Status SquishMsgBase::FindPredecessor(std::uint32_t offset, std::uint32_t* pred, bool* on_chain,
                                                std::uint32_t* last) {
  *pred = 0;
  *on_chain = false;
  *last = 0;
  std::vector<std::uint32_t> chain;
  if (platform::Status e = WalkChain(base_.FirstFrame, kFrameMessage, &chain); !e.ok()) return e;
  for (std::size_t i = 0; i < chain.size(); ++i) {
    if (chain[i] == offset) {
      *on_chain = true;
      *pred = i > 0 ? chain[i - 1] : 0;
    }
  }
  if (!chain.empty()) *last = chain.back();
  return {};
}

platform::Status SquishMsgBase::RefreshForChange() {
  if (!open_) return Fail(platform::kErrFileNotOpen, kDataExt);
  if (!damage_.ok()) return damage_;
  if (!writable_) return Fail(platform::kErrAccessDenied, kDataExt);
  DropWindow();  // what the walk read may have changed before the lock
  BaseHeader base;
  std::vector<IndexRecord> index;
  if (platform::Status e = ReadBaseAndIndex(&base, &index); !e.ok()) return e;
  base_ = base;
  if (by_uid_.empty()) {
    by_uid_.reserve(entries_.size());
    for (std::size_t i = 0; i < entries_.size(); ++i) by_uid_.emplace(entries_[i].Uid, i);
  }
  // What others added since gets the next numbers; a frame another program
  // finished meanwhile gets its offset.
  for (const IndexRecord& r : index) {
    if (IsBlank(r)) continue;
    auto it = by_uid_.find(r.Uid);
    if (it == by_uid_.end()) {
      by_uid_.emplace(r.Uid, entries_.size());
      entries_.push_back({r.Offset, r.Uid, true});
    } else if (entries_[it->second].Offset == 0) {
      entries_[it->second].Offset = r.Offset;
    }
  }
  disk_index_ = std::move(index);
  if (!chains_checked_) {
    if (platform::Status e = CheckWhole(); !e.ok()) return e;
  }
  return FinishCutDeletion();
}

platform::Status SquishMsgBase::FinishCutDeletion() {
  std::vector<IndexRecord> kept;
  kept.reserve(disk_index_.size());
  for (const IndexRecord& r : disk_index_) {
    if (r.Offset == 0 && !IsBlank(r)) return {};  // another program is writing a message
    if (!IsBlank(r)) kept.push_back(r);
  }
  if (kept.size() == disk_index_.size()) return {};
  std::vector<std::uint32_t> named;
  named.reserve(kept.size());
  for (const IndexRecord& r : kept) named.push_back(r.Offset);
  std::sort(named.begin(), named.end());
  std::vector<std::uint32_t> chain;
  if (platform::Status e = WalkChain(base_.FirstFrame, kFrameMessage, &chain); !e.ok()) return e;
  BaseHeader next = base_;
  // The chain as the index has it: each frame no record names is linked
  // out, the back link first (as a deletion does).
  std::uint32_t pred = 0;
  for (std::size_t i = 0; i < chain.size(); ++i) {
    const std::uint32_t at = chain[i];
    if (std::binary_search(named.begin(), named.end(), at)) {
      pred = at;
      continue;
    }
    const std::uint32_t after = i + 1 < chain.size() ? chain[i + 1] : 0;
    if (after != 0) {
      if (platform::Status e = WriteLink(after, 8, pred); !e.ok()) return e;
    }
    if (pred != 0) {
      if (platform::Status e = WriteLink(pred, 4, after); !e.ok()) return e;
    } else {
      next.FirstFrame = after;
    }
    if (after == 0) next.LastFrame = pred;
  }
  // Then the index closed up, and the counts.
  std::string records;
  for (const IndexRecord& r : kept) records += r.Serialize();
  for (std::size_t i = kept.size(); i < disk_index_.size(); ++i) records += kEmptyRecord.Serialize();
  if (platform::Status e = WriteSynced(sqi_, 0, records); !e.ok()) return e;
  disk_index_ = std::move(kept);
  next.NumMsg = next.HighMsg = static_cast<std::uint32_t>(disk_index_.size());
  return WriteBase(next);
}

std::int64_t SquishMsgBase::DiskPlaceOf(const Entry& entry, platform::Status* why) {
  for (std::size_t i = 0; i < disk_index_.size(); ++i) {
    if (disk_index_[i].Uid != entry.Uid) continue;
    if (disk_index_[i].Offset != entry.Offset) break;
    return static_cast<std::int64_t>(i);
  }
  *why = Fail(platform::kErrChangedMeanwhile, kIndexExt);
  return -1;
}

platform::Status SquishMsgBase::WriteLink(std::uint32_t frame, std::uint32_t field, std::uint32_t value) {
  std::uint8_t b[4];
  PutU32(b, value);
  return WriteSynced(sqd_, static_cast<std::uint64_t>(frame) + field,
                     std::string_view(reinterpret_cast<const char*>(b), 4));
}

platform::Status SquishMsgBase::WriteBase(const BaseHeader& base) {
  if (platform::Status e = WriteSynced(sqd_, 0, base.Serialize()); !e.ok()) return e;
  base_ = base;
  return {};
}

// ---------------------------------------------------------------- the rest

std::int32_t SquishMsgBase::GetLastRead(std::int32_t) { return 0; }
void SquishMsgBase::SetLastRead(std::int32_t, std::int32_t) {}
std::uint16_t SquishMsgBase::ReservedStatus() { return 0; }
void SquishMsgBase::ReservedAction() {}
void SquishMsgBase::ParseIntlKludge(std::string_view) {}
void SquishMsgBase::ParsePointKludges(std::string_view) {}
void SquishMsgBase::ParseKludgeLine(std::string_view) {}
bool SquishMsgBase::ParseHeaderDate() { return true; }
std::uint16_t SquishMsgBase::ReadHeaderWord(std::uint16_t) { return 0; }
std::uint8_t SquishMsgBase::ReadHeaderByte(std::uint16_t) { return 0; }
String SquishMsgBase::ReadHeaderString(std::uint16_t, std::uint16_t) { return String(); }
void SquishMsgBase::SetMailType(std::uint8_t type) { mail_type_ = type; }
void SquishMsgBase::SetDefaultZone(std::uint16_t zone) { default_zone_ = zone; }

}  // namespace ravlen
