// What the fuzz targets share: a scratch folder for the files a target must
// hand to the program, a console that keeps nothing, a clock that stands
// still, and a check that stops the process on a broken invariant.
//
// Every target defines LLVMFuzzerTestOneInput. Built with -DRAVLEN_FUZZ=ON
// (clang), each becomes a libFuzzer binary; in the ordinary build each is
// linked with regression_driver.cc, which replays the seed corpus as a test.
#ifndef RAVLEN_TESTS_FUZZ_FUZZ_SUPPORT_H_
#define RAVLEN_TESTS_FUZZ_FUZZ_SUPPORT_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/platform.h"

namespace ravlen::fuzz {

// A folder of this process, under /dev/shm when there is one (the targets
// write a file per input), removed when the process ends.
const std::string& ScratchDir();

// Replaces the file's contents (host path), bypassing the program's layer.
void PutFile(const std::string& path, std::string_view bytes);
std::string GetFile(const std::string& path);

class NullConsole : public platform::Console {
 public:
  void Write(std::string_view) override {}
};

class FixedClock : public platform::Clock {
 public:
  platform::ClockReading Now() override { return reading; }
  void SleepHundredths(unsigned hundredths) override;
  platform::ClockReading reading{2024, 3, 5, 9, 7, 4, 0};
};

// Prints the broken invariant and aborts, so that the fuzzer keeps the input.
[[noreturn]] void Broken(const char* what, std::string_view detail = {});
#define FUZZ_CHECK(cond, detail) \
  do {                           \
    if (!(cond)) ::ravlen::fuzz::Broken(#cond, detail); \
  } while (0)

inline std::string_view AsText(const std::uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

}  // namespace ravlen::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

#endif  // RAVLEN_TESTS_FUZZ_FUZZ_SUPPORT_H_
