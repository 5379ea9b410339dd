// A node for the request tests: a netmail area and a point segment in a
// scratch directory, a configuration and its tables, and the output, clock
// and console of a run, all handed to one RequestContext.
#ifndef RAVLEN_TESTS_TESTING_REQUEST_FIXTURE_H_
#define RAVLEN_TESTS_TESTING_REQUEST_FIXTURE_H_

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "node/access_tables.h"
#include "node/configuration.h"
#include "node/output.h"
#include "msgbase/fido_msg_base.h"
#include "testing/request_messages.h"
#include "requests/requests.h"
#include "testing/test_util.h"

namespace ravlen::testing {

// The errors list of the node: line i is the text of code i.
inline constexpr const char* kErrorTexts[10] = {
    "Wrong node",     "No password",    "Bad password",   "No point string", "Too few fields",
    "Bad point number", "Bad phone",    "Bad speed",      "Bad flag",        "Bad character",
};

// The point string of a good update from point 5.
inline constexpr const char* kGoodLine = "Point,5,My_Station,Moscow,Joe_User,7-095-123-4567,9600,XA";

class RequestTest : public ::testing::Test {
 protected:
  RequestTest() : out(console, clock) {
    clock.reading = {2024, 3, 5, 9, 7, 4, 0};
    std::filesystem::create_directory(dir / "netmail");
    config.MainAddress = {2, 5020, 1042, 0};
    config.NetmailPath = (dir / "netmail");
    config.PointSegmentPath = (dir / "pnt.seg");
    config.PhonePrefix = "7-095";
    config.PhoneDigits = 11;

    AddPassword(1, "ONE");
    AddPassword(3, "THREE");
    AddPassword(5, "SECRET");
    for (const char* speed : {"9600", "33600"}) tables.Speeds.Insert(String(speed));
    for (const char* flag : {"CM", "XA", "V32B", "V32", "V22", "U", "UENC"}) {
      tables.Flags.Insert(String(flag));
    }
    auto rule = std::make_unique<ImpliesRule>(tables.Comparison);
    rule->KeyFlag = "V32B";
    rule->Flags.Insert(String("V32"));
    rule->Flags.Insert(String("V22"));
    tables.Implies.push_back(std::move(rule));
    tables.Comparison = ComparisonState();

    std::string errors;
    for (const char* text : kErrorTexts) errors += std::string(text) + "\r\n";
    WriteFileBytes(dir / "errors.lst", errors);
    EXPECT_TRUE(out.LoadErrorTexts(dir / "errors.lst"));
    Segment("Boss,2:5020/1042\r\n");
  }

  void AddPassword(std::uint16_t point, const char* password) {
    PasswordEntry entry;
    entry.PointNumber = point;
    entry.Password = password;
    tables.Passwords.Insert(entry);
  }

  // Replaces the segment file; Open() opens it.
  void Segment(const std::string& bytes) { WriteFileBytes(dir / "pnt.seg", bytes); }
  std::string SegmentBytes() const { return ReadFileBytes(dir / "pnt.seg"); }

  // Writes message n into the area directory.
  void Put(std::int32_t n, const std::string& bytes) {
    WriteFileBytes(dir / ("netmail/" + std::to_string(n) + ".msg"), bytes);
    platform::ForgetDirectoryCache();
  }
  void PutRequest(std::int32_t n, const RequestSpec& spec) { Put(n, RequestBytes(spec)); }
  std::string GetMsg(std::int32_t n) const {
    return ReadFileBytes(dir / ("netmail/" + std::to_string(n) + ".msg"));
  }

  // Opens the area and the segment and makes the context; the area stands
  // at its first message.
  RequestContext& Open() {
    area = FidoMsgBase::Create(clock);
    area->SetAreaPath(config.NetmailPath);
    EXPECT_EQ(area->OpenArea().code(), 0);
    EXPECT_EQ(segment.Open(config.PointSegmentPath.view()).code(), 0);
    context = std::make_unique<RequestContext>(config, tables, out, *area, segment, clock);
    area->SeekFirst(1);
    return *context;
  }

  // Opens message n as the request being handled.
  RequestContext& OpenAt(std::int32_t n) {
    RequestContext& c = Open();
    area->SetCurrent(n);
    area->StartMessage().IgnoreError();  // a message that cannot be read reads as empty
    c.Request = RequestState();
    return c;
  }

  TempDir dir;
  FakeClock clock;
  CaptureConsole console;
  Output out;
  Configuration config;
  AccessTables tables;
  std::unique_ptr<FidoMsgBase> area;
  platform::TextReader segment;
  std::unique_ptr<RequestContext> context;
};

}  // namespace ravlen::testing

#endif  // RAVLEN_TESTS_TESTING_REQUEST_FIXTURE_H_
