#include "app/request_loop.h"

#include <gtest/gtest.h>

#include <string>

#include "testing/test_util.h"

namespace ravlen {
namespace {

using testing::PathExists;
using testing::ReadFileBytes;
using testing::TempDir;
using testing::WriteFileBytes;

TEST(MarkRequestDoneTest, ToNameReadsDone) {
  TempDir dir;
  // A header whose To field holds "RAVLEN", its zero, and leftovers of an
  // earlier, longer name.
  std::string header(190, '\0');
  header.replace(0, 4, "Joe");
  header.replace(36, 20, std::string("RAVLEN\0ABCDEFGHIJKLM", 20));
  WriteFileBytes(dir / "12.MSG", header + "Point,...\r");

  std::string area = dir.path() + "/";
  MarkRequestDone(area, 12);
  std::string after = ReadFileBytes(dir / "12.MSG");
  ASSERT_EQ(after.size(), header.size() + 10);
  EXPECT_EQ(after.substr(36, 14), std::string("RAVLEN - Done\0", 14));
  std::string expected = header + "Point,...\r";
  expected.replace(42, 8, std::string(" - Done\0", 8));
  EXPECT_EQ(after, expected);

  MarkRequestDone(area, 13);  // no such file: nothing is made
  EXPECT_FALSE(PathExists(dir / "13.msg"));
  EXPECT_FALSE(PathExists(dir / "13.MSG"));
}

}  // namespace
}  // namespace ravlen
