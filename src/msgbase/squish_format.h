// The Squish message base on disk: a path stem and three files.
//   <stem>.sqd  a 256-byte base header, then frames: a 28-byte frame header
//               and FrameLen bytes of body each. Message frames are chained
//               both ways in the order of arrival (FirstFrame, LastFrame),
//               free frames (the room of killed messages) in a second chain
//               (FirstFree, LastFree). A message frame's body is a 238-byte
//               message header, CtrlLen bytes of control information (the
//               kludges, SOH before each, no CR between them, maybe a
//               closing NUL) and the text (lines ended by CR).
//   <stem>.sqi  the index: one 12-byte record (frame offset, UID, hash of
//               the receiver name) per message, record i for message number
//               i + 1; only the first NumMsg count.
//   <stem>.sql  last-read pointers (left alone here).
// Every integer is unsigned and little-endian; offset 0 is "no frame". This
// file holds the layout and the pure conversions between bytes and values,
// each parsed and built in one place; SquishMsgBase (squish_msg_base.h)
// does the file work.
#ifndef RAVLEN_MSGBASE_SQUISH_FORMAT_H_
#define RAVLEN_MSGBASE_SQUISH_FORMAT_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "msgbase/byte_order.h"
#include "support/fido_address.h"

namespace ravlen::squish {

inline constexpr std::string_view kDataExt = ".sqd";
inline constexpr std::string_view kIndexExt = ".sqi";
inline constexpr std::string_view kLastReadExt = ".sql";

inline constexpr std::uint32_t kBaseHeaderSize = 256;
inline constexpr std::uint32_t kFrameHeaderSize = 28;
inline constexpr std::uint32_t kMsgHeaderSize = 238;
inline constexpr std::uint32_t kIndexRecordSize = 12;
inline constexpr std::uint32_t kFrameId = 0xAFAE4453u;
inline constexpr std::uint32_t kReadBit = 0x80000000u;  // in an index record's hash

// Frame types.
inline constexpr std::uint16_t kFrameMessage = 0;
inline constexpr std::uint16_t kFrameFree = 1;
inline constexpr std::uint16_t kFrameUpdate = 3;  // being rewritten by another task

// Offsets of the message header's fields within it (the header starts right
// after the frame header).
inline constexpr std::uint32_t kMsgTo = 40;
inline constexpr std::uint32_t kNameField = 36;
inline constexpr std::uint32_t kSubjectField = 72;
inline constexpr std::uint32_t kFtscDateField = 20;
inline constexpr std::uint32_t kMsgOrig = 148;
inline constexpr std::uint32_t kMsgDest = 156;

// Attribute bits (u32; the low half is the FTS-0001 word).
inline constexpr std::uint32_t kAttrPrivate = 0x0001;
inline constexpr std::uint32_t kAttrCrash = 0x0002;
inline constexpr std::uint32_t kAttrRead = 0x0004;
inline constexpr std::uint32_t kAttrSent = 0x0008;
inline constexpr std::uint32_t kAttrFileAttach = 0x0010;
inline constexpr std::uint32_t kAttrInTransit = 0x0020;
inline constexpr std::uint32_t kAttrKillSent = 0x0080;
inline constexpr std::uint32_t kAttrLocal = 0x0100;
inline constexpr std::uint32_t kAttrFileRequest = 0x0800;
inline constexpr std::uint32_t kAttrReceiptReq = 0x1000;
inline constexpr std::uint32_t kAttrIsReceipt = 0x2000;
inline constexpr std::uint32_t kAttrAuditReq = 0x4000;
inline constexpr std::uint32_t kAttrUid = 0x00020000;
inline constexpr std::uint32_t kAttrLocked = 0x40000000;

using byte_order::GetU16;
using byte_order::GetU32;
using byte_order::PutU16;
using byte_order::PutU32;

// The base header, all 256 bytes: the fields used by name, the rest kept
// as read (Reserved2 and anything a writer put there).
struct BaseHeader {
  std::uint16_t Length = kBaseHeaderSize;
  std::uint16_t Reserved1 = 0;
  std::uint32_t NumMsg = 0;
  std::uint32_t HighMsg = 0;
  std::uint32_t SkipMsg = 0;
  std::uint32_t HighWater = 0;
  std::uint32_t NextUid = 1;
  std::string BaseName = std::string(80, '\0');
  std::uint32_t FirstFrame = 0;
  std::uint32_t LastFrame = 0;
  std::uint32_t FirstFree = 0;
  std::uint32_t LastFree = 0;
  std::uint32_t EndFrame = kBaseHeaderSize;
  std::uint32_t MaxMsg = 0;
  std::uint16_t KeepDays = 0;
  std::uint16_t FrameHdrSize = kFrameHeaderSize;
  std::string Reserved2 = std::string(124, '\0');

  std::string Serialize() const;  // 256 bytes
};
// False when fewer than 256 bytes are given.
bool ParseBaseHeader(std::string_view bytes, BaseHeader* header);
// Empty when the header is one a reader can take; else what is wrong with
// it ("its header size is not 256", ...), checked as the base's own tools
// check it, against the .sqd's size.
std::string CheckBaseHeader(const BaseHeader& header, std::uint64_t file_size);

struct FrameHeader {
  std::uint32_t Id = kFrameId;
  std::uint32_t Next = 0;
  std::uint32_t Prev = 0;
  std::uint32_t FrameLen = 0;
  std::uint32_t MsgLen = 0;
  std::uint32_t CtrlLen = 0;
  std::uint16_t FrameType = kFrameMessage;
  std::uint16_t Reserved = 0;

  std::string Serialize() const;  // 28 bytes
};
// False when fewer than 28 bytes are given. Asked of every message read,
// as is the next.
inline bool ParseFrameHeader(std::string_view bytes, FrameHeader* f) {
  if (bytes.size() < kFrameHeaderSize) return false;
  const auto* p = reinterpret_cast<const std::uint8_t*>(bytes.data());
  f->Id = GetU32(p);
  f->Next = GetU32(p + 4);
  f->Prev = GetU32(p + 8);
  f->FrameLen = GetU32(p + 12);
  f->MsgLen = GetU32(p + 16);
  f->CtrlLen = GetU32(p + 20);
  f->FrameType = GetU16(p + 24);
  f->Reserved = GetU16(p + 26);
  return true;
}

// Empty when the frame at the offset can hold a message within a file of
// the size; else why not (a static text).
inline std::string_view CheckMessageFrame(const FrameHeader& f, std::uint32_t offset, std::uint64_t file_size) {
  if (f.Id != kFrameId) return "a frame has a bad id";
  if (f.FrameType == kFrameFree) return "the index names a free frame";
  if (f.FrameType == kFrameUpdate) return "a message is being rewritten by another program";
  if (f.FrameType != kFrameMessage) return "a frame has an unknown type";
  if (f.MsgLen < kMsgHeaderSize || f.MsgLen > f.FrameLen) return "a frame's message length does not fit it";
  if (f.CtrlLen > f.MsgLen - kMsgHeaderSize) return "a frame's control information does not fit it";
  if (static_cast<std::uint64_t>(offset) + kFrameHeaderSize + kMsgHeaderSize > file_size) {
    return "a frame lies past the end of the file";
  }
  // A link is 0 or a frame header within the file.
  const std::uint64_t last_link = file_size < kFrameHeaderSize ? 0 : file_size - kFrameHeaderSize;
  if ((f.Next != 0 && (f.Next < kBaseHeaderSize || f.Next > last_link)) ||
      (f.Prev != 0 && (f.Prev < kBaseHeaderSize || f.Prev > last_link))) {
    return "a frame's chain points outside the file";
  }
  return {};
}

// The 238-byte message header.
struct MsgHeader {
  std::uint32_t Attr = 0;
  std::string From, To, Subject;  // as stored, up to the first NUL
  FidoAddress Orig, Dest;
  std::uint32_t DateWritten = 0;  // DOS date in the low word, time in the high
  std::uint32_t DateArrived = 0;
  std::int16_t UtcOffset = 0;
  std::uint32_t ReplyTo = 0;
  std::uint32_t Replies[9] = {};
  std::uint32_t Uid = 0;
  std::string FtscDate;  // up to the first NUL, at most 19 characters

  std::string Serialize() const;  // 238 bytes; strings cut to their fields
};
// False when fewer than 238 bytes are given.
bool ParseMsgHeader(std::string_view bytes, MsgHeader* header);
// One field of a whole message header, read in place: the text of the
// NUL-padded field of the width at the offset (as ParseMsgHeader makes it),
// and the 4D address at the offset.
std::string_view MsgHeaderText(std::string_view header, std::uint32_t at, std::uint32_t width);
FidoAddress MsgHeaderAddress(std::string_view header, std::uint32_t at);

struct IndexRecord {
  std::uint32_t Offset = 0;
  std::uint32_t Uid = 0;
  std::uint32_t Hash = 0xFFFFFFFFu;
  std::string Serialize() const;  // 12 bytes
};
// The records of bytes, as many as are whole.
std::vector<IndexRecord> ParseIndex(std::string_view bytes);
// The record that fills a slot no message uses.
inline constexpr IndexRecord kEmptyRecord = {0, 0xFFFFFFFFu, 0xFFFFFFFFu};

// The hash of a receiver name, over its bytes up to a NUL, A-Z lower-cased:
// h = (h << 4) + c; g = h & 0xF0000000; if g: h |= g | g >> 24. The result
// has bit 31 clear; the index stores it with kReadBit for a Read message.
std::uint32_t NameHash(std::string_view name);
std::uint32_t IndexHash(std::string_view to, std::uint32_t attr);

// The control information as kludge lines: each SOH-started piece up to the
// next SOH, a NUL or the end of the block, without its SOH. Empty pieces are
// left out.
std::vector<std::string_view> SplitControl(std::string_view control);
// The kludge lines (without SOH) as a block: SOH before each, a closing NUL.
std::string JoinControl(const std::vector<std::string>& lines);

// The packed DOS date (low word) and time (high word) and back.
std::uint32_t PackDosStamp(int year, int month, int day, int hour, int minute, int second);
void SplitDosStamp(std::uint32_t stamp, int* year, int* month, int* day, int* hour, int* minute,
                   int* second);
// The FTS-0001 date text of a stamp: "DD Mon YY  HH:MM:SS".
std::string FtscDateText(int year, int month, int day, int hour, int minute, int second);

}  // namespace ravlen::squish

#endif  // RAVLEN_MSGBASE_SQUISH_FORMAT_H_
