// JamMsgBase: the area (opening, closing, making a base) and the walk
// through the index.
#include "msgbase/jam_msg_base.h"

#include <algorithm>
#include <memory>
#include <new>

#include "msgbase/jam_msg_internal.h"
#include "support/file_utils.h"
#include "support/strings.h"

namespace ravlen {

using namespace jam_msg;

namespace {

constexpr std::uint8_t kReadWrite = 2;
constexpr std::uint8_t kReadOnly = 0;

}  // namespace

std::unique_ptr<JamMsgBase> JamMsgBase::Create(platform::Clock& clock) {
  return std::unique_ptr<JamMsgBase>(new (std::nothrow) JamMsgBase(clock));
}

JamMsgBase::~JamMsgBase() {
  // An owner that wants to know how the last changes ended calls CloseArea
  // itself; here there is no one left to tell.
  if (open_) CloseArea().IgnoreError();
}

// A fault of the format itself, in the file with the extension: its reason
// is the code's.
platform::Status JamMsgBase::OwnFailure(platform::DosError code, std::string_view ext) const {
  const std::string path = FilePath(ext);
  return platform::Status(platform::FileOp::kRead, platform::PathOnDisk(path), code, std::string(), path);
}

// ---------------------------------------------------------------- area

void JamMsgBase::SetAreaPath(std::string_view path) { stem_ = std::string(path); }

bool JamMsgBase::AreaExists() { return FileExists(FilePath(kHeaderExt)); }

platform::Status JamMsgBase::ReadAt(platform::File& file, std::uint64_t offset, std::size_t count,
                                 std::string* out) {
  out->resize(count);
  std::size_t got = 0;
  platform::Status e;
  if (count > 0) e = file.ReadAt(static_cast<std::int64_t>(offset), out->data(), count, &got);
  out->resize(e.ok() ? got : 0);
  return e;
}

platform::Status JamMsgBase::OpenArea() {
  if (open_) {
    // The failure of a change's last step, which the close tells, is not
    // lost by opening again.
    if (platform::Status closed = CloseArea(); !closed.ok()) return closed;
  }
  damage_ = platform::Status();
  read_only_ = platform::Status();
  writable_ = true;
  struct Part {
    platform::File* file;
    std::string_view ext;
  } parts[] = {{&jhr_, kHeaderExt}, {&jdt_, kTextExt}, {&jdx_, kIndexExt}};
  // Files opened only for reading, or left after a failed open: nothing
  // was written through them, so their close cannot fail anything.
  auto close_all = [&](const platform::Status& failure) {
    for (const Part& q : parts) q.file->Close().IgnoreError();
    return failure;
  };
  for (const Part& p : parts) {
    platform::Status e = p.file->Open(FilePath(p.ext), writable_ ? kReadWrite : kReadOnly, true);
    if (e.code() == platform::kErrAccessDenied && writable_) {
      // A base this run may only read (a dry run of another user): every
      // change is refused later, with this refusal, which names the file
      // that cannot be written and why.
      writable_ = false;
      read_only_ = e;
      close_all({}).IgnoreError();
      e = jhr_.Open(FilePath(kHeaderExt), kReadOnly, true);
      if (e.ok() && p.file != &jhr_) {
        for (const Part& q : parts) {
          if (q.file == &jhr_) continue;
          if (q.file == p.file) break;
          if (e = q.file->Open(FilePath(q.ext), kReadOnly, true); !e.ok()) break;
        }
        if (e.ok()) e = p.file->Open(FilePath(p.ext), kReadOnly, true);
      }
    }
    if (!e.ok()) return close_all(e);
  }

  // The index before the header file: every writer appends a header before
  // the index record that points to it.
  std::int64_t jdx_size = 0;
  if (platform::Status e = jdx_.Size(&jdx_size); !e.ok()) return close_all(e);
  // Read into a buffer that nothing fills first (the index of a big base is
  // large, and every run reads it whole).
  const auto size = static_cast<std::size_t>(jdx_size);
  std::unique_ptr<char[]> bytes(new (std::nothrow) char[size > 0 ? size : 1]);
  if (bytes == nullptr) return close_all(OwnFailure(platform::kErrNoMemory, kIndexExt));
  std::size_t got = 0;
  if (size > 0) {
    if (platform::Status e = jdx_.ReadAt(0, bytes.get(), size, &got); !e.ok()) return close_all(e);
  }
  // A record cut short is one that a writer never finished: not there yet.
  index_.clear();
  const std::uint32_t live = AppendIndexRecords(std::string_view(bytes.get(), got));

  std::int64_t jhr_size = 0;
  if (platform::Status e = jhr_.Size(&jhr_size); !e.ok()) return close_all(e);
  if (jhr_size < kBaseHeaderSize) return close_all(OwnFailure(platform::kErrTruncated, kHeaderExt));
  if (platform::Status e = LoadWindow(0); !e.ok()) return close_all(e);
  if (jhr_bytes_.size() < kBaseHeaderSize) return close_all(OwnFailure(platform::kErrTruncated, kHeaderExt));
  const auto* base = reinterpret_cast<const std::uint8_t*>(jhr_bytes_.data());
  if (!HasSignature(base)) return close_all(OwnFailure(platform::kErrBadSignature, kHeaderExt));
  base_num_ = GetU32(base + kBaseMsgNum);
  // Number 0 is "none" to the walk and to every caller: a base whose first
  // record would be message 0 cannot be walked whole.
  if (base_num_ == 0) {
    const std::string path = FilePath(kHeaderExt);
    return close_all(platform::Status(platform::FileOp::kRead, platform::PathOnDisk(path),
                                      platform::kErrBadOffset, "its BaseMsgNum is 0, and no message has number 0",
                                      path));
  }
  // Numbers are 31-bit in the interface.
  if (static_cast<std::uint64_t>(base_num_) + index_.size() > 0x7FFFFFFFu) {
    return close_all(OwnFailure(platform::kErrBadOffset, kHeaderExt));
  }
  // ActiveMsgs that disagrees with the live index records is recounted
  // under the lock of the first change (a count left one off by a stop
  // between a change's steps).
  recount_due_ = GetU32(base + kBaseActiveMsgs) != live;
  open_ = true;
  own_jdt_start_ = own_jhr_start_ = UINT64_MAX;
  tail_pending_ = false;
  current_ = 0;
  Unread();
  orig_ = dest_ = FidoAddress();
  orig_.Zone = dest_.Zone = default_zone_;
  return {};
}

platform::Status JamMsgBase::CloseArea() {
  if (!open_) return {};
  new_.reset();
  Unread();
  platform::Status code;
  if (counters_pending_) {
    if (platform::Status e = Lock(); !e.ok()) {
      counters_code_ = e;
    } else {
      UpdateCounters(0);
      Unlock();
    }
  }
  for (platform::File* f : {&jhr_, &jdx_}) {
    bool& unsynced = f == &jhr_ ? jhr_unsynced_ : jdx_unsynced_;
    if (!unsynced) continue;
    unsynced = false;
    if (platform::Status e = f->Sync(); !e.ok()) NotePending(e);
  }
  if (counters_pending_) {
    code = counters_code_;
  } else if (!pending_code_.ok()) {
    code = pending_code_;
  }
  pending_code_ = platform::Status();
  counters_pending_ = false;
  pending_delta_ = 0;
  for (platform::File* f : {&jhr_, &jdt_, &jdx_}) {
    platform::Status e = f->Close();
    if (code.ok() && !e.ok()) code = e;
  }
  open_ = false;
  index_.clear();
  jhr_bytes_.clear();
  return code;
}

std::uint16_t JamMsgBase::CreateArea(std::uint16_t, std::uint16_t) {
  for (std::string_view ext : {kHeaderExt, kTextExt, kIndexExt, kLastReadExt}) {
    if (FileExists(FilePath(ext))) return platform::kErrFileExists;
  }
  std::string header(kBaseHeaderSize, '\0');
  auto* p = reinterpret_cast<std::uint8_t*>(header.data());
  std::memcpy(p, kSignature, 4);
  PutU32(p + kBaseDateCreated, NowSeconds(clock_));
  PutU32(p + kBaseModCounter, 1);
  PutU32(p + kBasePasswordCrc, kNone);
  PutU32(p + kBaseMsgNum, 1);
  // The header file last: a base is there once it is.
  for (std::string_view ext : {kTextExt, kIndexExt, kLastReadExt, kHeaderExt}) {
    // The interface gives only the code of the step that failed.
    platform::File f;
    if (platform::Status e = f.CreateNew(FilePath(ext)); !e.ok()) return e.code();
    if (ext == kHeaderExt) {
      if (platform::Status e = f.Write(header.data(), header.size()); !e.ok()) return e.code();
    }
    if (platform::Status e = f.Sync(); !e.ok()) return e.code();
    if (platform::Status e = f.Close(); !e.ok()) return e.code();
  }
  return platform::kErrNone;
}

// ---------------------------------------------------------------- numbers and walking

std::int32_t JamMsgBase::GetNumber() { return current_; }
std::int32_t JamMsgBase::GetCurrent() { return GetNumber(); }
void JamMsgBase::SetCurrent(std::int32_t number) { current_ = number; }
bool JamMsgBase::SeekFound() { return current_ != 0; }

void JamMsgBase::SeekFirst(std::int32_t number) {
  current_ = number - 1;
  SeekNext();
}

void JamMsgBase::SeekNext() {
  ReadPendingTail();
  std::int64_t from = static_cast<std::int64_t>(current_) + 1 - base_num_;
  if (from < 0) from = 0;
  for (auto i = static_cast<std::size_t>(from); i < index_.size(); ++i) {
    if (index_[i].live()) {
      current_ = NumberAt(i);
      return;
    }
  }
  current_ = 0;
}

void JamMsgBase::SeekPrior() {
  ReadPendingTail();
  if (current_ <= 0) return;
  std::int64_t from = static_cast<std::int64_t>(current_) - 1 - base_num_;
  if (from >= static_cast<std::int64_t>(index_.size())) from = static_cast<std::int64_t>(index_.size()) - 1;
  for (std::int64_t i = from; i >= 0; --i) {
    if (index_[static_cast<std::size_t>(i)].live()) {
      current_ = NumberAt(static_cast<std::size_t>(i));
      return;
    }
  }
  current_ = 0;
}

std::int32_t JamMsgBase::GetHighestNumber() {
  ReadPendingTail();
  for (std::size_t i = index_.size(); i > 0; --i) {
    if (index_[i - 1].live()) return NumberAt(i - 1);
  }
  return 0;
}

std::int32_t JamMsgBase::CountMessages() {
  ReadPendingTail();
  return static_cast<std::int32_t>(std::count_if(index_.begin(), index_.end(),
                                                 [](const IndexRecord& r) { return r.live(); }));
}

bool JamMsgBase::MessageExists() {
  ReadPendingTail();
  std::int64_t pos = PositionOf(current_);
  return pos >= 0 && index_[static_cast<std::size_t>(pos)].live();
}

bool JamMsgBase::IsMessageUsable() { return have_msg_ && msg_number_ == current_; }

void JamMsgBase::SeekFirstAddressed(std::string_view name_a, std::string_view name_b) {
  addressee_a_ = UpperCase(name_a).view();
  addressee_b_ = UpperCase(name_b).view();
  current_ = 0;
  SeekNextAddressed();
}

void JamMsgBase::SeekNextAddressed() {
  SeekFirst(current_ + 1);
  while (current_ != 0) {
    // A message that cannot be read may be one to the names: the walk stops
    // at it, and the caller's StartMessage tells the failure.
    if (!StartMessage().ok()) return;
    String to = UpperCase(GetTo().view());
    bool found = (to == addressee_a_.view() || to == addressee_b_.view()) && !IsReceived();
    if (found) return;
    SeekNext();
  }
}

bool JamMsgBase::AddressedFound() { return SeekFound(); }

void JamMsgBase::NotePending(const platform::Status& code) {
  if (!pending_code_.ok()) return;
  pending_code_ = code;
}

void JamMsgBase::ReadTailNow() {
  tail_pending_ = false;
  if (platform::Status e = ReadIndexTail(); !e.ok()) NotePending(e);
}

std::uint32_t JamMsgBase::AppendIndexRecords(std::string_view bytes) {
  const std::size_t known = index_.size(), count = bytes.size() / kIndexRecordSize;
  index_.resize(known + count);
  std::uint32_t live = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const IndexRecord r = ParseIndexRecord(reinterpret_cast<const std::uint8_t*>(bytes.data() + i * kIndexRecordSize));
    index_[known + i] = r;
    live += r.live() ? 1 : 0;
  }
  return live;
}

platform::Status JamMsgBase::ReadIndexTail() {
  std::int64_t size = 0;
  if (platform::Status e = jdx_.Size(&size); !e.ok()) return e;
  std::uint64_t known = index_.size() * static_cast<std::uint64_t>(kIndexRecordSize);
  if (static_cast<std::uint64_t>(size) <= known) return {};
  std::string bytes;
  if (platform::Status e = ReadAt(jdx_, known, static_cast<std::size_t>(size - known), &bytes); !e.ok()) return e;
  AppendIndexRecords(bytes);
  return {};
}

void JamMsgBase::SetMailType(std::uint8_t type) { mail_type_ = type; }
void JamMsgBase::SetDefaultZone(std::uint16_t zone) {
  default_zone_ = zone;
  // Addresses not read yet start in it.
  if (!addresses_read_) orig_.Zone = dest_.Zone = zone;
}

// ---------------------------------------------------------------- the rest

std::int32_t JamMsgBase::GetLastRead(std::int32_t) { return 0; }
void JamMsgBase::SetLastRead(std::int32_t, std::int32_t) {}
std::uint16_t JamMsgBase::ReservedStatus() { return 0; }
void JamMsgBase::ReservedAction() {}
void JamMsgBase::ParseIntlKludge(std::string_view) {}
void JamMsgBase::ParsePointKludges(std::string_view) {}
void JamMsgBase::ParseKludgeLine(std::string_view) {}
bool JamMsgBase::ParseHeaderDate() { return true; }
std::uint16_t JamMsgBase::ReadHeaderWord(std::uint16_t) { return 0; }
std::uint8_t JamMsgBase::ReadHeaderByte(std::uint16_t) { return 0; }
String JamMsgBase::ReadHeaderString(std::uint16_t, std::uint16_t) { return String(); }

}  // namespace ravlen
