// A whole "Scan" run of the built program on a busy node: a 5,000-line
// point segment and a 2,000-message netmail directory holding 300 valid
// requests (200 replace a point's line, 100 insert a new one), the rest
// ordinary netmail. Each iteration runs the program on a fresh copy of the
// node and reports the child's wall time and CPU time. Every reply needs a
// MSGID serial of its own, 100 serials a second, so 300 replies cannot take
// less than 3 s of wall time. The speed table of floors.c measures the same
// run against that floor and against the durable minimum of its requests.
//
// The program is RAVLEN_BINARY, or "ravlen" in the folder above this one.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr int kMessages = 2000;
constexpr int kRequests = 300;
constexpr int kSegmentLines = 5000;

void PutWord(std::string& bytes, std::size_t offset, std::uint16_t value) {
  bytes[offset] = static_cast<char>(value & 0xFF);
  bytes[offset + 1] = static_cast<char>(value >> 8);
}

// A stored message from point (0: the node 2:5020/77) to the name at
// 2:5020/1042.
std::string Message(const std::string& to, int point, const std::string& subject,
                    const std::string& body) {
  std::string bytes(190, '\0');
  std::string from = "Point " + std::to_string(point);
  bytes.replace(0, from.size(), from);
  bytes.replace(36, to.size(), to);
  bytes.replace(72, subject.size(), subject);
  bytes.replace(144, 19, "05 Mar 24  09:07:04");
  PutWord(bytes, 166, 1042);
  PutWord(bytes, 168, point == 0 ? 77 : 1042);
  PutWord(bytes, 172, 5020);
  PutWord(bytes, 174, 5020);
  bytes += "\x01INTL 2:5020/1042 2:5020/" + std::string(point == 0 ? "77" : "1042") + "\r";
  if (point != 0) bytes += "\x01" "FMPT " + std::to_string(point) + "\r";
  bytes += "\x01MSGID: 2:5020/1042." + std::to_string(point) + " 00f1e2d3\r";
  bytes += body;
  bytes.push_back('\0');
  return bytes;
}

std::string PointLine(int point, const std::string& system) {
  return "Point," + std::to_string(point) + "," + system +
         ",Moscow,Joe_Point,7-095-123-4567,33600,V32B,XA";
}

struct Node {
  std::string dir;
  Node() {
    std::string tmpl = (fs::temp_directory_path() / "ravlen-scan-bench-XXXXXX").string();
    dir = ::mkdtemp(tmpl.data());
    fs::create_directory(dir + "/netmail");

    // The segment: a boss line, a comment, and the even points 2, 4, ...
    std::ofstream seg(dir + "/pnt.seg", std::ios::binary);
    seg << "Boss,2:5020/1042,Node,Moscow,Sysop,7-095-111-1111,33600,CM,XA\r\n";
    seg << ";A The points of the node\r\n";
    for (int i = 1; i <= kSegmentLines - 2; ++i) seg << PointLine(2 * i, "Old") << "\r\n";

    std::ostringstream cfg;
    cfg << "ADDRESS 2:5020/1042\r\nMAIL " << dir << "/netmail\r\nPNTSEG " << dir
        << "/pnt.seg\r\nTEMPLATE_PATH " << dir << "\r\nERRORSLIST errors.lst\r\n"
        << "GOODTEMPLATE good.tpl\r\nBADTEMPLATE bad.tpl\r\nHELPTEMPLATE good.tpl\r\n"
        << "DELETETEMPLATE good.tpl\r\nPHONE 7-095\r\nPHONENUM 11\r\nSPEED 9600 33600\r\n"
        << "FLAGS CM XA V32B V32 V22\r\nIMPLIES V32B = V32 V22\r\n";

    // Requests at every n with n % 20 < 3: 200 from even points (their
    // lines are replaced), 100 from odd points (new lines are inserted).
    int made = 0;
    for (int n = 1; n <= kMessages; ++n) {
      std::string bytes;
      if (n % 20 < 3 && made < kRequests) {
        int point = made % 3 == 2 ? 2 * made + 1 : 2 * made + 2;
        cfg << "PASSWORD ." << point << " pw" << point << "\r\n";
        bytes = Message("RAVLEN", point, "PW" + std::to_string(point),
                        "Hello,\rplease take my new line:\r" + PointLine(point, "New") +
                            "\r\r--- tearline\r");
        ++made;
      } else {
        bytes = Message("Sysop", 0, "Hello", "Just some netmail for the sysop.\rBye\r");
      }
      std::ofstream(dir + "/netmail/" + std::to_string(n) + ".msg", std::ios::binary) << bytes;
    }
    std::ofstream(dir + "/ravlen.cfg", std::ios::binary) << cfg.str();
    std::ofstream(dir + "/errors.lst", std::ios::binary)
        << "Wrong node\r\nNo password\r\nBad password\r\nNo point string\r\nToo few fields\r\n"
           "Bad point number\r\nBad phone\r\nBad speed\r\nBad flag\r\nBad character\r\n";
    std::ofstream(dir + "/good.tpl", std::ios::binary) << "Done, @POINT:\r\n@STRING\r\n";
    std::ofstream(dir + "/bad.tpl", std::ios::binary) << "Sorry @POINT: @ERROR\r\n";
  }
  ~Node() {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
};

std::string Program() {
  if (const char* path = std::getenv("RAVLEN_BINARY")) return fs::absolute(path).string();
  return (fs::read_symlink("/proc/self/exe").parent_path().parent_path() / "ravlen").string();
}

struct ChildRun {
  int exit_code = -1;
  double wall_s = 0;
  double cpu_s = 0;
  double sys_s = 0;
  std::string console;
};

ChildRun RunScan(const std::string& program, const std::string& node) {
  ChildRun run;
  std::string log = node + "/console.txt";
  auto start = std::chrono::steady_clock::now();
  pid_t pid = ::fork();
  if (pid == 0) {
    int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::dup2(fd, 2);
    if (::chdir(node.c_str()) != 0) ::_exit(127);
    std::string cfg = "-cfg" + node + "/ravlen.cfg";
    ::execl(program.c_str(), program.c_str(), "scan", cfg.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  int status = 0;
  rusage usage{};
  ::wait4(pid, &status, 0, &usage);
  run.wall_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  run.cpu_s = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
              static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  run.sys_s = static_cast<double>(usage.ru_stime.tv_sec) + static_cast<double>(usage.ru_stime.tv_usec) / 1e6;
  run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  std::ifstream in(log, std::ios::binary);
  run.console.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return run;
}

void BM_ScanBusyNode(benchmark::State& state) {
  static Node node;
  const std::string program = Program();
  const std::string work = node.dir + "-run";
  double wall = 0;
  double cpu = 0;
  double sys = 0;
  for (auto _ : state) {
    state.PauseTiming();
    std::error_code ec;
    fs::remove_all(work, ec);
    fs::copy(node.dir, work, fs::copy_options::recursive);
    // The configuration names the master node's folders: point it at the copy.
    std::ifstream in(node.dir + "/ravlen.cfg", std::ios::binary);
    std::string cfg((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    for (std::size_t at = cfg.find(node.dir); at != std::string::npos; at = cfg.find(node.dir, at + work.size())) {
      cfg.replace(at, node.dir.size(), work);
    }
    std::ofstream(work + "/ravlen.cfg", std::ios::binary | std::ios::trunc) << cfg;
    state.ResumeTiming();

    ChildRun run = RunScan(program, work);
    state.SetIterationTime(run.wall_s);
    wall += run.wall_s;
    cpu += run.cpu_s;
    sys += run.sys_s;
    if (run.exit_code != 1 ||
        run.console.find(std::to_string(kRequests) + " good request(s) processed") == std::string::npos) {
      state.SkipWithError(("the run did not handle every request: exit " + std::to_string(run.exit_code) +
                           "\n" + run.console.substr(run.console.size() > 2000 ? run.console.size() - 2000 : 0))
                              .c_str());
      break;
    }
  }
  std::error_code ec;
  fs::remove_all(work, ec);
  const double n = static_cast<double>(state.iterations());
  state.counters["wall_s"] = wall / n;
  state.counters["cpu_s"] = cpu / n;
  state.counters["sys_s"] = sys / n;
  state.counters["cpu_ms_per_request"] = cpu / n / kRequests * 1000.0;
  state.counters["wall_vs_3s"] = wall / n / 3.0;
}
BENCHMARK(BM_ScanBusyNode)->UseManualTime()->Iterations(3)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
