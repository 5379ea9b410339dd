// The on-disk layout of a stored message (*.MSG): a 190-byte header of
// fixed fields, little-endian words, followed by the text up to the first
// NUL byte. Every offset, size and attribute bit of the message base comes
// from here.
#ifndef RAVLEN_MSGBASE_MSG_LAYOUT_H_
#define RAVLEN_MSGBASE_MSG_LAYOUT_H_

#include <cstdint>

#include "support/file_utils.h"

namespace ravlen::msg_layout {

// ---- header fields: offset from the start of the file, and length
inline constexpr std::int32_t kFromOffset = 0;        // NUL-terminated, 36 bytes
inline constexpr std::int32_t kToOffset = 36;         // NUL-terminated, 36 bytes
inline constexpr std::int32_t kSubjectOffset = 72;    // NUL-terminated, 72 bytes
inline constexpr std::int32_t kDateTimeOffset = 144;  // "DD Mon YY  HH:MM:SS", 20 bytes
inline constexpr std::int32_t kTimeTextOffset = 155;  // the time part of DateTime
inline constexpr std::int32_t kDestNodeOffset = 166;
inline constexpr std::int32_t kOrigNodeOffset = 168;
inline constexpr std::int32_t kCostOffset = 170;
inline constexpr std::int32_t kOrigNetOffset = 172;
inline constexpr std::int32_t kDestNetOffset = 174;
inline constexpr std::int32_t kDateWrittenOffset = 176;  // packed DOS date and time
inline constexpr std::int32_t kDateArrivedOffset = 180;  // packed DOS date and time
inline constexpr std::int32_t kReplyToOffset = 184;
inline constexpr std::int32_t kAttrLowOffset = 186;   // attribute bits 0 to 7
inline constexpr std::int32_t kAttrHighOffset = 187;  // attribute bits 8 to 15
inline constexpr std::int32_t kNextReplyOffset = 188;
inline constexpr std::int32_t kHeaderSize = 190;      // the text starts here

inline constexpr std::uint16_t kNameLength = 35;      // From and To, without the NUL
inline constexpr std::uint16_t kSubjectLength = 71;   // without the NUL
inline constexpr std::uint16_t kDateTimeLength = 20;

// ---- attribute bits: the header byte that holds a bit, and its mask
struct AttributeBit {
  std::int32_t offset;
  std::uint8_t mask;
};
inline constexpr AttributeBit kAttrPrivate{kAttrLowOffset, 0x01};
inline constexpr AttributeBit kAttrCrash{kAttrLowOffset, 0x02};
inline constexpr AttributeBit kAttrReceived{kAttrLowOffset, 0x04};
inline constexpr AttributeBit kAttrSent{kAttrLowOffset, 0x08};
inline constexpr AttributeBit kAttrFileAttach{kAttrLowOffset, 0x10};
inline constexpr AttributeBit kAttrKillSent{kAttrLowOffset, 0x80};
inline constexpr AttributeBit kAttrLocal{kAttrHighOffset, 0x01};
inline constexpr AttributeBit kAttrFileRequest{kAttrHighOffset, 0x08};
inline constexpr AttributeBit kAttrReturnReceiptRequest{kAttrHighOffset, 0x10};
inline constexpr AttributeBit kAttrIsReturnReceipt{kAttrHighOffset, 0x20};
inline constexpr AttributeBit kAttrAuditRequest{kAttrHighOffset, 0x40};

// ---- text bytes
inline constexpr char kSoh = '\x01';             // starts a kludge line
inline constexpr std::uint8_t kCr = 0x0D;         // ends a line
inline constexpr std::uint8_t kLf = 0x0A;         // ignored after a CR
inline constexpr std::uint8_t kSoftCr = 0x8D;     // a soft line end

// ---- how message files are opened: read and write, other processes may
// read and write too.
inline constexpr std::uint8_t kMsgOpenMode = kOpenReadWriteShared;

}  // namespace ravlen::msg_layout

#endif  // RAVLEN_MSGBASE_MSG_LAYOUT_H_
