// The message reader on any file contents: the stored header, its date in
// every layout, the kludge scan, and the text read by characters and by
// lines. Invariants: the readers end (at most one character or line per
// text byte, and then the end of the text), a line is never longer than its
// limit, and reading the text twice gives the same bytes.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "fuzz/fuzz_support.h"
#include "msgbase/fido_msg_base.h"
#include "msgbase/msg_area_opener.h"

using namespace ravlen;

namespace {

struct Area {
  Area() {
    dir = fuzz::ScratchDir() + "/message";
    std::filesystem::create_directory(dir);
    file = dir + "/1.msg";
    fuzz::PutFile(file, "");
    if (!OpenMsgArea("F" + dir, area, clock)) fuzz::Broken("the area does not open", dir);
  }
  std::string dir;
  std::string file;
  fuzz::FixedClock clock;
  std::unique_ptr<MsgBase> area;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Area fixture;
  MsgBase& area = *fixture.area;
  fuzz::PutFile(fixture.file, fuzz::AsText(data, size));

  area.SeekFirst(1);
  FUZZ_CHECK(area.GetCurrent() == 1, "the message is not found");
  area.StartMessage().IgnoreError();  // a message that cannot be read reads as empty
  (void)area.GetFrom();
  (void)area.GetTo();
  (void)area.GetSubject();
  (void)area.GetDate();
  (void)area.GetTime();
  (void)area.GetOrig();
  (void)area.GetDest();
  (void)area.GetReplyTo();
  (void)area.GetNextReply();
  (void)area.IsPrivate();
  (void)area.IsReceived();
  (void)area.IsKillSent();

  const std::size_t bound = size + 2;
  std::string chars;
  area.RewindText();
  for (std::size_t i = 0; !area.EndOfText(); ++i) {
    FUZZ_CHECK(i <= bound, "GetChar does not reach the end of the text");
    chars.push_back(static_cast<char>(area.GetChar()));
  }
  std::string again;
  area.RewindText();
  while (!area.EndOfText() && again.size() <= bound) again.push_back(static_cast<char>(area.GetChar()));
  FUZZ_CHECK(again == chars, "the text reads differently the second time");

  const std::uint16_t limit = size > 0 ? static_cast<std::uint16_t>(1 + data[size - 1] % 254) : 79;
  for (std::uint16_t max_len : {limit, std::uint16_t{254}}) {
    area.RewindText();
    for (std::size_t i = 0; !area.EndOfText(); ++i) {
      FUZZ_CHECK(i <= bound, "ReadLine does not reach the end of the text");
      String line = area.ReadLine(max_len);
      FUZZ_CHECK(line.size() <= max_len, line.view());
      (void)area.LineWasWrapped();
    }
  }
  area.SeekNext();
  FUZZ_CHECK(!area.SeekFound(), "a second message appeared");
  return 0;
}
