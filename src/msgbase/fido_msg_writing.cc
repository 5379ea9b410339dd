// FidoMsgBase: a new message, built in a temporary file, and its save as
// message <highest + 1>.
// Sections:
//   a new message
//   writing text
//   saving
//   private steps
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

// ---------------------------------------------------------------- a new message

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

void FidoMsgBase::SetMailType(std::uint8_t type) { State->MailType = type; }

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

// ---------------------------------------------------------------- saving

platform::Status FidoMsgBase::SaveMessage() {
  FidoMsgState& s = *State;
  // Only a new message is ended and stamped: nothing is written into a
  // message that is being read.
  if (s.TempOpen) {
    SettleDate();
    WriteChar(0);
    WriteStampAt(kDateArrivedOffset, CurrentPackedTime(clock_));
    WriteStampAt(kDateWrittenOffset, PackMessageDate(s.MsgDate.view(), s.MsgTime.view()));
  }

  // A number that someone else has taken since the last scan shows as a
  // rename that finds its file there: the area is scanned again below.
  std::int32_t n = GetHighestNumber() + 1;
  s.Present.Add(n);

  platform::Status code;
  if (!s.TempOpen) {
    // No new message was being written.
    code = platform::Status(platform::FileOp::kRename, platform::PathOnDisk(s.Path), EBADF,
                            platform::kErrFileNotOpen, s.Path);
  } else if (!WriteError.ok()) {
    // A header or text write failed: the message is not what was written.
    code = WriteError;
  } else {
    // The message's bytes reach the disk before its name does, and its name
    // (a flush of the folder) before anyone may take it as stored: a power
    // loss can then cost the message only while its request still waits.
    if (s.MsgFile.Sync() && s.MsgFile.Close()) {
      for (int attempt = 1;; ++attempt) {
        code = platform::RenameNoReplace(s.TempName, MessageFileName(s.Path, n));
        if (code.code() != platform::kErrFileExists || attempt == kSaveAttempts) break;
        // The number was taken a moment ago by another program, or by an
        // entry that no scan lists (a folder, a FIFO, a link): the next free
        // number above both. A listing that fails leaves the numbers as
        // they were: the next one is tried all the same, and the rename
        // never replaces a file.
        ScanArea().IgnoreError();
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

// ---------------------------------------------------------------- private steps

void FidoMsgBase::BeginLine() {
  FidoMsgState& s = *State;
  // No byte lies before the lowest position: it reads as 0, not a CR.
  bool after_cr = s.TextPos != std::numeric_limits<std::int32_t>::min() && ReadByteAt(s.TextPos - 1) == kCr;
  if (s.TextPos != kMsgHeaderSize && !after_cr) WriteChar(kCr);
}

void FidoMsgBase::WriteIntlLine() {
  FidoMsgState& s = *State;
  String line;
  line += kSoh;
  line += "INTL ";
  line += FormatAddress3D(s.Dest).view();
  line += ' ';
  line += FormatAddress3D(s.Orig).view();
  WriteLine(line);
}

void FidoMsgBase::DiscardNewMessage() {
  FidoMsgState& s = *State;
  // The message is given up: its close, and a delete that fails (which
  // leaves a temporary file that no scan takes for a message), cannot
  // change that, and nothing could be done better.
  s.MsgFile.CloseIgnoringError();
  platform::DeleteFile(s.TempName).IgnoreError();
  s.TempOpen = false;
}

}  // namespace ravlen
