#include "msgbase/jam_msg_base.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>

#include "msgbase/msg_layout.h"
#include "support/date_time.h"
#include "support/file_utils.h"
#include "support/strings.h"

namespace ravlen {

namespace {

using namespace jam;

constexpr std::uint8_t kReadWrite = 2;
constexpr std::uint8_t kReadOnly = 0;
constexpr std::uint8_t kNetmail = 2;
// The .jhr is read in windows of this size as the walk goes through it.
constexpr std::size_t kHeaderWindow = 64u << 10;
constexpr unsigned kLockPollHundredths = 10;
// JAM-001's longest name in a subfield.
constexpr std::size_t kLongestName = 100;
constexpr char kCr = static_cast<char>(msg_layout::kCr);
using msg_layout::kSoh;

void AddSubfield(MsgHeader& h, std::uint16_t id, std::string_view data) {
  Subfield s;
  s.LoId = id;
  s.Data = std::string(data);
  h.Subfields.push_back(std::move(s));
}

std::uint32_t NowSeconds(platform::Clock& clock) {
  platform::ClockReading r = clock.Now();
  return WallSeconds(r.year, r.month, r.day, r.hour, r.minute, r.second);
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
  std::string bytes;
  if (platform::Status e = ReadAt(jdx_, 0, static_cast<std::size_t>(jdx_size), &bytes); !e.ok()) {
    return close_all(e);
  }
  // A record cut short is one that a writer never finished: not there yet.
  index_.clear();
  AppendIndexRecords(bytes);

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
  recount_due_ = GetU32(base + kBaseActiveMsgs) != LiveRecords();
  open_ = true;
  tail_pending_ = false;
  current_ = 0;
  Unread();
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

std::int64_t JamMsgBase::PositionOf(std::int32_t number) const {
  if (number <= 0 || static_cast<std::uint32_t>(number) < base_num_) return -1;
  std::uint64_t pos = static_cast<std::uint32_t>(number) - base_num_;
  if (pos >= index_.size()) return -1;
  return static_cast<std::int64_t>(pos);
}

std::int32_t JamMsgBase::NumberAt(std::size_t position) const {
  return static_cast<std::int32_t>(base_num_ + position);
}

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

// ---------------------------------------------------------------- reading

void JamMsgBase::Unread() {
  have_msg_ = false;
  msg_number_ = 0;
  msg_ = MsgHeader();
  msg_raw_.clear();
  subfields_parsed_ = true;
  text_loaded_ = false;
  text_error_ = platform::Status();
  orig_ = FidoAddress();
  dest_ = FidoAddress();
  orig_.Zone = dest_.Zone = default_zone_;
  text_.Clear();
  Wrapped = false;
}

platform::Status JamMsgBase::LoadWindow(std::uint64_t offset) {
  jhr_window_start_ = offset;
  platform::Status e = ReadAt(jhr_, offset, kHeaderWindow, &jhr_bytes_);
  jhr_window_eof_ = e.ok() && jhr_bytes_.size() < kHeaderWindow;
  return e;
}

// The record at the offset as the window holds it; empty when it does not
// hold it whole (nor to the file's end, where a writer's claim may end).
std::string_view JamMsgBase::FromWindow(std::uint32_t offset) const {
  if (offset < jhr_window_start_) return {};
  const std::uint64_t at = offset - jhr_window_start_;
  if (at + kFixedHeaderSize > jhr_bytes_.size()) return {};
  std::uint32_t len = GetU32(reinterpret_cast<const std::uint8_t*>(jhr_bytes_.data()) + at + kHdrSubfieldLen);
  const std::uint64_t end = at + kFixedHeaderSize + len;
  if (end > jhr_bytes_.size() && !jhr_window_eof_) return {};
  return std::string_view(jhr_bytes_).substr(static_cast<std::size_t>(at), static_cast<std::size_t>(end - at));
}

platform::Status JamMsgBase::ReadHeader(std::uint32_t offset, bool fresh, MsgHeader* header, std::string* raw) {
  if (offset < kBaseHeaderSize) return OwnFailure(platform::kErrBadOffset, kIndexExt);
  std::string_view bytes;
  std::string read;
  if (!fresh) {
    bytes = FromWindow(offset);
    // The walk goes on in the file: the next window from here.
    if (bytes.empty()) {
      if (platform::Status e = LoadWindow(offset); !e.ok()) return e;
      bytes = FromWindow(offset);
    }
  }
  if (bytes.empty()) {
    // From the file: the fixed part, then as many subfield bytes as it
    // claims and the file holds.
    if (platform::Status e = ReadAt(jhr_, offset, kFixedHeaderSize, &read); !e.ok()) return e;
    if (read.size() < kFixedHeaderSize) return OwnFailure(platform::kErrBadOffset, kIndexExt);
    std::uint32_t len = GetU32(reinterpret_cast<const std::uint8_t*>(read.data()) + kHdrSubfieldLen);
    std::int64_t size = 0;
    if (platform::Status e = jhr_.Size(&size); !e.ok()) return e;
    std::int64_t room = size - offset - static_cast<std::int64_t>(kFixedHeaderSize);
    std::size_t want = static_cast<std::size_t>(std::clamp<std::int64_t>(room, 0, len));
    std::string subfields;
    if (platform::Status e = ReadAt(jhr_, offset + kFixedHeaderSize, want, &subfields); !e.ok()) return e;
    read += subfields;
    bytes = read;
  }
  if (raw != nullptr) {
    std::string_view subfields;
    if (!ParseFixed(bytes, header, &subfields)) return OwnFailure(platform::kErrBadSignature, kHeaderExt);
    raw->assign(subfields);
    return {};
  }
  if (!ParseHeader(bytes, header)) return OwnFailure(platform::kErrBadSignature, kHeaderExt);
  return {};
}

void JamMsgBase::EnsureSubfields() {
  if (subfields_parsed_) return;
  subfields_parsed_ = true;
  ParseSubfields(msg_raw_, &msg_.Subfields);
}

std::string_view JamMsgBase::SubfieldData(std::uint16_t id) const {
  std::string_view data;
  if (!have_msg_ || !FindSubfield(msg_raw_, id, &data)) return {};
  return data;
}

platform::Status JamMsgBase::StartMessage() {
  new_.reset();
  Unread();
  ReadPendingTail();
  std::int64_t pos = PositionOf(current_);
  if (pos < 0 || !index_[static_cast<std::size_t>(pos)].live()) return {};
  MsgHeader header;
  if (platform::Status e = ReadHeader(index_[static_cast<std::size_t>(pos)].HdrOffset, false, &header, &msg_raw_);
      !e.ok()) {
    if (e.code() == platform::kErrBadOffset || e.code() == platform::kErrBadSignature) damage_ = e;
    return e;
  }
  // A header marked deleted whose index record a writer has not cleared
  // yet is no message; ActiveMsgs may not count it either.
  if ((header.Attribute & kMsgDeleted) != 0) {
    msg_raw_.clear();
    recount_due_ = true;
    return {};
  }
  msg_ = std::move(header);
  subfields_parsed_ = false;
  have_msg_ = true;
  msg_number_ = current_;
  walked_ = {current_, index_[static_cast<std::size_t>(pos)].HdrOffset, msg_raw_.size(), false, 0};
  return {};
}

void JamMsgBase::EnsureText() {
  if (!have_msg_ || text_loaded_) return;
  text_loaded_ = true;
  EnsureSubfields();
  if (const std::string* a = msg_.Find(kOAddress)) ParseJamAddress(*a, default_zone_, &orig_);
  if (const std::string* a = msg_.Find(kDAddress)) ParseJamAddress(*a, default_zone_, &dest_);
  std::string text;
  for (const Subfield& s : msg_.Subfields) {
    std::string line = KludgeLine(s, false);
    if (!line.empty()) text += line + kCr;
  }
  std::uint32_t text_len = 0;
  if (msg_.TxtLen > 0) {
    std::int64_t size = 0;
    platform::Status e = jdt_.Size(&size);
    std::string body;
    if (e.ok() && msg_.TxtOffset < size) {
      std::size_t want = static_cast<std::size_t>(std::min<std::int64_t>(msg_.TxtLen, size - msg_.TxtOffset));
      e = ReadAt(jdt_, msg_.TxtOffset, want, &body);
      text_len = static_cast<std::uint32_t>(body.size());
    }
    if (!e.ok()) {
      text_error_ = e;
      // It reads as a message that could not be read at all.
      have_msg_ = false;
      text_.Clear();
      return;
    }
    text += body;
  }
  if (walked_.number == msg_number_) {
    walked_.text_read = true;
    walked_.text_len = text_len;
  }
  for (const Subfield& s : msg_.Subfields) {
    std::string line = KludgeLine(s, true);
    if (!line.empty()) text += line + kCr;
  }
  text_.Reset(std::move(text));
}

std::uint8_t JamMsgBase::GetChar() {
  EnsureText();
  return text_.GetChar();
}

bool JamMsgBase::EndOfText() { return text_.EndOfText(); }

String JamMsgBase::ReadLine(std::uint16_t max_len) {
  EnsureText();
  String line = text_.ReadLine(max_len);
  Wrapped = text_.LineWasWrapped();
  return line;
}

bool JamMsgBase::LineWasWrapped() { return Wrapped; }

std::string_view JamMsgBase::PeekText() {
  EnsureText();
  return text_.PeekText();
}

void JamMsgBase::SkipText(std::size_t count) { text_.SkipText(count); }

void JamMsgBase::RewindText() {
  EnsureText();
  text_.Rewind();
  Wrapped = false;
}

std::int32_t JamMsgBase::GetTextPos() { return text_.pos(); }
void JamMsgBase::SetTextPos(std::int32_t position) { text_.set_pos(position); }
void JamMsgBase::SkipLfAndSoh() { text_.SkipLfAndSoh(); }

MsgName JamMsgBase::GetFrom() {
  if (new_) return MsgName(new_->From);
  return MsgName(SubfieldData(kSenderName));
}

MsgName JamMsgBase::GetTo() {
  if (new_) return MsgName(new_->To);
  return MsgName(SubfieldData(kReceiverName));
}

MsgSubject JamMsgBase::GetSubject() {
  if (new_) return MsgSubject(new_->Subject);
  return MsgSubject(SubfieldData(kSubject));
}

std::uint16_t JamMsgBase::GetCost() { return static_cast<std::uint16_t>(Target().Cost); }

MsgDateText JamMsgBase::GetDate() {
  if (new_) return new_->Date;
  if (!have_msg_) return MsgDateText();
  int y, mo, d, h, mi, s;
  SplitWallSeconds(msg_.DateWritten, &y, &mo, &d, &h, &mi, &s);
  DateTimeFields f;
  f.Year = static_cast<std::uint16_t>(y);
  f.Month = static_cast<std::uint16_t>(mo);
  f.Day = static_cast<std::uint16_t>(d);
  return MsgDateText(FormatDateTime(f, "MM-DD-YY").view());
}

MsgTimeText JamMsgBase::GetTime() {
  if (new_) return new_->Time;
  if (!have_msg_) return MsgTimeText();
  int y, mo, d, h, mi, s;
  SplitWallSeconds(msg_.DateWritten, &y, &mo, &d, &h, &mi, &s);
  char text[6] = {static_cast<char>('0' + h / 10), static_cast<char>('0' + h % 10), ':',
                  static_cast<char>('0' + mi / 10), static_cast<char>('0' + mi % 10), '\0'};
  return MsgTimeText(std::string_view(text, 5));
}

std::int32_t JamMsgBase::GetReplyTo() { return static_cast<std::int32_t>(Target().ReplyTo); }
std::int32_t JamMsgBase::GetNextReply() { return static_cast<std::int32_t>(Target().ReplyNext); }

FidoAddress JamMsgBase::GetOrig() {
  if (new_) return new_->Orig;
  EnsureText();
  return orig_;
}

FidoAddress JamMsgBase::GetDest() {
  if (new_) return new_->Dest;
  EnsureText();
  return dest_;
}

MsgHeader& JamMsgBase::Target() { return new_ ? new_->Header : msg_; }

bool JamMsgBase::IsLocal() { return (Target().Attribute & kMsgLocal) != 0; }
bool JamMsgBase::IsCrash() { return (Target().Attribute & kMsgCrash) != 0; }
bool JamMsgBase::IsKillSent() { return (Target().Attribute & kMsgKillSent) != 0; }
bool JamMsgBase::IsSent() { return (Target().Attribute & kMsgSent) != 0; }
bool JamMsgBase::IsFileAttach() { return (Target().Attribute & kMsgFileAttach) != 0; }
bool JamMsgBase::IsReturnReceiptRequest() { return (Target().Attribute & kMsgReceiptReq) != 0; }
bool JamMsgBase::IsAuditRequest() { return (Target().Attribute & kMsgConfirmReq) != 0; }
bool JamMsgBase::IsReturnReceipt() { return false; }  // JAM has no such bit
bool JamMsgBase::IsFileRequest() { return (Target().Attribute & kMsgFileRequest) != 0; }
bool JamMsgBase::IsReceived() { return (Target().Attribute & kMsgRead) != 0; }
bool JamMsgBase::IsPrivate() { return (Target().Attribute & kMsgPrivate) != 0; }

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

namespace {
void SetBit(MsgHeader& h, std::uint32_t bit, bool on) {
  h.Attribute = on ? h.Attribute | bit : h.Attribute & ~bit;
}
}  // namespace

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

void JamMsgBase::WriteText(std::string_view text) {
  if (new_) new_->Text += text;
}
void JamMsgBase::WriteChar(std::uint8_t ch) {
  if (new_) new_->Text += static_cast<char>(ch);
}
void JamMsgBase::WriteLine(std::string_view text) {
  WriteText(text);
  WriteChar(static_cast<std::uint8_t>(kCr));
}

void JamMsgBase::SetMailType(std::uint8_t type) { mail_type_ = type; }
void JamMsgBase::SetDefaultZone(std::uint16_t zone) { default_zone_ = zone; }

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

void JamMsgBase::NotePending(const platform::Status& code) {
  if (!pending_code_.ok()) return;
  pending_code_ = code;
}

void JamMsgBase::ReadPendingTail() {
  if (!tail_pending_) return;
  tail_pending_ = false;
  if (platform::Status e = ReadIndexTail(); !e.ok()) NotePending(e);
}

void JamMsgBase::AppendIndexRecords(std::string_view bytes) {
  index_.reserve(index_.size() + bytes.size() / kIndexRecordSize);
  for (std::size_t at = 0; at + kIndexRecordSize <= bytes.size(); at += kIndexRecordSize) {
    index_.push_back(ParseIndexRecord(reinterpret_cast<const std::uint8_t*>(bytes.data() + at)));
  }
}

std::uint32_t JamMsgBase::LiveRecords() const {
  return static_cast<std::uint32_t>(
      std::count_if(index_.begin(), index_.end(), [](const IndexRecord& r) { return r.live(); }));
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

platform::Status JamMsgBase::DeleteMessage() {
  std::int32_t number = current_;
  Unread();
  std::int64_t pos = PositionOf(number);
  if (pos < 0 || !index_[static_cast<std::size_t>(pos)].live()) {
    return OwnFailure(platform::kErrFileNotFound, kIndexExt);
  }
  const std::uint32_t offset = index_[static_cast<std::size_t>(pos)].HdrOffset;
  if (platform::Status e = Lock(); !e.ok()) return e;
  platform::Status code = CheckBeforeChange(pos);
  // Only the fixed part is rewritten, so only it is read again.
  MsgHeader h;
  std::string fixed;
  if (code.ok()) code = ReadAt(jhr_, offset, kFixedHeaderSize, &fixed);
  std::string_view unused;
  if (code.ok() && fixed.size() < kFixedHeaderSize) code = OwnFailure(platform::kErrBadOffset, kIndexExt);
  if (code.ok() && !ParseFixed(fixed, &h, &unused)) code = OwnFailure(platform::kErrBadSignature, kHeaderExt);
  const bool was_live = (h.Attribute & kMsgDeleted) == 0;
  if (code.ok() && was_live) {
    const std::string old_fixed = SerializeFixed(h, h.SubfieldLen);
    h.Attribute |= kMsgDeleted;
    h.TxtLen = 0;
    code = WriteRequestChange(jhr_, offset, SerializeFixed(h, h.SubfieldLen), old_fixed);
  }
  if (!code.ok()) {
    Unlock();
    return code;
  }
  // Deleted now; the index record and the counters follow.
  // Not flushed here: the header marked deleted already says it all; the
  // next flush of the index, or the close, takes it along.
  if (platform::Status e = WriteSynced(jdx_, static_cast<std::uint64_t>(pos) * kIndexRecordSize,
                                       SerializeIndexRecord(IndexRecord()), false);
      !e.ok()) {
    NotePending(e);
  }
  UpdateCounters(was_live ? -1 : 0);
  Unlock();
  index_[static_cast<std::size_t>(pos)] = IndexRecord();
  return {};
}

platform::Status JamMsgBase::MarkDone(std::int32_t number, std::uint16_t name_length) {
  if (number == msg_number_) Unread();
  std::int64_t pos = PositionOf(number);
  if (pos < 0 || !index_[static_cast<std::size_t>(pos)].live()) {
    return OwnFailure(platform::kErrFileNotFound, kIndexExt);
  }
  const IndexRecord old_rec = index_[static_cast<std::size_t>(pos)];
  const std::uint32_t offset = old_rec.HdrOffset;
  if (platform::Status e = Lock(); !e.ok()) return e;
  platform::Status code = CheckBeforeChange(pos);
  MsgHeader h;
  std::string raw;
  if (code.ok()) code = ReadHeader(offset, true, &h, &raw);
  // (The header's own MsgNum is not asked: a gateway was seen to write a
  // wrong one. The index record that points at it is what counts.)
  if (code.ok() && (h.Attribute & kMsgDeleted) != 0) code = OwnFailure(platform::kErrChangedMeanwhile, kHeaderExt);
  std::int64_t jhr_size = 0, jdt_size = 0;
  if (code.ok()) code = jhr_.Size(&jhr_size);
  if (code.ok()) code = jdt_.Size(&jdt_size);
  MsgHeader done = h;
  done.MsgNum = static_cast<std::uint32_t>(number);
  // The copy holds what the walk read of the message and no more: a header
  // that claims more than its files held then would take in the bytes
  // written behind it since (this run's reply among them).
  std::uint64_t text_room = 0;
  if (walked_.number == number && walked_.offset == offset) {
    raw.resize(std::min(raw.size(), walked_.subfield_bytes));
  }
  if (walked_.number == number && walked_.offset == offset && walked_.text_read) {
    text_room = walked_.text_len;
  } else if (static_cast<std::uint64_t>(jdt_size) > h.TxtOffset) {
    text_room = static_cast<std::uint64_t>(jdt_size) - h.TxtOffset;
  }
  done.TxtLen = static_cast<std::uint32_t>(std::min<std::uint64_t>(h.TxtLen, text_room));
  if (done.TxtLen == 0) done.TxtOffset = 0;
  ParseSubfields(raw, &done.Subfields);
  // Only the kinds the format defines are copied: a writer that claimed
  // more subfield bytes than it wrote leaves the next header's bytes to be
  // read as subfields of unknown kinds.
  std::erase_if(done.Subfields, [](const Subfield& f) { return !IsKnownSubfield(f.LoId); });
  std::string receiver;
  if (code.ok()) {
    auto it = std::find_if(done.Subfields.begin(), done.Subfields.end(),
                           [](const Subfield& f) { return f.LoId == kReceiverName; });
    if (it == done.Subfields.end()) {
      Subfield f;
      f.LoId = kReceiverName;
      it = done.Subfields.insert(done.Subfields.begin(), std::move(f));
    }
    it->Data = (it->Data.substr(0, name_length) + std::string(kDoneMark)).substr(0, kLongestName);
    receiver = it->Data;
    code = WriteSynced(jhr_, static_cast<std::uint64_t>(jhr_size), done.Serialize());
  }
  const IndexRecord rec{Crc(receiver), static_cast<std::uint32_t>(jhr_size)};
  if (code.ok()) {
    code = WriteRequestChange(jdx_, static_cast<std::uint64_t>(pos) * kIndexRecordSize, SerializeIndexRecord(rec),
                              SerializeIndexRecord(old_rec));
  }
  if (!code.ok()) {
    Unlock();
    return code;
  }
  index_[static_cast<std::size_t>(pos)] = rec;
  // The old copy is garbage now; marked so, with no text of its own, so
  // that tools that walk the header file or pack the base pass over it.
  h.Attribute |= kMsgDeleted;
  h.TxtLen = 0;
  if (platform::Status e = WriteSynced(jhr_, offset, SerializeFixed(h, h.SubfieldLen)); !e.ok()) NotePending(e);
  UpdateCounters(0);
  Unlock();
  return {};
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
