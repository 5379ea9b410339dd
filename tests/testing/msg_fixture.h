// Stored-message fixtures for the message base tests: header bytes built
// field by field at their offsets, and an area in a scratch directory.
#ifndef RAVLEN_TESTS_TESTING_MSG_FIXTURE_H_
#define RAVLEN_TESTS_TESTING_MSG_FIXTURE_H_

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <string_view>

#include "msgbase/fido_msg_base.h"
#include "platform/platform.h"
#include "testing/test_util.h"

namespace ravlen::testing {

struct MsgFields {
  std::string from;
  std::string to;
  std::string subject;
  std::string date_time = "06 Sep 89  19:34:00";
  std::uint16_t dest_node = 0;
  std::uint16_t orig_node = 0;
  std::uint16_t cost = 0;
  std::uint16_t orig_net = 0;
  std::uint16_t dest_net = 0;
  std::uint16_t reply_to = 0;
  std::uint16_t attribute = 0;
  std::uint16_t next_reply = 0;
};

// Fields with only the To name set.
inline MsgFields To(std::string to) {
  MsgFields f;
  f.to = std::move(to);
  return f;
}

inline void PutWord(std::string& bytes, std::size_t offset, std::uint16_t value) {
  bytes[offset] = static_cast<char>(value & 0xFF);
  bytes[offset + 1] = static_cast<char>(value >> 8);
}

inline std::uint16_t WordAt(std::string_view bytes, std::size_t offset) {
  return static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[offset]) |
                                    (static_cast<unsigned char>(bytes[offset + 1]) << 8));
}

// The 190-byte header of the fields (strings copied as they are, cut to
// their field), followed by text exactly as given (no NUL is added).
inline std::string MsgBytes(const MsgFields& f, std::string_view text = "") {
  std::string bytes(190, '\0');
  bytes.replace(0, std::min<std::size_t>(f.from.size(), 36), f.from.substr(0, 36));
  bytes.replace(36, std::min<std::size_t>(f.to.size(), 36), f.to.substr(0, 36));
  bytes.replace(72, std::min<std::size_t>(f.subject.size(), 72), f.subject.substr(0, 72));
  bytes.replace(144, std::min<std::size_t>(f.date_time.size(), 20), f.date_time.substr(0, 20));
  PutWord(bytes, 166, f.dest_node);
  PutWord(bytes, 168, f.orig_node);
  PutWord(bytes, 170, f.cost);
  PutWord(bytes, 172, f.orig_net);
  PutWord(bytes, 174, f.dest_net);
  PutWord(bytes, 184, f.reply_to);
  PutWord(bytes, 186, f.attribute);
  PutWord(bytes, 188, f.next_reply);
  bytes.append(text);
  return bytes;
}

// A message of the header fields and the text, ended by a NUL.
inline std::string Msg(const MsgFields& f, std::string_view text) {
  std::string bytes = MsgBytes(f, text);
  bytes.push_back('\0');
  return bytes;
}

// An area on a scratch directory, with helpers that change the directory
// behind the area's back.
class AreaTest : public ::testing::Test {
 protected:
  void SetUp() override {
    clock.reading = {2024, 3, 5, 9, 7, 4, 0};
  }

  // Writes a file into the area directory.
  void Put(const std::string& name, std::string_view bytes) {
    WriteFileBytes(dir / name, bytes);
    platform::ForgetDirectoryCache();
  }
  std::string Get(const std::string& name) const { return ReadFileBytes(dir / name); }

  // A fresh area object on the directory, opened (the directory scanned).
  FidoMsgBase& Open() {
    area = FidoMsgBase::Create(clock);
    EXPECT_NE(area, nullptr);
    area->SetAreaPath(dir.path());
    EXPECT_EQ(area->OpenArea().code(), 0);
    return *area;
  }

  // Opens message n of the area for reading.
  FidoMsgBase& Start(std::int32_t n) {
    area->SetCurrent(n);
    // A test of a message that cannot be started reads that from the area.
    area->StartMessage().IgnoreError();
    return *area;
  }

  TempDir dir;
  FakeClock clock;
  std::unique_ptr<FidoMsgBase> area;
};

}  // namespace ravlen::testing

#endif  // RAVLEN_TESTS_TESTING_MSG_FIXTURE_H_
