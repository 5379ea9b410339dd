/*
 * Checks how message and temporary file names are built and recognised, pairing each builder with
 * its parser so that names survive the round trip and near misses are refused.
 */
#include "support/file_names.h"

#include <gtest/gtest.h>

#include <string>

namespace ravlen {
namespace {

TEST(FileNamesTest, MessageNamesAreBuiltInLowerCaseAndFoundInAnyCase) {
  EXPECT_EQ(MessageFileName("MAIL\\", 12), "MAIL\\12.msg");
  EXPECT_EQ(MessageFileName("", 31999), "31999.msg");
  struct Case {
    const char* name;
    bool is_message;
    std::int32_t number;
  };
  const Case cases[] = {
      {"12.msg", true, 12}, {"12.MSG", true, 12}, {"0012.Msg", true, 12}, {"12.msgx", false, 0},
      {"12.txt", false, 0}, {"x12.msg", false, 0}, {"12", false, 0},     {".msg", false, 0},
  };
  for (const Case& c : cases) {
    std::int32_t n = 0;
    EXPECT_EQ(ParseMessageFileName(c.name, &n), c.is_message) << c.name;
    if (c.is_message) {
      EXPECT_EQ(n, c.number) << c.name;
    }
  }
}

// The walk's own spelling: the name alone as MessageFileName builds it,
// and only that spelling recognised as it.
TEST(FileNamesTest, OwnMessageNamesAreThoseMessageFileNameBuilds) {
  // The values sit around changes in the number of digits, up to nine digits; a ten-digit name is
  // refused below.
  for (std::int32_t n : {1, 9, 10, 99, 100, 101, 999, 1000, 31999, 100000, 999999999}) {
    char buffer[kMessageNameSize];
    const std::string_view name = MessageFileName(n, buffer);
    EXPECT_EQ(name, MessageFileName("", n));
    // The view must be followed by a zero, so that its data can be used as a C string.
    EXPECT_EQ(name.data()[name.size()], '\0');
    std::int32_t parsed = 0;
    EXPECT_TRUE(ParseOwnMessageFileName(name, &parsed)) << name;
    EXPECT_EQ(parsed, n);
  }
  // "012.msg" and "12.MSG" are forms the looser ParseMessageFileName accepts; here they are
  // refused because MessageFileName would not spell them so.
  for (const char* other : {"0.msg", "012.msg", "12.MSG", "12.Msg", "12.msgx", "1a2.msg", "12msg", ".msg",
                            "1234567890.msg", "12.ms", "12,msg"}) {
    std::int32_t parsed = 0;
    EXPECT_FALSE(ParseOwnMessageFileName(other, &parsed)) << other;
  }
}

TEST(FileNamesTest, TempNamesAreRecognisedAndNeverMessages) {
  // The number becomes eight lower-case hex digits with leading zeros kept.
  const std::string name = TempName(0x00ab12ffU);
  EXPECT_EQ(name, "ravlen00ab12ff.tmp");
  EXPECT_TRUE(IsTempName(name));
  EXPECT_TRUE(IsTempName("RAVLEN00AB12FF.TMP"));
  std::int32_t n = 0;
  EXPECT_FALSE(ParseMessageFileName(name, &n));
  // The first three have seven digits, one character too many, and a 'g' that is no hex digit.
  for (const char* other : {"ravlen00ab12f.tmp", "ravlen00ab12ffx.tmp", "ravlen00ab12fg.tmp", "other00ab12ff.tmp",
                            "ravlen00ab12ff.msg", "points.pnt"}) {
    EXPECT_FALSE(IsTempName(other)) << other;
  }
  EXPECT_EQ(LastReadFileName("MAIL\\"), "MAIL\\LastRead");
}

}  // namespace
}  // namespace ravlen
