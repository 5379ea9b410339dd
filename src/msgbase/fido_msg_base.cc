// FidoMsgBase: the area, its numbering and walking, the deletion and the
// mark of a message, and the LastRead file. The other concerns of the class
// live beside it:
//   fido_msg_header.cc   the stored header: fields, attributes, dates
//   fido_msg_text.cc     reading the text, kludges and addresses
//   fido_msg_writing.cc  a new message: its text and its save
// Sections:
//   construction and Destroy
//   area
//   the number set
//   numbering and walking
//   deletion and the mark
//   LastRead
//   private steps
#include "msgbase/fido_msg_base.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>
#include <limits>
#include <new>
#include <string>
#include <utility>

#include "msgbase/fido_msg_internal.h"
#include "msgbase/msg_layout.h"
#include "support/date_time.h"
#include "support/file_names.h"
#include "support/file_utils.h"
#include "support/strings.h"

namespace ravlen {

using namespace fido_msg;  // the layout and the helpers these files share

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
  if (State->FileOpen) State->MsgFile.CloseIgnoringError();
  if (State->TempOpen) DiscardNewMessage();
  // The state and its file window go with State (Done closes what is open).
}

// ---------------------------------------------------------------- area

void FidoMsgBase::SetAreaPath(std::string_view path) {
  State->Path = path;
  AddBackslash(State->Path);
  // The names listed were those of the folder before.
  State->Listed.Clear();
  State->Folder.Clear();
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

// ---------------------------------------------------------------- the number set

void MsgNumberSet::Clear() { std::memset(Bits, 0, sizeof Bits); }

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

// A byte at a time: the members of the first byte at or after from, then
// the first byte that holds any.
std::int32_t MsgNumberSet::FirstFrom(std::int32_t from, std::int32_t to) const {
  if (from < 0) from = 0;
  if (to >= kLimit) to = kLimit - 1;
  if (from > to) return 0;
  std::int32_t byte = from / 8;
  unsigned bits = static_cast<unsigned>(Bits[byte]) >> (from % 8) << (from % 8);
  const std::int32_t last = to / 8;
  while (bits == 0) {
    if (++byte > last) return 0;
    bits = Bits[byte];
  }
  const std::int32_t n = byte * 8 + std::countr_zero(bits);
  return n <= to ? n : 0;
}

// ---------------------------------------------------------------- numbering and walking

std::int32_t FidoMsgBase::GetNumber() { return State->Current; }

bool FidoMsgBase::MessageExists() { return FileExists(MessageFileName(State->Path, State->Current)); }

bool FidoMsgBase::IsMessageUsable() { return true; }

std::int32_t FidoMsgBase::GetCurrent() { return GetNumber(); }

void FidoMsgBase::SetCurrent(std::int32_t number) { State->Current = number; }

// Opens the current message for reading: header addresses, date, text end
// and the addresses of its kludge lines. A number without a file (Status
// 200) or with a file that will not open (1000) reads as empty.
//
// The file is opened for reading (a setter opens it for writing too): one
// that the scan listed by its own name is opened by that name relative to
// the listed folder, any other by its path from the area's listing. One
// read brings the header with the window; the text end and the kludges are
// found when first needed (SettleText). Success, or the open or read that
// failed.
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
  bool opened;
  if (s.Listed.Contains(s.Current)) {
    opened = s.MsgFile.OpenInFolder(s.Folder, MessageFileName(s.Current, s.ListedName).data());
  } else {
    MessageFileName(s.Path, s.Current, &s.StartedName);
    opened = s.MsgFile.OpenForReading(s.StartedName);
  }
  if (!opened) {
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
  // The date is parsed only when asked for (a walk asks for it only of
  // requests); a message that could not be opened leaves the last one.
  const BufferedFile& file = s.MsgFile;
  if (s.Status == 0 && file.window_start() == 0 && file.window_count() >= kMsgHeaderSize) {
    // The whole header is in the window (nearly always).
    const std::uint8_t* header = file.window();
    auto word = [header](std::int32_t offset) {
      return static_cast<std::uint16_t>(header[offset] | header[offset + 1] << 8);
    };
    s.Orig.Net = word(kOrigNetOffset);
    s.Orig.Node = word(kOrigNodeOffset);
    s.Dest.Net = word(kDestNetOffset);
    s.Dest.Node = word(kDestNodeOffset);
    std::memcpy(s.DateBytes, header + kDateTimeOffset, kDateTimeLength);
    s.DateLength = kDateTimeLength;
  } else {
    s.Orig.Net = HeaderWordAt(kOrigNetOffset);
    s.Orig.Node = HeaderWordAt(kOrigNodeOffset);
    s.Dest.Net = HeaderWordAt(kDestNetOffset);
    s.Dest.Node = HeaderWordAt(kDestNodeOffset);
    if (s.Status == 0) TakeDateField();
  }

  s.TextPos = kMsgHeaderSize;
  if (s.Status != 0) return error;
  s.DatePending = true;
  TextEndPending = true;
  KludgesPending = true;
  s.TextPos = kMsgHeaderSize;
  s.TextDone = false;
  Wrapped = false;
  return platform::Status();
}

// The DateTime field of a header that the window does not hold whole.
void FidoMsgBase::TakeDateField() {
  FidoMsgState& s = *State;
  char spare[255];
  std::string_view field = HeaderField(kDateTimeOffset, kDateTimeLength, spare);
  std::memcpy(s.DateBytes, field.data(), field.size());
  s.DateLength = static_cast<std::uint8_t>(field.size());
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
    // A message that cannot be read reads as empty, to no one: it is passed
    // over here, and its failure is met again by whoever starts it.
    StartMessage().IgnoreError();
    String to = UpperCase(GetTo());
    found = to == s.AddresseeA.view() || to == s.AddresseeB.view();
    if (IsReceived()) found = false;
    if (!found) SeekNext();
    if (!SeekFound()) break;
  }
}

bool FidoMsgBase::AddressedFound() { return SeekFound(); }

std::int32_t FidoMsgBase::GetHighestNumber() { return State->Present.Highest(); }

std::uint16_t FidoMsgBase::ReservedStatus() { return 0; }

void FidoMsgBase::ReservedAction() {}

std::int32_t FidoMsgBase::CountMessages() { return State->Present.Count(); }

// ---------------------------------------------------------------- deletion and the mark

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
  s.Listed.Remove(s.Current);
  if (code.ok()) RemovalsPending = true;
  return code;
}

platform::Status FidoMsgBase::MarkDone(std::int32_t number, std::uint16_t name_length) {
  static constexpr const auto& kMark = kDoneMark;
  FidoMsgState& s = *State;
  if (s.FileOpen && s.Current == number) {
    SettleText();  // its addresses stay readable
    CloseReadFile();
  }
  DosFile file;
  if (platform::Status e = AssignName(file, MessageFileName(s.Path, number)); !e.ok()) return e;
  if (platform::Status e = ResetRetry(file, kMsgOpenMode); !e.ok()) return e;
  // The mark and its NUL stay inside the To field.
  constexpr std::uint16_t kLongestMarked = kNameLength + 1 - sizeof(kMark);
  platform::Status code = SeekFile(file, kToOffset + std::min(name_length, kLongestMarked));
  if (code.ok()) code = BlockWriteRetry(file, kMark, sizeof(kMark));
  if (code.ok()) code = SyncFile(file);  // a mark that may not survive is none
  platform::Status closed = CloseFile(file);
  if (code.ok()) code = std::move(closed);
  return code;
}

// ---------------------------------------------------------------- LastRead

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
  if (FileSizeByName(name) < need && !ExtendFile(name, static_cast<std::int32_t>(need)).ok()) return;
  std::int32_t position = static_cast<std::int32_t>(need - 2);
  std::uint8_t bytes[2] = {0, 0};
  if (!ReadFileBlock(name, bytes, 2, position).ok()) return;
  bytes[0] = static_cast<std::uint8_t>(value & 0xFF);
  bytes[1] = static_cast<std::uint8_t>((value >> 8) & 0xFF);
  // The bookmark of a reader, which the scan never sets: the interface
  // reports no failure, and the entry is left as it was.
  WriteFileBlockAt(name, bytes, 2, position).IgnoreError();
}

std::string FidoMsgBase::LastReadName() const { return LastReadFileName(State->Path); }

// ---------------------------------------------------------------- private steps

// The file is given up even when its close reports an error (a message that
// setters changed and that cannot be written out then keeps the window for
// the next open to retry); it is no longer the message being read.
void FidoMsgBase::CloseReadFile() {
  State->MsgFile.CloseIgnoringError();
  State->FileOpen = false;
  State->FileWritable = false;
}

// One walk of the area's listing; a name counts when it is a number from 1
// to 31999 followed by the extension ".msg" in any case. Files only: no
// folders (nor anything else that is not a file). A listing that fails
// leaves the set as it was and gives its code.
//
// A name spelled as MessageFileName spells its number is also one that the
// walk opens by that name, relative to the listed folder (Listed).
platform::Status FidoMsgBase::ScanArea() {
  FidoMsgState& s = *State;
  struct Found {
    MsgNumberSet present;
    MsgNumberSet listed;
  };
  Found found;
  platform::Status e = s.Folder.List(
      s.Path,
      [](std::string_view name, void* context) {
        auto* sets = static_cast<Found*>(context);
        std::int32_t n = 0;
        if (ParseOwnMessageFileName(name, &n)) {
          if (n <= kHighestWalkedNumber) {
            sets->present.Add(n);
            sets->listed.Add(n);
          }
        } else if (ParseMessageFileName(name, &n) && n >= 1 && n <= kHighestWalkedNumber) {
          sets->present.Add(n);
        }
      },
      &found);
  if (!e.ok()) return e;
  s.Present = found.present;
  s.Listed = found.listed;
  return platform::Status();
}

bool FidoMsgBase::IsPresent(std::int32_t n) const {
  return n >= 1 && n <= kHighestWalkedNumber && State->Present.Contains(n);
}

}  // namespace ravlen
