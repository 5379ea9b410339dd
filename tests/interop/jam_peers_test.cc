// Real JAM peers on both sides of a scan: crashmail tosses requests from
// packets into a JAM netmail base, ravlen answers them there, and jamnntpd
// serves the same base to a small NNTP client here, which reads the
// requests and replies and posts one more request. Skipped where the peers
// are not installed.
//
// jamnntpd reads every header right, whatever bytes its fields hold, but
// takes the article count as the .jdx's size divided by 16: article n is
// the index record 2(n - 1), so it serves only every second record. It also
// aborts at the second unreadable article after a readable one (the holes
// that deleted messages leave; the bases here have none). What it serves is
// compared with the base as decoded here, and it must serve every message
// that it reaches. (crashmail, which only tosses here, reads 32-bit fields
// with signed bytes: it could not read back a header whose offset or
// SubfieldLen holds a byte of 0x80 or more.)
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "testing/jam_files.h"
#include "testing/test_util.h"

namespace ravlen {
namespace {

namespace fs = std::filesystem;
namespace jamfile = testing::jamfile;
using testing::ReadFileBytes;
using testing::RunProgram;
using testing::RunResult;
using testing::TempDir;
using testing::WriteFileBytes;
using testing::FindProgram;
using testing::Replace;

// A port nobody listens on now.
int FreePort() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = 0;
  socklen_t len = sizeof a;
  int port = 0;
  if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0) {
    port = ntohs(a.sin_port);
  }
  close(fd);
  return port;
}

// A program started in a child process, killed with the object unless it
// was waited for.
class Daemon {
 public:
  // Its output goes to the file.
  Daemon(const std::string& program, const std::vector<std::string>& args, const std::string& output) {
    pid_ = fork();
    if (pid_ == 0) {
      int fd = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (fd >= 0) {
        dup2(fd, 1);
        dup2(fd, 2);
      }
      std::vector<char*> argv;
      argv.push_back(const_cast<char*>(program.c_str()));
      for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      execv(program.c_str(), argv.data());
      _exit(127);
    }
  }
  ~Daemon() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      int status = 0;
      waitpid(pid_, &status, 0);
    }
  }
  // Waits for a program that ends by itself; its exit code.
  int Wait() {
    int status = 0;
    if (pid_ <= 0 || waitpid(pid_, &status, 0) != pid_) return -1;
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  Daemon(const Daemon&) = delete;
  Daemon& operator=(const Daemon&) = delete;

 private:
  pid_t pid_ = -1;
};

// An NNTP conversation over one connection.
class Nntp {
 public:
  explicit Nntp(int port) {
    for (int attempt = 0; attempt < 100 && fd_ < 0; ++attempt) {
      int fd = socket(AF_INET, SOCK_STREAM, 0);
      sockaddr_in a{};
      a.sin_family = AF_INET;
      a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      a.sin_port = htons(static_cast<std::uint16_t>(port));
      if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
        fd_ = fd;
        timeval tv{10, 0};
        setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
      } else {
        close(fd);
        usleep(50000);
      }
    }
  }
  ~Nntp() {
    if (fd_ >= 0) close(fd_);
  }
  bool connected() const { return fd_ >= 0; }
  std::string Line() {
    std::string line;
    for (;;) {
      std::size_t nl = buffer_.find("\r\n");
      if (nl != std::string::npos) {
        line = buffer_.substr(0, nl);
        buffer_.erase(0, nl + 2);
        return line;
      }
      char chunk[4096];
      ssize_t got = recv(fd_, chunk, sizeof chunk, 0);
      if (got <= 0) return "<closed>";
      buffer_.append(chunk, static_cast<std::size_t>(got));
    }
  }
  std::string Command(const std::string& command) {
    Send(command + "\r\n");
    return Line();
  }
  std::vector<std::string> Block() {
    std::vector<std::string> lines;
    for (std::string l = Line(); l != "." && l != "<closed>"; l = Line()) {
      lines.push_back(l.rfind("..", 0) == 0 ? l.substr(1) : l);
    }
    return lines;
  }
  void Send(const std::string& text) { (void)!send(fd_, text.data(), text.size(), 0); }

 private:
  int fd_ = -1;
  std::string buffer_;
};

// An article as jamnntpd serves it.
struct Article {
  std::string jam_from, jam_to, subject, msgid;
  std::vector<std::string> body;
};

Article ReadArticle(const std::vector<std::string>& lines) {
  Article a;
  std::size_t i = 0;
  for (; i < lines.size() && !lines[i].empty(); ++i) {
    const std::string& l = lines[i];
    if (l.rfind("X-JAM-From: ", 0) == 0) a.jam_from = l.substr(12);
    if (l.rfind("X-JAM-To: ", 0) == 0) a.jam_to = l.substr(10);
    if (l.rfind("Subject: ", 0) == 0) a.subject = l.substr(9);
    if (l.rfind("X-JAM-MSGID: ", 0) == 0) a.msgid = l.substr(13);
  }
  for (++i; i < lines.size(); ++i) a.body.push_back(lines[i]);
  return a;
}

// Whether jamnntpd reaches the message: its index record is one of the
// first .jdx size / 16 records of even position.
bool PeersCanRead(const jamfile::Decoded& base, const jamfile::Stored& m) {
  const std::size_t position = m.number - base.base_num;
  return position % 2 == 0 && position / 2 < base.records / 2;
}

class JamPeersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    crashmail_ = FindProgram("crashmail");
    crashwrite_ = FindProgram("crashwrite");
    jamnntpd_ = FindProgram("jamnntpd");
    if (crashmail_.empty() || crashwrite_.empty() || jamnntpd_.empty()) {
      GTEST_SKIP() << "crashmail or jamnntpd is not installed (Debian: apt-get install crashmail "
                      "jamnntpd); the test with real JAM peers is skipped";
    }
    const fs::path example = RAVLEN_EXAMPLE_NODE;
    for (const char* name : {"points.pnt", "passwd.lst"}) fs::copy_file(example / name, dir_ / name);
    fs::copy(example / "templates", dir_ / "templates");
    for (const char* sub : {"jam", "bad", "inbound", "outbound", "tmp", "pkt", "written"}) {
      fs::create_directory(dir_ / sub);
    }
    stem_ = dir_ / "jam/netmail";
    WriteFileBytes(dir_ / "ravlen.cfg", Replace(ReadFileBytes(example / "ravlen.cfg"), "/srv/fido", dir_.path()) +
                                            "\r\nMail " + stem_ + "\r\nMailType JAM\r\nDelete No\r\n");
    const std::string d = dir_.path();
    WriteFileBytes(dir_ / "crashmail.prefs",
                   "SYSOP \"Node Sysop\"\nLOGFILE \"" + d + "/crashmail.log\"\nLOGLEVEL 3\n"
                   "DUPEFILE \"" + d + "/dupes\" 200\nDUPEMODE BAD\nDEFAULTZONE 2\n"
                   "INBOUND \"" + d + "/inbound\"\nOUTBOUND \"" + d + "/outbound\"\n"
                   "TEMPDIR \"" + d + "/tmp\"\nCREATEPKTDIR \"" + d + "/pkt\"\n"
                   "PACKETDIR \"" + d + "/outbound\"\nSTATSFILE \"" + d + "/stats\"\n"
                   "AKA 2:999/100.0\nROUTE \"2:999/100.*\" \"2:999/100.*\" 2:999/100.0\n"
                   "NETMAIL \"NETMAIL\" 2:999/100.0 JAM \"" + stem_ + "\"\n"
                   "AREA \"BAD\" 2:999/100.0 MSG \"" + d + "/bad\"\n");
    WriteFileBytes(dir_ / "groups", "!NETMAIL A 2:999/100 " + stem_ + "\n");
    WriteFileBytes(dir_ / "allow", "127.0.0.1 - -\n");
    WriteFileBytes(dir_ / "users", "sysop pw * * \"Dora Delta,*\"\n");
  }

  void Inbound(std::uint16_t point, const std::string& name, const std::string& subject,
               const std::string& text, int n) {
    const std::string text_file = dir_ / ("request" + std::to_string(n) + ".txt");
    WriteFileBytes(text_file, text);
    const std::string out = dir_ / ("written/" + std::to_string(n));
    fs::create_directory(out);
    RunResult w = RunProgram(crashwrite_, {"DIR", out, "FROMNAME", name, "FROMADDR", "2:999/100." + std::to_string(point),
                                           "TONAME", "RAVLEN", "TOADDR", "2:999/100", "SUBJECT", subject, "TEXT",
                                           text_file});
    ASSERT_EQ(w.exit_code, 0) << w.out << w.err;
    std::vector<std::string> written = testing::ListDirectory(out);
    ASSERT_EQ(written.size(), 1u);
    char pkt[32];
    std::snprintf(pkt, sizeof pkt, "%08x.pkt", 0x200 + n);
    fs::copy_file(out + "/" + written[0], dir_ / (std::string("inbound/") + pkt));
  }

  RunResult Scan() { return RunProgram(testing::RavlenBinary(), {"Scan", "-Cfg" + (dir_ / "ravlen.cfg")}, dir_.path()); }

  TempDir dir_;
  std::string crashmail_, crashwrite_, jamnntpd_, stem_;
};

TEST_F(JamPeersTest, TossedRequestsAreAnsweredAndTheGatewayServesThemAndTakesOneMore) {
  Inbound(5, "Eve Echo", "Echo", "Hello,\r\nPoint,5,Echo_Station,Moscow,Eve_Echo,7-095-555-0155,14400,XA,V32B\r\n", 0);
  Inbound(2, "Dora Delta", "help", "How does this work?\r\n", 1);
  Inbound(1, "Anna Point", "Beta", "Point,1,Annas_Den,Moscow,Anna_Point,7-095-555-0111,9600,XA,CM\r\n", 2);
  RunResult toss = RunProgram(crashmail_, {"SETTINGS", dir_ / "crashmail.prefs", "TOSS"}, dir_.path());
  ASSERT_EQ(toss.exit_code, 0) << toss.out << toss.err;
  ASSERT_TRUE(testing::ListDirectory(dir_ / "bad").empty()) << toss.out;

  RunResult scan = Scan();
  ASSERT_EQ(scan.exit_code, 1) << scan.err;
  EXPECT_NE(scan.err.find("3 request(s) processed\n2 good request(s) processed\n1 bad request(s) processed\n"),
            std::string::npos)
      << scan.err;

  // The base as another tool reads it: three requests marked done, three
  // replies, index CRCs and counts right.
  jamfile::Decoded d = jamfile::Decode(jamfile::ReadFiles(stem_));
  ASSERT_TRUE(d.ok);
  ASSERT_EQ(d.live.size(), 6u);
  EXPECT_EQ(d.active, 6u);
  std::map<std::string, const jamfile::Stored*> reply_to;
  for (const jamfile::Stored& m : d.live) {
    EXPECT_EQ(m.to_crc, jamfile::Crc(m.Find(3)));
    if (m.Find(2) == "Ravlen") {
      reply_to[m.Find(3)] = &m;
    } else {
      EXPECT_EQ(m.Find(3), "RAVLEN - Done");
    }
  }
  ASSERT_EQ(reply_to.size(), 3u);
  EXPECT_EQ(reply_to["Eve Echo"]->Find(1), "2:999/100.5");
  EXPECT_NE(reply_to["Eve Echo"]->text.find("Point,5,Echo_Station,Moscow,Eve_Echo,7-095-555-0155,14400,XA,V32B\r"),
            std::string::npos);
  EXPECT_NE(reply_to["Anna Point"]->text.find("Wrong password"), std::string::npos);

  // The gateway serves the base: every article it gives is a message of the
  // base with its names, subject and text, and it gives every message that
  // its article count reaches.
  const int port = FreePort();
  ASSERT_NE(port, 0);
  Daemon nntpd(jamnntpd_, {"-p", std::to_string(port), "-g", dir_ / "groups", "-a", dir_ / "allow", "-u",
                           dir_ / "users", "-l", dir_ / "jamnntpd.log", "-noecholog"},
                dir_ / "jamnntpd.out");
  Nntp nntp(port);
  ASSERT_TRUE(nntp.connected());
  EXPECT_EQ(nntp.Line().substr(0, 3), "200");
  EXPECT_EQ(nntp.Command("AUTHINFO USER sysop").substr(0, 3), "381");
  EXPECT_EQ(nntp.Command("AUTHINFO PASS pw").substr(0, 3), "281");
  std::string group = nntp.Command("GROUP NETMAIL");
  ASSERT_EQ(group.substr(0, 3), "211") << group;
  std::map<std::string, Article> served;  // by MSGID
  for (int n = 1; n <= 12; ++n) {
    std::string status = nntp.Command("ARTICLE " + std::to_string(n));
    if (status.substr(0, 3) != "220") continue;
    Article a = ReadArticle(nntp.Block());
    served[a.msgid] = a;
  }
  std::size_t readable = 0;
  for (const jamfile::Stored& m : d.live) {
    auto it = served.find(m.Find(4));
    if (PeersCanRead(d, m)) {
      ++readable;
      EXPECT_NE(it, served.end()) << m.Find(2) << " -> " << m.Find(3) << " at " << m.offset;
    }
    if (it == served.end()) continue;
    const Article& a = it->second;
    EXPECT_EQ(a.jam_from, m.Find(2) + " <" + m.Find(0) + ">");
    EXPECT_EQ(a.jam_to, m.Find(3) + " <" + m.Find(1) + ">");
    EXPECT_EQ(a.subject, m.Find(6));
    std::string first_line = m.text.substr(0, m.text.find('\r'));
    ASSERT_FALSE(a.body.empty());
    EXPECT_EQ(a.body[0], first_line);
  }
  EXPECT_EQ(served.size(), readable);
  std::printf("jamnntpd served %zu of %zu messages (%zu reached by its article count)\n", served.size(),
              d.live.size(), readable);

  // A request posted through the gateway is answered too.
  ASSERT_EQ(nntp.Command("POST").substr(0, 3), "340");
  nntp.Send("From: Dora Delta <dora@example.org>\r\nNewsgroups: NETMAIL\r\nSubject: help\r\n\r\n"
            "To: RAVLEN,2:999/100\r\nPlease help.\r\n.\r\n");
  EXPECT_EQ(nntp.Line().substr(0, 3), "240");
  nntp.Command("QUIT");

  jamfile::Decoded posted = jamfile::Decode(jamfile::ReadFiles(stem_));
  ASSERT_TRUE(posted.ok);
  ASSERT_EQ(posted.live.size(), 7u);
  const jamfile::Stored& post = posted.live.back();
  EXPECT_EQ(post.Find(3), "RAVLEN");
  // Its index entry is the gateway's own, and agrees with the CRC here.
  EXPECT_EQ(post.to_crc, jamfile::Crc("ravlen"));
  EXPECT_EQ(post.msgid_crc, jamfile::Crc(post.Find(4)));

  RunResult again = Scan();
  EXPECT_EQ(again.exit_code, 0) << again.err;
  EXPECT_NE(again.err.find("Processing request from - Dora Delta, 2:999/100\nHelp requested\n"), std::string::npos)
      << again.err;
  jamfile::Decoded answered = jamfile::Decode(jamfile::ReadFiles(stem_));
  ASSERT_TRUE(answered.ok);
  ASSERT_EQ(answered.live.size(), 8u);
  EXPECT_EQ(answered.live.back().Find(2), "Ravlen");
  EXPECT_EQ(answered.live.back().Find(3), "Dora Delta");
  EXPECT_EQ(answered.live.back().Find(5), post.Find(4));
  int done = 0;
  for (const jamfile::Stored& m : answered.live) done += m.Find(3) == "RAVLEN - Done" ? 1 : 0;
  EXPECT_EQ(done, 4);
}

// The tosser and ravlen change the base at the same moment, each under the
// base's lock: every tossed request is there and answered, and the base
// reads whole.
TEST_F(JamPeersTest, TossingWhileAScanAnswersLosesNothing) {
  constexpr int kFirst = 15, kAll = 40;
  for (int n = 0; n < kAll; ++n) {
    if (n == kFirst) {
      RunResult toss = RunProgram(crashmail_, {"SETTINGS", dir_ / "crashmail.prefs", "TOSS"}, dir_.path());
      ASSERT_EQ(toss.exit_code, 0) << toss.out << toss.err;
    }
    Inbound(static_cast<std::uint16_t>(1 + n % 9), "Point " + std::to_string(n), "help", "How?\r\n", n);
  }
  Daemon toss(crashmail_, {"SETTINGS", dir_ / "crashmail.prefs", "TOSS"}, dir_ / "toss.out");
  RunResult scan = Scan();
  EXPECT_TRUE(scan.exit_code == 0 || scan.exit_code == 255) << scan.err;
  EXPECT_EQ(toss.Wait(), 0) << ReadFileBytes(dir_ / "toss.out");
  const std::size_t at = scan.err.find(" request(s) processed");
  std::printf("the scan beside the toss answered %s of %d requests\n",
              at == std::string::npos ? "?" : scan.err.substr(scan.err.rfind('\n', at) + 1, at - scan.err.rfind('\n', at) - 1).c_str(),
              kAll);
  ASSERT_TRUE(testing::ListDirectory(dir_ / "bad").empty());
  RunResult rest = Scan();
  EXPECT_EQ(rest.exit_code, 0) << rest.err;

  jamfile::Decoded d = jamfile::Decode(jamfile::ReadFiles(stem_));
  ASSERT_TRUE(d.ok);
  std::map<std::string, int> requests, replies;
  for (const jamfile::Stored& m : d.live) {
    if (m.Find(2) == "Ravlen") {
      ++replies[m.Find(3)];
    } else {
      EXPECT_EQ(m.Find(3), "RAVLEN - Done") << m.Find(2);
      ++requests[m.Find(2)];
    }
  }
  EXPECT_EQ(requests.size(), static_cast<std::size_t>(kAll));
  EXPECT_EQ(replies.size(), static_cast<std::size_t>(kAll));
  for (const auto& [name, count] : requests) {
    EXPECT_EQ(count, 1) << name;
    EXPECT_EQ(replies[name], 1) << name;
  }
  EXPECT_EQ(d.active, d.live.size());
}

}  // namespace
}  // namespace ravlen
