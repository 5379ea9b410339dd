// Looking up every file of a netmail directory once, by the upper-cased name
// that a configuration word gives (\TMP\...\NETMAIL\N.MSG for n.msg on disk).
// Each iteration starts with an empty listing cache, as a run does, so it
// pays for reading the listing once and then one lookup per file. The time
// per iteration should grow with the number of files, not with its square.

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>

#include <benchmark/benchmark.h>

#include "platform/platform.h"

namespace {

std::string Upper(std::string s) {
  for (char& c : s) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c == '/') c = '\\';
  }
  return s;
}

// A scratch directory per size, holding netmail/1.msg ... netmail/n.msg.
struct Fixture {
  std::string root;     // host path, removed at the end
  std::string netmail;  // the program's upper-cased path of netmail
};

std::map<long, Fixture>& Fixtures() {
  static std::map<long, Fixture> fixtures;
  return fixtures;
}

const std::string& NetmailWith(long n) {
  Fixture& fixture = Fixtures()[n];
  if (!fixture.root.empty()) return fixture.netmail;
  std::string root = (std::filesystem::temp_directory_path() / "ravlen-bench-XXXXXX").string();
  if (::mkdtemp(root.data()) == nullptr) std::abort();
  std::string netmail = root + "/netmail";
  if (::mkdir(netmail.c_str(), 0777) != 0) std::abort();
  for (long i = 1; i <= n; ++i) {
    int fd = ::open((netmail + "/" + std::to_string(i) + ".msg").c_str(), O_WRONLY | O_CREAT, 0666);
    if (fd < 0) std::abort();
    ::close(fd);
  }
  fixture.root = root;
  fixture.netmail = Upper(netmail);
  return fixture.netmail;
}

void BM_OpenEveryFile(benchmark::State& state) {
  const long n = state.range(0);
  const std::string netmail = NetmailWith(n);
  for (auto _ : state) {
    ravlen::platform::ForgetDirectoryCache();
    for (long i = 1; i <= n; ++i) {
      ravlen::platform::File f;
      if (f.Open(netmail + "\\" + std::to_string(i) + ".MSG", 66) != ravlen::platform::kErrNone) {
        state.SkipWithError("a file was not found");
        return;
      }
      f.Close().IgnoreError();  // opened for reading only: nothing to lose
    }
  }
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_OpenEveryFile)->Arg(2000)->Arg(20000)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ResolveEveryFile(benchmark::State& state) {
  const long n = state.range(0);
  const std::string netmail = NetmailWith(n);
  std::size_t total = 0;
  for (auto _ : state) {
    ravlen::platform::ForgetDirectoryCache();
    for (long i = 1; i <= n; ++i) {
      total += ravlen::platform::ResolvePath(netmail + "\\" + std::to_string(i) + ".MSG").size();
    }
  }
  benchmark::DoNotOptimize(total);
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_ResolveEveryFile)->Arg(2000)->Arg(20000)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  for (const auto& [n, fixture] : Fixtures()) {
    std::error_code ec;
    std::filesystem::remove_all(fixture.root, ec);
  }
  return 0;
}
