// The request loop around a segment that cannot be rewritten.
#include <string>
#include <vector>

#include "app/request_loop.h"
#include "requests/request_fixture.h"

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
  EXPECT_NE(console.text.find("Can't update point segment " + (dir / "pnt.seg") + ": can't replace it by "),
            std::string::npos);
  EXPECT_EQ(console.text.find("Processing request", 1), std::string::npos);
}

}  // namespace
}  // namespace ravlen::testing
