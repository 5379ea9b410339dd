// Walking a netmail area the way the request scan does: SeekFirst, then
// StartMessage, GetTo and GetDest on every message and SeekNext, on areas of
// 2,000 and 20,000 messages (each run opens the area afresh, with a cold
// directory cache). A second benchmark starts one 64 MB message without a
// NUL, which is read through the file window, never loaded whole. The
// counter rss_growth_kb is the growth of the peak resident size while the
// benchmark runs (for the walk: the platform's cached directory listing).
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>

#include "msgbase/fido_msg_base.h"
#include "platform/platform.h"

namespace {

namespace fs = std::filesystem;
using ravlen::FidoMsgBase;

class FixedClock : public ravlen::platform::Clock {
 public:
  ravlen::platform::ClockReading Now() override { return {2024, 3, 5, 9, 7, 4, 0}; }
  void SleepHundredths(unsigned) override {}
};

void PutWord(std::string& bytes, std::size_t offset, std::uint16_t value) {
  bytes[offset] = static_cast<char>(value & 0xFF);
  bytes[offset + 1] = static_cast<char>(value >> 8);
}

// A request-sized message: header, addressing kludges, a MSGID line, a few
// lines of text, NUL.
std::string RequestBytes(int n) {
  std::string bytes(190, '\0');
  std::string from = "Point " + std::to_string(n);
  bytes.replace(0, from.size(), from);
  bytes.replace(36, 6, n % 3 == 0 ? "RAVLEN" : "Sysop ");
  bytes.replace(72, 6, "secret");
  bytes.replace(144, 19, "05 Mar 24  09:07:04");
  PutWord(bytes, 166, 67);
  PutWord(bytes, 168, 67);
  PutWord(bytes, 172, 345);
  PutWord(bytes, 174, 345);
  bytes += "\x01INTL 2:345/67 2:345/67\r\x01" "FMPT " + std::to_string(n % 100 + 1) + "\r";
  bytes += "\x01MSGID: 2:345/67." + std::to_string(n % 100 + 1) + " 00f1e2d3\r";
  bytes += "Point," + std::to_string(n % 100 + 1) + ",Joe_Point,Somewhere,Joe_Point,7-495-123-4567,33600,V34,XA\r";
  for (int i = 0; i < 8; ++i) bytes += "Some more text of the request, as a point would write it.\r";
  bytes.push_back('\0');
  return bytes;
}

// A scratch directory removed at exit.
struct ScratchDir {
  std::string path;
  ScratchDir() {
    std::string tmpl = (fs::temp_directory_path() / "ravlen-bench-XXXXXX").string();
    path = ::mkdtemp(tmpl.data());
  }
  ~ScratchDir() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
};

// An area of count messages, made once per size; every tenth file name is
// upper-case.
const std::string& AreaOf(int count) {
  static std::map<int, std::unique_ptr<ScratchDir>> areas;
  auto& dir = areas[count];
  if (dir == nullptr) {
    dir = std::make_unique<ScratchDir>();
    for (int n = 1; n <= count; ++n) {
      std::string name = std::to_string(n) + (n % 10 == 0 ? ".MSG" : ".msg");
      std::ofstream(dir->path + "/" + name, std::ios::binary) << RequestBytes(n);
    }
  }
  return dir->path;
}

long PeakRssKb() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

void BM_WalkArea(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  const std::string& path = AreaOf(count);
  FixedClock clock;
  long walked = 0;
  long requests = 0;
  const long rss_before = PeakRssKb();
  for (auto _ : state) {
    ravlen::platform::ForgetDirectoryCache();
    std::unique_ptr<FidoMsgBase> area = FidoMsgBase::Create(clock);
    area->SetAreaPath(path);
    if (area->OpenArea() != 0) state.SkipWithError("area did not open");
    walked = 0;
    requests = 0;
    for (area->SeekFirst(1); area->SeekFound(); area->SeekNext()) {
      area->StartMessage().IgnoreError();  // one that cannot be read reads as empty, as in a scan
      if (area->GetTo() == "RAVLEN" && area->GetDest().Point == 0) ++requests;
      ++walked;
    }
    benchmark::DoNotOptimize(requests);
  }
  if (walked != count) state.SkipWithError("walk missed messages");
  state.SetItemsProcessed(state.iterations() * count);
  state.counters["messages"] = static_cast<double>(walked);
  state.counters["rss_growth_kb"] = static_cast<double>(PeakRssKb() - rss_before);
}
BENCHMARK(BM_WalkArea)->Arg(2000)->Arg(20000)->Unit(benchmark::kMillisecond);

void BM_StartHugeMessage(benchmark::State& state) {
  static ScratchDir dir;
  const std::int64_t size = state.range(0) << 20;
  {
    std::ofstream out(dir.path + "/1.msg", std::ios::binary | std::ios::trunc);
    std::string header(190, '\0');
    header.replace(36, 6, "RAVLEN");
    out << header;
    std::string line(999, 'x');
    line.push_back('\r');
    for (std::int64_t written = 0; written < size; written += static_cast<std::int64_t>(line.size())) out << line;
    out << "\x01TOPT 7\r";
  }
  FixedClock clock;
  std::unique_ptr<FidoMsgBase> area = FidoMsgBase::Create(clock);
  area->SetAreaPath(dir.path);
  if (area->OpenArea() != 0) state.SkipWithError("area did not open");
  const long rss_before = PeakRssKb();
  for (auto _ : state) {
    area->SetCurrent(1);
    area->StartMessage().IgnoreError();  // the kludge test below says whether it was read
    if (area->GetDest().Point != 7) state.SkipWithError("kludge at the end not found");
  }
  state.counters["rss_growth_kb"] = static_cast<double>(PeakRssKb() - rss_before);
  state.SetBytesProcessed(state.iterations() * size);
}
BENCHMARK(BM_StartHugeMessage)->Arg(64)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
