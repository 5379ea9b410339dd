// The point string reader and validator. The first input byte picks the
// sender's point; the rest is the text of a request, read from a message
// file by ReadPointString, and also validated directly behind "Point,".
// Invariants: a string that was read begins with "Point," and holds no
// blank; validation sets exactly the request error it reports (0 when
// valid, 5 to 10 otherwise), and a valid string is plain ASCII.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "fuzz/fuzz_support.h"
#include "msgbase/msg_area_opener.h"
#include "node/access_tables.h"
#include "node/configuration.h"
#include "node/output.h"
#include "requests/requests.h"

using namespace ravlen;

namespace {

// A request to RAVLEN at 2:5020/1042 from point 5, with its text to come.
std::string RequestHeader() {
  std::string header(190, '\0');
  auto put = [&](std::size_t at, std::string_view s) { header.replace(at, s.size(), s); };
  auto word = [&](std::size_t at, std::uint16_t v) {
    header[at] = static_cast<char>(v & 0xFF);
    header[at + 1] = static_cast<char>(v >> 8);
  };
  put(0, "Joe User");
  put(36, "RAVLEN");
  put(72, "secret");
  put(144, "05 Mar 24  09:07:04");
  word(166, 1042);
  word(168, 1042);
  word(172, 5020);
  word(174, 5020);
  return header;
}

struct Node {
  Node() : out(console, clock) {
    dir = fuzz::ScratchDir() + "/points";
    std::filesystem::create_directory(dir);
    file = dir + "/1.msg";
    fuzz::PutFile(file, RequestHeader());
    config.MainAddress = {2, 5020, 1042, 0};
    config.PhonePrefix = "7-095";
    config.PhoneDigits = 11;
    for (const char* speed : {"9600", "33600", "TCP"}) tables.Speeds.Insert(String(speed));
    for (const char* flag : {"CM", "XA", "V32B", "V32", "V22", "U", "UENC", "IBN*", "X?"}) {
      tables.Flags.Insert(String(flag));
    }
    auto rule = std::make_unique<ImpliesRule>(tables.Comparison);
    rule->KeyFlag = "V32B";
    rule->Flags.Insert(String("V32"));
    rule->Flags.Insert(String("V22"));
    tables.Implies.push_back(std::move(rule));
    if (!OpenMsgArea("F" + dir, area, clock)) fuzz::Broken("the area does not open", dir);
    ctx = std::make_unique<RequestContext>(config, tables, out, *area, segment, clock);
  }
  std::string dir;
  std::string file;
  fuzz::FixedClock clock;
  fuzz::NullConsole console;
  Output out;
  Configuration config;
  AccessTables tables;
  platform::TextReader segment;
  std::unique_ptr<MsgBase> area;
  std::unique_ptr<RequestContext> ctx;
};

void CheckValidation(RequestContext& ctx) {
  bool valid = ValidatePointString(ctx);
  std::string_view s = ctx.Request.PointString.view();
  FUZZ_CHECK(valid == (ctx.Request.RequestError == 0), s);
  if (valid) {
    for (char c : s.substr(6)) FUZZ_CHECK(c >= 32 && c <= 127, s);
  } else {
    FUZZ_CHECK(ctx.Request.RequestError >= 5 && ctx.Request.RequestError <= 10, s);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Node node;
  RequestContext& ctx = *node.ctx;
  std::uint16_t point = size > 0 ? static_cast<std::uint16_t>(data[0] % 8 == 0 ? 5 : data[0]) : 5;
  std::string_view text = size > 0 ? fuzz::AsText(data + 1, size - 1) : std::string_view();
  ctx.Request = RequestState();
  ctx.Request.SenderAddress = {2, 5020, 1042, point};

  // Directly behind the keyword, in memory.
  std::string direct = "Point,";
  direct.append(text.substr(0, 249));
  ctx.Request.PointString = direct;
  CheckValidation(ctx);

  // From the text of a stored request.
  std::string bytes = RequestHeader();
  bytes.append(text);
  fuzz::PutFile(node.file, bytes);
  ctx.Request.PointString.Clear();
  node.area->SetCurrent(1);
  node.area->StartMessage().IgnoreError();  // read as empty when it cannot be read
  if (ReadPointString(ctx)) {
    std::string_view s = ctx.Request.PointString.view();
    FUZZ_CHECK(s.substr(0, 6) == "Point,", s);
    FUZZ_CHECK(s.find(' ') == std::string_view::npos, s);
    CheckValidation(ctx);
  } else {
    FUZZ_CHECK(ctx.Request.PointString.empty(), ctx.Request.PointString.view());
  }
  return 0;
}
