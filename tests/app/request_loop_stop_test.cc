// The request loop around a segment that cannot be rewritten.
#include <filesystem>
#include <string>
#include <vector>

#include "app/request_loop.h"
#include "testing/request_fixture.h"

namespace ravlen::testing {
namespace {

platform::DosError FailRename(platform::FileOp op, std::string_view, void*) {
  return op == platform::FileOp::kRename ? platform::kErrAccessDenied : platform::kErrNone;
}

TEST_F(RequestTest, LoopStopsBeforeAnsweringWhenTheSegmentCannotBeRewritten) {
  WriteFileBytes(dir / "good.tpl", "Done: @STRING\r\n");
  config.GoodTemplate = (dir / "good.tpl");
  config.BadTemplate = (dir / "good.tpl");
  const std::string seg = "Boss,2:5020/1042\r\n";
  Segment(seg);
  RequestSpec spec;
  spec.subject = "SECRET";
  spec.body = std::string(kGoodLine) + "\r";
  PutRequest(1, spec);
  PutRequest(2, spec);
  const std::string request = GetMsg(1);
  RequestContext& ctx = Open();
  RunCounters counters;
  platform::SetFaultHook(&FailRename, nullptr);
  bool ok = RunRequestLoop(ctx, counters);
  platform::SetFaultHook(nullptr, nullptr);
  EXPECT_FALSE(ok);
  EXPECT_TRUE(out.stopped());
  EXPECT_EQ(counters.Total, 0);
  EXPECT_EQ(SegmentBytes(), seg);
  // Neither answered, nor deleted, nor marked: the next run takes it again.
  EXPECT_EQ(ListDirectory(dir / "netmail"), (std::vector<std::string>{"1.msg", "2.msg"}));
  EXPECT_EQ(GetMsg(1), request);
  EXPECT_EQ(console.text.find("Processing request from - Joe User, 2:5020/1042.5\n"), 0u);
  EXPECT_NE(console.text.find("Can't update point segment: can't put its new file in its place: " + (dir / "pnt.seg") +
                              ": permission denied\n"),
            std::string::npos)
      << console.text;
  EXPECT_EQ(console.text.find("Processing request", 1), std::string::npos);
}

// A reply that cannot be stored stops the run before its request is
// deleted or marked, with a line naming the file and the reason; the request
// waits for the next run, which answers it.
TEST_F(RequestTest, LoopStopsBeforeDeletingWhenTheReplyCannotBeStored) {
  WriteFileBytes(dir / "help.tpl", "Help for @POINT\r\n");
  config.HelpTemplate = (dir / "help.tpl");
  Open();  // opens the segment
  // One run of the loop on a fresh area, with an output of its own.
  auto run = [&](Output& o, RunCounters& counters) {
    area = FidoMsgBase::Create(clock);
    area->SetAreaPath(config.NetmailPath);
    EXPECT_EQ(area->OpenArea().code(), 0);
    area->SeekFirst(1);
    RequestContext ctx(config, tables, o, *area, segment, clock);
    bool ok = RunRequestLoop(ctx, counters);
    area.reset();  // the run ends; a reply begun and not stored is discarded
    return ok;
  };
  for (bool deleting : {true, false}) {
    SCOPED_TRACE(deleting ? "deleting" : "marking");
    config.DeleteRequests = deleting;
    std::filesystem::remove_all(dir / "netmail");
    std::filesystem::create_directory(dir / "netmail");
    PutRequest(1, RequestSpec());  // help requests: no segment rewrite
    PutRequest(2, RequestSpec());
    const std::string request = GetMsg(1);
    CaptureConsole failed_console;
    Output failed(failed_console, clock);
    RunCounters counters;
    platform::SetFaultHook(&FailRename, nullptr);
    bool ok = run(failed, counters);
    platform::SetFaultHook(nullptr, nullptr);
    EXPECT_FALSE(ok);
    EXPECT_TRUE(failed.stopped());
    EXPECT_EQ(counters.Total, 0);
    EXPECT_EQ(GetMsg(1), request);
    EXPECT_EQ(ListDirectory(dir / "netmail"), (std::vector<std::string>{"1.msg", "2.msg"}));
    EXPECT_EQ(failed_console.text,
              "Processing request from - Joe User, 2:5020/1042.5\nHelp requested\n\n"
              "Can't store the reply to request 1: " + (dir / "netmail/3.msg") +
                  ": permission denied\nThe request stays for the next run\n");

    CaptureConsole next_console;
    Output next(next_console, clock);
    RunCounters later;
    EXPECT_TRUE(run(next, later));
    EXPECT_EQ(later.Total, 2);
  }
}

// Fails the delete of message 1 and every open of its file after the first (the first
// is the read of the request, then come the opens for its mark).
platform::DosError FailDeleteOfOne(platform::FileOp op, std::string_view path, void* context) {
  bool one = path.size() >= 6 && path.substr(path.size() - 5) == "1.msg" &&
             (path[path.size() - 6] == '/' || path[path.size() - 6] == '\\');
  if (!one) return platform::kErrNone;
  if (op == platform::FileOp::kOpen && ++*static_cast<int*>(context) >= 2) return platform::kErrAccessDenied;
  return op == platform::FileOp::kDelete ? platform::kErrAccessDenied : platform::kErrNone;
}

// An answered request that cannot be deleted or marked is said, with its
// file and the reason; the loop goes on with the next request, and the run
// is known to have left work undone.
TEST_F(RequestTest, FailedDeleteOrMarkIsSaidAndTheLoopGoesOn) {
  WriteFileBytes(dir / "help.tpl", "Help for @POINT\r\n");
  config.HelpTemplate = (dir / "help.tpl");
  for (bool deleting : {true, false}) {
    SCOPED_TRACE(deleting ? "deleting" : "marking");
    config.DeleteRequests = deleting;
    std::filesystem::remove_all(dir / "netmail");
    std::filesystem::create_directory(dir / "netmail");
    PutRequest(1, RequestSpec());
    PutRequest(2, RequestSpec());
    const std::string request = GetMsg(1);
    console.text.clear();
    RequestContext& ctx = Open();
    RunCounters counters;
    int opens = 0;
    platform::SetFaultHook(&FailDeleteOfOne, &opens);
    bool ok = RunRequestLoop(ctx, counters);
    platform::SetFaultHook(nullptr, nullptr);
    EXPECT_TRUE(ok);
    EXPECT_EQ(counters.Total, 2);
    EXPECT_TRUE(counters.LeftUndone);
    EXPECT_EQ(GetMsg(1), request);
    std::string said = std::string(deleting ? "Can't delete" : "Can't mark") + " request 1: " +
                       (dir / "netmail/1.msg") + ": permission denied\nIt will be answered again by the next run\n";
    EXPECT_NE(console.text.find(said), std::string::npos) << console.text;
    EXPECT_EQ(console.text.rfind("Processing request from"), console.text.find(said) + said.size());
  }
}

platform::DosError FailOpenOfTwo(platform::FileOp op, std::string_view path, void*) {
  bool two = path.size() >= 6 && path.substr(path.size() - 5) == "2.msg" &&
             (path[path.size() - 6] == '/' || path[path.size() - 6] == '\\');
  return op == platform::FileOp::kOpen && two ? platform::kErrAccessDenied : platform::kErrNone;
}

// A message that cannot be read is named, once, and passed over; the others
// are handled, and the run is known to have left work undone.
TEST_F(RequestTest, UnreadableMessageIsNamedAndPassedOver) {
  WriteFileBytes(dir / "help.tpl", "Help for @POINT\r\n");
  config.HelpTemplate = (dir / "help.tpl");
  PutRequest(1, RequestSpec());
  PutRequest(2, RequestSpec());
  PutRequest(3, RequestSpec());
  RequestContext& ctx = Open();
  RunCounters counters;
  platform::SetFaultHook(&FailOpenOfTwo, nullptr);
  bool ok = RunRequestLoop(ctx, counters);
  platform::SetFaultHook(nullptr, nullptr);
  EXPECT_TRUE(ok);
  EXPECT_EQ(counters.Total, 2);
  EXPECT_TRUE(counters.LeftUndone);
  const std::string said = "Can't read message 2: " + (dir / "netmail/2.msg") +
                           ": permission denied\nIt is passed over; the next run tries it again\n";
  ASSERT_NE(console.text.find(said), std::string::npos) << console.text;
  EXPECT_EQ(console.text.find(said), console.text.rfind(said));
  EXPECT_EQ(ListDirectory(dir / "netmail"), (std::vector<std::string>{"2.msg", "4.msg", "5.msg"}));
}

}  // namespace
}  // namespace ravlen::testing
