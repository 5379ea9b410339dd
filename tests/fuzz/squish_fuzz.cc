// The Squish reader on any two files: the input is the .sqd, a NUL-free
// separator "\n--sqi--\n", then the .sqi (no separator: the .sqi is empty).
// The base is opened and walked with every getter and the text read by
// characters and by lines; then a reply, a mark and a deletion are tried.
// Invariants: a refused open or a damaged base names a file and a reason; a
// base found damaged by its chains is never written into; the readers end;
// a base that took a change reads whole afterwards.
#include <cstdint>
#include <memory>
#include <string>

#include "fuzz/fuzz_support.h"
#include "msgbase/msg_area_opener.h"
#include "msgbase/squish_msg_base.h"

using namespace ravlen;

namespace {

constexpr std::string_view kSeparator = "\n--sqi--\n";

void Walk(MsgBase& area, std::size_t bound) {
  for (area.SeekFirst(1); area.SeekFound(); area.SeekNext()) {
    platform::Status started = area.StartMessage();
    if (!started.ok()) {
      FUZZ_CHECK(!started.path().empty() && !started.Reason().empty(), started.ToString());
      continue;
    }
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
    (void)area.IsLocal();
    (void)area.IsSent();
    std::string chars;
    area.RewindText();
    for (std::size_t i = 0; !area.EndOfText(); ++i) {
      FUZZ_CHECK(i <= bound, "GetChar does not reach the end of the text");
      chars.push_back(static_cast<char>(area.GetChar()));
    }
    area.RewindText();
    for (std::size_t i = 0; !area.EndOfText(); ++i) {
      FUZZ_CHECK(i <= bound, "ReadLine does not reach the end of the text");
      String line = area.ReadLine(79);
      FUZZ_CHECK(line.size() <= 79, line.view());
    }
    FUZZ_CHECK(!area.ReadError().ok() || chars.size() <= bound, "the text is longer than the files");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static fuzz::FixedClock clock;
  static const std::string stem = fuzz::ScratchDir() + "/squish";
  const std::string_view input = fuzz::AsText(data, size);
  const std::size_t cut = input.find(kSeparator);
  const std::string sqd(input.substr(0, cut));
  const std::string sqi(cut == std::string_view::npos ? std::string_view() : input.substr(cut + kSeparator.size()));
  fuzz::PutFile(stem + ".sqd", sqd);
  fuzz::PutFile(stem + ".sqi", sqi);

  std::unique_ptr<MsgBase> area;
  FUZZ_CHECK(CreateMsgArea("S" + stem, area, clock), "no area");
  if (platform::Status opened = area->OpenArea(); !opened.ok()) {
    FUZZ_CHECK(!opened.path().empty() && !opened.Reason().empty(), opened.ToString());
    return 0;
  }
  auto& base = static_cast<SquishMsgBase&>(*area);
  Walk(*area, size + 2);
  const bool whole = base.CheckWhole().ok();

  // A change: refused on a damaged base, which then stays as it was.
  const std::int32_t first = (area->SeekFirst(1), area->GetCurrent());
  if (area->StartNewMessage().ok()) {
    area->SetTo("Joe User");
    area->SetFrom("Ravlen");
    area->WriteLine("reply");
    platform::Status saved = area->SaveMessage();
    if (!whole) FUZZ_CHECK(!saved.ok(), "a reply was stored in a damaged base");
  }
  if (first != 0) {
    platform::Status marked = area->MarkDone(first, 6);
    area->SetCurrent(first);
    platform::Status deleted = area->DeleteMessage();
    if (!whole) FUZZ_CHECK(!marked.ok() && !deleted.ok(), "a damaged base was changed");
  }
  platform::Status closed = area->CloseArea();
  (void)closed.ok();  // a step after a change may have failed: told, not judged here
  if (!whole) {
    FUZZ_CHECK(fuzz::GetFile(stem + ".sqd") == sqd, "a damaged .sqd was written");
    FUZZ_CHECK(fuzz::GetFile(stem + ".sqi") == sqi, "a damaged .sqi was written");
    return 0;
  }
  // Whole before: whole after, as the reader sees it.
  std::unique_ptr<MsgBase> again;
  FUZZ_CHECK(CreateMsgArea("S" + stem, again, clock), "no area");
  platform::Status reopened = again->OpenArea();
  FUZZ_CHECK(reopened.ok(), reopened.ToString());
  platform::Status check = static_cast<SquishMsgBase&>(*again).CheckWhole();
  FUZZ_CHECK(check.ok(), check.ToString());
  Walk(*again, fuzz::GetFile(stem + ".sqd").size() + 2);
  return 0;
}
