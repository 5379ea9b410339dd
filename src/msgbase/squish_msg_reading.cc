// SquishMsgBase: reading a message: its frame, its header fields, its
// control information and text.
#include <algorithm>
#include <cstring>

#include "msgbase/squish_msg_base.h"
#include "support/date_time.h"

namespace ravlen {

namespace {

using namespace squish;

constexpr char kSoh = '\x01';
constexpr char kCr = '\r';

}  // namespace

platform::Status SquishMsgBase::StartMessage() {
  if (new_) new_.reset();
  Unread();
  const Entry* entry = EntryOf(current_);
  if (entry == nullptr || entry->Offset == 0 || !open_) return {};
  // The frame header and the message header together.
  std::string_view bytes;
  if (platform::Status e = ReadData(entry->Offset, kFrameHeaderSize + kMsgHeaderSize, &bytes); !e.ok()) return e;
  if (bytes.size() < kFrameHeaderSize + kMsgHeaderSize) {
    // The file may have grown since it was measured.
    if (platform::Status e = sqd_.Size(&sqd_size_); !e.ok()) return e;
    return Damage(platform::kErrBadOffset, kIndexExt, "an index record points past the end of " + FilePath(kDataExt));
  }
  // Parsed in place: frame_ counts only once have_msg_ is set.
  FrameHeader& frame = frame_;
  ParseFrameHeader(bytes, &frame);
  // A frame that another program has linked but not yet written reads as
  // zeros: no message yet, and no damage.
  if (frame.Id == 0 && frame.FrameType == 0 && frame.MsgLen == 0) return {};
  std::string_view why = CheckMessageFrame(frame, entry->Offset, static_cast<std::uint64_t>(sqd_size_));
  if (!why.empty()) {
    // The file may have grown since it was measured.
    if (platform::Status e = sqd_.Size(&sqd_size_); !e.ok()) return e;
    why = CheckMessageFrame(frame, entry->Offset, static_cast<std::uint64_t>(sqd_size_));
  }
  if (!why.empty()) {
    return Damage(frame.Id != kFrameId || frame.FrameType != kFrameMessage ? platform::kErrBadSignature
                                                                          : platform::kErrBadOffset,
                  kDataExt, why);
  }
  raw_ = bytes.data() + kFrameHeaderSize;  // in the window, kept by KeepHeaderBytes
  header_state_ = kHeaderRaw;
  have_msg_ = true;
  msg_number_ = current_;
  return {};
}

void SquishMsgBase::EnsureText() {
  if (!have_msg_ || text_loaded_) return;
  text_loaded_ = true;
  const Entry& entry = entries_[static_cast<std::size_t>(msg_number_ - 1)];
  const std::uint64_t start = static_cast<std::uint64_t>(entry.Offset) + kFrameHeaderSize + kMsgHeaderSize;
  const std::uint64_t room = sqd_size_ > static_cast<std::int64_t>(start) ? static_cast<std::uint64_t>(sqd_size_) - start : 0;
  const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(frame_.MsgLen - kMsgHeaderSize, room));
  std::string_view body;
  if (platform::Status e = ReadData(start, want, &body); !e.ok()) {
    text_error_ = e;
    // It reads as a message that could not be read at all.
    have_msg_ = false;
    text_.Clear();
    return;
  }
  const std::string_view control = body.substr(0, std::min<std::size_t>(frame_.CtrlLen, body.size()));
  std::string text;
  for (std::string_view line : SplitControl(control)) {
    text += kSoh;
    text += line;
    text += kCr;
  }
  text += body.substr(control.size());
  text_.Reset(std::move(text));
}

MsgHeader& SquishMsgBase::Header() {
  if (header_state_ != kHeaderParsed) {
    if (header_state_ == kHeaderRaw) {
      ParseMsgHeader(std::string_view(raw_, kMsgHeaderSize), &msg_);
    } else {
      msg_ = MsgHeader();
    }
    header_state_ = kHeaderParsed;
  }
  return msg_;
}

MsgHeader& SquishMsgBase::Target() { return new_ ? new_->Header : Header(); }

std::uint32_t SquishMsgBase::Attr() {
  if (!new_ && header_state_ == kHeaderRaw) return GetU32(reinterpret_cast<const std::uint8_t*>(raw_));
  return Target().Attr;
}

MsgName SquishMsgBase::GetFrom() { return MsgName(Target().From); }
MsgName SquishMsgBase::GetTo() { return MsgName(Target().To); }
MsgSubject SquishMsgBase::GetSubject() { return MsgSubject(Target().Subject); }
std::uint16_t SquishMsgBase::GetCost() { return 0; }  // Squish keeps no cost

MsgDateText SquishMsgBase::GetDate() {
  if (new_) return new_->Date;
  if (!have_msg_) return MsgDateText();
  int y, mo, d, h, mi, s;
  SplitDosStamp(Header().DateWritten, &y, &mo, &d, &h, &mi, &s);
  DateTimeFields f;
  f.Year = static_cast<std::uint16_t>(y);
  f.Month = static_cast<std::uint16_t>(mo);
  f.Day = static_cast<std::uint16_t>(d);
  return MsgDateText(FormatDateTime(f, "MM-DD-YY").view());
}

MsgTimeText SquishMsgBase::GetTime() {
  if (new_) return new_->Time;
  if (!have_msg_) return MsgTimeText();
  int y, mo, d, h, mi, s;
  SplitDosStamp(Header().DateWritten, &y, &mo, &d, &h, &mi, &s);
  const char text[5] = {static_cast<char>('0' + h / 10 % 10), static_cast<char>('0' + h % 10), ':',
                        static_cast<char>('0' + mi / 10 % 10), static_cast<char>('0' + mi % 10)};
  return MsgTimeText(std::string_view(text, 5));
}

std::int32_t SquishMsgBase::GetReplyTo() { return static_cast<std::int32_t>(Target().ReplyTo & 0x7FFFFFFF); }
std::int32_t SquishMsgBase::GetNextReply() { return static_cast<std::int32_t>(Target().Replies[0] & 0x7FFFFFFF); }

// From the header's binary addresses: a message to "RAVLEN" of another
// address is told without reading its text.
FidoAddress SquishMsgBase::HeaderAddress(std::uint32_t at) {
  // A message whose text could not be read keeps its header.
  if (!have_msg_ && !text_loaded_) return Zoned(FidoAddress());
  if (header_state_ == kHeaderRaw) return Zoned(MsgHeaderAddress(std::string_view(raw_, kMsgHeaderSize), at));
  return Zoned(at == kMsgOrig ? Header().Orig : Header().Dest);
}

FidoAddress SquishMsgBase::GetOrig() { return new_ ? new_->Header.Orig : HeaderAddress(kMsgOrig); }
FidoAddress SquishMsgBase::GetDest() { return new_ ? new_->Header.Dest : HeaderAddress(kMsgDest); }

bool SquishMsgBase::IsLocal() { return (Attr() & kAttrLocal) != 0; }
bool SquishMsgBase::IsCrash() { return (Attr() & kAttrCrash) != 0; }
bool SquishMsgBase::IsKillSent() { return (Attr() & kAttrKillSent) != 0; }
bool SquishMsgBase::IsSent() { return (Attr() & kAttrSent) != 0; }
bool SquishMsgBase::IsFileAttach() { return (Attr() & kAttrFileAttach) != 0; }
bool SquishMsgBase::IsReturnReceiptRequest() { return (Attr() & kAttrReceiptReq) != 0; }
bool SquishMsgBase::IsAuditRequest() { return (Attr() & kAttrAuditReq) != 0; }
bool SquishMsgBase::IsReturnReceipt() { return (Attr() & kAttrIsReceipt) != 0; }
bool SquishMsgBase::IsFileRequest() { return (Attr() & kAttrFileRequest) != 0; }
bool SquishMsgBase::IsReceived() { return (Attr() & kAttrRead) != 0; }
bool SquishMsgBase::IsPrivate() { return (Attr() & kAttrPrivate) != 0; }

}  // namespace ravlen
