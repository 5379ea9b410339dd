// JamMsgBase: reading a message, its header from the window of the .jhr,
// its subfields when asked for, its text from the .jdt.
#include <algorithm>
#include <cstring>

#include "msgbase/jam_msg_base.h"
#include "msgbase/jam_msg_internal.h"
#include "support/date_time.h"

namespace ravlen {

using namespace jam_msg;

// ---------------------------------------------------------------- reading

platform::Status JamMsgBase::LoadWindow(std::uint64_t offset) {
  jhr_window_start_ = offset;
  platform::Status e = ReadAt(jhr_, offset, kHeaderWindow, &jhr_bytes_);
  jhr_window_eof_ = e.ok() && jhr_bytes_.size() < kHeaderWindow;
  return e;
}

platform::Status JamMsgBase::ReadHeader(std::uint32_t offset, bool fresh, MsgHeader* header, std::string* raw) {
  if (offset < kBaseHeaderSize) return OwnFailure(platform::kErrBadOffset, kIndexExt);
  std::string_view bytes;
  if (!fresh) {
    bytes = FromWindow(offset);
    // The walk goes on in the file: the next window from here.
    if (bytes.empty()) {
      if (platform::Status e = LoadWindow(offset); !e.ok()) return e;
      bytes = FromWindow(offset);
    }
  }
  std::string read;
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

void JamMsgBase::EnsureFixed() {
  if (fixed_parsed_) return;
  fixed_parsed_ = true;
  std::string_view unused;
  ParseFixed(std::string_view(msg_fixed_.data(), msg_fixed_.size()), &msg_, &unused);
}

void JamMsgBase::EnsureSubfields() {
  if (subfields_parsed_) return;
  subfields_parsed_ = true;
  EnsureFixed();
  ParseSubfields(msg_raw_, &msg_.Subfields);
}

std::string_view JamMsgBase::SubfieldData(std::uint16_t id) const {
  std::string_view data;
  if (!have_msg_ || !FindSubfield(msg_raw_, id, &data)) return {};
  return data;
}

// The message whose header StartMessage has read is the one read, unless
// that header is marked deleted: a header marked deleted whose index record
// a writer has not cleared yet is no message, and ActiveMsgs may not count
// it either.
inline void JamMsgBase::Started(std::uint32_t attribute, std::uint32_t offset) {
  if ((attribute & kMsgDeleted) != 0) {
    msg_raw_ = {};
    recount_due_ = true;
    return;
  }
  subfields_parsed_ = false;
  have_msg_ = true;
  msg_number_ = current_;
  walked_ = {current_, offset, msg_raw_.size(), false, 0};
}

platform::Status JamMsgBase::StartMessage() {
  if (new_) new_.reset();
  Unread();
  ReadPendingTail();
  std::int64_t pos = PositionOf(current_);
  if (pos < 0 || !index_[static_cast<std::size_t>(pos)].live()) return {};
  const std::uint32_t offset = index_[static_cast<std::size_t>(pos)].HdrOffset;
  // The header as the window holds it, its fixed part kept to be parsed when
  // asked for and its subfields seen where they lie (the window stays as it
  // is while this message is the one read); else as ReadHeader reads it.
  std::string_view bytes = offset >= kBaseHeaderSize ? FromWindow(offset) : std::string_view();
  if (bytes.empty()) return StartFromFile(offset);
  const auto* p = reinterpret_cast<const std::uint8_t*>(bytes.data());
  if (!HasSignature(p)) {
    damage_ = OwnFailure(platform::kErrBadSignature, kHeaderExt);
    return damage_;
  }
  std::memcpy(msg_fixed_.data(), bytes.data(), kFixedHeaderSize);
  fixed_parsed_ = false;
  // (FromWindow gives the fixed part whole.)
  msg_raw_ = std::string_view(bytes.data() + kFixedHeaderSize, bytes.size() - kFixedHeaderSize);
  Started(GetU32(p + kHdrAttribute), offset);
  return {};
}

// StartMessage for a header that the window does not hold.
platform::Status JamMsgBase::StartFromFile(std::uint32_t offset) {
  if (platform::Status e = ReadHeader(offset, false, &msg_, &msg_raw_store_); !e.ok()) {
    if (e.code() == platform::kErrBadOffset || e.code() == platform::kErrBadSignature) damage_ = e;
    return e;
  }
  fixed_parsed_ = true;
  msg_raw_ = msg_raw_store_;
  Started(msg_.Attribute, offset);
  return {};
}

void JamMsgBase::EnsureText() {
  if (!have_msg_ || text_loaded_) return;
  text_loaded_ = true;
  EnsureSubfields();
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
  SplitWallSeconds(Target().DateWritten, &y, &mo, &d, &h, &mi, &s);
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
  SplitWallSeconds(Target().DateWritten, &y, &mo, &d, &h, &mi, &s);
  char text[6] = {static_cast<char>('0' + h / 10), static_cast<char>('0' + h % 10), ':',
                  static_cast<char>('0' + mi / 10), static_cast<char>('0' + mi % 10), '\0'};
  return MsgTimeText(std::string_view(text, 5));
}

std::int32_t JamMsgBase::GetReplyTo() { return static_cast<std::int32_t>(Target().ReplyTo); }
std::int32_t JamMsgBase::GetNextReply() { return static_cast<std::int32_t>(Target().ReplyNext); }

// The addresses are those of the header's subfields: no text is read for
// them (the walk asks the destination of every message to the program).
void JamMsgBase::EnsureAddresses() {
  if (!have_msg_ || addresses_read_) return;
  addresses_read_ = true;
  std::string_view a;
  if (FindSubfield(msg_raw_, kOAddress, &a)) ParseJamAddress(a, default_zone_, &orig_);
  if (FindSubfield(msg_raw_, kDAddress, &a)) ParseJamAddress(a, default_zone_, &dest_);
}

FidoAddress JamMsgBase::GetOrig() {
  if (new_) return new_->Orig;
  EnsureAddresses();
  return orig_;
}

FidoAddress JamMsgBase::GetDest() {
  if (new_) return new_->Dest;
  EnsureAddresses();
  return dest_;
}

MsgHeader& JamMsgBase::Target() {
  if (new_) return new_->Header;
  if (have_msg_) {
    EnsureFixed();
    return msg_;
  }
  blank_ = MsgHeader();
  return blank_;
}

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

}  // namespace ravlen
