/*
 * Checks how NewMsgIdSerial turns the clock into the eight hex digits of a message id. The request
 * context keeps the last serial of its run, and the next one must be above it. A clock that stands
 * at that serial or slightly behind it is waited for in short sleeps; one that lies far behind is
 * not, and the last serial plus one is taken. The fixture's clock is set by hand and counts the
 * sleeps, which tells the two ways apart.
 */
#include <string>
#include <vector>

#include "testing/request_fixture.h"

namespace ravlen::testing {
namespace {

using SerialTest = RequestTest;

TEST_F(SerialTest, SerialOfTheClock) {
  struct Case {
    platform::ClockReading reading;
    const char* serial;
  };
  const std::vector<Case> cases = {
      {{1999, 6, 15, 12, 30, 45, 50}, "ec8a7ab2"},  // highest bit set, first of a run
      {{1997, 5, 8, 8, 0, 0, 0}, "00028000"},       // leading zeros kept
      {{2024, 3, 5, 9, 7, 4, 0}, "84bfdc00"},
  };
  for (const Case& c : cases) {
    // In one shared run the 1997 serial would fall far below ec8a7ab2 and come out as ec8a7ab3.
    RequestContext& ctx = Open();  // a new run
    clock.reading = c.reading;
    EXPECT_EQ(NewMsgIdSerial(ctx), c.serial);
    EXPECT_EQ(clock.sleeps, 0u);
  }
}

TEST_F(SerialTest, WaitsForTheNextHundredthBySleeping) {
  RequestContext& ctx = Open();
  clock.reading = {1999, 6, 15, 12, 30, 45, 50};
  EXPECT_EQ(NewMsgIdSerial(ctx), "ec8a7ab2");
  EXPECT_EQ(NewMsgIdSerial(ctx), "ec8a7ab3");  // the clock did not move
  EXPECT_EQ(clock.sleeps, 1u);
  clock.reading.hundredths = 20;  // set back by 0.33 s: wait until it passes
  clock.sleeps = 0;
  EXPECT_EQ(NewMsgIdSerial(ctx), "ec8a7ab4");
  // The last serial stands for hundredth 51, so the wait ends at 52: 52 - 20 = 32 sleeps.
  EXPECT_EQ(clock.sleeps, 32u);
}

TEST_F(SerialTest, FarBelowTheLastSerialTakesTheNextAtOnce) {
  struct Case {
    const char* name;
    platform::ClockReading first;
    platform::ClockReading second;
  };
  const std::vector<Case> cases = {
      {"clock set back a minute", {2024, 3, 5, 9, 7, 4, 0}, {2024, 3, 5, 9, 6, 4, 0}},
      {"31 January to 1 February", {2024, 1, 31, 23, 59, 59, 99}, {2024, 2, 1, 0, 0, 0, 0}},
      {"end of a year", {2023, 12, 31, 23, 59, 59, 99}, {2024, 1, 1, 0, 0, 0, 0}},
      {"just over a second back", {2024, 3, 5, 9, 7, 4, 50}, {2024, 3, 5, 9, 7, 3, 21}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RequestContext& ctx = Open();
    clock.reading = c.first;
    clock.sleeps = 0;
    std::uint32_t first = static_cast<std::uint32_t>(std::stoul(NewMsgIdSerial(ctx).str(), nullptr, 16));
    clock.reading = c.second;
    std::uint32_t second = static_cast<std::uint32_t>(std::stoul(NewMsgIdSerial(ctx).str(), nullptr, 16));
    EXPECT_EQ(second, first + 1);
    EXPECT_EQ(ctx.LastMsgIdSerial, second);
    EXPECT_EQ(clock.sleeps, 0u);
  }
}

TEST_F(SerialTest, StrictlyIncreasingOverManyReplies) {
  RequestContext& ctx = Open();
  clock.reading = {2024, 1, 31, 23, 59, 58, 0};
  std::string last;
  // Two seconds before February: at a hundredth or more for each reply they are used up within 200
  // replies, so the later ones run across the drop at the month's end.
  for (int i = 0; i < 500; ++i) {
    std::string serial = NewMsgIdSerial(ctx).str();
    ASSERT_EQ(serial.size(), 8u);
    ASSERT_EQ(serial.find_first_not_of("0123456789abcdef"), std::string::npos);
    if (!last.empty()) {
      ASSERT_GT(serial, last);  // same width: text order is number order
    }
    last = serial;
    clock.Advance(i % 3 == 0 ? 1 : 0);
  }
}

}  // namespace
}  // namespace ravlen::testing
