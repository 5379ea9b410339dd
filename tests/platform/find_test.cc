// Directory searches: attribute masks, wildcards, dot entries, the NUL
// device and IsDirectory.

#include <fcntl.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/platform.h"
#include "testing/test_util.h"

namespace ravlen::platform {
namespace {

using testing::TempDir;
using testing::WriteFileBytes;

// The folder holds one entry for each thing a search can filter on: names in both cases, one
// without a dot, a file with content, a read-only file, two directories and a fifo. Expected names
// are in byte order, so capitals come before small letters.
class FindTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ForgetDirectoryCache();
    WriteFileBytes(dir / "a.msg", "12345");
    WriteFileBytes(dir / "B.MSG", "");
    WriteFileBytes(dir / "c.txt", "");
    WriteFileBytes(dir / "README", "");
    WriteFileBytes(dir / "ro.msg", "");
    // Without write permission the file is reported with the read-only attribute.
    ASSERT_EQ(::chmod((dir / "ro.msg").c_str(), 0444), 0);
    ASSERT_EQ(::mkdir((dir / "Sub").c_str(), 0777), 0);
    ASSERT_EQ(::mkdir((dir / "dir.msg").c_str(), 0777), 0);
    // Its name fits "*.msg", yet no search may return it, whatever the mask.
    ASSERT_EQ(::mkfifo((dir / "pipe.msg").c_str(), 0666), 0);
  }

  // Names found, in order; "" means FindFirst failed with `error`.
  std::vector<std::string> Find(const std::string& pattern, std::uint8_t mask, DosError* error = nullptr) {
    std::vector<std::string> names;
    // The search object keeps the place between calls, so FindFirst has to come before FindNext on
    // the same object.
    FindSearch search;
    FindEntry entry;
    DosError e = search.FindFirst(dir.path() + "\\" + pattern, mask, &entry).code();
    if (error != nullptr) *error = e;
    while (e == kErrNone) {
      names.push_back(entry.name);
      e = search.FindNext(&entry).code();
    }
    // A search that found something must end with kErrNoMoreFiles. If nothing was found and the
    // caller asked for the error, judging it is left to the caller.
    EXPECT_EQ(e, names.empty() && error != nullptr ? *error : kErrNoMoreFiles);
    // Asking again after the end gives the same answer.
    EXPECT_EQ(search.FindNext(&entry), kErrNoMoreFiles);
    return names;
  }

  TempDir dir;
};

using Names = std::vector<std::string>;

// Bit 0x10 lets directories in: 0x27 lacks it and 0x3F has it, which is why "dir.msg" shows up
// only with the latter. The dot entries need that bit and a pattern they fit, so "*.msg" never
// shows them.
TEST_F(FindTest, MasksAndWildcards) {
  struct Case {
    std::string pattern;
    std::uint8_t mask;
    Names names;
  } cases[] = {
      {"*.MSG", 0, {"B.MSG", "a.msg", "ro.msg"}},  // no fifo, no directory
      {"*.msg", 0x27, {"B.MSG", "a.msg", "ro.msg"}},
      {"*.msg", 0x3F, {"B.MSG", "a.msg", "dir.msg", "ro.msg"}},
      {"*.*", 0x23, {"B.MSG", "README", "a.msg", "c.txt", "ro.msg"}},
      {"*.*", 0x10, {".", "..", "B.MSG", "README", "Sub", "a.msg", "c.txt", "dir.msg", "ro.msg"}},
      {"*", 0, {"B.MSG", "README", "a.msg", "c.txt", "ro.msg"}},
      {"?.MSG", 0x08, {"B.MSG", "a.msg"}},
      {"R*", 0, {"README", "ro.msg"}},
      {"*.T?T", 0, {"c.txt"}},
      {"A.MSG", 0, {"a.msg"}},  // a plain name: found in any case
      {"SUB", 0x10, {"Sub"}},
      {"SUB", 0x27, {}},
      {"PIPE.MSG", 0x3F, {}},
      {"SUB\\*.*", 0x3F, {".", ".."}},  // an empty directory still has its dots
      {"SUB\\*.*", 0x27, {}},
      {"SUB\\.", 0x10, {"."}},
      {"NUL", 35, {"NUL"}},  // the null device, in every existing directory
      {"SUB\\nul.txt", 0, {"NUL"}},
  };
  for (const Case& c : cases) {
    DosError e;
    EXPECT_EQ(Find(c.pattern, c.mask, &e), c.names) << c.pattern << " mask " << int(c.mask);
    // An empty result in an existing folder is kErrNoMoreFiles, never a path error.
    EXPECT_EQ(e, c.names.empty() ? kErrNoMoreFiles : kErrNone) << c.pattern;
  }
}

TEST_F(FindTest, MissingDirectoryIsPathNotFound) {
  // The last pattern uses a file as a folder, which counts as a missing path too, and "NUL" is not
  // found where its folder does not exist.
  for (const char* pattern : {"NODIR\\*.*", "NODIR\\A.MSG", "NODIR\\NUL", "A.MSG\\*.*"}) {
    DosError e;
    EXPECT_EQ(Find(pattern, 0x3F, &e), Names{}) << pattern;
    EXPECT_EQ(e, kErrPathNotFound) << pattern;
  }
}

TEST_F(FindTest, EntriesCarryAttributesAndSize) {
  struct Case {
    const char* pattern;
    std::uint8_t attributes;
    // A directory reports 0, not the size the system keeps for it.
    std::int64_t size;
  } cases[] = {{"A.MSG", kAttrArchive, 5}, {"RO.MSG", kAttrArchive | kAttrReadOnly, 0}, {"sub", kAttrDirectory, 0}};
  for (const Case& c : cases) {
    FindSearch search;
    FindEntry entry;
    ASSERT_EQ(search.FindFirst(dir.path() + "/" + c.pattern, 0x3F, &entry), kErrNone) << c.pattern;
    EXPECT_EQ(entry.attributes, c.attributes) << c.pattern;
    EXPECT_EQ(entry.size, c.size) << c.pattern;
  }
}

TEST_F(FindTest, WildcardSearchSeesOwnAndOutsideChanges) {
  // This first search reads the folder, so the later ones show whether changes reach a listing
  // already held.
  EXPECT_EQ(Find("*.msg", 0), (Names{"B.MSG", "a.msg", "ro.msg"}));
  ASSERT_EQ(DeleteFile(dir.path() + "/B.msg"), kErrNone);
  File f;
  ASSERT_EQ(f.Create(dir.path() + "/7.MSG"), kErrNone);
  f.Close();
  EXPECT_EQ(Find("*.msg", 0), (Names{"7.msg", "a.msg", "ro.msg"}));
  WriteFileBytes(dir / "9.MSG", "");
  // A fixed time long past replaces the folder's modification time, so the outside change shows
  // even if it fell in the same clock tick as the one before.
  struct timespec times[2] = {{1000000000, 5}, {1000000000, 5}};
  ASSERT_EQ(::utimensat(AT_FDCWD, dir.path().c_str(), times, 0), 0);
  // The file made from outside keeps its capitals, while "7.MSG", made through File, was created
  // as "7.msg".
  EXPECT_EQ(Find("*.msg", 0), (Names{"7.msg", "9.MSG", "a.msg", "ro.msg"}));
}

TEST_F(FindTest, IsDirectory) {
  EXPECT_TRUE(IsDirectory(dir.path() + "\\SUB"));
  EXPECT_TRUE(IsDirectory(dir.path() + "\\SUB\\"));
  EXPECT_TRUE(IsDirectory(dir.path()));
  EXPECT_FALSE(IsDirectory(dir.path() + "\\A.MSG"));
  EXPECT_FALSE(IsDirectory(dir.path() + "\\NODIR"));
  // An empty path is no directory here, although CreateUniqueFile takes it for the current one.
  EXPECT_FALSE(IsDirectory(""));
}

}  // namespace
}  // namespace ravlen::platform
