/*
 * Converts the records of a Squish message base between their stored bytes and C++ structs,
 * without any file access. Each Serialize starts from a NUL-filled string of the record's size and
 * writes fields at fixed offsets; the matching parser reads the same offsets, so the two must
 * change together. Parsing a base header tests just its size, so CheckBaseHeader has to run on the
 * result before its links are followed. The remaining functions build what goes into those
 * records: name hashes, control lines and date stamps.
 */
#include "msgbase/squish_format.h"

#include <cstring>

namespace ravlen::squish {

namespace {

const std::uint8_t* Bytes(std::string_view s) { return reinterpret_cast<const std::uint8_t*>(s.data()); }

// The text cut to leave room for a NUL, padded with NULs to the field.
void PutField(std::string& out, std::size_t at, std::string_view text, std::size_t width) {
  // The width must be at least 1, since width - 1 would otherwise wrap round.
  std::string_view kept = text.substr(0, width - 1);
  // Replacing as many bytes as are written keeps the string's length, so later offsets hold. The
  // padding is the NULs the caller filled the string with.
  out.replace(at, kept.size(), kept);
}

void PutAddress(std::uint8_t* p, const FidoAddress& a) {
  PutU16(p, a.Zone);
  PutU16(p + 2, a.Net);
  PutU16(p + 4, a.Node);
  PutU16(p + 6, a.Point);
}

FidoAddress GetAddress(const std::uint8_t* p) {
  FidoAddress a;
  a.Zone = GetU16(p);
  a.Net = GetU16(p + 2);
  a.Node = GetU16(p + 4);
  a.Point = GetU16(p + 6);
  return a;
}

}  // namespace

// ---------------------------------------------------------------- base header

std::string BaseHeader::Serialize() const {
  std::string out(kBaseHeaderSize, '\0');
  auto* p = reinterpret_cast<std::uint8_t*>(out.data());
  PutU16(p, Length);
  PutU16(p + 2, Reserved1);
  PutU32(p + 4, NumMsg);
  PutU32(p + 8, HighMsg);
  PutU32(p + 12, SkipMsg);
  PutU32(p + 16, HighWater);
  PutU32(p + 20, NextUid);
  // A name shorter than 80 bytes shortens the string and moves its tail left. That does no harm
  // while the tail is still all NULs, so the fields behind the name must be written after this
  // step.
  out.replace(24, 80, BaseName.substr(0, 80));
  PutU32(p + 104, FirstFrame);
  PutU32(p + 108, LastFrame);
  PutU32(p + 112, FirstFree);
  PutU32(p + 116, LastFree);
  PutU32(p + 120, EndFrame);
  PutU32(p + 124, MaxMsg);
  PutU16(p + 128, KeepDays);
  PutU16(p + 130, FrameHdrSize);
  out.replace(132, 124, Reserved2.substr(0, 124));
  // Restores the full size after a short BaseName or Reserved2, padding with NULs.
  out.resize(kBaseHeaderSize, '\0');
  return out;
}

// Input longer than a header is accepted and its rest ignored; on false, *h is untouched. BaseName
// and Reserved2 keep their full width, padding NULs included.
bool ParseBaseHeader(std::string_view bytes, BaseHeader* h) {
  if (bytes.size() < kBaseHeaderSize) return false;
  const std::uint8_t* p = Bytes(bytes);
  h->Length = GetU16(p);
  h->Reserved1 = GetU16(p + 2);
  h->NumMsg = GetU32(p + 4);
  h->HighMsg = GetU32(p + 8);
  h->SkipMsg = GetU32(p + 12);
  h->HighWater = GetU32(p + 16);
  h->NextUid = GetU32(p + 20);
  h->BaseName.assign(bytes.substr(24, 80));
  h->FirstFrame = GetU32(p + 104);
  h->LastFrame = GetU32(p + 108);
  h->FirstFree = GetU32(p + 112);
  h->LastFree = GetU32(p + 116);
  h->EndFrame = GetU32(p + 120);
  h->MaxMsg = GetU32(p + 124);
  h->KeepDays = GetU16(p + 128);
  h->FrameHdrSize = GetU16(p + 130);
  h->Reserved2.assign(bytes.substr(132, 124));
  return true;
}

// Returns the reason to reject the base, or an empty string when the header passes.
std::string CheckBaseHeader(const BaseHeader& h, std::uint64_t file_size) {
  if (h.Length != kBaseHeaderSize) return "its header size is not 256";
  if (h.FrameHdrSize != kFrameHeaderSize) return "its frame header size is not 28";
  if (h.NumMsg != h.HighMsg) return "its message count and highest number differ";
  // The sum is made in 64 bits so that a NextUid of 0xFFFFFFFF does not wrap to 0.
  if (h.NumMsg > static_cast<std::uint64_t>(h.NextUid) + 1) return "it counts more messages than it numbered";
  if (h.EndFrame < kBaseHeaderSize) return "its end of frames lies in its header";
  if (h.EndFrame > file_size) return "its end of frames lies past the end of the file";
  // A link of 0 means no frame. Any other must leave room for a whole frame header before
  // EndFrame: with EndFrame at 284, a link of 256 just fits (256 + 28). EndFrame itself was
  // checked against the file size above.
  for (std::uint32_t link : {h.FirstFrame, h.LastFrame, h.FirstFree, h.LastFree}) {
    if (link != 0 && (link < kBaseHeaderSize || static_cast<std::uint64_t>(link) + kFrameHeaderSize > h.EndFrame)) {
      return "a chain of its header points outside its frames";
    }
  }
  return {};
}

// ---------------------------------------------------------------- frames

std::string FrameHeader::Serialize() const {
  std::string out(kFrameHeaderSize, '\0');
  auto* p = reinterpret_cast<std::uint8_t*>(out.data());
  PutU32(p, Id);
  PutU32(p + 4, Next);
  PutU32(p + 8, Prev);
  PutU32(p + 12, FrameLen);
  PutU32(p + 16, MsgLen);
  PutU32(p + 20, CtrlLen);
  PutU16(p + 24, FrameType);
  PutU16(p + 26, Reserved);
  return out;
}

// ---------------------------------------------------------------- message header

std::string MsgHeader::Serialize() const {
  std::string out(kMsgHeaderSize, '\0');
  auto* p = reinterpret_cast<std::uint8_t*>(out.data());
  PutU32(p, Attr);
  PutField(out, 4, From, kNameField);
  PutField(out, kMsgTo, To, kNameField);
  PutField(out, 76, Subject, kSubjectField);
  PutAddress(p + 148, Orig);
  PutAddress(p + 156, Dest);
  PutU32(p + 164, DateWritten);
  PutU32(p + 168, DateArrived);
  PutU16(p + 172, static_cast<std::uint16_t>(UtcOffset));
  PutU32(p + 174, ReplyTo);
  for (int i = 0; i < 9; ++i) PutU32(p + 178 + 4 * i, Replies[i]);
  PutU32(p + 214, Uid);
  PutField(out, 218, FtscDate, kFtscDateField);
  return out;
}

// The result is a view into header, so it lives no longer than those bytes. An offset past the
// header's end makes substr throw.
std::string_view MsgHeaderText(std::string_view header, std::uint32_t at, std::uint32_t width) {
  // A field filled to its end has no NUL: its last byte is the NUL's room.
  std::string_view field = header.substr(at, width - 1);
  return field.substr(0, field.find('\0'));
}

// The header must hold eight bytes from `at` on, because GetAddress reads four words whatever the
// length of the view.
FidoAddress MsgHeaderAddress(std::string_view header, std::uint32_t at) {
  return GetAddress(Bytes(header.substr(at, 8)));
}

bool ParseMsgHeader(std::string_view bytes, MsgHeader* h) {
  if (bytes.size() < kMsgHeaderSize) return false;
  const std::uint8_t* p = Bytes(bytes);
  h->Attr = GetU32(p);
  h->From = MsgHeaderText(bytes, 4, kNameField);
  h->To = MsgHeaderText(bytes, kMsgTo, kNameField);
  h->Subject = MsgHeaderText(bytes, 76, kSubjectField);
  h->Orig = GetAddress(p + kMsgOrig);
  h->Dest = GetAddress(p + kMsgDest);
  h->DateWritten = GetU32(p + 164);
  h->DateArrived = GetU32(p + 168);
  // The cast through int16_t brings the sign back: -60 is stored as 0xFFC4 and reads as -60 again.
  h->UtcOffset = static_cast<std::int16_t>(GetU16(p + 172));
  h->ReplyTo = GetU32(p + 174);
  for (int i = 0; i < 9; ++i) h->Replies[i] = GetU32(p + 178 + 4 * i);
  h->Uid = GetU32(p + 214);
  h->FtscDate = MsgHeaderText(bytes, 218, kFtscDateField);
  return true;
}

// ---------------------------------------------------------------- index

std::string IndexRecord::Serialize() const {
  std::string out(kIndexRecordSize, '\0');
  auto* p = reinterpret_cast<std::uint8_t*>(out.data());
  PutU32(p, Offset);
  PutU32(p + 4, Uid);
  PutU32(p + 8, Hash);
  return out;
}

std::vector<IndexRecord> ParseIndex(std::string_view bytes) {
  // The division drops an incomplete record at the end.
  std::vector<IndexRecord> records(bytes.size() / kIndexRecordSize);
  const std::uint8_t* p = Bytes(bytes);
  for (IndexRecord& r : records) {
    r = {GetU32(p), GetU32(p + 4), GetU32(p + 8)};
    p += kIndexRecordSize;
  }
  return records;
}

// Upper and lower case ASCII letters hash alike: "Al" and "al" both give 0x61, then 0x610 + 0x6C =
// 0x67C. Bytes from 0x80 up are added as unsigned values and not folded.
std::uint32_t NameHash(std::string_view name) {
  std::uint32_t h = 0;
  for (char ch : name) {
    auto c = static_cast<std::uint8_t>(ch);
    if (c == 0) break;
    if (c >= 'A' && c <= 'Z') c = static_cast<std::uint8_t>(c + ('a' - 'A'));
    h = (h << 4) + c;
    // Bits that reach the top nibble are ORed into bits 4 to 7 before the next shift pushes them
    // out. Another way of folding would no longer match hashes already stored.
    if (std::uint32_t g = h & 0xF0000000u; g != 0) h |= g | (g >> 24);
  }
  return h & 0x7FFFFFFFu;
}

// The read state shares the word with the hash, so the record's Hash must be made anew when either
// the To name or kAttrRead changes.
std::uint32_t IndexHash(std::string_view to, std::uint32_t attr) {
  return NameHash(to) | ((attr & kAttrRead) != 0 ? kReadBit : 0);
}

// ---------------------------------------------------------------- control information

std::vector<std::string_view> SplitControl(std::string_view control) {
  control = control.substr(0, control.find('\0'));
  std::vector<std::string_view> lines;
  while (!control.empty()) {
    std::size_t soh = control.find('\x01');
    if (soh == std::string_view::npos) break;
    control.remove_prefix(soh + 1);
    std::size_t next = control.find('\x01');
    std::string_view line = control.substr(0, next);
    if (!line.empty()) lines.push_back(line);
    // The next SOH stays in front, where the following round looks for it.
    control = next == std::string_view::npos ? std::string_view() : control.substr(next);
  }
  return lines;
}

std::string JoinControl(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& line : lines) out += '\x01' + line;
  // Appends a real NUL character that counts in the size, so an empty list gives one byte.
  // SplitControl stops at it.
  out += '\0';
  return out;
}

// ---------------------------------------------------------------- dates

std::uint32_t PackDosStamp(int year, int month, int day, int hour, int minute, int second) {
  const auto date = static_cast<std::uint32_t>(((year - 1980) & 0x7F) << 9 | (month & 0xF) << 5 | (day & 0x1F));
  const auto time = static_cast<std::uint32_t>((hour & 0x1F) << 11 | (minute & 0x3F) << 5 | ((second / 2) & 0x1F));
  return date | time << 16;
}

void SplitDosStamp(std::uint32_t stamp, int* year, int* month, int* day, int* hour, int* minute, int* second) {
  const std::uint32_t date = stamp & 0xFFFF, time = stamp >> 16;
  *year = 1980 + static_cast<int>(date >> 9);
  *month = static_cast<int>((date >> 5) & 0xF);
  *day = static_cast<int>(date & 0x1F);
  *hour = static_cast<int>(time >> 11);
  *minute = static_cast<int>((time >> 5) & 0x3F);
  *second = static_cast<int>((time & 0x1F) * 2);
}

// Each part has a fixed width, so the text has 19 characters, as in "15 Mar 24  12:30:44".
std::string FtscDateText(int year, int month, int day, int hour, int minute, int second) {
  static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  auto two = [](int v) {
    // Adding 100 keeps a negative value's digits valid: -5 becomes 95.
    v = ((v % 100) + 100) % 100;
    return std::string{static_cast<char>('0' + v / 10), static_cast<char>('0' + v % 10)};
  };
  const char* name = month >= 1 && month <= 12 ? kMonths[month - 1] : "???";
  return two(day) + " " + name + " " + two(year) + "  " + two(hour) + ":" + two(minute) + ":" + two(second);
}

}  // namespace ravlen::squish
