// FidoMsgBase, in the order of the MsgBase interface:
//   construction and Destroy
//   area
//   header setters (fields, dates, attributes)
//   writing text
//   reading text
//   header getters
//   messages and walking (numbering, start, save, delete, LastRead)
//   kludges, dates and raw header access
//   private steps (positioned access, the number set, the scans)
#include "msgbase/fido_msg_base.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <new>

#include "msgbase/msg_layout.h"
#include "support/date_time.h"
#include "support/file_names.h"
#include "support/file_utils.h"
#include "support/strings.h"

namespace ravlen {

namespace {

using namespace msg_layout;

// How many numbers SaveMessage tries when the one it chose is taken.
constexpr int kSaveAttempts = 100;
// Plain, read-only and archived files: no directories, hidden or system files.
constexpr std::uint8_t kScanAttributes = 0x21;

// The kludge scan of StartMessage reads lines of at most this length.
constexpr std::uint16_t kKludgeLineLength = 128;
// ReadLine never returns more than this, nor looks further ahead than kLineWindow.
constexpr std::size_t kLineLimit = 254;
constexpr std::uint16_t kLineWindow = 255;

// count characters of text from the 1-based position pos, fewer at its end.
std::string_view Copy(std::string_view text, std::size_t pos, std::size_t count) {
  if (pos < 1 || pos > text.size()) return {};
  return text.substr(pos - 1, count);
}

// Blanks in a date or time read from a header count as zeros (" 6" is "06").
void ZeroBlanks(String& text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == ' ') text[i] = '0';
  }
}

bool StartsWithKeyword(std::string_view line, std::string_view keyword) {
  return UpperCase(line.substr(0, 4)) == keyword;
}

// The zone of an address word: the number before its first ":", 0 when
// there is no ":" or no number.
std::uint16_t ZoneOfWord(std::string_view word) {
  std::size_t colon = word.find(':');
  std::string_view digits = colon == std::string_view::npos ? std::string_view() : word.substr(0, colon);
  std::int32_t value = 0;
  if (ParseLong(digits, &value) != 0) return 0;
  return static_cast<std::uint16_t>(value);
}

// The packed DateWritten of a message dated MM-DD-YY, HH:MM; two-digit years
// 80 to 99 are 1980 to 1999, the others lie in the 2000s.
PackedDateTime PackMessageDate(std::string_view date, std::string_view time) {
  std::int32_t year = StrToLong(Copy(date, 7, 2));
  year += year > 79 ? 1900 : 2000;
  DateTimeFields f;
  f.Year = static_cast<std::uint16_t>(year);
  f.Month = static_cast<std::uint16_t>(StrToLong(Copy(date, 1, 2)));
  f.Day = static_cast<std::uint16_t>(StrToLong(Copy(date, 4, 2)));
  f.Hour = static_cast<std::uint16_t>(StrToLong(Copy(time, 1, 2)));
  f.Min = static_cast<std::uint16_t>(StrToLong(Copy(time, 4, 2)));
  f.Sec = 0;
  return PackDateTime(f);
}

}  // namespace

// ---------------------------------------------------------------- number set

void MsgNumberSet::Clear() { std::memset(Bits, 0, sizeof Bits); }

void MsgNumberSet::Add(std::int32_t n) {
  if (n < 0 || n >= kLimit) return;
  Bits[n / 8] = static_cast<std::uint8_t>(Bits[n / 8] | (1u << (n % 8)));
}

void MsgNumberSet::Remove(std::int32_t n) {
  if (n < 0 || n >= kLimit) return;
  Bits[n / 8] = static_cast<std::uint8_t>(Bits[n / 8] & ~(1u << (n % 8)));
}

bool MsgNumberSet::Contains(std::int32_t n) const {
  if (n < 0 || n >= kLimit) return false;
  return (Bits[n / 8] >> (n % 8)) & 1u;
}

std::int32_t MsgNumberSet::Highest() const {
  for (std::int32_t byte = static_cast<std::int32_t>(sizeof Bits) - 1; byte >= 0; --byte) {
    if (Bits[byte] == 0) continue;
    for (int bit = 7; bit >= 0; --bit) {
      if ((Bits[byte] >> bit) & 1u) return byte * 8 + bit;
    }
  }
  return 0;
}

std::int32_t MsgNumberSet::Count() const {
  std::int32_t count = 0;
  for (std::uint8_t b : Bits) {
    for (; b != 0; b = static_cast<std::uint8_t>(b & (b - 1))) ++count;
  }
  return count;
}

std::int32_t MsgNumberSet::FirstFrom(std::int32_t from, std::int32_t to) const {
  if (from < 0) from = 0;
  if (to >= kLimit) to = kLimit - 1;
  std::int32_t n = from;
  while (n <= to) {
    if (n % 8 == 0 && Bits[n / 8] == 0) {
      n += 8;  // skip a whole empty byte
      continue;
    }
    if (Contains(n)) return n;
    ++n;
  }
  return 0;
}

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

// ---------------------------------------------------------------- construction and Destroy

std::unique_ptr<FidoMsgBase> FidoMsgBase::Create(platform::Clock& clock) {
  std::unique_ptr<FidoMsgBase> base(new (std::nothrow) FidoMsgBase(clock));
  if (base == nullptr) return nullptr;
  base->State.reset(new (std::nothrow) FidoMsgState);
  if (base->State == nullptr || !base->State->MsgFile.ok()) return nullptr;
  return base;
}

FidoMsgBase::~FidoMsgBase() {
  if (State == nullptr) return;  // construction failed
  if (State->FileOpen) State->MsgFile.Close();
  if (State->TempOpen) DiscardNewMessage();
  // The state and its file window go with State (Done closes what is open).
}

// ---------------------------------------------------------------- area

void FidoMsgBase::SetAreaPath(std::string_view path) {
  State->Path = path;
  AddBackslash(State->Path);
}

platform::Status FidoMsgBase::OpenArea() {
  platform::Status listed = ScanArea();
  // A folder that exists but cannot be listed gives the listing's failure;
  // a missing one is 500, with the listing's reason.
  if (!listed.ok() && listed.code() != platform::kErrPathNotFound) return listed;
  if (AreaExists()) return listed;
  if (listed.ok()) {
    const std::string_view folder = State->Path.empty() ? std::string_view(".") : std::string_view(State->Path);
    listed = platform::Status(platform::FileOp::kList, platform::PathOnDisk(folder), ENOENT, kMsgAreaMissing,
                              std::string(folder));
  }
  return listed.WithCode(kMsgAreaMissing);
}

platform::Status FidoMsgBase::CloseArea() {
  if (!RemovalsPending) return platform::Status();
  platform::Status code = platform::SyncDirectory(State->Path);
  if (code.ok()) RemovalsPending = false;
  return code;
}

std::uint16_t FidoMsgBase::CreateArea(std::uint16_t, std::uint16_t) {
  return MakePath(State->Path) ? 0 : 1;
}

bool FidoMsgBase::AreaExists() {
  std::string pattern = State->Path + "*.*";
  return EntryExists(pattern);
}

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
    String line("\x01TOPT ");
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
    String line("\x01" "FMPT ");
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

// ---------------------------------------------------------------- writing text

void FidoMsgBase::WriteText(std::string_view text) {
  for (char c : text) WriteChar(static_cast<std::uint8_t>(c));
}

// The position advances even when no file takes the byte.
void FidoMsgBase::WriteChar(std::uint8_t ch) {
  WriteByteAt(State->TextPos, ch);
  // Wraps like the 32-bit position it is, never overflows.
  State->TextPos = static_cast<std::int32_t>(static_cast<std::uint32_t>(State->TextPos) + 1u);
}

void FidoMsgBase::WriteLine(std::string_view text) {
  WriteText(text);
  WriteChar(kCr);
}

platform::Status FidoMsgBase::SaveMessage() {
  FidoMsgState& s = *State;
  // Only a new message is ended and stamped: nothing is written into a
  // message that is being read.
  if (s.TempOpen) {
    WriteChar(0);
    WriteStampAt(kDateArrivedOffset, CurrentPackedTime(clock_));
    WriteStampAt(kDateWrittenOffset, PackMessageDate(s.MsgDate.view(), s.MsgTime.view()));
  }

  // A number that someone else has taken since the last scan shows as a
  // rename that finds its file there: the area is scanned again below.
  std::int32_t n = GetHighestNumber() + 1;
  s.Present.Add(n);

  platform::Status code(platform::FileOp::kRename, platform::PathOnDisk(s.Path), EBADF,
                        platform::kErrFileNotOpen, s.Path);
  if (s.TempOpen && !WriteError.ok()) {
    // A header or text write failed: the message is not what was written.
    code = WriteError;
  } else if (s.TempOpen) {
    // The message's bytes reach the disk before its name does, and its name
    // (a flush of the folder) before anyone may take it as stored: a power
    // loss can then cost the message only while its request still waits.
    if (s.MsgFile.Sync() && s.MsgFile.Close()) {
      for (int attempt = 1;; ++attempt) {
        code = platform::RenameNoReplace(s.TempName, MessageFileName(s.Path, n));
        if (code.code() != platform::kErrFileExists || attempt == kSaveAttempts) break;
        // The number was taken a moment ago by another program, or by an
        // entry that no scan lists (a folder, a FIFO, a link): the next free
        // number above both.
        ScanArea();
        n = std::max(n + 1, GetHighestNumber() + 1);
        s.Present.Add(n);
      }
      if (code.ok()) {
        s.TempOpen = false;  // the temporary file is the message now
        code = platform::SyncDirectory(s.Path);
        if (code.ok()) RemovalsPending = false;  // the flush took them along
      }
    } else {
      // The window could not be written out.
      code = s.MsgFile.last_error();
    }
  }
  s.Current = n;
  return code;
}

// ---------------------------------------------------------------- reading text

std::uint8_t FidoMsgBase::GetChar() {
  FindTextEnd();
  FidoMsgState& s = *State;
  if (s.TextPos < s.TextEnd) {
    std::string_view bytes = FileBytes(s.TextPos, s.TextEnd, 1);
    if (!bytes.empty() && bytes[0] != 0) {
      ++s.TextPos;
      return static_cast<std::uint8_t>(bytes[0]);
    }
  }
  s.TextDone = true;
  return 0;
}

// The text at hand from TextPos on: what GetChar would return byte by byte
// up to the text end (or a NUL written since it was found).
std::string_view FidoMsgBase::PeekText() {
  FindTextEnd();
  FidoMsgState& s = *State;
  if (s.TextPos >= s.TextEnd) return {};
  std::string_view bytes = FileBytes(s.TextPos, s.TextEnd, 1);
  if (TextWritten) bytes = bytes.substr(0, bytes.find('\0'));
  return bytes;
}

void FidoMsgBase::SkipText(std::size_t count) {
  State->TextPos = static_cast<std::int32_t>(State->TextPos + static_cast<std::int64_t>(count));
}

bool FidoMsgBase::EndOfText() { return State->TextDone; }

// The next line, or the next piece of a line longer than the limit. A CR ends
// a line; LF and the soft CR are dropped. A piece cut at the limit breaks
// after its last space, if it has one, and the first space of the piece that
// follows is dropped. Wrapped tells whether the piece ended without a CR.
String FidoMsgBase::ReadLine(std::uint16_t max_len) {
  FidoMsgState& s = *State;
  const std::size_t limit = max_len > kLineLimit ? kLineLimit : max_len;
  const bool was_wrapped = Wrapped;
  Wrapped = true;
  String line;
  FindTextEnd();
  if (s.TextPos >= s.TextEnd) {
    s.TextDone = true;
    return line;
  }

  std::string_view bytes = FileBytes(s.TextPos, s.TextEnd, kLineWindow);
  const auto* window = reinterpret_cast<const std::uint8_t*>(bytes.data());
  const std::size_t got = bytes.size() < kLineWindow ? bytes.size() : kLineWindow;
  if (got == 0) {
    // The file ended before the text did (cut short behind our back).
    s.TextDone = true;
    return line;
  }

  std::size_t i = 0;              // bytes of the window examined
  std::size_t space_length = 0;   // line length up to its last copied space
  std::size_t after_space = 0;    // bytes examined up to that space
  bool space_dropped = false;
  bool at_cr = false;
  while (line.size() < limit && i < got) {
    std::uint8_t c = window[i++];
    if (c == kCr) {
      at_cr = true;
      Wrapped = false;
      break;
    }
    if (c == kLf || c == kSoftCr) continue;
    if (c == ' ') {
      if (line.empty() && was_wrapped && !space_dropped) {
        space_dropped = true;  // the break space of the piece before
        continue;
      }
      line += ' ';
      space_length = line.size();
      after_space = i;
      continue;
    }
    line += static_cast<char>(c);
  }

  if (!at_cr && line.size() >= limit && space_length > 0) {
    line.Truncate(space_length);
    s.TextPos += static_cast<std::int32_t>(after_space);
  } else {
    s.TextPos += static_cast<std::int32_t>(i);
  }
  return line;
}

bool FidoMsgBase::LineWasWrapped() { return Wrapped; }

// ---------------------------------------------------------------- header getters

MsgName FidoMsgBase::GetFrom() { return ReadHeaderString(kFromOffset, kNameLength); }
MsgName FidoMsgBase::GetTo() { return ReadHeaderString(kToOffset, kNameLength); }
MsgSubject FidoMsgBase::GetSubject() { return ReadHeaderString(kSubjectOffset, kSubjectLength); }
std::uint16_t FidoMsgBase::GetCost() { return ReadHeaderWord(kCostOffset); }
MsgDateText FidoMsgBase::GetDate() { return State->MsgDate; }
MsgTimeText FidoMsgBase::GetTime() { return State->MsgTime; }
std::int32_t FidoMsgBase::GetReplyTo() { return ReadHeaderWord(kReplyToOffset); }
std::int32_t FidoMsgBase::GetNextReply() { return ReadHeaderWord(kNextReplyOffset); }
std::int32_t FidoMsgBase::GetNumber() { return State->Current; }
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

// ---------------------------------------------------------------- messages and walking

bool FidoMsgBase::MessageExists() { return FileExists(MessageFileName(State->Path, State->Current)); }

bool FidoMsgBase::IsMessageUsable() { return true; }

std::int32_t FidoMsgBase::GetCurrent() { return GetNumber(); }

void FidoMsgBase::SetCurrent(std::int32_t number) { State->Current = number; }

// Opens the current message for reading: header addresses, date, text end
// and the addresses of its kludge lines. A number without a file (Status
// 200) or with a file that will not open (1000) reads as empty.
//
// The file is opened by its name in the area's listing, for reading (a
// setter opens it for writing too), and one read brings the header with
// the window; the text end and the kludges are found when first needed
// (SettleText). Success, or the open or read that failed.
platform::Status FidoMsgBase::StartMessage() {
  FidoMsgState& s = *State;
  if (s.FileOpen) CloseReadFile();
  if (s.TempOpen) DiscardNewMessage();
  Wrapped = false;
  TextEndPending = false;
  KludgesPending = false;
  TextWritten = false;
  TextError = platform::Status();
  WriteError = platform::Status();
  TextBlockCount = 0;

  s.Status = 0;
  platform::Status error;
  if (!s.MsgFile.OpenForReading(MessageFileName(s.Path, s.Current))) {
    const platform::Status& failed = s.MsgFile.last_error();
    if (failed.code() == platform::kErrFileNotFound || failed.code() == platform::kErrPathNotFound) {
      s.Status = kMsgNoFile;
    } else {
      s.Status = kMsgCannotOpen;
      error = failed;
    }
  }
  if (s.Status == 0) {
    s.FileOpen = true;
    s.FileWritable = false;
    s.FileNumber = s.Current;
  }

  s.TextDone = false;
  s.TextEnd = s.Status == 0 ? s.MsgFile.known_size() : 0;
  if (s.TextEnd < 0) s.TextEnd = 0;
  s.ScanEnd = 0;
  s.TextStart = kMsgHeaderSize;

  s.Dest.Zone = s.DefaultZone;
  s.Orig.Zone = s.DefaultZone;
  s.Dest.Point = 0;
  s.Orig.Point = 0;
  s.Orig.Net = ReadHeaderWord(kOrigNetOffset);
  s.Orig.Node = ReadHeaderWord(kOrigNodeOffset);
  s.Dest.Net = ReadHeaderWord(kDestNetOffset);
  s.Dest.Node = ReadHeaderWord(kDestNodeOffset);

  s.TextPos = kMsgHeaderSize;
  if (s.Status != 0) return error;

  if (!ParseHeaderDate()) {
    s.MsgDate = kFallbackMsgDate;
    s.MsgTime = kFallbackMsgTime;
  }
  TextEndPending = true;
  KludgesPending = true;
  s.TextPos = kMsgHeaderSize;
  s.TextDone = false;
  Wrapped = false;
  return platform::Status();
}

void FidoMsgBase::RewindText() {
  FidoMsgState& s = *State;
  s.TextStart = kMsgHeaderSize;
  s.TextPos = kMsgHeaderSize;
  s.TextDone = false;
  Wrapped = false;
}

// Begins a new message in a fresh temporary file with a blank header.
platform::Status FidoMsgBase::StartNewMessage() {
  FidoMsgState& s = *State;
  s.Status = 0;
  WriteError = platform::Status();
  s.TextPos = kMsgHeaderSize;
  s.Dest.Zone = s.Dest.Point = 0;
  s.Orig.Zone = s.Orig.Point = 0;
  FindTextEnd();  // the message being read keeps its text end
  KludgesPending = false;  // its zones and points are gone anyway
  TextBlockCount = 0;
  if (s.TempOpen) {
    DiscardNewMessage();
  } else if (s.FileOpen) {
    CloseReadFile();
  }

  // The temporary file is created once, under a fresh name, and the whole
  // new message is built in the window: a reply is written with one write
  // when it is saved.
  std::string temp;
  platform::Status code;
  bool made = s.MsgFile.CreateUnique(s.Path, TempName, &temp);
  if (made) {
    s.TempName = temp;
    s.TempOpen = true;
  } else {
    // No free name (the folder is missing or unusable, or every name is
    // taken), or a file that would not be made: the folder says why.
    code = s.MsgFile.last_error();
    const platform::DosError error = code.code();
    s.TempName.clear();
    s.Status = error == platform::kErrPathNotFound || error == platform::kErrFileExists ? kMsgNoTempName
                                                                                         : kMsgCannotOpenTemp;
  }

  // The blank header goes only into the new file, never into a message that
  // could not be closed.
  if (s.TempOpen) {
    static constexpr std::uint8_t kBlankHeader[kMsgHeaderSize] = {};
    if (!s.MsgFile.Seek(0) || !s.MsgFile.Write(kBlankHeader, sizeof kBlankHeader)) {
      code = s.MsgFile.last_error();
      WriteError = code;
    }
  }
  return code;
}

void FidoMsgBase::SeekFirst(std::int32_t number) {
  State->Current = number == std::numeric_limits<std::int32_t>::min() ? number : number - 1;
  SeekNext();
}

// The smallest present number above Current, or 0.
void FidoMsgBase::SeekNext() {
  FidoMsgState& s = *State;
  std::int64_t from = static_cast<std::int64_t>(s.Current) + 1;
  if (from < 1) from = 1;
  s.Current = from > kHighestWalkedNumber
                  ? 0
                  : s.Present.FirstFrom(static_cast<std::int32_t>(from), kHighestWalkedNumber);
}

// The largest present number below Current, or 0; from 0 or below nothing moves.
void FidoMsgBase::SeekPrior() {
  FidoMsgState& s = *State;
  if (s.Current <= 0) return;
  std::int32_t n = s.Current - 1;
  if (n > kHighestWalkedNumber) n = kHighestWalkedNumber;
  for (; n > 0; --n) {
    if (IsPresent(n)) break;
  }
  s.Current = n;
}

bool FidoMsgBase::SeekFound() { return State->Current != 0; }

void FidoMsgBase::SeekFirstAddressed(std::string_view name_a, std::string_view name_b) {
  FidoMsgState& s = *State;
  s.AddresseeA = UpperCase(name_a);
  s.AddresseeB = UpperCase(name_b);
  s.Current = 0;
  SeekNextAddressed();
}

// The next message to either name whose Received bit is clear.
void FidoMsgBase::SeekNextAddressed() {
  FidoMsgState& s = *State;
  bool found = false;
  SeekFirst(s.Current < std::numeric_limits<std::int32_t>::max() ? s.Current + 1 : s.Current);
  while (s.Current != 0 && !found) {
    StartMessage();
    String to = UpperCase(GetTo());
    found = to == s.AddresseeA.view() || to == s.AddresseeB.view();
    if (IsReceived()) found = false;
    if (!found) SeekNext();
    if (!SeekFound()) break;
  }
}

bool FidoMsgBase::AddressedFound() { return SeekFound(); }

std::int32_t FidoMsgBase::GetHighestNumber() { return State->Present.Highest(); }

void FidoMsgBase::SetMailType(std::uint8_t type) { State->MailType = type; }

std::uint16_t FidoMsgBase::ReservedStatus() { return 0; }

void FidoMsgBase::ReservedAction() {}

// Deletes the file of Current, which leaves the number set whether or not
// the file could be deleted. Current stays, so SeekNext goes on from it.
platform::Status FidoMsgBase::DeleteMessage() {
  FidoMsgState& s = *State;
  SettleText();  // its addresses stay readable
  if (s.FileOpen) CloseReadFile();
  // The name was listed by the walk: nothing but the removal reaches the
  // system (after a reply, its folder's flush was the last call).
  platform::Status code = platform::DeleteListed(MessageFileName(s.Path, s.Current));
  s.Present.Remove(s.Current);
  if (code == 0) RemovalsPending = true;
  return code;
}

platform::Status FidoMsgBase::MarkDone(std::int32_t number, std::uint16_t name_length) {
  static constexpr char kMark[8] = {' ', '-', ' ', 'D', 'o', 'n', 'e', '\0'};
  FidoMsgState& s = *State;
  if (s.FileOpen && s.Current == number) {
    SettleText();  // its addresses stay readable
    CloseReadFile();
  }
  DosFile file;
  if (!AssignName(file, MessageFileName(s.Path, number))) return file.status;
  FileState().OpenMode = kMsgOpenMode;
  if (!ResetRetry(file, 1)) return file.status;
  platform::Status code;
  // The mark and its NUL stay inside the To field.
  constexpr std::uint16_t kLongestMarked = kNameLength + 1 - sizeof(kMark);
  if (!SeekFile(file, kToOffset + std::min(name_length, kLongestMarked)) ||
      !BlockWriteRetry(file, kMark, sizeof(kMark)) ||
      !SyncFile(file)) {  // a mark that may not survive is none
    code = file.status;
  }
  if (!CloseFile(file) && code.ok()) code = file.status;
  return code;
}

std::int32_t FidoMsgBase::CountMessages() { return State->Present.Count(); }

// Entry index of the LastRead file, 0 when the file is too short for it or
// the index is negative.
std::int32_t FidoMsgBase::GetLastRead(std::int32_t index) {
  if (index < 0) return 0;
  std::int64_t need = 2 * static_cast<std::int64_t>(index) + 2;
  if (need > std::numeric_limits<std::int32_t>::max()) return 0;
  std::string name = LastReadName();
  if (FileSizeByName(name) < need) return 0;
  std::uint8_t bytes[2] = {0, 0};
  if (!ReadFileBlock(name, bytes, 2, static_cast<std::int32_t>(need - 2)).ok()) return 0;
  return bytes[0] | (bytes[1] << 8);
}

// Stores the low 16 bits of value as entry index, lengthening the file with
// zeros first when it is too short; a negative index stores nothing.
void FidoMsgBase::SetLastRead(std::int32_t index, std::int32_t value) {
  if (index < 0) return;
  std::int64_t need = 2 * static_cast<std::int64_t>(index) + 2;
  if (need > std::numeric_limits<std::int32_t>::max()) return;
  std::string name = LastReadName();
  if (FileSizeByName(name) < need) ExtendFile(name, static_cast<std::int32_t>(need));
  std::int32_t position = static_cast<std::int32_t>(need - 2);
  std::uint8_t bytes[2] = {0, 0};
  if (!ReadFileBlock(name, bytes, 2, position).ok()) return;
  bytes[0] = static_cast<std::uint8_t>(value & 0xFF);
  bytes[1] = static_cast<std::uint8_t>((value >> 8) & 0xFF);
  WriteFileBlockAt(name, bytes, 2, position);
}

std::int32_t FidoMsgBase::GetTextPos() { return State->TextPos; }

void FidoMsgBase::SetTextPos(std::int32_t position) { State->TextPos = position; }

void FidoMsgBase::SetDefaultZone(std::uint16_t zone) { State->DefaultZone = zone; }

// ---------------------------------------------------------------- kludges, dates and raw header access

void FidoMsgBase::SkipLfAndSoh() {
  FidoMsgState& s = *State;
  if (ReadByteAt(s.TextPos) == kLf) ++s.TextPos;
  if (ReadByteAt(s.TextPos) == static_cast<std::uint8_t>(kSoh)) ++s.TextPos;
}

// INTL <dest> <orig>: the zones of both addresses, 0 for a word without one.
// Nets and nodes stay those of the header.
void FidoMsgBase::ParseIntlKludge(std::string_view line) {
  if (!StartsWithKeyword(line, "INTL")) return;
  FidoMsgState& s = *State;
  s.Dest.Zone = ZoneOfWord(TrimChar(ExtractWord(line, 2), ' ').view());
  s.Orig.Zone = ZoneOfWord(TrimChar(ExtractWord(line, 3), ' ').view());
}

// TOPT <point> and FMPT <point>; a point that is not a number changes nothing.
void FidoMsgBase::ParsePointKludges(std::string_view line) {
  FidoMsgState& s = *State;
  bool topt = StartsWithKeyword(line, "TOPT");
  bool fmpt = StartsWithKeyword(line, "FMPT");
  if (!topt && !fmpt) return;
  std::int32_t value = 0;
  if (ParseLong(TrimChar(ExtractWord(line, 2), ' ').view(), &value) != 0) return;
  if (topt) s.Dest.Point = static_cast<std::uint16_t>(value);
  if (fmpt) s.Orig.Point = static_cast<std::uint16_t>(value);
}

void FidoMsgBase::ParseKludgeLine(std::string_view line) {
  if (!line.empty() && line.front() == static_cast<char>(kLf)) line.remove_prefix(1);
  if (!line.empty() && line.front() == kSoh) line.remove_prefix(1);
  ParseIntlKludge(line);
  ParsePointKludges(line);
}

// The DateTime text of the header in one of four layouts (positions from 1):
//   A  "DD Mon YY  HH:MM:SS"   3 and 11 are spaces
//   B  "DD Mon YY HH:MM:SS"    3 is a space, 11 is not
//   C  "Www DD Mon YY HH:MM"   3 is not a space, 4 is
//   D  "DD-MM-YYYY HH:MM"      3 and 4 are not spaces, 3 is "-"
// Anything else is false and leaves MsgDate and MsgTime as they were.
bool FidoMsgBase::ParseHeaderDate() {
  FidoMsgState& s = *State;
  String text = PadRight(ReadHeaderString(kDateTimeOffset, kDateTimeLength).view(), ' ', 20);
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

std::uint16_t FidoMsgBase::ReadHeaderWord(std::uint16_t offset) {
  return static_cast<std::uint16_t>(ReadHeaderByte(static_cast<std::uint16_t>(offset + 1)) * 256 +
                                    ReadHeaderByte(offset));
}

std::uint8_t FidoMsgBase::ReadHeaderByte(std::uint16_t offset) { return ReadByteAt(offset); }

// The bytes from offset up to the first NUL, at most max_len of them; bytes
// past the end of the file (or without a file) read as NUL.
String FidoMsgBase::ReadHeaderString(std::uint16_t offset, std::uint16_t max_len) {
  char bytes[255];
  std::uint16_t want = max_len > 255 ? 255 : max_len;
  const BufferedFile& file = State->MsgFile;
  const std::int64_t start = static_cast<std::int64_t>(offset) - file.window_start();
  std::string_view read;
  if (file.is_open() && start >= 0 && start + want <= file.window_count()) {
    // The window holds all of it.
    read = std::string_view(reinterpret_cast<const char*>(file.window()) + start, want);
  } else {
    std::uint16_t got = 0;
    if (want > 0 && State->MsgFile.Seek(offset)) State->MsgFile.Read(bytes, want, &got);
    read = std::string_view(bytes, got);
  }
  return read.substr(0, read.find('\0'));
}

// ---------------------------------------------------------------- private steps

std::uint8_t FidoMsgBase::ReadByteAt(std::int32_t position) {
  const BufferedFile& file = State->MsgFile;
  // A byte the window holds is taken from it.
  const std::int64_t offset = static_cast<std::int64_t>(position) - file.window_start();
  if (file.is_open() && offset >= 0 && offset < file.window_count()) return file.window()[offset];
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

void FidoMsgBase::SetAttribute(msg_layout::AttributeBit bit, bool on) {
  std::uint8_t byte = ReadByteAt(bit.offset);
  byte = static_cast<std::uint8_t>(on ? byte | bit.mask : byte & ~bit.mask);
  WriteByteAt(bit.offset, byte);
}

bool FidoMsgBase::GetAttribute(msg_layout::AttributeBit bit) { return (ReadByteAt(bit.offset) & bit.mask) != 0; }

void FidoMsgBase::BeginLine() {
  FidoMsgState& s = *State;
  // No byte lies before the lowest position: it reads as 0, not a CR.
  bool after_cr = s.TextPos != std::numeric_limits<std::int32_t>::min() && ReadByteAt(s.TextPos - 1) == kCr;
  if (s.TextPos != kMsgHeaderSize && !after_cr) WriteChar(kCr);
}

void FidoMsgBase::WriteIntlLine() {
  FidoMsgState& s = *State;
  String line("\x01INTL ");
  line += FormatAddress3D(s.Dest).view();
  line += ' ';
  line += FormatAddress3D(s.Orig).view();
  WriteLine(line);
}

// The file is given up even when its close reports an error (a message that
// setters changed and that cannot be written out then keeps the window for
// the next open to retry); it is no longer the message being read.
void FidoMsgBase::CloseReadFile() {
  State->MsgFile.Close();
  State->FileOpen = false;
  State->FileWritable = false;
}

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

// The message being read cannot be read: it is closed and reads as empty.
// The code of the failed read.
void FidoMsgBase::GiveUpText() {
  FidoMsgState& s = *State;
  if (!s.FileOpen) return;
  ReadFailed();
  s.Dest = FidoAddress{s.DefaultZone, 0, 0, 0};
  s.Orig = FidoAddress{s.DefaultZone, 0, 0, 0};
  TextEndPending = false;
  KludgesPending = false;
}

void FidoMsgBase::ReadFailed() {
  FidoMsgState& s = *State;
  CloseReadFile();
  s.FileOpen = false;
  s.Status = kMsgCannotOpen;
  s.TextEnd = 0;
  s.TextDone = true;
}

void FidoMsgBase::DiscardNewMessage() {
  FidoMsgState& s = *State;
  s.MsgFile.Close();
  platform::DeleteFile(s.TempName);  // a failure leaves nothing we could do better
  s.TempOpen = false;
}

// One walk of the area's listing; a name counts when it is a number from 1
// to 31999 followed by the extension ".msg" in any case. Files only: no
// folders (nor anything else that is not a file). A listing that fails
// leaves the set as it was and gives its code.
platform::Status FidoMsgBase::ScanArea() {
  FidoMsgState& s = *State;
  MsgNumberSet found;
  platform::Status e = platform::ListFiles(
      s.Path,
      [](std::string_view name, void* context) {
        std::int32_t n = 0;
        if (ParseMessageFileName(name, &n) && n >= 1 && n <= kHighestWalkedNumber) {
          static_cast<MsgNumberSet*>(context)->Add(n);
        }
      },
      &found);
  if (!e.ok()) return e;
  s.Present = found;
  return platform::Status();
}

bool FidoMsgBase::IsPresent(std::int32_t n) const {
  return n >= 1 && n <= kHighestWalkedNumber && State->Present.Contains(n);
}

std::string_view FidoMsgBase::FileBytes(std::int32_t position, std::int32_t end, std::size_t want) {
  if (position >= end || !TextError.ok()) return {};
  const std::int64_t left = static_cast<std::int64_t>(end) - position;
  const std::int64_t need = std::min<std::int64_t>(static_cast<std::int64_t>(want), left);
  auto view = [&](const std::uint8_t* base, std::int64_t start, std::int64_t count) {
    std::int64_t stop = std::min<std::int64_t>(start + count, end);
    return std::string_view(reinterpret_cast<const char*>(base) + (position - start),
                            static_cast<std::size_t>(stop - position));
  };
  const BufferedFile& file = State->MsgFile;
  const std::int64_t ws = file.window_start();
  const std::int64_t wc = file.window_count();
  if (ws <= position && position < ws + wc && std::min<std::int64_t>(ws + wc, end) - position >= need) {
    return view(file.window(), ws, wc);
  }
  const std::int64_t bs = TextBlockStart;
  const std::int64_t bc = TextBlockCount;
  if (bc > 0 && bs <= position && position < bs + bc && std::min<std::int64_t>(bs + bc, end) - position >= need) {
    return view(TextBlock.get(), bs, bc);
  }
  if (TextBlock == nullptr) {
    TextBlock.reset(new (std::nothrow) std::uint8_t[kTextBlockSize]);
    if (TextBlock == nullptr) return {};
  }
  const auto count = static_cast<std::uint16_t>(std::min<std::int64_t>(kTextBlockSize, left));
  std::uint16_t got = 0;
  TextBlockCount = 0;
  if (!State->MsgFile.ReadDirect(position, TextBlock.get(), count, &got)) {
    // The text cannot be had: the scans that asked give the message up.
    TextError = State->MsgFile.last_error();
    return {};
  }
  TextBlockStart = position;
  TextBlockCount = got;
  return view(TextBlock.get(), position, got);
}

void FidoMsgBase::BeforeWrite() {
  if (State->FileOpen) {
    SettleText();
    TextWritten = true;
  }
  TextBlockCount = 0;
}

// The text runs from offset 190 to the first NUL or the end of the file. A
// read that fails gives the message up (ReadFailed).
void FidoMsgBase::FindTextEnd() {
  if (!TextEndPending) return;
  TextEndPending = false;
  FidoMsgState& s = *State;
  const std::int32_t size = s.TextEnd;
  for (std::int32_t pos = kMsgHeaderSize; pos < size;) {
    std::string_view bytes = FileBytes(pos, size, kTextBlockSize);
    if (bytes.empty()) break;
    const void* nul = std::memchr(bytes.data(), 0, bytes.size());
    if (nul != nullptr) {
      s.ScanEnd = pos + static_cast<std::int32_t>(static_cast<const char*>(nul) - bytes.data());
      break;
    }
    pos += static_cast<std::int32_t>(bytes.size());
  }
  s.TextEnd = s.ScanEnd != 0 ? s.ScanEnd : size;
  if (!TextError.ok()) GiveUpText();
}

namespace {

// Whether a piece of text that begins with these bytes (a line's first
// characters as ReadLine would copy them) can be one of the kludges that
// ParseKludgeLine takes: INTL, FMPT or TOPT in any case, after one SOH.
bool MayBeAddressKludge(std::string_view start) {
  if (!start.empty() && start.front() == kSoh) start.remove_prefix(1);
  if (start.size() < 4) return false;
  char word[4];
  for (int i = 0; i < 4; ++i) {
    char c = start[static_cast<std::size_t>(i)];
    word[i] = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
  }
  std::string_view w(word, 4);
  return w == "INTL" || w == "FMPT" || w == "TOPT";
}

}  // namespace

// Every line of the text (every piece, for lines longer than 128
// characters) is offered to the kludge parser, as ReadLine (128) gives
// them; later kludges win. A line that ends within 128 bytes is one piece,
// and only one that may be a kludge is read as a line; the rest is passed
// over with one memchr for its CR. The text position and the reader's
// flags are as they were afterwards.
void FidoMsgBase::ScanKludges() {
  if (!KludgesPending) return;
  KludgesPending = false;
  FidoMsgState& s = *State;
  const std::int32_t saved_pos = s.TextPos;
  const bool saved_done = s.TextDone;
  const bool saved_wrapped = Wrapped;

  // When the text end is still to be found, it is found on the way, in the
  // same reads: the bytes are looked at for a NUL (up to `checked`) before
  // any line reaches them. Until a NUL turns up, TextEnd stays the file's
  // size, which gives every line the same window as the true end would.
  const bool find_end = TextEndPending;
  TextEndPending = false;
  std::int32_t checked = find_end ? kMsgHeaderSize : s.TextEnd;

  s.TextPos = kMsgHeaderSize;
  s.TextDone = false;
  Wrapped = false;
  for (;;) {
    if (s.TextPos < s.TextEnd) {
      std::string_view bytes = FileBytes(s.TextPos, s.TextEnd, kLineWindow);
      if (checked < s.TextEnd && checked < s.TextPos + static_cast<std::int32_t>(kLineWindow)) {
        // Look for the NUL in what this read brought beyond `checked`.
        const std::int32_t from = std::max(checked, s.TextPos);
        const std::int32_t to = s.TextPos + static_cast<std::int32_t>(bytes.size());
        const void* nul = from < to ? std::memchr(bytes.data() + (from - s.TextPos), 0, static_cast<std::size_t>(to - from))
                                    : nullptr;
        if (nul != nullptr) {
          s.ScanEnd = s.TextPos + static_cast<std::int32_t>(static_cast<const char*>(nul) - bytes.data());
          s.TextEnd = s.ScanEnd;
          checked = s.TextEnd;
          bytes = bytes.substr(0, static_cast<std::size_t>(s.TextEnd - s.TextPos));
        } else {
          checked = bytes.empty() ? s.TextEnd : to;  // a file cut short ends the text there too
        }
      }
      // Lines that end within 128 bytes are whole pieces: their first
      // characters, as ReadLine would copy them, decide whether one needs
      // reading. The others are passed over, as many as this view holds
      // with the window ReadLine would take (and looked at for the NUL), and
      // so are the pieces of longer lines that hold no dropped bytes.
      std::size_t off = 0;
      for (;;) {
        const std::int64_t pos = static_cast<std::int64_t>(s.TextPos) + static_cast<std::int64_t>(off);
        if (pos >= s.TextEnd) break;
        const std::size_t window = static_cast<std::size_t>(std::min<std::int64_t>(kLineWindow, s.TextEnd - pos));
        if (off + window > bytes.size() || checked < pos + static_cast<std::int64_t>(window)) break;
        const char* line = bytes.data() + off;
        const void* cr = std::memchr(line, kCr, std::min<std::size_t>(window, kKludgeLineLength));
        if (cr == nullptr) {
          // A piece cut at 128 characters. When the bytes up to the cut hold
          // no line end, LF or soft CR, its characters are those bytes (less
          // the one blank a wrapped piece drops), and it breaks after its
          // last blank, as ReadLine would break it.
          const std::size_t skip = Wrapped && line[0] == ' ' ? 1 : 0;
          const std::size_t span = skip + kKludgeLineLength;
          if (window < span || std::memchr(line, kCr, span) != nullptr || std::memchr(line, kLf, span) != nullptr ||
              std::memchr(line, kSoftCr, span) != nullptr) {
            break;
          }
          const char* copied = line + skip;
          if (MayBeAddressKludge(std::string_view(copied, 5))) break;
          const void* blank = ::memrchr(copied, ' ', kKludgeLineLength);
          off += blank != nullptr ? static_cast<std::size_t>(static_cast<const char*>(blank) - line) + 1 : span;
          Wrapped = true;
          continue;
        }
        const std::size_t length = static_cast<std::size_t>(static_cast<const char*>(cr) - line);
        char start[5];
        std::size_t n = 0;
        bool space_dropped = false;
        for (std::size_t i = 0; i < length && n < sizeof start; ++i) {
          const auto c = static_cast<std::uint8_t>(line[i]);
          if (c == kLf || c == kSoftCr) continue;
          if (c == ' ' && n == 0 && Wrapped && !space_dropped) {
            space_dropped = true;
            continue;
          }
          start[n++] = static_cast<char>(c);
        }
        if (MayBeAddressKludge(std::string_view(start, n))) break;
        off += length + 1;
        Wrapped = false;
      }
      if (off > 0) {
        s.TextPos += static_cast<std::int32_t>(off);
        continue;
      }
    }
    String line = ReadLine(kKludgeLineLength);
    if (s.TextDone) break;
    ParseKludgeLine(line);
  }

  s.TextPos = saved_pos;
  s.TextDone = saved_done;
  Wrapped = saved_wrapped;
  if (!TextError.ok()) GiveUpText();
}

std::string FidoMsgBase::LastReadName() const { return LastReadFileName(State->Path); }

}  // namespace ravlen
