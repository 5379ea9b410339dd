// FidoMsgBase: the stored header. Every getter reads its bytes from the open
// file when called and every setter writes them at once, through the file
// window; a write that fails is kept and refuses the new message's save.
// Sections:
//   header setters
//   header getters
//   dates
//   raw header access
//   positioned access
#include "msgbase/fido_msg_base.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <new>
#include <string>

#include "msgbase/fido_msg_internal.h"
#include "msgbase/msg_layout.h"
#include "support/date_time.h"
#include "support/file_names.h"
#include "support/file_utils.h"
#include "support/strings.h"

namespace ravlen {

using namespace fido_msg;  // the layout and the helpers these files share

// ---------------------------------------------------------------- header setters

void FidoMsgBase::SetDest(const FidoAddress& address) {
  SettleText();
  FidoMsgState& s = *State;
  s.Dest = address;
  WriteWordAt(kDestNetOffset, address.Net);
  WriteWordAt(kDestNodeOffset, address.Node);
  if (s.MailType != 2) return;
  if (address.Point != 0) {
    BeginLine();
    String line;
    line += kSoh;
    line += "TOPT ";
    line += LongToStr(address.Point).view();
    WriteLine(line);
  }
  if (s.Orig.Zone != 0) {
    BeginLine();
    WriteIntlLine();
  }
}

void FidoMsgBase::SetOrig(const FidoAddress& address) {
  SettleText();
  FidoMsgState& s = *State;
  s.Orig = address;
  WriteWordAt(kOrigNetOffset, address.Net);
  WriteWordAt(kOrigNodeOffset, address.Node);
  if (s.MailType != 2) return;
  if (address.Point != 0) {
    BeginLine();
    String line;
    line += kSoh;
    line += "FMPT ";
    line += LongToStr(address.Point).view();
    WriteLine(line);
  }
  if (s.Dest.Zone != 0) {
    BeginLine();
    WriteIntlLine();
  }
}

void FidoMsgBase::SetFrom(std::string_view name) { WriteStringAt(kFromOffset, name.substr(0, kNameLength)); }

void FidoMsgBase::SetTo(std::string_view name) { WriteStringAt(kToOffset, name.substr(0, kNameLength)); }

void FidoMsgBase::SetSubject(std::string_view text) {
  WriteStringAt(kSubjectOffset, text.substr(0, kSubjectLength));
}

void FidoMsgBase::SetCost(std::uint16_t cost) { WriteWordAt(kCostOffset, cost); }

void FidoMsgBase::SetReplyTo(std::int32_t number) {
  WriteWordAt(kReplyToOffset, static_cast<std::uint16_t>(number));
}

void FidoMsgBase::SetNextReply(std::int32_t number) {
  WriteWordAt(kNextReplyOffset, static_cast<std::uint16_t>(number));
}

// The date part of the DateTime field, "DD Mon YY" and two spaces, from a
// date MM-DD-YY; a month that is not a number is written "???".
void FidoMsgBase::SetDate(std::string_view date) {
  SettleDate();  // the time parsed with it stays
  State->MsgDate = date;
  std::int32_t month = 0;
  if (ParseLong(Copy(date, 1, 2), &month) != 0) month = 0;
  String text(Copy(date, 4, 2));
  text += ' ';
  text += MonthAbbrev(month).view();
  text += ' ';
  text += Copy(date, 7, 2);
  text += "  ";
  for (std::size_t i = 0; i < text.size(); ++i) {
    WriteByteAt(kDateTimeOffset + static_cast<std::int32_t>(i), static_cast<std::uint8_t>(text[i]));
  }
}

// The time part, "HH:MM:00" and the NUL that ends the field; seconds given
// are dropped.
void FidoMsgBase::SetTime(std::string_view time) {
  SettleDate();
  State->MsgTime = time;
  String text(time.substr(0, 5));
  text += ":00";
  WriteStringAt(kTimeTextOffset, text);
}

void FidoMsgBase::SetLocal(bool on) { SetAttribute(kAttrLocal, on); }

void FidoMsgBase::SetReceived(bool on) { SetAttribute(kAttrReceived, on); }

void FidoMsgBase::SetPrivate(bool on) { SetAttribute(kAttrPrivate, on); }

void FidoMsgBase::SetCrash(bool on) { SetAttribute(kAttrCrash, on); }

void FidoMsgBase::SetKillSent(bool on) { SetAttribute(kAttrKillSent, on); }

void FidoMsgBase::SetSent(bool on) { SetAttribute(kAttrSent, on); }

void FidoMsgBase::SetFileAttach(bool on) { SetAttribute(kAttrFileAttach, on); }

void FidoMsgBase::SetReturnReceiptRequest(bool on) { SetAttribute(kAttrReturnReceiptRequest, on); }

void FidoMsgBase::SetAuditRequest(bool on) { SetAttribute(kAttrAuditRequest, on); }

void FidoMsgBase::SetIsReturnReceipt(bool on) { SetAttribute(kAttrIsReturnReceipt, on); }

void FidoMsgBase::SetFileRequest(bool on) { SetAttribute(kAttrFileRequest, on); }

void FidoMsgBase::SetAttribute(msg_layout::AttributeBit bit, bool on) {
  std::uint8_t byte = ReadByteAt(bit.offset);
  byte = static_cast<std::uint8_t>(on ? byte | bit.mask : byte & ~bit.mask);
  WriteByteAt(bit.offset, byte);
}

// ---------------------------------------------------------------- header getters

MsgName FidoMsgBase::GetFrom() { return ReadHeaderString(kFromOffset, kNameLength); }

MsgName FidoMsgBase::GetTo() { return ReadHeaderString(kToOffset, kNameLength); }

MsgSubject FidoMsgBase::GetSubject() { return ReadHeaderString(kSubjectOffset, kSubjectLength); }

std::uint16_t FidoMsgBase::GetCost() { return ReadHeaderWord(kCostOffset); }

MsgDateText FidoMsgBase::GetDate() {
  SettleDate();
  return State->MsgDate;
}

MsgTimeText FidoMsgBase::GetTime() {
  SettleDate();
  return State->MsgTime;
}

// What UpperCase(GetTo()) == upper_name tells, compared in the header's
// bytes: only "a" to "z" fold.
bool FidoMsgBase::IsTo(std::string_view upper_name) {
  const BufferedFile& file = State->MsgFile;
  const std::size_t n = upper_name.size();
  if (n < kNameLength && file.is_open() && file.window_start() == 0 &&
      file.window_count() > kToOffset + static_cast<std::int64_t>(n)) {
    // The window holds the field up to one byte past the name.
    return FieldIsUpperCaseOf(reinterpret_cast<const char*>(file.window()) + kToOffset, kNameLength, upper_name);
  }
  return IsToOutsideWindow(upper_name);
}

bool FidoMsgBase::IsToOutsideWindow(std::string_view upper_name) {
  char spare[255];
  return IsUpperCaseOf(HeaderField(kToOffset, kNameLength, spare), upper_name);
}

std::int32_t FidoMsgBase::GetReplyTo() { return ReadHeaderWord(kReplyToOffset); }

std::int32_t FidoMsgBase::GetNextReply() { return ReadHeaderWord(kNextReplyOffset); }

FidoAddress FidoMsgBase::GetOrig() {
  ScanKludges();
  return State->Orig;
}

FidoAddress FidoMsgBase::GetDest() {
  ScanKludges();
  return State->Dest;
}

bool FidoMsgBase::IsLocal() { return GetAttribute(kAttrLocal); }

bool FidoMsgBase::IsCrash() { return GetAttribute(kAttrCrash); }

bool FidoMsgBase::IsKillSent() { return GetAttribute(kAttrKillSent); }

bool FidoMsgBase::IsSent() { return GetAttribute(kAttrSent); }

bool FidoMsgBase::IsFileAttach() { return GetAttribute(kAttrFileAttach); }

bool FidoMsgBase::IsReturnReceiptRequest() { return GetAttribute(kAttrReturnReceiptRequest); }

bool FidoMsgBase::IsAuditRequest() { return GetAttribute(kAttrAuditRequest); }

bool FidoMsgBase::IsReturnReceipt() { return GetAttribute(kAttrIsReturnReceipt); }

bool FidoMsgBase::IsFileRequest() { return GetAttribute(kAttrFileRequest); }

bool FidoMsgBase::IsReceived() { return GetAttribute(kAttrReceived); }

bool FidoMsgBase::IsPrivate() { return GetAttribute(kAttrPrivate); }

// ---------------------------------------------------------------- dates

int MonthFromAbbrev(std::string_view text) {
  static constexpr std::string_view kMonths[12] = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                                   "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};
  if (text.size() != 3) return 0;
  String upper = UpperCase(text);
  for (int i = 0; i < 12; ++i) {
    if (upper == kMonths[i]) return i + 1;
  }
  return 0;
}

// The DateTime text of the header in one of four layouts (positions from 1):
//   A  "DD Mon YY  HH:MM:SS"   3 and 11 are spaces
//   B  "DD Mon YY HH:MM:SS"    3 is a space, 11 is not
//   C  "Www DD Mon YY HH:MM"   3 is not a space, 4 is
//   D  "DD-MM-YYYY HH:MM"      3 and 4 are not spaces, 3 is "-"
// Anything else is false and leaves MsgDate and MsgTime as they were.
bool FidoMsgBase::ParseHeaderDate() {
  SettleDate();  // what a failure leaves
  return ParseDateText(ReadHeaderString(kDateTimeOffset, kDateTimeLength).view());
}

void FidoMsgBase::SettleDate() {
  FidoMsgState& s = *State;
  if (!s.DatePending) return;
  s.DatePending = false;
  std::string_view field(s.DateBytes, s.DateLength);
  if (!ParseDateText(field.substr(0, field.find('\0')))) {
    s.MsgDate = kFallbackMsgDate;
    s.MsgTime = kFallbackMsgTime;
  }
}

bool FidoMsgBase::ParseDateText(std::string_view field) {
  FidoMsgState& s = *State;
  String text = PadRight(field, ' ', 20);
  std::string_view t = text.view();
  auto at = [&](std::size_t pos) { return t[pos - 1]; };

  std::string_view time, month, day, year;
  bool numeric = false;
  if (at(3) == ' ') {
    time = Copy(t, at(11) == ' ' ? 12 : 11, 5);
    month = Copy(t, 4, 3);
    day = Copy(t, 1, 2);
    year = Copy(t, 8, 2);
  } else if (at(4) == ' ') {
    time = Copy(t, 15, 5);
    month = Copy(t, 8, 3);
    day = Copy(t, 5, 2);
    year = Copy(t, 12, 2);
  } else if (at(3) == '-') {
    time = Copy(t, 12, 5);
    numeric = true;
  } else {
    return false;
  }

  String date;
  if (numeric) {
    date = Copy(t, 4, 3);
    date += Copy(t, 1, 3);
    date += Copy(t, 9, 2);
  } else {
    date = PadLeft(LongToStr(MonthFromAbbrev(month)).view(), '0', 2);
    date += '-';
    date += day;
    date += '-';
    date += year;
  }
  String time_text(time);
  ZeroBlanks(date);
  ZeroBlanks(time_text);
  s.MsgDate = date;
  s.MsgTime = time_text;
  return s.MsgDate.size() == 8 && s.MsgTime.size() == 5;
}

// ---------------------------------------------------------------- raw header access

std::uint16_t FidoMsgBase::ReadHeaderWord(std::uint16_t offset) { return HeaderWordAt(offset); }

std::uint8_t FidoMsgBase::ReadHeaderByte(std::uint16_t offset) { return ReadByteAt(offset); }

// The bytes from offset up to the first NUL, at most max_len of them; bytes
// past the end of the file (or without a file) read as NUL.
String FidoMsgBase::ReadHeaderString(std::uint16_t offset, std::uint16_t max_len) {
  char bytes[255];
  return String(HeaderField(offset, max_len, bytes));
}

std::string_view FidoMsgBase::HeaderField(std::uint16_t offset, std::uint16_t max_len, char* bytes) {
  std::uint16_t want = max_len > 255 ? 255 : max_len;
  const BufferedFile& file = State->MsgFile;
  const std::int64_t start = static_cast<std::int64_t>(offset) - file.window_start();
  std::string_view read;
  if (file.is_open() && start >= 0 && start + want <= file.window_count()) {
    // The window holds all of it.
    read = std::string_view(reinterpret_cast<const char*>(file.window()) + start, want);
  } else {
    std::uint16_t got = 0;
    // A header that cannot be read reads as the bytes that were had (none
    // when the seek failed): the getters promise no more.
    if (want > 0 && State->MsgFile.Seek(offset)) static_cast<void>(State->MsgFile.Read(bytes, want, &got));
    read = std::string_view(bytes, got);
  }
  return read.substr(0, read.find('\0'));
}

// ---------------------------------------------------------------- positioned access

std::uint8_t FidoMsgBase::ReadByteOutsideWindow(std::int32_t position) {
  std::uint8_t value = 0;
  std::uint16_t got = 0;
  if (!State->MsgFile.Seek(position)) return 0;
  if (!State->MsgFile.Read(&value, 1, &got) || got != 1) return 0;
  return value;
}

void FidoMsgBase::NoteWrite(bool written) {
  if (!written && WriteError.ok() && State->TempOpen) WriteError = State->MsgFile.last_error();
}

void FidoMsgBase::WriteByteAt(std::int32_t position, std::uint8_t value) {
  BeforeWrite();
  if (!EnsureWritable()) return;
  NoteWrite(State->MsgFile.Seek(position) && State->MsgFile.Write(&value, 1));
}

void FidoMsgBase::WriteWordAt(std::int32_t position, std::uint16_t value) {
  std::uint8_t bytes[2] = {static_cast<std::uint8_t>(value & 0xFF), static_cast<std::uint8_t>(value >> 8)};
  BeforeWrite();
  if (!EnsureWritable()) return;
  NoteWrite(State->MsgFile.Seek(position) && State->MsgFile.Write(bytes, 2));
}

void FidoMsgBase::WriteStringAt(std::int32_t position, std::string_view text) {
  BeforeWrite();
  if (!EnsureWritable()) return;
  const std::uint8_t nul = 0;
  NoteWrite(State->MsgFile.Seek(position) &&
            (text.empty() || State->MsgFile.Write(text.data(), static_cast<std::uint16_t>(text.size()))) &&
            State->MsgFile.Write(&nul, 1));
}

// Stored stamps hold the date word first and the time word after it, the
// order in which other FidoNet software reads DateWritten and DateArrived.
void FidoMsgBase::WriteStampAt(std::int32_t position, std::uint32_t packed) {
  WriteWordAt(position, static_cast<std::uint16_t>(packed >> 16));
  WriteWordAt(position + 2, static_cast<std::uint16_t>(packed & 0xFFFF));
}

bool FidoMsgBase::GetAttribute(msg_layout::AttributeBit bit) { return (ReadByteAt(bit.offset) & bit.mask) != 0; }

// A message being read was opened for reading only: the first write into it
// opens it again for reading and writing (nothing is pending in the window
// of a file opened read-only). False when that fails; the message then reads
// as closed.
bool FidoMsgBase::EnsureWritable() {
  FidoMsgState& s = *State;
  if (!s.FileOpen || s.FileWritable || s.TempOpen) return true;
  if (!s.MsgFile.Open(MessageFileName(s.Path, s.FileNumber), kMsgOpenMode)) {
    s.FileOpen = false;
    return false;
  }
  s.FileWritable = true;
  return true;
}

void FidoMsgBase::BeforeWrite() {
  if (State->FileOpen) {
    SettleText();
    TextWritten = true;
  }
  TextBlockCount = 0;
}

}  // namespace ravlen
