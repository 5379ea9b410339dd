// msgdump: shows the messages of a netmail area, a *.MSG directory, a JAM
// base or a Squish base, for the demo and for sysops who want to look at
// what Ravlen wrote.
//
//   msgdump <directory> [--from NAME]
//   msgdump <JAM or Squish base path, without extension> [--from NAME]
//   msgdump --help | --version
//
// A path that is no directory but names the .jhr of a base beside it is
// taken as a JAM base; one that names a .sqd, as a Squish base.
//
// Every message (or only those whose From name equals NAME, ignoring case)
// is shown with its number, header fields, addresses, attributes and text;
// kludge lines are shown with "^A" in place of their SOH, and dates as
// YYYY-MM-DD HH:MM.
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

#include "msgbase/jam_format.h"
#include "msgbase/msg_area_opener.h"
#include "msgbase/msg_base.h"
#include "msgbase/msg_layout.h"
#include "msgbase/squish_format.h"
#include "platform/platform.h"
#include "support/fido_address.h"
#include "support/strings.h"
#include "support/version.h"

namespace {

std::string Attributes(ravlen::MsgBase& m) {
  std::string a;
  auto add = [&a](bool on, const char* name) {
    if (!on) return;
    if (!a.empty()) a += ' ';
    a += name;
  };
  add(m.IsPrivate(), "Private");
  add(m.IsCrash(), "Crash");
  add(m.IsReceived(), "Received");
  add(m.IsSent(), "Sent");
  add(m.IsFileAttach(), "FileAttached");
  add(m.IsKillSent(), "KillSent");
  add(m.IsLocal(), "Local");
  add(m.IsFileRequest(), "FileRequest");
  add(m.IsReturnReceiptRequest(), "ReturnReceiptRequest");
  add(m.IsReturnReceipt(), "IsReturnReceipt");
  add(m.IsAuditRequest(), "AuditRequest");
  return a.empty() ? "(none)" : a;
}

// The date as year, month and day (the log writes day, month, year; the
// message base holds month, day, year): the order no reader mistakes. Two
// digits of a year 80 to 99 are the 1900s, the others the 2000s. A date
// that is not of that form is shown as it is held.
std::string ReadableDate(std::string_view date, std::string_view time) {
  auto digits = [&](std::size_t at) {
    return date[at] >= '0' && date[at] <= '9' && date[at + 1] >= '0' && date[at + 1] <= '9';
  };
  if (date.size() != 8 || date[2] != '-' || date[5] != '-' || !digits(0) || !digits(3) || !digits(6)) {
    return std::string(date) + " " + std::string(time);
  }
  std::string century = date[6] >= '8' ? "19" : "20";
  return century + std::string(date.substr(6, 2)) + "-" + std::string(date.substr(0, 2)) + "-" +
         std::string(date.substr(3, 2)) + " " + std::string(time);
}

void Show(ravlen::MsgBase& m) {
  std::printf("=== message %d\n", static_cast<int>(m.GetCurrent()));
  std::printf("From:    %s, %s\n", m.GetFrom().str().c_str(), ravlen::FormatAddress(m.GetOrig()).str().c_str());
  std::printf("To:      %s, %s\n", m.GetTo().str().c_str(), ravlen::FormatAddress(m.GetDest()).str().c_str());
  std::printf("Subject: %s\n", m.GetSubject().str().c_str());
  std::printf("Date:    %s\n", ReadableDate(m.GetDate().view(), m.GetTime().view()).c_str());
  std::printf("Attr:    %s\n", Attributes(m).c_str());
  std::printf("---\n");
  m.RewindText();
  std::string line;
  for (;;) {
    std::uint8_t c = m.GetChar();
    if (m.EndOfText()) break;
    if (c == '\r') {
      std::printf("%s\n", line.c_str());
      line.clear();
    } else if (c == static_cast<std::uint8_t>(ravlen::msg_layout::kSoh)) {
      line += "^A";
    } else if (c != '\n') {
      line += static_cast<char>(c);
    }
  }
  if (!line.empty()) std::printf("%s\n", line.c_str());
  std::printf("\n");
}

constexpr char kUsage[] =
    "usage: msgdump <directory | JAM base | Squish base> [--from NAME]\n"
    "Shows the messages of a *.MSG netmail folder, a JAM base or a Squish base\n"
    "(named without its extension), or only those from NAME.\n"
    "--help     - this text, on standard output\n"
    "--version  - the version, on standard output\n";

}  // namespace

int main(int argc, char** argv) {
  // As the program's own: on standard output, whatever else the line says;
  // the first of the two words wins.
  for (int i = 1; i < argc; ++i) {
    ravlen::String arg = ravlen::UpperCase(argv[i]);
    if (arg == "--HELP") {
      std::fputs(kUsage, stdout);
      return std::fflush(stdout) == 0 ? 0 : 1;
    }
    if (arg == "--VERSION") {
      std::printf("msgdump, %s\n", std::string(ravlen::kVersionLine).c_str());
      return std::fflush(stdout) == 0 ? 0 : 1;
    }
  }
  if (argc != 2 && !(argc == 4 && std::string_view(argv[2]) == "--from")) {
    std::fprintf(stderr, "usage: msgdump <directory | JAM base | Squish base> [--from NAME]\n");
    return 2;
  }
  std::string from = argc == 4 ? ravlen::UpperCase(argv[3]).str() : std::string();
  std::unique_ptr<ravlen::MsgBase> area;
  // A path that is no folder but has a .jhr beside it names a JAM base, a
  // .sqd a Squish base.
  const std::string path = argv[1];
  ravlen::platform::FileStamp stamp;
  const bool folder = ravlen::platform::IsDirectory(path);
  const bool jam = !folder && ravlen::platform::StampOf(path + std::string(ravlen::jam::kHeaderExt), &stamp).ok();
  const bool squish =
      !folder && !jam && ravlen::platform::StampOf(path + std::string(ravlen::squish::kDataExt), &stamp).ok();
  const char* letter = jam ? "J" : squish ? "S" : "F";
  if (!ravlen::CreateMsgArea(std::string(letter) + path, area, ravlen::platform::SystemClock())) {
    std::fprintf(stderr, "msgdump: cannot open %s\n", argv[1]);
    return 1;
  }
  // A folder that is missing or cannot be listed: its path on disk and why.
  if (ravlen::platform::Status opened = area->OpenArea(); !opened.ok()) {
    std::fprintf(stderr, "msgdump: %s\n", opened.ToString().c_str());
    ravlen::DisposeMsgArea(area);
    return 1;
  }
  int status = 0;
  for (area->SeekFirst(1); area->SeekFound(); area->SeekNext()) {
    if (ravlen::platform::Status started = area->StartMessage(); !started.ok()) {
      std::fprintf(stderr, "msgdump: %s\n", started.ToString().c_str());
      status = 1;
      continue;
    }
    if (!from.empty() && ravlen::UpperCase(area->GetFrom().view()).view() != from) continue;
    Show(*area);
  }
  static_cast<void>(ravlen::CloseMsgArea(area));  // only read: nothing to lose
  return status;
}
