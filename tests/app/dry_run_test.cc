// The unified diff a dry run shows for the point segment.
#include "app/dry_run.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ravlen {
namespace {

using Lines = std::vector<std::string>;

// The lines "1" to "n".
Lines Numbered(int n) {
  Lines lines;
  for (int i = 1; i <= n; ++i) lines.push_back(std::to_string(i));
  return lines;
}

TEST(UnifiedDiffTest, Hunks) {
  Lines ten = Numbered(10);
  Lines ends = ten;
  ends.front() = "one";
  ends.back() = "ten";
  Lines near = ten;
  near[2] = "three";
  near.erase(near.begin() + 7);
  struct Case {
    const char* name;
    Lines before, after, diff;
  };
  const Case cases[] = {
      {"equal", ten, ten, {}},
      {"both empty", {}, {}, {}},
      {"into an empty file", {}, {"a", "b"}, {"@@ -0,0 +1,2 @@", "+a", "+b"}},
      {"all removed", {"a"}, {}, {"@@ -1,1 +0,0 @@", "-a"}},
      {"added in the middle", Numbered(3), {"1", "2", "x", "3"},
       {"@@ -1,3 +1,4 @@", " 1", " 2", "+x", " 3"}},
      // More than twice the context apart: two hunks.
      {"far apart", ten, ends,
       {"@@ -1,4 +1,4 @@", "-1", "+one", " 2", " 3", " 4", "@@ -7,4 +7,4 @@", " 7", " 8", " 9",
        "-10", "+ten"}},
      // Up to twice the context apart: one hunk.
      {"near", ten, near,
       {"@@ -1,10 +1,9 @@", " 1", " 2", "-3", "+three", " 4", " 5", " 6", " 7", "-8", " 9", " 10"}},
  };
  for (const Case& c : cases) EXPECT_EQ(UnifiedDiff(c.before, c.after), c.diff) << c.name;
}

// A change of one line in a long file costs no more than the change.
TEST(UnifiedDiffTest, LongFileOneLineChanged) {
  Lines before = Numbered(50000);
  Lines after = before;
  after[25000] = "changed";
  EXPECT_EQ(UnifiedDiff(before, after),
            (Lines{"@@ -24998,7 +24998,7 @@", " 24998", " 24999", " 25000", "-25001", "+changed",
                   " 25002", " 25003", " 25004"}));
}

}  // namespace
}  // namespace ravlen
