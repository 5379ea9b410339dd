/*
 * Gives the fuzz targets one scratch folder per process, whole-file reads and writes, a clock
 * moved on by sleeping, and a way to abort. The first ScratchDir call makes the folder and
 * registers its removal at exit; later calls return the same path. Failures while making the
 * folder or writing a file end in Broken, which does not return.
 */
#include "fuzz/fuzz_support.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace ravlen::fuzz {

namespace {

std::string MakeScratchDir() {
  struct stat st;
  std::string base = ::stat("/dev/shm", &st) == 0 && S_ISDIR(st.st_mode) ? "/dev/shm" : "/tmp";
  std::string tmpl = base + "/ravlen-fuzz-XXXXXX";
  if (::mkdtemp(tmpl.data()) == nullptr) Broken("mkdtemp", tmpl);
  return tmpl;
}

void RemoveScratchDir() {
  std::error_code ec;
  // The error_code overload keeps a filesystem error from throwing out of an exit handler, which
  // would end in std::terminate.
  std::filesystem::remove_all(ScratchDir(), ec);
}

}  // namespace

const std::string& ScratchDir() {
  // Never destroyed: the exit handler that removes the folder needs it.
  static const std::string* dir = [] {
    auto* made = new std::string(MakeScratchDir());
    std::atexit(RemoveScratchDir);
    return made;
  }();
  return *dir;
}

void PutFile(const std::string& path, std::string_view bytes) {
  int fd = ::open(path.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0644);
  if (fd < 0) Broken("open for writing", path);
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n <= 0) Broken("write", path);
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  if (::close(fd) != 0) Broken("close", path);
}

std::string GetFile(const std::string& path) {
  std::string bytes;
  int fd = ::open(path.c_str(), O_RDONLY);
  // A file that cannot be opened reads the same as an empty one.
  if (fd < 0) return bytes;
  char buf[8192];
  ssize_t n;
  while ((n = ::read(fd, buf, sizeof buf)) > 0) bytes.append(buf, static_cast<std::size_t>(n));
  ::close(fd);
  return bytes;
}

void FixedClock::SleepHundredths(unsigned hundredths) {
  // A sleep of 0 counts as 1. From second 4, hundredth 0, a sleep of 150 gives second 5, hundredth
  // 50.
  unsigned total = reading.hundredths + (hundredths == 0 ? 1 : hundredths);
  reading.hundredths = static_cast<std::uint8_t>(total % 100);
  unsigned seconds = reading.second + total / 100;
  reading.second = static_cast<std::uint8_t>(seconds % 60);
  reading.minute = static_cast<std::uint8_t>((reading.minute + seconds / 60) % 60);
}

void Broken(const char* what, std::string_view detail) {
  std::fprintf(stderr, "broken invariant: %s\n", what);
  if (!detail.empty()) std::fprintf(stderr, "  %.*s\n", static_cast<int>(detail.size()), detail.data());
  std::abort();
}

}  // namespace ravlen::fuzz
