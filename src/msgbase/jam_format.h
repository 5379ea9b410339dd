// The JAM message base on disk: a path stem and four files.
//   <stem>.jhr  a 1,024-byte base header, then message headers back to back:
//               76 fixed bytes and SubfieldLen bytes of subfields each
//   <stem>.jdt  the message texts, bytes only
//   <stem>.jdx  the index: one 8-byte record (CRC of the lower-cased
//               receiver name, header offset) per message number, record i
//               holding number BaseMsgNum + i; both 0xFFFFFFFF is no message
//   <stem>.jlr  last-read records (left alone here)
// Every integer is unsigned and little-endian. This file holds the layout
// and the pure conversions between bytes and values; JamMsgBase
// (jam_msg_base.h) does the file work.
#ifndef RAVLEN_MSGBASE_JAM_FORMAT_H_
#define RAVLEN_MSGBASE_JAM_FORMAT_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "msgbase/byte_order.h"
#include "support/fido_address.h"

namespace ravlen::jam {

inline constexpr std::string_view kHeaderExt = ".jhr";
inline constexpr std::string_view kTextExt = ".jdt";
inline constexpr std::string_view kIndexExt = ".jdx";
inline constexpr std::string_view kLastReadExt = ".jlr";

inline constexpr std::uint32_t kBaseHeaderSize = 1024;
inline constexpr std::uint32_t kFixedHeaderSize = 76;
inline constexpr std::uint32_t kSubfieldHeadSize = 8;
inline constexpr std::uint32_t kIndexRecordSize = 8;
inline constexpr std::uint32_t kNone = 0xFFFFFFFFu;  // no CRC, no offset
inline constexpr char kSignature[4] = {'J', 'A', 'M', '\0'};

// Base header fields: offsets into the first 1,024 bytes of the .jhr.
inline constexpr std::uint32_t kBaseDateCreated = 4;
inline constexpr std::uint32_t kBaseModCounter = 8;
inline constexpr std::uint32_t kBaseActiveMsgs = 12;
inline constexpr std::uint32_t kBasePasswordCrc = 16;
inline constexpr std::uint32_t kBaseMsgNum = 20;

// Message header fields: offsets into its 76 fixed bytes.
inline constexpr std::uint32_t kHdrRevision = 4;
inline constexpr std::uint32_t kHdrSubfieldLen = 8;
inline constexpr std::uint32_t kHdrAttribute = 52;
inline constexpr std::uint32_t kHdrTxtLen = 64;

// Subfield kinds (LoID).
enum SubfieldId : std::uint16_t {
  kOAddress = 0,
  kDAddress = 1,
  kSenderName = 2,
  kReceiverName = 3,
  kMsgId = 4,
  kReplyId = 5,
  kSubject = 6,
  kPid = 7,
  kTrace = 8,
  kEnclosedFile = 9,
  kEnclosedFileWAlias = 10,
  kEnclosedFreq = 11,
  kEnclosedFileWCard = 12,
  kEnclosedIndirectFile = 13,
  kEmbinDat = 1000,
  kFtsKludge = 2000,
  kSeenBy2D = 2001,
  kPath2D = 2002,
  kFlags = 2003,
  kTzUtcInfo = 2004,
};

// Attribute bits.
inline constexpr std::uint32_t kMsgLocal = 0x00000001;
inline constexpr std::uint32_t kMsgInTransit = 0x00000002;
inline constexpr std::uint32_t kMsgPrivate = 0x00000004;
inline constexpr std::uint32_t kMsgRead = 0x00000008;
inline constexpr std::uint32_t kMsgSent = 0x00000010;
inline constexpr std::uint32_t kMsgKillSent = 0x00000020;
inline constexpr std::uint32_t kMsgHold = 0x00000080;
inline constexpr std::uint32_t kMsgCrash = 0x00000100;
inline constexpr std::uint32_t kMsgFileRequest = 0x00001000;
inline constexpr std::uint32_t kMsgFileAttach = 0x00002000;
inline constexpr std::uint32_t kMsgReceiptReq = 0x00010000;
inline constexpr std::uint32_t kMsgConfirmReq = 0x00020000;
inline constexpr std::uint32_t kMsgTypeNet = 0x02000000;
inline constexpr std::uint32_t kMsgDeleted = 0x80000000u;

using byte_order::GetU16;
using byte_order::GetU32;
using byte_order::PutU16;
using byte_order::PutU32;

// One record of the .jdx: the CRC of the lower-cased receiver name and the
// offset of the header in the .jhr. Both kNone is no message (a hole that a
// deletion leaves).
struct IndexRecord {
  std::uint32_t ToCrc = kNone;
  std::uint32_t HdrOffset = kNone;
  bool live() const { return !(ToCrc == kNone && HdrOffset == kNone); }
  bool operator==(const IndexRecord&) const = default;
};
// The record in the kIndexRecordSize bytes at p, and the bytes of one.
IndexRecord ParseIndexRecord(const std::uint8_t* p);
std::string SerializeIndexRecord(const IndexRecord& record);

// The JAM CRC-32 of the text with A to Z lower-cased: reflected, polynomial
// 0xEDB88320, start 0xFFFFFFFF, no final inversion (the empty text gives
// 0xFFFFFFFF, which is also "none").
std::uint32_t Crc(std::string_view text);

inline bool HasSignature(const std::uint8_t* p) {
  return p[0] == kSignature[0] && p[1] == kSignature[1] && p[2] == kSignature[2] && p[3] == kSignature[3];
}

struct Subfield {
  std::uint16_t LoId = 0;
  std::uint16_t HiId = 0;
  std::string Data;
};

// One message header: the fixed fields and the subfields.
struct MsgHeader {
  std::uint16_t Revision = 1;
  std::uint16_t ReservedWord = 0;
  std::uint32_t SubfieldLen = 0;  // as stored; Serialize sets it
  std::uint32_t TimesRead = 0;
  std::uint32_t MsgIdCrc = kNone;
  std::uint32_t ReplyCrc = kNone;
  std::uint32_t ReplyTo = 0;
  std::uint32_t Reply1st = 0;
  std::uint32_t ReplyNext = 0;
  std::uint32_t DateWritten = 0;
  std::uint32_t DateReceived = 0;
  std::uint32_t DateProcessed = 0;
  std::uint32_t MsgNum = 0;
  std::uint32_t Attribute = 0;
  std::uint32_t Attribute2 = 0;
  std::uint32_t TxtOffset = 0;
  std::uint32_t TxtLen = 0;
  std::uint32_t PasswordCrc = kNone;
  std::uint32_t Cost = 0;
  std::vector<Subfield> Subfields;

  // The data of the first subfield of the kind; null when there is none.
  const std::string* Find(std::uint16_t id) const;
  // The whole record as stored: 76 bytes, then the subfields.
  std::string Serialize() const;
};

// Reads a header from bytes (the record and whatever the file holds after
// it, up to its end). The fixed part must be whole and signed; subfields are
// taken while each is whole within both SubfieldLen and the bytes given (a
// writer was seen to claim more than it wrote). False for a bad signature or
// fewer than 76 bytes.
bool ParseHeader(std::string_view bytes, MsgHeader* header);

// The fixed part alone; *raw gets the subfield bytes that follow it, as
// far as both SubfieldLen and the bytes given reach. False as ParseHeader.
bool ParseFixed(std::string_view bytes, MsgHeader* header, std::string_view* raw);
// The whole subfields of raw subfield bytes, in their order.
void ParseSubfields(std::string_view raw, std::vector<Subfield>* subfields);
// The data of the first whole subfield of the kind in raw subfield bytes;
// false when there is none. (Inline: the walk asks it of every header.)
inline bool FindSubfield(std::string_view raw, std::uint16_t id, std::string_view* data) {
  const auto* p = reinterpret_cast<const std::uint8_t*>(raw.data());
  std::size_t at = 0;
  while (at + kSubfieldHeadSize <= raw.size()) {
    const std::uint32_t len = GetU32(p + at + 4);
    if (len > raw.size() - at - kSubfieldHeadSize) return false;
    if (GetU16(p + at) == id) {
      *data = raw.substr(at + kSubfieldHeadSize, len);
      return true;
    }
    at += kSubfieldHeadSize + len;
  }
  return false;
}

// The fixed part alone, as Serialize writes it (for an in-place rewrite of
// the 76 bytes, subfields untouched).
std::string SerializeFixed(const MsgHeader& header, std::uint32_t subfield_len);

// The kludge lines of a message's text and their subfields, one table in
// jam_format.cc. KludgeLine: the line (without its CR) that a subfield
// stands for, before the text or, after_text, after it (SEEN-BY, PATH);
// empty for a subfield that is no line there. SubfieldOfKludge: the
// subfield that stores a kludge line of a new message's text (the line
// after its SOH): MSGID, REPLY and PID have their own, any other is an
// FTSKLUDGE; false for INTL, FMPT and TOPT, which the addresses carry.
std::string KludgeLine(const Subfield& s, bool after_text);
bool SubfieldOfKludge(std::string_view line, Subfield* out);
// Whether the kind is one the format defines.
bool IsKnownSubfield(std::uint16_t id);

// "zone:net/node", ".point" when the point is not 0.
std::string FormatJamAddress(const FidoAddress& a);
// "zone:net/node[.point][@domain]"; a missing zone is default_zone. False
// when the numbers cannot be read (the address is then all 0 but the zone).
bool ParseJamAddress(std::string_view text, std::uint16_t default_zone, FidoAddress* a);

// Seconds since 1970 of a wall-clock date and time counted as if it were
// UTC, and back.
std::uint32_t WallSeconds(int year, int month, int day, int hour, int minute, int second);
void SplitWallSeconds(std::uint32_t seconds, int* year, int* month, int* day, int* hour, int* minute,
                      int* second);

}  // namespace ravlen::jam

#endif  // RAVLEN_MSGBASE_JAM_FORMAT_H_
